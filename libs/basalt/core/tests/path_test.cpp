// Path-name utilities, expansion of references, and visual order.
#include "test_support.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

using basalt_test::Narrow;
using basalt_test::TString;

namespace {

using PartFn = void (*)(const Ktxt_TChar *, Ktxt_TChar *, size_t);

// The size handed to f may be smaller than the buffer but must not exceed 64, its real length.
// Filling with '#' first makes a missing write or terminator visible: the result then carries '#'
// characters instead of looking empty or correct by chance.
std::string Part(PartFn f, const Ktxt_TChar *spec, size_t size = 64) {
  Ktxt_TChar buffer[64];
  for (auto &c : buffer) c = Ktxt_TChar('#');
  f(spec, buffer, size);
  return Narrow(buffer);
}

TEST(KstrPath, PartsOfASpecification) {
  struct Case {
    const char *name;
    PartFn f;
    const Ktxt_TChar *spec;
    const char *expected;
  };
  // Most cases cut up this one text, which has a path (d:/data/), a file (a.img) and a node in
  // parentheses. The non-node part keeps the path and drops only the node, while the layer part
  // drops the path and keeps the node.
  const Ktxt_TChar *node = KTXT_T("d:/data/a.img(:Layer_1)");
  const Case cases[] = {
      {"name", kstr_GetNamePart, node, "a.img"},
      {"layer", kstr_GetLayerPart, node, "a.img(:Layer_1)"},
      {"root", kstr_GetRootPart, node, "a"},
      {"path", kstr_GetPathPart, node, "d:/data/"},
      {"non-node", kstr_GetNonNodePart, node, "d:/data/a.img"},
      {"layer of dir", kstr_GetLayerPart, KTXT_T("dir/"), "*"},
      {"simple layer of dir", kstr_GetLayerPartSimple, KTXT_T("dir/"), ""},
      {"layer with slash in node", kstr_GetLayerPart, KTXT_T("x/f.img(:a/b)"), "f.img(:a/b)"},
      {"simple layer", kstr_GetLayerPartSimple, KTXT_T("x/f(1).img"), "f(1).img"},
      {"simple name", kstr_GetNamePartSimple, KTXT_T("x/f.img(L)"), "f.img"},
      {"no slash", kstr_GetLayerPart, KTXT_T("f.img"), "f.img"},
      {"ext after dir dot", kstr_GetExtPart, KTXT_T("a.b/c"), ""},
      {"ext trailing dot", kstr_GetExtPart, KTXT_T("x."), ""},
      {"ext last", kstr_GetExtPart, KTXT_T("a.tar.gz"), "gz"},
      {"backslashes", kstr_GetPathPart, KTXT_T("c:\\a\\b.txt"), "c:/a/"},
      {"null", kstr_GetLayerPart, nullptr, ""},
  };
  // Each case runs with the full 64 units, so these results show the splitting alone; the size
  // limits are tested after the loop.
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Part(c.f, c.spec), c.expected);
  }
  // Every write is bounded and terminated.
  EXPECT_EQ(Part(kstr_GetLayerPart, node, 4), "a.i");
  // The path is given whole or not at all, unlike the layer part above, which is cut to three
  // characters and a terminator when the size is 4.
  EXPECT_EQ(Part(kstr_GetPathPart, node, 8), "");  // needs 9: empty
  // The longest form that fits is chosen. The whole text needs 24 units with its terminator and
  // "a.img(:Layer_1)" needs 16, so with 10 the bare "a.img" (6 units) is left. With 4 not even
  // that fits, and it is cut to "a.i".
  EXPECT_EQ(Part(kstr_GetBestFitParts, node, 10), "a.img");
  EXPECT_EQ(Part(kstr_GetBestFitParts, node, 40), "d:/data/a.img(:Layer_1)");
  EXPECT_EQ(Part(kstr_GetBestFitParts, node, 4), "a.i");
}

