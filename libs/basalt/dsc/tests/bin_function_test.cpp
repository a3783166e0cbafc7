// Bin-function records: windows and narrowing, limits, copy and delete,
// older-form records, Translate and the Print text.
#include "bin_test_support.h"

#include <cmath>
#include <regex>

using namespace bin_test;

namespace {

// Checks bin-function records, the objects that map a value to a bin number and back, through the
// public calls from creation to deletion. The window tests start from a fresh Direct record of ten
// unit bins from 0; the remaining tests build their own records. A window (startBin, binCount)
// narrows the kind's bins, and Apply, ApplyInverse, the limits, Translate and Print then count
// from its start. Records also come in an older form without self, which Copy and the queries must
// take without changing it into a current one. Calls leave their failures in a report holder,
// whose innermost entry the tests compare by text.
class DirectRecord : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can use bf without
  // checking it again.
  void SetUp() override {
    bf.reset(kdsc_BinFunctionCreateDirect(0.0, 10, &r));
    ASSERT_NE(bf, nullptr) << r.Joined();
  }
  // Declared before bf so that it is destroyed after it; members go in reverse order.
  ReportHolder r;
  Record bf;
};

TEST_F(DirectRecord, NarrowingMovesTheWindowAndKeepsItOnRefusal) {
  // first is relative to the window left by the previous step, not to bin 0 of the kind; start and
  // bins are the window expected afterwards, whether or not the step is accepted.
  struct Step {
    int first, count;
    bool ok;
    int start, bins;
  };
  // The new start is startBin + first, and the new window must fit in the ten original bins, not
  // in the current window. From window 2..6, {4, 2} gives start 6 and reaches bin 7, which the
  // window before it had left out. From start 6, first -7 would give -1 and is refused, while -6
  // gives 0. A count of 0 is refused as well.
  const Step steps[] = {{2, 5, true, 2, 5},     // bins 2..6 of the kind
                        {4, 2, true, 6, 2},     // bins 6 and 7
                        {4, 2, false, 6, 2},    // would need bins 10 and 11
                        {-7, 1, false, 6, 2},   // before bin 0
                        {-6, 10, true, 0, 10},  // the whole kind again
                        {0, 0, false, 0, 10}};
  for (const Step &s : steps) {
    SCOPED_TRACE(std::to_string(s.first) + "," + std::to_string(s.count));
    kdsc_BinFunctionBinCountModify(bf.get(), s.first, s.count, &r);
    EXPECT_EQ(!r, s.ok) << r.Joined();
    if (!s.ok && s.count > 0) {
      EXPECT_EQ(
          r.Root(),
          "kdsc_BinFunctionBinCountModify 3434 Resulting bin function range is undefined by original bin function");
    }
    // Checked after refusals too: a refused step must leave the window of the step before, which
    // the next step builds on.
    EXPECT_EQ(bf->startBin, s.start);
    EXPECT_EQ(kdsc_BinFunctionBinCount(bf.get()), s.bins);
    EXPECT_EQ(bf->origBinCount, 10);
    EXPECT_EQ(bf->numBins, 10) << "the older-form fields stay";
  }
  kdsc_BinFunctionBinCountModify(nullptr, 0, 1, &r);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionBinCountModify 3415 Args");
  // Narrowing needs the window fields, which an older-form record does not have, so it is refused
  // here instead of being converted as in Apply.
  Record older = Older(4, 0, 0, 3);
  kdsc_BinFunctionBinCountModify(older.get(), 0, 1, &r);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionBinCountModify 3419 Rogue bin function");
}

