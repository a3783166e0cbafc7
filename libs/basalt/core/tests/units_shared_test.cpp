// The process's one reading of a units file: lookups and visitors of the
// same file share its units while the file stays the same (identity and
// bytes); a changed file is read anew, a failing one reports and prints as a
// plain parse of it does, every time. The lookups read the shipped
// units.dat (TLX_ETC_PATH); the other files are made here.
#include "kcvt.h"
#include "kthr.h"
#include "test_support.h"
#include "units_test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using basalt_test::LogRecorder;
using basalt_test::Narrow;
using basalt_test::ReportHolder;
using basalt_test::TempFolder;
using basalt_test::TString;
using units_test::Chain;
using units_test::Scale;
using units_test::T;

namespace {

// What a visit saw: each unit's record, name, type and scale, in order.
struct Seen {
  std::vector<const Kcvt_Unit *> units;
  std::vector<std::string> names;
  std::vector<int> types;
  std::vector<double> scales;
};

void Collect(const Kcvt_Unit *unit, void *argument) {
  auto &seen = *static_cast<Seen *>(argument);
  seen.units.push_back(unit);
  seen.names.push_back(Narrow(unit->name));
  seen.types.push_back(unit->type);
  seen.scales.push_back(Scale(unit));
}

Seen Visit(const TString &file, ReportHolder &err, int32_t *ok = nullptr) {
  Seen seen;
  const int32_t read = kcvt_UnitsFileVisit(file.empty() ? nullptr : file.c_str(), Collect, &seen, &err);
  if (ok) *ok = read;
  return seen;
}

// A plain parse of the same file, for comparison.
Seen Parse(const TString &file, ReportHolder &err) {
  Seen seen;
  Chain chain{kcvt_UnitsFileParse(KCVT_SOURCE_FILE, file.c_str(), &err)};
  for (const Kcvt_Unit *u = chain.head; u; u = u->next) {
    seen.names.push_back(Narrow(u->name));
    seen.types.push_back(u->type);
    seen.scales.push_back(Scale(u));
  }
  return seen;
}

struct timespec ModificationTime(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mtim;
}

void SetModificationTime(const std::string &path, const struct timespec &when) {
  const struct timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

TEST(UnitsShared, LookupsAndVisitsOfTheShippedFileShareItsUnits) {
  ReportHolder err;
  int32_t ok = 0;
  const Seen first = Visit(TString(), err, &ok);
  ASSERT_EQ(ok, 1) << err.Joined();
  EXPECT_FALSE(err) << err.Joined();
  ASSERT_FALSE(first.units.empty());
  // The same records again, and the ones the lookups hand out.
  const Seen again = Visit(TString(), err);
  EXPECT_EQ(again.units, first.units);
  for (const char *name : {"meters", "feet", "degrees", "radians"}) {
    SCOPED_TRACE(name);
    const Kcvt_Unit *found = kcvt_UnitSetByName(T(name).c_str(), &err);
    ASSERT_NE(found, nullptr) << err.Joined();
    size_t at = 0;
    while (at < first.names.size() && first.names[at] != name) ++at;
    ASSERT_LT(at, first.names.size());
    EXPECT_EQ(found, first.units[at]);
  }
  // The reading is the file's: a plain parse gives the same units.
  const Seen parsed = Parse(T(BASALT_UNITS_SHIPPED), err);
  EXPECT_FALSE(err) << err.Joined();
  EXPECT_EQ(parsed.names, first.names);
  EXPECT_EQ(parsed.types, first.types);
  EXPECT_EQ(parsed.scales, first.scales);
  // A unit added at run time joins the lookups, not the file's reading.
  ASSERT_NE(kcvt_UnitSetByName(KTXT_T("1609.344"), &err), nullptr) << err.Joined();
  EXPECT_EQ(Visit(TString(), err).units, first.units);
}

TEST(UnitsShared, AChangedFileIsReadAnew) {
  TempFolder folder("units-shared");
  const std::string path = folder.Write("units.dat", "distance { a 1; }\n");
  const TString file = T(path.c_str());
  ReportHolder err;
  const Seen first = Visit(file, err);
  ASSERT_EQ(first.names, std::vector<std::string>{"a"}) << err.Joined();
  EXPECT_EQ(Visit(file, err).units, first.units) << "an unchanged file is read once";

  // New bytes of the same size under the old modification time: the bytes
  // decide.
  const struct timespec when = ModificationTime(path);
  folder.Write("units.dat", "distance { b 2; }\n");
  SetModificationTime(path, when);
  const Seen second = Visit(file, err);
  EXPECT_EQ(second.names, std::vector<std::string>{"b"}) << err.Joined();
  EXPECT_EQ(second.scales, std::vector<double>{2.0});

  // Longer, and then put back as the first file under a new inode.
  folder.Write("units.dat", "angle { r 1; } distance { m 1; ft 0.3048; }\n");
  const Seen third = Visit(file, err);
  EXPECT_EQ(third.names, (std::vector<std::string>{"r", "m", "ft"})) << err.Joined();
  EXPECT_EQ(third.types, (std::vector<int>{0, 1, 1}));
  folder.Write("other.dat", "distance { a 1; }\n");
  ASSERT_EQ(std::rename(folder.File("other.dat").c_str(), path.c_str()), 0);
  const Seen fourth = Visit(file, err);
  EXPECT_EQ(fourth.names, std::vector<std::string>{"a"}) << err.Joined();
  EXPECT_EQ(Visit(file, err).units, fourth.units);

  // A file that includes another is decided by both: never reused.
  folder.Write("part.dat", "distance { p 5; }\n");
  const std::string outer = folder.Write("outer.dat", "@\"" + folder.File("part.dat") + "\"\n");
  const TString outerFile = T(outer.c_str());
  EXPECT_EQ(Visit(outerFile, err).names, std::vector<std::string>{"p"}) << err.Joined();
  folder.Write("part.dat", "distance { q 6; }\n");
  EXPECT_EQ(Visit(outerFile, err).names, std::vector<std::string>{"q"}) << err.Joined();
}

TEST(UnitsShared, FailuresReportAndPrintAsAParseEveryTime) {
  TempFolder folder("units-shared");
  struct Case {
    const char *label;
    const char *text;  // nullptr: no file
  };
  const Case cases[] = {
      {"missing", nullptr},
      {"empty", ""},
      {"syntax", "distance { x 1 }\n"},
      {"duplicate", "distance { a 1; } time { a 2; }\n"},
      {"no inverse", "distance { a 0; }\n"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = c.text ? folder.Write(std::string(c.label) + ".dat", c.text) : folder.File("missing.dat");
    const TString file = T(path.c_str());
    LogRecorder log;
    ReportHolder parsed;
    Parse(file, parsed);
    ASSERT_TRUE(parsed);
    const auto printed = log.Lines();
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round);
      log.Clear();
      ReportHolder err;
      int32_t ok = 1;
      const Seen seen = Visit(file, err, &ok);
      EXPECT_EQ(ok, 0);
      EXPECT_TRUE(seen.units.empty());
      EXPECT_EQ(err.Lines(), parsed.Lines());
      EXPECT_EQ(log.Lines(), printed);
    }
  }
}

TEST(UnitsShared, ConcurrentFirstVisitsShareOneReading) {
  TempFolder folder("units-shared");
  const std::string path = folder.Write("units.dat", "angle { r 1; d pi / 180; } distance { m 1; }\n");
  const TString file = T(path.c_str());
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<Seen> seen(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ++ready;
      while (ready.load() < kThreads) std::this_thread::yield();
      {
        ReportHolder err;
        seen[i] = Visit(file, err);
      }
      kthr_ThreadSpecificDataCallbacksExecute();
    });
  for (auto &t : threads) t.join();
  ASSERT_EQ(seen[0].names, (std::vector<std::string>{"r", "d", "m"}));
  for (int i = 1; i < kThreads; ++i) EXPECT_EQ(seen[i].units, seen[0].units) << i;
}

}  // namespace
