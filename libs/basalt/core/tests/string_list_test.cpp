// String lists: growth, equality rules, copies, joins, conversions, split.
#include "test_support.h"

using basalt_test::Narrow;

namespace {

// Frees the list at scope end (also when an ASSERT fails).
struct ListKeeper {
  // Starts as null so that a loop can pass it to kstr_StringListAppend, which then creates the
  // list.
  _kstr_StringList *list = nullptr;
  ~ListKeeper() { kstr_StringListDelete(list, nullptr); }
};

// Turns a list into plain narrow strings so that one comparison checks count, order and content. A
// null entry becomes "<null>", which keeps it apart from an empty string, and a null list gives an
// empty vector.
std::vector<std::string> Entries(const _kstr_StringList *list) {
  std::vector<std::string> out;
  for (int32_t i = 0; list && i < list->count; ++i)
    out.push_back(list->strings[i] ? Narrow(list->strings[i]) : "<null>");
  return out;
}

TEST(KstrStringList, AppendGrowsBySixteen) {
  ListKeeper k;
  k.list = kstr_StringListAppend(nullptr, KTXT_T("a"), nullptr);
  ASSERT_NE(k.list, nullptr);
  EXPECT_EQ(k.list->count, 1);
  EXPECT_EQ(k.list->allocated, 16);
  // Appending to an existing list changes it in place, so the result can be ignored. One entry
  // plus sixteen makes 17, one more than the 16 slots, and forces the next step: 16 + 16 = 32.
  for (int i = 0; i < 16; ++i) kstr_StringListAppend(k.list, KTXT_T("x"), nullptr);
  EXPECT_EQ(k.list->count, 17);
  EXPECT_EQ(k.list->allocated, 32);
  EXPECT_EQ(k.list->strings[17], nullptr);

  ListKeeper created;
  // Three entries exist from the start, all null, and they count. The append therefore lands at
  // index 3 and grows the array by sixteen from its current size: 3 + 16 = 19.
  created.list = kstr_StringListCreate(3, nullptr);
  kstr_StringListAppend(created.list, KTXT_T("d"), nullptr);
  EXPECT_EQ(created.list->count, 4);
  EXPECT_EQ(created.list->allocated, 19);
  EXPECT_EQ(Entries(created.list), (std::vector<std::string>{"<null>", "<null>", "<null>", "d"}));
  ListKeeper empty;
  empty.list = kstr_StringListCreate(0, nullptr);
  EXPECT_EQ(empty.list->allocated, 0);
  EXPECT_EQ(kstr_StringListCount(nullptr), 0);
}

TEST(KstrStringList, UniqueAppendRemoveAndFind) {
  ListKeeper k;
  k.list = kstr_StringListAppend(nullptr, KTXT_T("a"), nullptr);
  kstr_StringListAppend(k.list, nullptr, nullptr);
  kstr_StringListAppend(k.list, KTXT_T("b"), nullptr);
  kstr_StringListAppend(k.list, KTXT_T("a"), nullptr);
  Kerr_ErrorReport *err = nullptr;
  // Both texts are already present, null matching the null entry, so the count stays at 4.
  kstr_StringListAppendUniq(k.list, KTXT_T("b"), &err);
  kstr_StringListAppendUniq(k.list, nullptr, &err);
  EXPECT_EQ(k.list->count, 4);
  kstr_StringListAppendUniq(k.list, KTXT_T("c"), &err);
  EXPECT_EQ(k.list->count, 5);
  // The first match wins, as "a" sits at 0 and 3. An absent text gives -1 without a report.
  EXPECT_EQ(kstr_FindOnStringList(KTXT_T("a"), k.list, &err), 0);
  EXPECT_EQ(kstr_FindOnStringList(KTXT_T("c"), k.list, &err), 4);
  EXPECT_EQ(kstr_FindOnStringList(KTXT_T("z"), k.list, &err), -1);
  EXPECT_EQ(err, nullptr);
  // Null cannot be searched for although the list holds a null entry. The result is -1 as for a
  // text not found, so the report is what tells the two apart.
  EXPECT_EQ(kstr_FindOnStringList(nullptr, k.list, &err), -1);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "NULL string");
  EXPECT_EQ(err->number, 7060);
  kerr_DeleteErrorReportEx(&err);
  EXPECT_EQ(kstr_FindOnStringList(KTXT_T("a"), nullptr, &err), -1);
  EXPECT_EQ(Narrow(err->message), "NULL string list");
  kerr_DeleteErrorReportEx(&err);