TEST_F(DirectRecord, BinsAreRelativeToTheWindow) {
  struct Case {
    double x;
    int full, narrowed;
  };
  // Below the window Apply gives -1, at or above its end the window's bin count. With the window
  // 2..6, 6.5 lies in kind bin 6 and gives 6 - 2 = 4, while 9.999 lies in kind bin 9, past the
  // window, and gives 5.
  const Case cases[] = {{-0.5, -1, -1}, {0.0, 0, -1}, {1.5, 1, -1},  {2.0, 2, 0},
                        {6.5, 6, 4},    {7.0, 7, 5},  {9.999, 9, 5}, {10.0, 10, 5}};
  for (const Case &c : cases) EXPECT_EQ(kdsc_BinFunctionApply(bf.get(), c.x, &r), c.full) << c.x;
  EXPECT_EQ(kdsc_BinFunctionMinLimit(bf.get()), 0.0);
  EXPECT_EQ(kdsc_BinFunctionMaxLimit(bf.get()), 10.0);
  kdsc_BinFunctionBinCountModify(bf.get(), 2, 5, &r);
  ASSERT_FALSE(r) << r.Joined();
  for (const Case &c : cases) EXPECT_EQ(kdsc_BinFunctionApply(bf.get(), c.x, &r), c.narrowed) << c.x;
  // The limits follow the window as well: bins 2..6 of unit width span 2 to 7.
  EXPECT_EQ(kdsc_BinFunctionMinLimit(bf.get()), 2.0);
  EXPECT_EQ(kdsc_BinFunctionMaxLimit(bf.get()), 7.0);
  EXPECT_EQ(Edges(bf.get(), 0), std::make_pair(2.0, 3.0));
  EXPECT_EQ(Edges(bf.get(), 4), std::make_pair(6.0, 7.0));
  // The numbers just outside 0..4. Kind bins 1 and 7 exist behind them, but the range check goes
  // by the window, not by the kind.
  for (int bin : {-1, 5}) {
    double low = 42;
    kdsc_BinFunctionApplyInverse(bf.get(), bin, &low, nullptr, &r);
    EXPECT_EQ(r.Root(), "kdsc_BinFunctionApplyInverse 3102 bin out of range for bin function");
    EXPECT_EQ(low, 42) << "nothing is written";
  }
  kdsc_BinFunctionApplyInverse(bf.get(), 1, nullptr, nullptr, &r);  // either pointer may be NULL
  EXPECT_FALSE(r);
}

TEST_F(DirectRecord, NullRecordsAndQueries) {
  ReportHolder r2;
  // -2 marks a failed call, which keeps it apart from -1, the answer for a value below the first
  // bin. The result is the same when the caller passes no report slot.
  EXPECT_EQ(kdsc_BinFunctionApply(nullptr, 1.0, &r2), -2);
  EXPECT_EQ(r2.Root(), "kdsc_BinFunctionApply 2753 NULL bin function");
  EXPECT_EQ(kdsc_BinFunctionApply(nullptr, 1.0, nullptr), -2);
  kdsc_BinFunctionApplyInverse(nullptr, 0, nullptr, nullptr, &r2);
  EXPECT_EQ(r2.Root(), "kdsc_BinFunctionApplyInverse 3097 NULL bin function");
  EXPECT_EQ(kdsc_BinFunctionBinCount(nullptr), 0);
  EXPECT_EQ(kdsc_BinFunctionType(nullptr), -1);
  EXPECT_EQ(kdsc_BinFunctionLimitsType(nullptr), 0);
  EXPECT_TRUE(std::isnan(kdsc_BinFunctionMinLimit(nullptr)));
  EXPECT_TRUE(std::isnan(kdsc_BinFunctionMaxLimit(nullptr)));
  // The caller gets a title string of its own and must free it with kmsc_HeapFree; the record's
  // title stays untouched.
  Ktxt_TChar *title = kdsc_BinFunctionTitle(bf.get(), &r2);
  EXPECT_EQ(Narrow(title), "Direct");
  EXPECT_NE(title, bf->title);
  kmsc_HeapFree(title);
  kdsc_BinFunctionDelete(nullptr, &r2);
  EXPECT_FALSE(r2);
}