TEST(KstrPath, ProtocolsServersAndLocalNames) {
  const Ktxt_TChar *url = KTXT_T("proto://host:8080/a/b");
  EXPECT_EQ(Narrow(kstr_GetLocalFilename(url)), "/a/b");
  Ktxt_TChar buffer[16];
  // The port is not part of the server name: ":8080" is dropped here, and the local file name
  // above starts after it.
  EXPECT_EQ(Narrow(kstr_GetServerPart(url, buffer, 16)), "host");
  EXPECT_EQ(Narrow(kstr_GetProtocolPart(url, buffer, 16)), "proto");
  // A cut name still returns the buffer, so a non-null result does not prove that the name is
  // complete.
  EXPECT_EQ(kstr_GetServerPart(url, buffer, 3), buffer);
  EXPECT_EQ(Narrow(buffer), "ho");  // bounded by the size given
  // Without a server the result is null and the buffer is emptied. It held "ho" from the call
  // before, so the next check proves that it was written.
  EXPECT_EQ(kstr_GetServerPart(KTXT_T("/plain/file"), buffer, 16), nullptr);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(kstr_GetProtocolPart(KTXT_T("C:/x"), buffer, 16), nullptr);
  // Neither a drive letter nor colons inside a node count as a protocol. The comparison is between
  // pointers: the input itself comes back, not a copy.
  for (const Ktxt_TChar *same : {KTXT_T("C:/x"), KTXT_T("a.img(:x:y)"), KTXT_T("/abs"), KTXT_T("rel/x")}) {
    SCOPED_TRACE(Narrow(same));
    EXPECT_EQ(kstr_GetLocalFilename(same), same);
  }
  const Ktxt_TChar *unc = KTXT_T("//srv/share");
  // "//srv" is five characters long, so the path begins at the separator before "share"; for the
  // drive below it begins after "C:".
  EXPECT_EQ(kstr_PathBegin(unc) - unc, 5);
  const Ktxt_TChar *drive = KTXT_T("C:/x");
  EXPECT_EQ(kstr_PathBegin(drive) - drive, 2);
}

TEST(KstrPath, ListsPrefixesAndSeparators) {
  // The list ends with a null pointer and holds the single pieces, not growing prefixes. The last
  // component, "x", has no separator after it and is left out.
  Ktxt_TChar **list = kstr_GetPathList(KTXT_T("/usr/lib/x"));
  ASSERT_NE(list, nullptr);
  std::vector<std::string> parts;
  for (Ktxt_TChar **p = list; *p; ++p) parts.push_back(Narrow(*p));
  kstr_FreePathList(list);
  EXPECT_EQ(parts, (std::vector<std::string>{"/", "usr/", "lib/"}));
  list = kstr_GetPathList(KTXT_T("a/b"));
  EXPECT_EQ(Narrow(list[0]), "a/");
  EXPECT_EQ(list[1], nullptr);
  kstr_FreePathList(list);

  Ktxt_TChar out[32];
  // The leading pair marks a server and survives, while later runs shrink to one separator. In the
  // next call the doubled backslashes stay, because only forward slashes are merged here.
  kstr_PathRemoveDuplicateSeparators(KTXT_T("//srv//a///b"), out);
  EXPECT_EQ(Narrow(out), "//srv/a/b");
  kstr_PathRemoveDuplicateSeparators(KTXT_T("a\\\\b//c"), out);
  EXPECT_EQ(Narrow(out), "a\\\\b/c");

  // The prefix goes before the file name, joined by a hyphen, and the path stays in front. With
  // the prefix "a" the name "a.img" comes back as it was, not as "a-a.img", and an empty prefix
  // gives null.
  KtxtTextT<Ktxt_TChar> prefixed(kstr_FileNamePrefixSet(KTXT_T("d:/x/a.img"), KTXT_T("t")));
  EXPECT_EQ(Narrow(prefixed), "d:/x/t-a.img");
  KtxtTextT<Ktxt_TChar> same(kstr_FileNamePrefixSet(KTXT_T("d:/x/a.img"), KTXT_T("a")));
  EXPECT_EQ(Narrow(same), "d:/x/a.img");
  EXPECT_EQ(kstr_FileNamePrefixSet(KTXT_T("d:/x/a.img"), KTXT_T("")), nullptr);
}