  // Drops just the first "a"; the later entries move down one place and the slot left over at
  // index 4 becomes null.
  EXPECT_EQ(kstr_StringListRemoveItem(k.list, KTXT_T("a")), KMSC_TRUE);
  EXPECT_EQ(Entries(k.list), (std::vector<std::string>{"<null>", "b", "a", "c"}));
  EXPECT_EQ(k.list->strings[4], nullptr);
  EXPECT_EQ(kstr_StringListRemoveItem(k.list, KTXT_T("q")), KMSC_FALSE);
  kstr_StringListTruncate(k.list, 2);
  EXPECT_EQ(Entries(k.list), (std::vector<std::string>{"<null>", "b"}));
  // A negative length counts as 0 and empties the list.
  kstr_StringListTruncate(k.list, -3);
  EXPECT_EQ(k.list->count, 0);
}

TEST(KstrStringList, CopyKeepsTheDestinationCount) {
  ListKeeper src, dst;
  src.list = kstr_StringListAppend(nullptr, KTXT_T("x"), nullptr);
  kstr_StringListAppend(src.list, KTXT_T("y"), nullptr);
  dst.list = kstr_StringListCreate(4, nullptr);
  // Fills a slot beyond the two source entries, so the check below proves that the copy clears
  // leftovers: two texts, then nulls up to the unchanged count of 4.
  dst.list->strings[3] = kstr_Duplicate(KTXT_T("old"));
  Kerr_ErrorReport *err = nullptr;
  EXPECT_EQ(kstr_StringListCopy(src.list, dst.list, &err), dst.list);
  EXPECT_EQ(Entries(dst.list), (std::vector<std::string>{"x", "y", "<null>", "<null>"}));
  ListKeeper small;
  small.list = kstr_StringListCreate(1, nullptr);
  EXPECT_EQ(kstr_StringListCopy(src.list, small.list, &err), nullptr);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(Narrow(err->message), "Destination string list too small");
  kerr_DeleteErrorReportEx(&err);
  ListKeeper quoted;
  quoted.list = kstr_StringListQuotedCopy(src.list, nullptr, &err);
  EXPECT_EQ(Entries(quoted.list), (std::vector<std::string>{"\"x\"", "\"y\""}));
}

TEST(KstrStringList, JoinsQuotesAndSorts) {
  ListKeeper k;
  k.list = kstr_StringListAppend(nullptr, KTXT_T("a"), nullptr);
  kstr_StringListAppend(k.list, nullptr, nullptr);
  kstr_StringListAppend(k.list, KTXT_T("b"), nullptr);
  // A null entry adds no text but keeps its delimiter, hence two semicolons in a row.
  KtxtTextT<Ktxt_TChar> joined(kstr_StringListToDelimString(k.list, KTXT_T(";"), nullptr));
  EXPECT_EQ(Narrow(joined), "a;;b");
  KtxtTextT<Ktxt_TChar> plain(kstr_StringListToString(k.list, nullptr));
  EXPECT_EQ(Narrow(plain), "ab");
  EXPECT_EQ(kstr_StringListToDelimString(nullptr, KTXT_T(";"), nullptr), nullptr);

  Kerr_ErrorReport *err = nullptr;
  // KMSC_FALSE selects single quotes. The texts are replaced within the list, and the null entry
  // stays null.
  kstr_StringListQuote(k.list, KMSC_FALSE, &err);
  EXPECT_EQ(Entries(k.list), (std::vector<std::string>{"'a'", "<null>", "'b'"}));
  EXPECT_EQ(err, nullptr);  // only the last entry's report stays

  ListKeeper s;
  for (const Ktxt_TChar *e : {KTXT_T("b"), KTXT_T("\u00e9"), KTXT_T("A"), KTXT_T("a")})
    s.list = kstr_StringListAppend(s.list, e, nullptr);
  kstr_StringListSort(s.list);
  EXPECT_EQ(Entries(s.list), (std::vector<std::string>{"A", "a", "b", "\xc3\xa9"}));

  ListKeeper files;
  for (const Ktxt_TChar *e : {KTXT_T("z/b.img"), KTXT_T("a/c.img(:x/y)"), KTXT_T("m/a.img")})
    files.list = kstr_StringListAppend(files.list, e, nullptr);
  // Compares what follows the directory: a.img, b.img, c.img. Sorting by whole path would put
  // a/c.img first.
  kstr_StringListSortByNamePart(files.list);
  EXPECT_EQ(Entries(files.list), (std::vector<std::string>{"m/a.img", "z/b.img", "a/c.img(:x/y)"}));
}