TEST_F(DirectRecord, CopyLeavesItsSourceAlone) {
  kdsc_BinFunctionBinCountModify(bf.get(), 3, 4, &r);
  Kdsc_BinFunction before;
  // Comparing raw bytes also catches a field that Copy might change in its source, such as self or
  // a pointer, without the other checks noticing.
  std::memcpy(&before, bf.get(), sizeof before);  // every byte, padding too
  Record copy(kdsc_BinFunctionCopy(bf.get(), nullptr, &r));
  ASSERT_NE(copy, nullptr) << r.Joined();
  EXPECT_EQ(std::memcmp(&before, bf.get(), sizeof before), 0);  // NOLINT(bugprone-suspicious-memory-comparison)
  // self must point to the record's own block, so a plain byte copy would not do. The title is
  // duplicated because each record owns one, while the method set is shared by both records.
  EXPECT_EQ(copy->self, copy.get());
  EXPECT_NE(copy->title, bf->title);
  EXPECT_EQ(copy->functions, bf->functions);
  EXPECT_EQ(copy->startBin, 3);
  EXPECT_EQ(copy->binCount, 4);
  EXPECT_EQ(kdsc_BinFunctionIsSame(copy.get(), bf.get()), 1);
  // The copy's window moves to start 4 with one bin, and the source must keep its four: the two
  // records share no window state.
  kdsc_BinFunctionBinCountModify(copy.get(), 1, 1, &r);
  EXPECT_EQ(kdsc_BinFunctionIsSame(copy.get(), bf.get()), 0) << "the window counts";
  EXPECT_EQ(bf->binCount, 4);
  EXPECT_EQ(kdsc_BinFunctionCopy(nullptr, nullptr, &r), nullptr);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionCopy 2496 Source bin function is NULL");
}

TEST(DscBinRecord, CopyIntoADestination) {
  ReportHolder r;
  Data limits = Table({0, 1, 5, 9});
  Record source(kdsc_BinFunctionCreateExplicit(limits.get(), 3, &r));
  ASSERT_NE(source, nullptr);
  // A current destination of another kind takes the copy in its own block.
  Record current(kdsc_BinFunctionCreateLinear(0, 1, 4, &r));
  // Copy returns the destination itself on success, so the result must not go into a second
  // Record, which would delete the block twice.
  Kdsc_BinFunction *block = current.get();
  EXPECT_EQ(kdsc_BinFunctionCopy(source.get(), current.get(), &r), block) << r.Joined();
  EXPECT_EQ(current->self, block);
  EXPECT_EQ(Narrow(current->title), "Explicit");
  // The copied limits are 0, 1, 5, 9, so 6 falls into [5, 9), bin 2; Linear over 0..1 would have
  // put it past its last bin.
  EXPECT_EQ(kdsc_BinFunctionApply(current.get(), 6, nullptr), 2);
  EXPECT_EQ(kdsc_BinFunctionIsSame(current.get(), source.get()), 1);
  // An older-form destination takes the older-form fields with a table of its own.
  Record older = Older(2, 1, 0, 1);
  EXPECT_EQ(kdsc_BinFunctionCopy(source.get(), older.get(), &r), older.get()) << r.Joined();
  // The destination stays of the older form: self is not set, and only the older fields are
  // filled, with type 3 for Explicit and the top limit 9 as maximum.
  EXPECT_NE(older->self, older.get());
  EXPECT_EQ(older->numBins, 3);
  EXPECT_EQ(older->binFunctionType, 3);
  EXPECT_EQ(older->maxLimit, 9);
  ASSERT_NE(older->binLimits, nullptr);
  EXPECT_NE(older->binLimits, source->binLimits);
  // Unique Value has no older form.
  Record unique = Unique({1, 2});
  Record older2 = Older(2, 1, 0, 1);
  EXPECT_EQ(kdsc_BinFunctionCopy(unique.get(), older2.get(), &r), nullptr);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionCopy 2548 Rogue destination bin function");
  // A refused copy leaves the destination as it was, still with two bins.
  EXPECT_EQ(older2->numBins, 2);
}