// Runs each case in a known current directory, put back afterwards.
class KstrJoin : public ::testing::Test {
 protected:
  // The old directory is stored before the change, since TearDown returns to it. The expected
  // texts below that start with /tmp rely on this change.
  void SetUp() override {
    char buffer[PATH_MAX];
    ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
    m_old = buffer;
    ASSERT_EQ(chdir("/tmp"), 0);
  }
  void TearDown() override { EXPECT_EQ(chdir(m_old.c_str()), 0); }
  std::string m_old;
};

TEST_F(KstrJoin, RelativeSubPaths) {
  struct Case {
    const Ktxt_TChar *base, *sub;
    size_t size;
    const char *expected;
  };
  // No separator is added between base and sub, so "./q" and "./r" give "/tmp/qr". The base's last
  // separator matters too: "../y" takes only x from ".../d/x/" but both components from "/d/x". A
  // sub path that names a server replaces the base, and "$HOME" is not expanded. "/tmp/a/b" needs
  // 9 units, so size 8 gives an empty text.
  const Case cases[] = {
      {KTXT_T("proto://srv/d/x/"), KTXT_T("../y"), 255, "@srv|/d/y"},
      {KTXT_T("/d/x"), KTXT_T("../y"), 255, "/y"},
      {KTXT_T(""), KTXT_T("a/b"), 255, "/tmp/a/b"},
      {KTXT_T(""), KTXT_T("a/b"), 8, ""},
      {KTXT_T("./q"), KTXT_T("./r"), 255, "/tmp/qr"},
      {KTXT_T("../x/"), KTXT_T("z"), 255, "/x/z"},
      {KTXT_T("C:/w/"), KTXT_T("v"), 255, "C:/w/v"},
      {KTXT_T("/w/"), KTXT_T("//srv/z"), 255, "//srv/z"},
      {KTXT_T("$HOME/w"), KTXT_T(""), 255, "$HOME/w"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.base) + " + " + Narrow(c.sub));
    Ktxt_TChar out[256];
    Kerr_ErrorReport *err = nullptr;
    kstr_AddRelativeSubPath(c.base, c.sub, out, c.size, &err);
    EXPECT_EQ(Narrow(out), c.expected);
    // This holds for the case with too small a size as well: the empty text is the only sign of
    // it, as no report is made.
    EXPECT_EQ(err, nullptr);
  }
  Ktxt_TChar out[256];
  kstr_AddSubPath(KTXT_T("."), KTXT_T("x"), out, 256);
  EXPECT_EQ(Narrow(out), "/tmp/.x");
  Ktxt_TChar cwd[4];
  kstr_GetCwd(cwd, 4);
  EXPECT_EQ(Narrow(cwd), "/tm");  // always terminated
}

// Sets KX_A to "x" and leaves KX_B without a value. The environment belongs to the whole process,
// so TearDown also clears the names that single tests set.
class KstrExpand : public ::testing::Test {
 protected:
  void SetUp() override {
    kstr_PutEnv(KTXT_T("KX_A"), KTXT_T("x"));
    kstr_PutEnv(KTXT_T("KX_B"), nullptr);
  }
  void TearDown() override {
    for (const Ktxt_TChar *n : {KTXT_T("KX_A"), KTXT_T("KX_B"), KTXT_T("KX_C"), KTXT_T("KX_D")})
      kstr_PutEnv(n, nullptr);
  }
  // Marks a null result as "<null>" to tell it from an empty text, and frees both the result and
  // the report. The report itself is not checked.
  static std::string Expand(const Ktxt_TChar *text) {
    Kerr_ErrorReport *err = nullptr;
    Ktxt_TChar *r = kstr_StringExpand(text, &err);
    std::string s = r ? Narrow(r) : "<null>";
    kmsc_HeapFree(r);
    kerr_DeleteErrorReportEx(&err);
    return s;
  }
};