TEST(KstrStringList, BuildingFromArraysAndConversion) {
  const Ktxt_TChar *items[] = {KTXT_T("p"), nullptr, KTXT_T("\u00e9")};
  ListKeeper k;
  k.list = kstr_StringToStringList(3, items, nullptr);
  EXPECT_EQ(Entries(k.list), (std::vector<std::string>{"p", "<null>", "\xc3\xa9"}));
  EXPECT_EQ(kstr_StringToStringList(-1, items, nullptr), nullptr);
  ListKeeper x;
  // Without an array the count still decides, giving that many null entries.
  x.list = kstr_StringToStringListX(2, nullptr, nullptr);
  EXPECT_EQ(Entries(x.list), (std::vector<std::string>{"<null>", "<null>"}));

  const int32_t longs[] = {-5, 2147483647};
  ListKeeper l;
  l.list = kstr_LongToStringList(2, longs, nullptr);
  EXPECT_EQ(Entries(l.list), (std::vector<std::string>{"-5", "2147483647"}));
  const double doubles[] = {2.5};
  Kerr_ErrorReport *err = nullptr;
  ListKeeper d;
  d.list = kstr_DoubleToStringList(1, doubles, &err);
  EXPECT_EQ(Entries(d.list), std::vector<std::string>{"2.5000000000000000e+00   "});

  _kstr_StringListA *eight = nullptr;
  _kstr_StringListU *wide = nullptr;
#if BASALT_TEXT_WIDE
  eight = kstr_StringListU2A(k.list, nullptr);
  ASSERT_NE(eight, nullptr);
  EXPECT_STREQ(eight->strings[2], "\xc3\xa9");
  wide = kstr_StringListA2U(eight, nullptr);
  EXPECT_EQ(std::u16string(wide->strings[2]), u"\u00e9");
#else
  wide = kstr_StringListA2U(k.list, nullptr);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide->strings[2]), u"\u00e9");
  EXPECT_EQ(wide->strings[1], nullptr);
  eight = kstr_StringListU2A(wide, nullptr);
  EXPECT_STREQ(eight->strings[0], "p");
#endif
  kstr_StringListDeleteA(eight);
  kstr_StringListDeleteU(wide);
}

// A leading or doubled separator yields an empty entry, but a trailing one adds nothing: "a,"
// gives one part. Empty text still gives one empty entry rather than an empty list.
TEST(KstrStringList, SplitString) {
  struct Case {
    const Ktxt_TChar *text;
    std::vector<std::string> parts;
  };
  const Case cases[] = {
      {KTXT_T("a,b"), {"a", "b"}}, {KTXT_T(",a"), {"", "a"}},        {KTXT_T("a,"), {"a"}},
      {KTXT_T(""), {""}},          {KTXT_T("a,,b"), {"a", "", "b"}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(Narrow(c.text));
    ListKeeper k;
    k.list = kstr_SplitString(c.text, KTXT_T(","));
    EXPECT_EQ(Entries(k.list), c.parts);
  }
}

// An index below 0 or at Count() and beyond reads as null, and so does a holder with no list, so
// callers can index without checking first.
TEST(KstrStringList, HolderIndexesSafely) {
  KstrStringList none;
  EXPECT_EQ(none[0], nullptr);
  KstrStringList owner(std::vector<std::basic_string<Ktxt_TChar>>{KTXT_T("one"), KTXT_T("two")});
  EXPECT_EQ(owner.Count(), 2);
  EXPECT_EQ(Narrow(owner[1]), "two");
  EXPECT_EQ(owner[-1], nullptr);
  EXPECT_EQ(owner[2], nullptr);
}

}  // namespace