// Older-form records (no self, only the first six fields) are accepted by
// every operation, through a temporary current record.
TEST(DscBinRecord, OlderFormRecordsAreAcceptedEverywhere) {
  // Each pair describes the same binning in both forms, so every result for the older record can
  // be checked against the current one.
  struct Case {
    const char *name;
    Record older;
    Record current;
  };
  ReportHolder r;
  Data limits = Table({0, 2, 4, 8});
  // Older takes the bin count, type number, minimum, maximum and, for Explicit, the limits.
  // Direct's stored maximum is the lower edge of the last bin, 0 + 10 - 1 = 9, not the upper edge
  // 10.
  Case cases[] = {
      {"direct", Older(10, 0, 0, 9), Record(kdsc_BinFunctionCreateDirect(0, 10, &r))},
      {"linear", Older(10, 1, 0, 100), Record(kdsc_BinFunctionCreateLinear(0, 100, 10, &r))},
      {"logarithmic", Older(10, 2, 0, 1), Record(kdsc_BinFunctionCreateLogarithm(0, 1, 10, &r))},
      {"explicit", Older(3, 3, 0, 8, {0, 2, 4, 8}), Record(kdsc_BinFunctionCreateExplicit(limits.get(), 3, &r))},
  };
  for (Case &c : cases) {
    SCOPED_TRACE(c.name);
    Kdsc_BinFunction *o = c.older.get();
    ASSERT_NE(c.current, nullptr);
    EXPECT_EQ(kdsc_BinFunctionBinCount(o), c.current->binCount);
    // Limits of an older record come straight from its stored fields, so Direct answers 9 here
    // although a current record of the same bins answers 10. That is why they are not compared
    // with c.current.
    EXPECT_EQ(kdsc_BinFunctionMinLimit(o), o->minLimit);
    EXPECT_EQ(kdsc_BinFunctionMaxLimit(o), o->maxLimit);
    for (double x : {-1.0, 0.0, 0.5, 3.0, 7.9, 55.0, 1e9})
      EXPECT_EQ(kdsc_BinFunctionApply(o, x, &r), kdsc_BinFunctionApply(c.current.get(), x, nullptr)) << x;
    EXPECT_EQ(Edges(o, 1), Edges(c.current.get(), 1));
    EXPECT_EQ(kdsc_BinFunctionIsSame(o, c.current.get()), 1);
    Record copy(kdsc_BinFunctionCopy(o, nullptr, &r));
    ASSERT_NE(copy, nullptr) << r.Joined();
    EXPECT_EQ(copy->self, copy.get());
    Ktxt_TChar *title = kdsc_BinFunctionTitle(o, &r);
    EXPECT_EQ(Narrow(title), Narrow(c.current->title));
    kmsc_HeapFree(title);
    // Both sides bin alike, so each bin maps to itself; bin 1 stands for the rest. The map belongs
    // to the caller.
    int *map = kdsc_BinFunctionTranslate(c.current->binCount, o, c.current.get(), KGDA_TYPE_F64, &r);
    ASSERT_NE(map, nullptr) << r.Joined();
    EXPECT_EQ(map[1], 1);
    kmsc_HeapFree(map);
    void *object = nullptr;
    KMIF_DESIGN *design = nullptr;
    kdsc_BinFunctionConvertToMIFable(o, &object, &design, &r);
    ASSERT_NE(object, nullptr) << r.Joined();
    EXPECT_EQ(Narrow(design->name), "Kdsc_BinFunction");
    // The object has to go first, because freeing it still needs its design.
    kmif_ObjectFree(&object, design, nullptr);
    kmif_DesignDestroy(design);
    EXPECT_EQ(o->self, nullptr) << "the caller's record stays of the older form";
  }
  // A type no kind has cannot be brought up to date.
  Record rogue = Older(3, 7, 0, 1);
  EXPECT_EQ(kdsc_BinFunctionApply(rogue.get(), 0.5, &r), -2);
  // The first line is the outermost report and Root the innermost, so the two together pin both
  // ends of the chain.
  EXPECT_EQ(r.Lines().front(), "bc_check_execute 2755 kdsc_BinFunctionBCCheck failed");
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionConvertFromMIFable 3959 kdsc_BinFunctionMethodsTitleFromMIFable failed");
  // Type 0 is a known kind, so this record gets past the title step that stopped the one before
  // and fails on its bin count instead.
  Record empty = Older(0, 0, 0, 1);
  EXPECT_EQ(kdsc_BinFunctionApply(empty.get(), 0.5, &r), -2);
  EXPECT_EQ(r.Root(), "kdsc_BinFunctionConvertFromMIFable 3975 Bin count of the stored bin function is out of range");
}

