/*
 * Tests the static helpers of CView with tables of cases, then its argument checks through a fake
 * format that counts the calls reaching it, and last the UTF-8 conversions of CString.
 * SCOPED_TRACE names the failing row in each table loop.
 */
#include <gtest/gtest.h>

#include "tvq/View.h"

TEST(View, BreaksDownURLs) {
  struct Case {
    const char* url;
    bool ok;
    const char* proto;
    const char* host;
    const char* path;
  };
  const Case cases[] = {
      {"krvp://server.example/images/a.krv", true, "krvp", "server.example", "/images/a.krv"},
      {"http://host", true, "http", "host", "/"},
      {"no-scheme/path", false, "", "", ""},
      {"file:///local", false, "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::string p, h, path;
    ASSERT_EQ(TVQ::CView::BreakdownURL(c.url, p, h, path), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(p, c.proto);
    EXPECT_EQ(h, c.host);
    EXPECT_EQ(path, c.path);
  }
}

TEST(View, FindsEPSGCodes) {
  struct Case {
    const char* proj;
    const char* datum;
    int32_t code;
  };
  // A code of 0 marks a lookup that must fail: "NAD83" has no southern zones, zone 61 is past the
  // limit of 60, and "RAW" is not a known datum.
  const Case cases[] = {
      {"GEODETIC", "WGS84", 4326}, {"NUTM33", "WGS84", 32633}, {"SUTM01", "WGS84", 32701},
      {"NUTM18", "NAD83", 26918},  {"SUTM18", "NAD83", 0},     {"NUTM61", "WGS84", 0},
      {"LOCAL", "RAW", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.proj) + "/" + c.datum);
    int32_t code = 0;
    const TVQ::CError e = TVQ::CView::GetEPSGCode(c.proj, c.datum, code);
    if (c.code) {
      ASSERT_EQ(e, TVQ_SUCCESS);
      EXPECT_EQ(code, c.code);
    } else {
      EXPECT_EQ(e, TVQ_ERR_NO_EPSG_CODE);
    }
  }
}

namespace {
// A view over a fixed 100 x 50 record that records what reaches it.
class FakeView : public TVQ::CView {
 public:
  FakeView() {
    info.nWidth = 100;
    info.nHeight = 50;
    // Three bands make 0 to 2 the valid numbers, so the 3 in badBand is the first one out of
    // range.
    info.bands.resize(3);
  }
  // Ignores the path and only raises the open flag, so no image file is needed.
  TVQ::CError Open(const char*, bool, bool) override {
    SetOpen(true);
    return TVQ_SUCCESS;
  }
  const TVQFileInfo* GetFileInfo() const override { return &info; }
  int calls = 0;

 protected:
  TVQ::CError SetViewInternal(uint32_t, const uint32_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                              uint32_t, uint32_t, double, double, double, double, bool) override {
    // Reached only when SetView has accepted its arguments, which makes the count a record of what
    // passed.
    ++calls;
    return TVQ_SUCCESS;
  }

 private:
  TVQFileInfo info;
};
}  // namespace

TEST(View, SetViewValidatesBeforeTheFormatSeesIt) {
  FakeView v;
  const uint32_t bands[] = {0, 2};
  const uint32_t badBand[] = {3};
  // The file info is already there, so this refusal comes from the open flag alone.
  EXPECT_EQ(v.SetView(1, bands, 0, 0, 9, 9, 10, 10), TVQ_ERR_NOT_OPEN);
  ASSERT_EQ(v.Open("x", false, false), TVQ_SUCCESS);
  struct Case {
    const char* name;
    uint32_t n;
    const uint32_t* list;
    uint32_t c0, r0, c1, r1, w, h;
    TVQError e;
  };
  // The first two rows are the extremes that must pass: the last column and row, 99 and 49, and a
  // window whose first and last cell are the same. Each later row breaks one rule.
  const Case cases[] = {
      {"whole image", 2, bands, 0, 0, 99, 49, 10, 10, TVQ_SUCCESS},
      {"one cell", 1, bands, 5, 5, 5, 5, 1, 1, TVQ_SUCCESS},
      {"band out of range", 1, badBand, 0, 0, 9, 9, 10, 10, TVQ_ERR_INVALID_PARAMETER},
      {"no bands", 0, bands, 0, 0, 9, 9, 10, 10, TVQ_ERR_INVALID_PARAMETER},
      {"column past the edge", 1, bands, 0, 0, 100, 9, 10, 10, TVQ_ERR_INVALID_PARAMETER},
      {"inverted rows", 1, bands, 0, 9, 9, 8, 10, 10, TVQ_ERR_INVALID_PARAMETER},
      {"empty output", 1, bands, 0, 0, 9, 9, 0, 10, TVQ_ERR_INVALID_PARAMETER},
  };
  int expectedCalls = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(v.SetView(c.n, c.list, c.c0, c.r0, c.c1, c.r1, c.w, c.h), c.e);
    if (c.e == TVQ_SUCCESS) ++expectedCalls;
    // Compared after every row, so a refused view that still reached the format would show at
    // once.
    EXPECT_EQ(v.calls, expectedCalls);
  }
  // The base class on its own answers with its default, whatever the stream pointer is.
  TVQ::CView plain;
  EXPECT_EQ(plain.OpenStream(nullptr), TVQ_ERR_UNSUPPORTED);
}

TEST(CString, ConvertsAtTheEightBitBoundary) {
  // Mixes widths on purpose: U+00E9 takes two bytes and one UTF-16 unit, while U+1F5FA takes four
  // bytes and a surrogate pair.
  const TVQ::CString wide = TVQ::CString::FromUTF8("caf\xC3\xA9/\xF0\x9F\x97\xBA.mukb");
  EXPECT_EQ(wide, u"caf\u00e9/\U0001F5FA.mukb");
  EXPECT_EQ(wide.ToUTF8(), "caf\xC3\xA9/\xF0\x9F\x97\xBA.mukb");
  TVQ::CString bad;
  // The bytes FF and FE never occur in valid UTF-8.
  EXPECT_FALSE(TVQ::CString::FromUTF8("\xFF\xFE", bad));
  std::string out;
  EXPECT_FALSE(TVQ::CString(std::u16string(1, char16_t(0xD800))).ToUTF8(out)) << "lone surrogate";
}