TEST_F(KstrExpand, ReferencesAreExpandedOnce) {
  struct Case {
    const Ktxt_TChar *text;
    const char *expected;
  };
  // A reference that cannot be read as one stays as text: a digit after the sign, an unclosed
  // brace or a lone "$". An unset variable becomes empty, and a closing brace without an opening
  // one is swallowed.
  const Case cases[] = {
      {KTXT_T("p$KX_A/q"), "px/q"}, {KTXT_T("${KX_A}y"), "xy"}, {KTXT_T("$KX_B"), ""},        {KTXT_T("$1"), "$1"},
      {KTXT_T("${KX_A"), "${KX_A"}, {KTXT_T("$KX_A}"), "x"},    {KTXT_T("cost $"), "cost $"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    EXPECT_EQ(Expand(c.text), c.expected);
  }
  EXPECT_EQ(kstr_StringExpand(nullptr, nullptr), nullptr);
}

TEST_F(KstrExpand, CyclesFailInPathExpansion) {
  kstr_PutEnv(KTXT_T("KX_C"), KTXT_T("$KX_D"));
  kstr_PutEnv(KTXT_T("KX_D"), KTXT_T("$KX_C"));
  EXPECT_EQ(Expand(KTXT_T("$KX_C")), "$KX_D");
  // Path expansion goes on until no reference is left, so the cycle fails, where the single pass
  // above just stops at "$KX_D". With a buffer the failure looks different: the buffer is
  // returned, holding an empty text.
  EXPECT_EQ(kstr_PathExpand(KTXT_T("$KX_C"), nullptr, 0), nullptr);
  Ktxt_TChar buffer[8] = {'z'};
  EXPECT_EQ(kstr_PathExpand(KTXT_T("$KX_C"), buffer, 8), buffer);
  EXPECT_EQ(buffer[0], 0);
  kstr_PutEnv(KTXT_T("KX_D"), KTXT_T("/d/$KX_A"));
  // The steps are $KX_C//f, $KX_D//f, /d/$KX_A//f and /d/x//f, after which the double separator is
  // merged.
  KtxtTextT<Ktxt_TChar> chained(kstr_PathExpand(KTXT_T("$KX_C//f"), nullptr, 0));
  EXPECT_EQ(Narrow(chained), "/d/x/f");
}

TEST_F(KstrExpand, PathCleanUp) {
  struct Case {
    const Ktxt_TChar *path;
    const char *expected;
  };
  // Path expansion also removes the enclosing quotes, turns backslashes into slashes and merges
  // repeated separators, except for the leading pair of a server name.
  const Case cases[] = {
      {KTXT_T("\"C:\\a\\\\b\""), "C:/a/b"},
      {KTXT_T("//srv//x"), "//srv/x"},
      {KTXT_T("a///b"), "a/b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    KtxtTextT<Ktxt_TChar> r(kstr_PathExpand(c.path, nullptr, 0));
    EXPECT_EQ(Narrow(r), c.expected);
  }
  Ktxt_TChar small[4];
  kstr_PathExpand(KTXT_T("abcdef"), small, 4);
  EXPECT_EQ(Narrow(small), "abc");
  EXPECT_EQ(kstr_PathExpand(std::basic_string<Ktxt_TChar>(KTXT_T("p/$KX_A"))), TString(KTXT_T("p/x")));
}

TEST_F(KstrExpand, NullPathGivesNullWithOrWithoutBuffer) {
  EXPECT_EQ(kstr_PathExpand(nullptr, nullptr, 0), nullptr);
  Ktxt_TChar buffer[8] = {'o', 'l', 'd', 0};
  // A null path returns null even with a buffer, unlike a cycle, which returns the buffer. The old
  // text is still cleared; with size 0 there is no room even for a terminator.
  EXPECT_EQ(kstr_PathExpand(nullptr, buffer, 8), nullptr);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(kstr_PathExpand(nullptr, buffer, 0), nullptr);
}

TEST(KstrVisual, RightToLeftRunsAreReversed) {
  // Only the run of Hebrew letters is turned round; the Latin words and the spaces keep their
  // places.
  KtxtTextU visual(kstr_TranslateTextToVisualUC(u"ab \u05d0\u05d1\u05d2 cd"));
  EXPECT_EQ(std::u16string(visual), u"ab \u05d2\u05d1\u05d0 cd");
  KtxtTextU plain(kstr_TranslateTextToVisual(u"plain"));
  EXPECT_EQ(std::u16string(plain), u"plain");
  // Whole characters change places, not bytes: each letter keeps its two bytes in order.
  const char *eight = kstr_TranslateTextToVisualU8("x \xd7\x90\xd7\x91");
  EXPECT_STREQ(eight, "x \xd7\x91\xd7\x90");
}

}  // namespace