TEST(DscBinRecord, DeleteReleasesBothForms) {
  // Under the sanitizer build a leak or a double free shows here.
  ReportHolder r;
  Data limits = Table({0, 2, 4, 8});
  kdsc_BinFunctionDelete(kdsc_BinFunctionCreateExplicit(limits.get(), 3, &r), &r);
  EXPECT_FALSE(r);
  // release() gives up the Record's ownership; without it the record would be deleted a second
  // time at the end of the statement.
  kdsc_BinFunctionDelete(Older(3, 3, 0, 8, {0, 2, 4, 8}).release(), &r);
  EXPECT_FALSE(r);
  kdsc_BinFunctionDelete(Unique({1, 2, 3}).release(), &r);
  EXPECT_FALSE(r);
}

TEST(DscBinRecord, TranslateBetweenFunctions) {
  ReportHolder r;
  // d10 covers 0..10 and d5 and d5b both cover 5..10, as separate records; far covers 100..105 and
  // shares no bin with them.
  Record d10(kdsc_BinFunctionCreateDirect(0, 10, &r)), d5(kdsc_BinFunctionCreateDirect(5, 5, &r)),
      d5b(kdsc_BinFunctionCreateDirect(5, 5, &r)), far(kdsc_BinFunctionCreateDirect(100, 5, &r));
  Data halves = Table({0, 0.5, 1, 1.5, 2, 2.5, 3});
  Record half(kdsc_BinFunctionCreateExplicit(halves.get(), 6, &r));
  struct Case {
    const char *name;
    int count;
    Kdsc_BinFunction *from, *to;
    Kgda_PixelType type;
    std::vector<int> expected;  // empty: NULL
  };
  // The map is indexed by source bin and holds the target bin, or -1 where there is none. In the
  // overlapping case source bin 5, [5, 6), is bin 0 of d5. Entries past the source's last bin, 10
  // and 11 of a count of 12, are -1 too.
  const Case cases[] = {
      {"identical", 5, d5.get(), d5b.get(), KGDA_TYPE_F64, {0, 1, 2, 3, 4}},
      {"overlapping", 10, d10.get(), d5.get(), KGDA_TYPE_F64, {-1, -1, -1, -1, -1, 0, 1, 2, 3, 4}},
      {"count beyond the source", 12, d10.get(), d5.get(), KGDA_TYPE_U8, {-1, -1, -1, -1, -1, 0, 1, 2, 3, 4, -1, -1}},
      {"disjoint", 5, d5.get(), far.get(), KGDA_TYPE_F64, {}},
      // Integers: a bin [k, k + 1) of the Direct function holds the same
      // integer as the half-width bin [k, k + 0.5) of the Explicit one.
      {"integer values", 3, d10.get(), half.get(), KGDA_TYPE_S32, {0, 2, 4}},
      {"real values differ", 3, d10.get(), half.get(), KGDA_TYPE_F32, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int *map = kdsc_BinFunctionTranslate(c.count, c.from, c.to, c.type, &r);
    // NULL for functions that cannot be mapped is an ordinary answer, not a failure, so the slot
    // must stay empty there as well.
    EXPECT_FALSE(r) << r.Joined();
    if (c.expected.empty()) {
      EXPECT_EQ(map, nullptr);
      continue;
    }
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(std::vector<int>(map, map + c.count), c.expected);
    kmsc_HeapFree(map);
  }
  // The target's window: bins outside it give -1, the others shift.
  kdsc_BinFunctionBinCountModify(d5.get(), 1, 2, &r);
  // d5 now covers [6, 8), so source bins 6 and 7 become 0 and 1; bin 5, its first before the
  // narrowing, turns to -1.
  int *map = kdsc_BinFunctionTranslate(10, d10.get(), d5.get(), KGDA_TYPE_F64, &r);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(std::vector<int>(map, map + 10), (std::vector<int>{-1, -1, -1, -1, -1, -1, 0, 1, -1, -1}));
  kmsc_HeapFree(map);
  // A count of 0 or a missing source also gives NULL without a report.
  EXPECT_EQ(kdsc_BinFunctionTranslate(0, d10.get(), d5.get(), KGDA_TYPE_F64, &r), nullptr);
  EXPECT_EQ(kdsc_BinFunctionTranslate(3, nullptr, d5.get(), KGDA_TYPE_F64, &r), nullptr);
  EXPECT_FALSE(r);
}

TEST(DscBinRecord, PrintText) {
  ReportHolder r;
  Record bf(kdsc_BinFunctionCreateLinear(0, 4, 2, &r));
  ASSERT_NE(bf, nullptr);
  kdsc_BinFunctionBinCountModify(bf.get(), 1, 1, &r);
  // Standard output reaches the log line by line; runs of line feeds are
  // collapsed on both sides.
  auto lines = [](const std::string &text) {
    // A line feed is dropped only when the text so far already ends in one, so a single leading
    // line feed is kept.
    std::string out;
    for (char ch : text)
      if (ch != '\n' || out.empty() || out.back() != '\n') out += ch;
    return out;
  };
  basalt_test::LogRecorder::DropHeldLines();
  std::string text;
  {
    basalt_test::LogRecorder log;
    kdsc_BinFunctionPrint(bf.get());
    kdsc_BinFunctionPrint(nullptr);  // prints nothing
    text = lines(log.Joined());
  }
  // The binning line: low u / 2 and high u, u = 4 + 2^-50 (the C
  // library's %25.17g serves as the reference for the number format).
  char binning[128];
  // The window holds only kind bin 1, yet it is printed as bin 0. Its edges are 2 + 2^-51 and 4 +
  // 2^-50, which need 17 digits to differ from 2 and 4.
  std::snprintf(binning, sizeof binning, "0:\t%25.17g <= k < %25.17g\n", FromBits(0x4000000000000001ull),
                FromBits(0x4010000000000001ull));
  // The addresses change from run to run and are matched by pattern. Points in the formatted
  // numbers become [.] so that they match only a point. numBins and origBinCount stay 2 while
  // binCount shows the window's 1.
  const std::regex expected(
      lines("Old Bin Function:\n"
            "\tnumBins:\t2\n"
            "\ttype:\t\t1\n"
            "\tminLimit:\t0\n"
            "\tmaxLimit:\t4\n"
            "\n"
            "New Bin Function:\n"
            "\tfunctions:\t(0x)?[0-9a-fA-F]+\n"
            "\ttitle:\t\tLinear\n"
            "\tbinFunction:\t(0x)?[0-9a-fA-F]+\n"
            "\torigBinCount:\t2\n"
            "\tstartBin:\t1\n"
            "\tbinCount:\t1\n"
            "\n"
            "Binning:\n" +
            std::regex_replace(std::string(binning), std::regex("[.]"), "[.]") + "\n"));
  EXPECT_TRUE(std::regex_match(text, expected)) << text;
  // Both addresses are printed whole.
  char address[32];
  // The first two characters, the 0x prefix, are skipped because the printed address may come
  // without it.
  std::snprintf(address, sizeof address, "%p", static_cast<void *>(bf->functions));
  EXPECT_NE(text.find(std::string(address).substr(2)), std::string::npos) << address;
}

}  // namespace
