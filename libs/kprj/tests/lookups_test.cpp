// Lookups over the projection data of the current context (tables of
// tests/data/startup): queries, printers, creation by name, interactive
// entry, spheroids, datums, State Plane zones, descriptions, unit names and
// elevation infos.
#include "kprj/kprj_lookups.h"
#include "kprj_tables_test_support.h"

#include "kmsc.h"
#include "kstr.h"

#include <fcntl.h>
#include <unistd.h>
#include <cmath>

using namespace kprj_tables_test;
using basalt_test::LogRecorder;
using basalt_test::TempFolder;

namespace {

// Owns a parameter block for one scope, so a fatal assertion that leaves the test early still
// frees it. The destructor also runs after a failed creation, with p null.
struct ParametersPtr {
  Kprj_ProParameters *p = nullptr;
  ~ParametersPtr() { kprj_ProParametersFree(&p); }
};
// Owns a string that the library allocated with its own heap. It has to go back through
// kmsc_HeapFree, not through delete or free.
struct Text {
  Ktxt_TChar *t = nullptr;
  ~Text() { kmsc_HeapFree(t); }
};

// Feeds the process's standard input with text (then end of input).
class StdinFeed {
 public:
  // Puts a pipe in place of descriptor 0 and keeps a duplicate of the old one to restore. Build it
  // before the call that reads.
  explicit StdinFeed(const std::string &text) {
    m_saved = ::dup(STDIN_FILENO);
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    // The whole text is written before anything reads it, so it has to fit in the pipe's buffer; a
    // longer text would block here forever. Closing the write end afterwards is what lets the
    // reader see the end of input once the text is used up.
    EXPECT_EQ(::write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fds[1]);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
  }
  // Putting the saved descriptor back also closes the pipe's read end, so answers that a test left
  // unread are dropped and cannot reach the next feed.
  ~StdinFeed() {
    ::dup2(m_saved, STDIN_FILENO);
    ::close(m_saved);
  }

 private:
  // Duplicate of the original standard input, held only until the destructor restores it.
  int m_saved = -1;
};

// The lookups load the tables of tests/data/startup on first need.
class LookupTest : public ::testing::Test {
 protected:
  static Kprj_InitData *Data() {
    Report err;
    kprj_QueryByNumber(nullptr, 1, &err);
    return reinterpret_cast<Kprj_InitData *>(kint_GetInit()->words[5]);
  }
  // The text is copied into the returned string before t goes out of scope and frees the library's
  // buffer.
  static std::string Describe(const Kprj_ProParameters *p) {
    Text t{kprj_ProjectionDescribe(p)};
    return S(t.t);
  }
};

TEST_F(LookupTest, QueriesByNameAndNumber) {
  Report err;
  ASSERT_NE(kprj_QueryByName(nullptr, KTXT_T("UTM"), &err), nullptr) << err.Text();
  // This lookup tells upper from lower case, unlike kprj_ProParametersCreateByName, which accepts
  // "three INDEXES" further down.
  EXPECT_EQ(kprj_QueryByName(nullptr, KTXT_T("utm"), &err), nullptr);
  EXPECT_EQ(err.r->number, 8035);
  EXPECT_EQ(kprj_QueryByName(nullptr, KTXT_T("utm"), nullptr), nullptr);  // no slot
  const Kprj_Query *tm = kprj_QueryByNumber(nullptr, 9, &err);
  ASSERT_NE(tm, nullptr);
  EXPECT_EQ(S(tm->name), "Transverse Mercator");
  // Only the external query could match number 0 of its union: not found.
  EXPECT_EQ(kprj_QueryByNumber(nullptr, 99, &err), nullptr);
  EXPECT_EQ(S(err.r->message), "Projection number not found in query list");
  Kprj_CharStr name{};
  kprj_ProjName(nullptr, 2, &name, &err);
  EXPECT_EQ(S(name.data), "State Plane");
  // The name belongs to the caller, and is released here before the same variable goes to the
  // failing call below.
  kprj_CharStrFree(&name);
  kprj_ProjName(nullptr, 77, &name, &err);
  EXPECT_EQ(err.r->number, 1);
}

// 99 is an ambiguous answer: an unknown name, an external projection such as "Outside" and the
// entry "Big Number" all give it. A caller cannot take it as proof that the name is missing.
TEST_F(LookupTest, OlderProjectionNumbers) {
  struct Case {
    const char *name;
    int32_t expected;
  } cases[] = {{"Geographic (Lat/Lon)", 100},
               {"Transverse Mercator", 9},
               {"Three Indexes", 20},
               {"Big Number", 99},
               {"Outside", 99},
               {"No Such", 99}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Kprj_CharStr name{};
    kprj_CharStrCreate(T(c.name).c_str(), &name, nullptr);
    Report err;
    EXPECT_EQ(kprj_Pro7xNumber(nullptr, &name, &err), c.expected);
    kprj_CharStrFree(&name);
  }
  // With neither a name nor a report slot the call still returns the fallback 99.
  EXPECT_EQ(kprj_Pro7xNumber(nullptr, nullptr, nullptr), 99);
}

TEST_F(LookupTest, ProjectionNamesInTableOrder) {
  Report err;
  _kstr_StringList *names = kprj_ProjectionNamesGet(&err);
  ASSERT_NE(names, nullptr) << err.Text();
  // The count and the last name pin the startup table, so adding a projection there means changing
  // this test too.
  ASSERT_EQ(names->count, 8);
  EXPECT_EQ(S(names->strings[0]), "Geographic (Lat/Lon)");
  EXPECT_EQ(S(names->strings[7]), "Outside");
  // The caller owns the list, and deletes it together with its strings through the string list's
  // own function.
  kstr_StringListDelete(names, nullptr);
}

TEST_F(LookupTest, ParametersCreatedByName) {
  struct Case {
    const char *name;
    int32_t type, number, count;
    const char *program;
  } cases[] = {
      {"three INDEXES", KPRJ_INTERNAL, 20, 4, ""},  // indexes 0, 3 and 1
      {"Geographic (Lat/Lon)", KPRJ_INTERNAL, 0, 0, ""},
      {"Conditional", KPRJ_INTERNAL, 15, 6, ""},  // a choice's index 5 counts
      {"outside", KPRJ_EXTERNAL, 0, 0, "outside-program"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    Report err;
    ParametersPtr p{kprj_ProParametersCreateByName(T(c.name).c_str(), &err)};
    ASSERT_NE(p.p, nullptr) << err.Text();
    EXPECT_EQ(err.r, nullptr);
    EXPECT_EQ(p.p->proType, c.type);
    EXPECT_EQ(p.p->proNumber, c.number);
    // The array is sized by the highest index plus one, not by the number of entries: indexes 0, 3
    // and 1 need 0..3, so 4 slots, and a highest index of 5 needs 6. A projection without indexed
    // entries gets 0.
    EXPECT_EQ(p.p->proParams.count, c.count);
    if (c.type == KPRJ_EXTERNAL) {
      EXPECT_EQ(S(p.p->proExeName.data), c.program);
    }
    // Whatever the projection, a block created by name starts with the Clarke 1866 spheroid and a
    // datum of the same name.
    EXPECT_EQ(S(p.p->proSpheroid->sphereName.data), "Clarke 1866");
    EXPECT_EQ(S(p.p->proSpheroid->datum->datumname.data), "Clarke 1866");
    EXPECT_EQ(p.p->proSpheroid->a, 6378206.4);
  }
  Report err;
  EXPECT_EQ(kprj_ProParametersCreateByName(KTXT_T("Nothing"), &err), nullptr);
  EXPECT_EQ(S(err.r->message), "Invalid Projection Name");
}

// Walks two entry lists in step and descends into the entries of each choice, so conditions nested
// in conditions are compared to their full depth. The checks do not stop the test, so one run
// shows every difference.
void ExpectSameEntries(const Kprj_QueryEntry *a, const Kprj_QueryEntry *b) {
  for (; a && b; a = a->next, b = b->next) {
    SCOPED_TRACE(S(a->label));
    EXPECT_EQ(S(a->label), S(b->label));
    EXPECT_EQ(a->index, b->index);
    EXPECT_EQ(a->type, b->type);
    EXPECT_EQ(a->unit, b->unit);
    const Kprj_CondQueryEntry *x = a->conditions, *y = b->conditions;
    for (; x && y; x = x->next, y = y->next) {
      // An exact comparison is fair here: the fixture's choice values 0, -1.5 and 2 have exact
      // binary forms, so printing and reading them loses nothing.
      EXPECT_EQ(x->value, y->value);
      EXPECT_EQ(S(x->label), S(y->label));
      ExpectSameEntries(x->entries, y->entries);
    }
    // The loop ends as soon as either list does; both pointers have to be null by then, or one
    // list has more choices than the other.
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(y, nullptr);
  }
  // The same check for the entries themselves: without it a list cut short would pass as equal.
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
}

// Parses a table, prints it, parses the printed text and compares the two results. The fixture
// mixes internal and external projections, a negative number, angle and distance units and a
// condition inside a condition, so a form that the printer writes and the parser refuses shows up
// here.
TEST_F(LookupTest, APrintedTableReadsBackEqual) {
  TempFolder dir("kprj-lookups");
  const std::string fixture =
      "\"Plain\" { internal 0 }\n"
      "\"Zones\" { internal -4 \"U:\" <utmzone> \"S:\" <spzone> \"Sph:\" <spheroid> }\n"
      "\"Values\" { internal 9 \"N:\" <2:number> \"D:\" <0:nadcode> \"I:\" <3:integer>\n"
      "  \"A:\" <4:angle:dd> \"R:\" <5:angle:radians> \"F:\" <6:distance:feet> \"M:\" <7:distance:meters>\n"
      "  \"C:\" <8:condition> { 0 : \"None\" : { } -1.5 : \"Some\" : { \"X:\" <9:number>\n"
      "    \"Y:\" <10:condition> { 2 : \"Deep\" : { \"Z:\" <11:angle:dd> } } } } }\n"
      "\"Outside\" { external \"a program\" \"Sph:\" <spheroid> \"N:\" <0:number> }\n";
  Report err;
  Kprj_Query *table = kprj_QueryTableParse(nullptr, T(dir.Write("fixture.dat", fixture)).c_str(), &err);
  ASSERT_NE(table, nullptr) << err.Text();
  std::string printed;
  {
    // The recorder lives only inside these braces, so it takes the printed table and nothing from
    // the second parse.
    LogRecorder log;
    kprj_QueryListPrint(table);
    printed = log.Joined();
  }
  Kprj_Query *back = kprj_QueryTableParse(nullptr, T(dir.Write("printed.dat", printed)).c_str(), &err);
  ASSERT_NE(back, nullptr) << err.Text() << printed;
  const Kprj_Query *a = table, *b = back;
  for (; a && b; a = a->next, b = b->next) {
    SCOPED_TRACE(S(a->name));
    EXPECT_EQ(S(a->name), S(b->name));
    EXPECT_EQ(a->type, b->type);
    // The number and the program share a union, and the type decides which one may be read.
    if (a->type == KPRJ_INTERNAL) EXPECT_EQ(a->u.number, b->u.number);
    else EXPECT_EQ(S(a->u.program), S(b->u.program));
    ExpectSameEntries(a->headers, b->headers);
    ExpectSameEntries(a->parameters, b->parameters);
  }
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  // The printer writes "Internal" where the fixture has "internal", so reading the text back also
  // depends on the parser taking both spellings.
  EXPECT_NE(printed.find("\"Values\" {\n\tInternal 9\n\t\"N:\" <2:number>\n"), std::string::npos) << printed;
  kprj_QueryFree(&back);
  kprj_QueryFree(&table);
}

// Prints single entries built by hand, including values for which the printer has no form: angle
// unit 7 ends the text right after "angle", and a spheroid asked by name gives the invalid type
// message. A NAD code ignores its unit.
TEST_F(LookupTest, PrintedEntryForms) {
  struct Case {
    int32_t type, unit;
    const char *line;
  } cases[] = {
      {KPRJ_QUERY_ANGLE, KPRJ_QUERY_UNITS_RADIANS, "\t\"L\" <4:angle:radians>"},
      {KPRJ_QUERY_ANGLE, 7, "\t\"L\" <4:angle"},
      {KPRJ_QUERY_DISTANCE, KPRJ_QUERY_UNITS_FEET, "\t\"L\" <4:distance:feet>"},
      {KPRJ_QUERY_NADCODE, 4, "\t\"L\" <4:nadcode>"},
      {KPRJ_QUERY_SPHEROID_BY_NAME, 4, "\t\"L\" <What??  Invalid data type"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    // The label is a heap copy because it is released with kmsc_HeapFree below; a literal could
    // not be.
    Kprj_QueryEntry *e = kprj_QueryEntryCreate(kstr_Duplicate(KTXT_T("L")), 4, c.type, c.unit, nullptr, nullptr);
    LogRecorder log;
    kprj_QueryEntryListPrint(e);
    // Closes the printed line, so that the first recorded line is whole even where the entry's
    // text breaks off.
    kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
    EXPECT_EQ(log.Lines().at(0), c.line);
    e->next = nullptr;
    // This call leaves the entry itself and its label alive, so both are released by hand, the
    // label first because it is reached through the entry.
    kprj_QueryEntryFree(e);
    kmsc_HeapFree(e->label);
    kmsc_HeapFree(e);
  }
}

TEST_F(LookupTest, InteractiveEntryStoresTheAnswers) {
  const Kprj_Query *tm = kprj_QueryByName(nullptr, KTXT_T("Transverse Mercator"), nullptr);
  ASSERT_NE(tm, nullptr);
  // One answer per line, in the order of the prompts: spheroid, datum, then the numeric
  // parameters. Changing the order of the entries in the table shifts every answer after that
  // point.
  StdinFeed feed("WGS84\nShifted\n0.9996\n9\n0\n500000\n100\n");
  LogRecorder log;
  Report err;
  ParametersPtr p{kprj_ProParametersQuery(nullptr, tm, &err)};
  ASSERT_NE(p.p, nullptr) << err.Text();
  EXPECT_EQ(S(p.p->proSpheroid->sphereName.data), "WGS 84");  // the alias gives the table name
  EXPECT_EQ(S(p.p->proSpheroid->datum->datumname.data), "Shifted");
  ASSERT_EQ(p.p->proParams.count, 8);
  EXPECT_EQ(p.p->proParams.data[2], 0.9996);
  // Angles are typed in degrees and stored in radians: 9 becomes about 0.15708.
  EXPECT_NEAR(p.p->proParams.data[4], 9 * M_PI / 180, 1e-15);
  EXPECT_EQ(p.p->proParams.data[6], 500000.0);
  // 100 feet become 30.48 m. The tolerance of 1e-3 does not tell the international foot from the
  // US survey foot, which would give about 30.48006. The 500000 above is stored unchanged.
  EXPECT_NEAR(p.p->proParams.data[7], 30.48, 1e-3);  // feet to meters
  kfio_Fprintf(KFIO_STDOUT, KTXT_T("\n"));
  const std::string out = log.Joined();
  // The two prompts stand side by side because the answers come from the pipe and are not echoed,
  // so no line end separates them.
  EXPECT_NE(out.find("Enter name of spheroid: Enter name of datum: "), std::string::npos) << out;
  EXPECT_NE(out.find("Scale factor at central meridian:: Longitude"), std::string::npos) << out;  // label, then ": "
}

// A wrong zone or NAD ends the entry with a report, while a wrong choice of a condition is asked
// again: 7 and x are refused, 1 is taken, and 45 and 10 are left for the entries after it. End of
// input has to stop that repetition, or it would never finish.
TEST_F(LookupTest, InteractiveAnswersAndTheirChecks) {
  const Kprj_Query *utm = kprj_QueryByName(nullptr, KTXT_T("UTM"), nullptr);
  const Kprj_Query *sp = kprj_QueryByName(nullptr, KTXT_T("State Plane"), nullptr);
  const Kprj_Query *cond = kprj_QueryByName(nullptr, KTXT_T("Conditional"), nullptr);
  ASSERT_TRUE(utm && sp && cond);
  struct Case {
    const char *name;
    const Kprj_Query *query;
    const char *input;
    const char *report;  // innermost expected text, "" for success
  } cases[] = {
      {"zone 60", utm, "60\n1\n", ""},
      {"zone 61", utm, "61\n", "Invalid UTM zone number"},
      {"end of input at the zone", utm, "", "No answer on standard input"},
      {"NAD 86", sp, "3301\n86\n", ""},
      {"NAD 84", sp, "3301\n84\n", "Invalid NAD"},
      {"choice retried", cond, "7\nx\n1\n45\n10\n", ""},
      {"end of input at the choice", cond, "7\n", "No answer on standard input"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    StdinFeed feed(c.input);
    LogRecorder log;
    Report err;
    ParametersPtr p{kprj_ProParametersQuery(nullptr, c.query, &err)};
    if (!*c.report) {
      ASSERT_NE(p.p, nullptr) << err.Text();
      continue;
    }
    EXPECT_EQ(p.p, nullptr);
    // The whole chain is searched, because the expected text comes from an inner report and outer
    // frames may add their own messages.
    EXPECT_NE(err.Text().find(c.report), std::string::npos) << err.Text();
  }
  // The loop's feeds have restored standard input by now, so this one starts from the original
  // descriptor. It repeats the NAD 86 case without a report slot.
  StdinFeed feed("3301\n86\n");
  LogRecorder log;
  ParametersPtr p{kprj_ProParametersQuery(nullptr, sp, nullptr)};
  ASSERT_NE(p.p, nullptr);
  EXPECT_EQ(p.p->proZone, 3301);
  // The block keeps a code instead of the year: the answer 86 is stored as 3, and it also sets the
  // GRS 1980 spheroid and the HARN datum checked below.
  EXPECT_EQ(p.p->proParams.data[0], 3.0);
  EXPECT_EQ(S(p.p->proSpheroid->sphereName.data), "GRS 1980");
  EXPECT_EQ(S(p.p->proSpheroid->datum->datumname.data), "HARN");
}

TEST_F(LookupTest, AConditionWithoutChoicesReportsBeforeReading) {
  Kprj_QueryEntry *e = kprj_QueryEntryCreate(kstr_Duplicate(KTXT_T("C")), 0, KPRJ_QUERY_CONDITION, 4, nullptr, nullptr);
  ParametersPtr p{kprj_ProParametersCreate(nullptr)};
  // One slot is enough, since the entry's index is 0.
  kprj_DblArrayCreate(1, &p.p->proParams, nullptr);
  // An answer is waiting on purpose: if the call read before checking its choices, the report
  // would not be due to missing input.
  StdinFeed feed("1\n");
  LogRecorder log;
  Report err;
  kprj_QueryEntryQuery(nullptr, e, p.p, &err);
  EXPECT_EQ(S(err.r->message), "No conditions for conditional query entry");
  EXPECT_EQ(err.r->number, 6);
  kprj_QueryEntryFree(e);
  kmsc_HeapFree(e->label);
  kmsc_HeapFree(e);
}

// Four tries are allowed. A right name on the fourth line is found, but after four wrong ones the
// call gives up although "UTM" is the next line.
TEST_F(LookupTest, SelectingAProjectionByName) {
  struct Case {
    const char *input;
    const char *found;
  } cases[] = {
      {"a\nb\nc\nUTM\n", "UTM"},
      {"a\nb\nc\nd\nUTM\n", nullptr},
      {"a\n", nullptr},  // end of input
      {"UTM", "UTM"},    // no line end: nothing is cut
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.input);
    StdinFeed feed(c.input);
    LogRecorder log;
    Report err;
    const Kprj_Query *q = kprj_QuerySelect(nullptr, &err);
    if (c.found) {
      ASSERT_NE(q, nullptr) << err.Text();
      EXPECT_EQ(S(q->name), c.found);
    } else {
      EXPECT_EQ(q, nullptr);
      // Both ways to fail, too many wrong names and end of input, have to leave a report beside
      // the null result.
      EXPECT_NE(err.r, nullptr);
    }
  }
}

TEST_F(LookupTest, SpheroidEntriesByNameAliasAndNumber) {
  Report err;
  // "GRS 1980" is an alias of "Clarke 1866" and the name of a later spheroid.
  const Kprj_SpheroidTableEntry *grs = kprj_SpheroidEntryByName(nullptr, KTXT_T("GRS 1980"), &err);
  ASSERT_NE(grs, nullptr) << err.Text();
  // The later spheroid numbered 8 wins over the earlier alias, so a match by name has to be
  // preferred over the whole table before aliases count.
  EXPECT_EQ(grs->number, 8);
  EXPECT_EQ(S(kprj_SpheroidEntryByName(nullptr, KTXT_T("Clarke1866"), &err)->name), "Clarke 1866");
  EXPECT_EQ(kprj_SpheroidEntryByName(nullptr, KTXT_T("wgs 84"), &err), nullptr);
  EXPECT_EQ(err.r->number, 9873);
  EXPECT_EQ(S(err.r->message), "Spheroid wgs 84 not found in Spheroid table");
  EXPECT_EQ(kprj_SpheroidEntryByName(nullptr, nullptr, &err), nullptr);
  // A null name has its own number, distinct from the 9873 of a name that is not in the table.
  EXPECT_EQ(err.r->number, 9805);
  EXPECT_EQ(kprj_SpheroidNumberByName(nullptr, KTXT_T("WGS84"), &err), 12);
  EXPECT_EQ(S(kprj_SpheroidEntryByNumber(nullptr, 19, &err)->name), "Sphere");
  EXPECT_EQ(kprj_SpheroidEntryByNumber(nullptr, 1234, &err), nullptr);
  EXPECT_EQ(err.r->number, 3);
}

TEST_F(LookupTest, DerivedSpheroidValuesFollowTheFormula) {
  Kprj_Spheroid s{};
  // With equal axes the eccentricity is 0, and the formula further down would divide by 2e. The
  // sphere therefore needs its own path, which gives the radius back unchanged.
  kprj_SpheroidByAxes(6371000, 6371000, &s, nullptr);
  EXPECT_EQ(s.eSquared, 0.0);
  EXPECT_EQ(s.radius, 6371000.0);
  const double a = 6378137, b = 6356752.31424518;
  kprj_SpheroidByAxes(a, b, &s, nullptr);
  const double e2 = (a * a - b * b) / (a * a);
  EXPECT_DOUBLE_EQ(s.eSquared, e2);
  EXPECT_NEAR(s.eSquared, 0.00669437999014, 1e-13);
  // The radius of the sphere of equal area, written as q-function form.
  const double e = std::sqrt(e2);
  // As e goes to 0, q goes to 2 and a * sqrt(q / 2) goes to a, which agrees with the sphere above.
  // For these axes the radius is about 6371007.18 m, between b and a.
  const double q = (1 - e2) * (1 / (1 - e2) - std::log((1 - e) / (1 + e)) / (2 * e));
  EXPECT_NEAR(s.radius, a * std::sqrt(q / 2), 1e-6);
  EXPECT_NEAR(s.radius, 6371007.18, 0.01);
}

TEST_F(LookupTest, SpheroidsFilledByNameNumberAndParameters) {
  Report err;
  Kprj_Spheroid *s = kprj_SpheroidCreate(nullptr);
  kprj_SpheroidByName(nullptr, KTXT_T("Clarke1866"), s, &err);
  EXPECT_EQ(S(s->sphereName.data), "Clarke 1866");
  EXPECT_EQ(s->a, 6378206.4);
  kprj_SpheroidByName(nullptr, KTXT_T(""), s, &err);
  EXPECT_EQ(S(err.r->message), "Invalid spheroid name");
  kprj_SpheroidByNum(nullptr, 12, s, &err);
  EXPECT_EQ(S(s->sphereName.data), "WGS 84");

  Kprj_DblArray p{};
  // 14 values are one too few: the call asks for 15 even though this test sets nothing past index
  // 13.
  kprj_DblArrayCreate(14, &p, nullptr);
  kprj_SpheroidByParms(nullptr, &p, s, &err);
  EXPECT_EQ(S(err.r->message), "Insufficient projection parameters");
  kprj_DblArrayCreate(15, &p, nullptr);
  // A negative first value means no table spheroid, so the size comes from the array: here index
  // 13 gives the radius of a sphere. A first value of 8, further down, picks table number 8, GRS
  // 1980, instead.
  p.data[0] = -1;
  p.data[13] = 6370000;
  kprj_SpheroidByParms(nullptr, &p, s, &err);
  // Passing &err freed the previous report, so null here speaks for this call alone.
  EXPECT_EQ(err.r, nullptr);
  EXPECT_EQ(S(s->sphereName.data), "Unknown");
  EXPECT_EQ(s->a, 6370000.0);
  EXPECT_EQ(s->radius, 6370000.0);
  EXPECT_EQ(s->eSquared, 0.0);
  // The datum is reset as well, even when the spheroid comes from the table; a caller has to set
  // the datum after this call, not before it.
  EXPECT_EQ(S(s->datum->datumname.data), "Undefined");
  EXPECT_EQ(s->datum->params.count, 7);
  p.data[0] = 8;
  kprj_SpheroidByParms(nullptr, &p, s, &err);
  EXPECT_EQ(S(s->sphereName.data), "GRS 1980");
  EXPECT_EQ(S(s->datum->datumname.data), "Undefined");
  kprj_DblArrayFree(&p);
  kprj_SpheroidFree(&s);
}

TEST_F(LookupTest, SpheroidNamesByAxesAndDatum) {
  Report err;
  // Axes match within a small tolerance: 9e-6 m off still gives WGS 84. The next call is off by
  // 1e-5 in one axis and 2e-5 in the other and finds nothing.
  Text near{kprj_GetSpheroidNameByAxes(nullptr, 6378137 + 9e-6, 6356752.31424518, &err)};
  EXPECT_EQ(S(near.t), "WGS 84");
  Text far{kprj_GetSpheroidNameByAxes(nullptr, 6378137 + 1e-5, 6356752.31424518 + 2e-5, &err)};
  EXPECT_EQ(far.t, nullptr);
  EXPECT_EQ(err.r->number, 3);
  Text byDatum{kprj_GetSpheroidNameByDatumName(nullptr, KTXT_T("HARN"), &err)};
  EXPECT_EQ(S(byDatum.t), "GRS 1980");
  // Datum names are compared exactly here, while kprj_DatumExist accepts "nad27" for NAD27.
  Text none{kprj_GetSpheroidNameByDatumName(nullptr, KTXT_T("harn"), &err)};
  EXPECT_EQ(err.r->number, 4);
  Text empty{kprj_GetSpheroidNameByDatumName(nullptr, KTXT_T(""), &err)};
  EXPECT_EQ(err.r->number, 1);
}

TEST_F(LookupTest, DatumsByName) {
  struct Case {
    const char *spheroid, *datum, *name;
    int32_t type;
  } cases[] = {
      {"WGS 84", "Shifted", "Shifted", KPRJ_DATUM_PARAMETRIC},
      {"WGS84", "Shifted", "Shifted", KPRJ_DATUM_PARAMETRIC},  // by alias
      {"WGS 84", "shifted", "Undefined", KPRJ_DATUM_NONE},     // case matters
      {"WGS 84", "UNDEFINED", "Undefined", KPRJ_DATUM_NONE},
      {"No Spheroid", "Shifted", "Undefined", KPRJ_DATUM_NONE},
      {"", "Shifted", "Undefined", KPRJ_DATUM_NONE},
      {"GRS 1980", "Surface Datum", "Surface Datum", KPRJ_DATUM_SURFACE},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.spheroid) + "/" + c.datum);
    Kprj_Datum *d = kprj_DatumCreate(nullptr);
    Report err;
    kprj_DatumByName(nullptr, T(c.spheroid).c_str(), T(c.datum).c_str(), d, &err);
    // A spheroid or datum that is not found is no error: the datum becomes "Undefined" with type
    // none and no report is left. Callers have to look at the type.
    EXPECT_EQ(err.r, nullptr) << err.Text();
    EXPECT_EQ(S(d->datumname.data), c.name);
    EXPECT_EQ(d->type, c.type);
    if (c.type == KPRJ_DATUM_PARAMETRIC) {
      ASSERT_EQ(d->params.count, 7);
      EXPECT_EQ(d->params.data[6], 7e-6);
    }
    if (c.type == KPRJ_DATUM_SURFACE) {
      ASSERT_NE(d->shiftSurface, nullptr);
    }
    kprj_DatumFree(&d);
  }
}

TEST_F(LookupTest, DatumExistenceSevenParametersAndShiftSurfaces) {
  Report err;
  EXPECT_EQ(kprj_DatumExist(KTXT_T("nad27"), &err), 1);
  EXPECT_EQ(kprj_DatumExist(KTXT_T("Nowhere"), &err), 0);
  const double zeros[7] = {0, 0, 0, 0, 0, 0, 0};
  _kstr_StringList *names = kprj_DatumNamesGetBySpheroidNameAndSevenParameters(KTXT_T("GRS 1980"), zeros, 0, &err);
  ASSERT_NE(names, nullptr);
  // Only NAD83 and HARN match the zeros. "Surface Datum" belongs to the same spheroid but is not
  // listed.
  ASSERT_EQ(names->count, 2);
  EXPECT_EQ(S(names->strings[0]), "NAD83");
  EXPECT_EQ(S(names->strings[1]), "HARN");
  kstr_StringListDelete(names, nullptr);
  // The last value is 5e-12 away from the table's 7e-6 and still matches; 2e-11 away, in the array
  // below, does not.
  const double nearly[7] = {1, 2, 3, 4e-6, 5e-6, 6e-6, 7e-6 + 5e-12};
  names = kprj_DatumNamesGetBySpheroidNameAndSevenParameters(KTXT_T("WGS 84"), nearly, 0, &err);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(S(names->strings[0]), "Shifted");
  kstr_StringListDelete(names, nullptr);
  const double off[7] = {1, 2, 3, 4e-6, 5e-6, 6e-6, 7e-6 + 2e-11};
  EXPECT_EQ(kprj_DatumNamesGetBySpheroidNameAndSevenParameters(KTXT_T("WGS 84"), off, 0, &err), nullptr);
  EXPECT_EQ(kprj_DatumNamesGetBySpheroidNameAndSevenParameters(KTXT_T("None"), off, 0, &err), nullptr);

  Kprj_ShiftSurface *surface = kprj_ShiftSurfaceGetByName(KTXT_T("GRS 1980"), KTXT_T("Surface Datum"), &err);
  ASSERT_NE(surface, nullptr) << err.Text();
  EXPECT_EQ(surface->kind, KPRJ_SURFACE_CONSTANT);
  // The surface carries its own name, which differs from that of the datum it was found through.
  EXPECT_EQ(S(surface->name), "NAD83");
  EXPECT_EQ(surface->u.constant.lonShift, 0.25);
  kprj_ShiftSurfaceFree(surface, nullptr);
  EXPECT_EQ(kprj_ShiftSurfaceGetByName(KTXT_T("GRS 1980"), KTXT_T("NAD83"), &err), nullptr);
  // A datum without a shift surface gives null and no report, so only the report tells this apart
  // from the failing calls below.
  EXPECT_EQ(err.r, nullptr);
  EXPECT_EQ(kprj_ShiftSurfaceGetByName(nullptr, KTXT_T("NAD83"), &err), nullptr);
  EXPECT_EQ(err.r->number, 17691);
  EXPECT_EQ(kprj_ShiftSurfaceGetByProParams(nullptr, &err), nullptr);
  EXPECT_EQ(err.r->number, 17670);
}

TEST_F(LookupTest, StatePlaneZones) {
  Report err;
  const Kprj_SPTableEntry *z = kprj_SPEntryByZoneNumber(nullptr, 101, KPRJ_NAD83, &err);
  ASSERT_NE(z, nullptr);
  // FIPS zones are stored negative. The sign matters because 3601 is both the FIPS zone of zone
  // 101 and a zone number of its own, whose FIPS zone is 3101.
  EXPECT_EQ(z->fipsZone, -3601);
  // A negative zone matches the FIPS field, never the zone number.
  EXPECT_EQ(kprj_SPEntryByZoneNumber(nullptr, -3601, KPRJ_NAD83, &err), z);
  EXPECT_EQ(S(kprj_SPEntryByZoneNumber(nullptr, -3101, KPRJ_NAD83, &err)->stateName), "Oregon");
  EXPECT_EQ(kprj_SPEntryByZoneNumber(nullptr, -101, KPRJ_NAD83, &err), nullptr);
  EXPECT_EQ(S(err.r->message), "Zone number not found in State Plane table");
  // State and zone names match in either case, unlike the names of projections and spheroids.
  EXPECT_EQ(kprj_SPEntryByNames(nullptr, KTXT_T("alabama"), KTXT_T("EAST"), KPRJ_NAD27, &err)->zoneCode, 101);
  EXPECT_EQ(kprj_SPEntryByNames(nullptr, KTXT_T("alabama"), KTXT_T("West"), KPRJ_NAD27, &err), nullptr);
  EXPECT_EQ(err.r->number, 3);
}

// The FIPS number depends on the NAD: zone 101 has FIPS zone 101 by default, but 3601 when the
// datum is named nad83. The code 2 in the first parameter selects the NAD83 zones too. A negative
// zone is printed as FIPS without its sign, and a zone missing from the table simply loses the
// FIPS part.
TEST_F(LookupTest, ProjectionDescriptions) {
  struct Case {
    const char *what;
    int32_t number, zone;
    double nad;
    const char *datum;
    const char *expected;
  } cases[] = {
      {"UTM", 1, 32, 0, "Undefined", "UTM, Zone 32"},
      {"FIPS form", 2, -3601, 0, "Undefined", "State Plane, FIPS Zone 3601"},
      {"long form", 2, 3601, 2, "Undefined", "State Plane, Zone 3601 (FIPS Zone 3101)"},
      {"datum NAD83", 2, 101, 0, "nad83", "State Plane, Zone 101 (FIPS Zone 3601)"},
      {"NAD27 zones", 2, 101, 0, "Undefined", "State Plane, Zone 101 (FIPS Zone 101)"},
      {"zone not in the table", 2, 3602, 2, "Undefined", "State Plane, Zone 3602"},
      {"other", 9, 0, 0, "Undefined", "Transverse Mercator"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ParametersPtr p{kprj_ProParametersCreate(nullptr)};
    p.p->proNumber = c.number;
    p.p->proZone = c.zone;
    kprj_DblArrayCreate(1, &p.p->proParams, nullptr);
    p.p->proParams.data[0] = c.nad;
    kprj_CharStrCreate(T(c.datum).c_str(), &p.p->proSpheroid->datum->datumname, nullptr);
    // Set for every case, though only the last one shows it: UTM and State Plane texts are built
    // from the number and the zone.
    kprj_CharStrCreate(KTXT_T("Transverse Mercator"), &p.p->proName, nullptr);
    EXPECT_EQ(Describe(p.p), c.expected);
  }
  EXPECT_EQ(kprj_ProjectionDescribe(nullptr), nullptr);
}

TEST_F(LookupTest, UnitNames) {
  EXPECT_EQ(S(kprj_UnitsNameOther()), "other");
  EXPECT_EQ(S(kprj_ProjectionNameUnknown()), "Unknown");
  // 0 covers "other", empty, null and unknown names alike, and there is no report slot to tell
  // them apart.
  EXPECT_EQ(kprj_UnitsAreConvertable(KTXT_T("OTHER")), 0);
  EXPECT_EQ(kprj_UnitsAreConvertable(KTXT_T("")), 0);
  EXPECT_EQ(kprj_UnitsAreConvertable(nullptr), 0);
  EXPECT_EQ(kprj_UnitsAreConvertable(KTXT_T("meters")), 1);
  EXPECT_EQ(kprj_UnitsAreConvertable(KTXT_T("no such unit")), 0);
}

TEST_F(LookupTest, ElevationInfos) {
  Report err;
  Kprj_ElevationInfo *fresh = kprj_ElevationInfoCreate(&err);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(S(fresh->elevationUnit.data), "meters");
  EXPECT_EQ(fresh->elevationType, KPRJ_ELEVATION_TYPE_HEIGHT);
  EXPECT_EQ(S(fresh->verticalDatum->datumname.data), "WGS 84");

  struct Case {
    const char *datum, *unit, *type;
    int32_t expectedType;
    const char *expectedDatum;
  } cases[] = {
      {"<anchor point>", "feet", "Depth", KPRJ_ELEVATION_TYPE_DEPTH, "<Anchor Point>"},
      {"Shifted", "meters", "height", KPRJ_ELEVATION_TYPE_HEIGHT, "Shifted"},
      {"undefined", "meters", "up", KPRJ_ELEVATION_TYPE_UNKNOWN, "Undefined"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.datum);
    Kprj_ElevationInfo *e = kprj_ElevationInfoCreateByName(KTXT_T("WGS 84"), T(c.datum).c_str(), T(c.unit).c_str(),
                                                           T(c.type).c_str(), &err);
    ASSERT_NE(e, nullptr) << err.Text();
    // An unknown type word such as "up" is accepted and becomes the unknown type, whereas an
    // unknown unit, tried after this loop, makes the creation fail.
    EXPECT_EQ(e->elevationType, c.expectedType);
    EXPECT_EQ(S(e->verticalDatum->datumname.data), c.expectedDatum);
    EXPECT_EQ(S(e->elevationUnit.data), c.unit);
    kprj_ElevationInfoFree(&e);
    EXPECT_EQ(e, nullptr);
  }
  EXPECT_EQ(kprj_ElevationInfoCreateByName(KTXT_T("WGS 84"), KTXT_T("WGS 84"), KTXT_T("furlongs-ish"), KTXT_T("height"),
                                           &err),
            nullptr);
  EXPECT_EQ(S(err.r->message), "Invalid units");

  // Copy, equality, unit get and set.
  Kprj_ElevationInfo *copy = kprj_ElevationInfoDuplicate(fresh, &err);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(kprj_ElevationInfosEqual(fresh, copy, &err), 1);
  copy->verticalDatum->params.data[0] = 99;  // parameters are not compared
  EXPECT_EQ(kprj_ElevationInfosEqual(fresh, copy, &err), 1);
  copy->elevationType = KPRJ_ELEVATION_TYPE_DEPTH;
  EXPECT_EQ(kprj_ElevationInfosEqual(fresh, copy, &err), 0);
  copy->elevationType = KPRJ_ELEVATION_TYPE_HEIGHT;
  kprj_DatumFree(&copy->verticalDatum);  // a missing datum counts as "Undefined"
  EXPECT_EQ(kprj_ElevationInfosEqual(fresh, copy, &err), 0);
  EXPECT_EQ(kprj_ElevationInfosEqual(copy, copy, &err), 1);
  // Two nulls are equal, but one null against an info is unequal and leaves a report as well.
  EXPECT_EQ(kprj_ElevationInfosEqual(nullptr, nullptr, &err), 1);
  EXPECT_EQ(kprj_ElevationInfosEqual(fresh, nullptr, &err), 0);
  EXPECT_EQ(err.r->number, 1);
  kprj_ElevationInfoUnitSet(copy, KTXT_T("feet"), &err);
  EXPECT_EQ(kprj_ElevationInfosEqual(fresh, copy, &err), 0);
  EXPECT_NE(kprj_ElevationInfoUnitGet(copy, &err), nullptr);
  // The setter stores the name unchecked; the failure appears only when the unit is asked for.
  // kprj_ElevationInfoCreateByName rejects such a name at once.
  kprj_ElevationInfoUnitSet(copy, KTXT_T("no such unit"), &err);
  EXPECT_EQ(err.r, nullptr);
  EXPECT_EQ(kprj_ElevationInfoUnitGet(copy, &err), nullptr);
  EXPECT_EQ(err.r->number, 3);
  kprj_ElevationInfoUnitSet(copy, nullptr, &err);
  EXPECT_EQ(err.r->number, 2);
  // Gives the copy a datum again after its own was freed above.
  kprj_ElevationInfoDatumSet(copy, fresh->verticalDatum, &err);
  EXPECT_EQ(S(copy->verticalDatum->datumname.data), "WGS 84");
  kprj_ElevationInfoDatumSet(copy, nullptr, &err);
  EXPECT_EQ(err.r->number, 18253);
  Kprj_ElevationInfo *into = kprj_ElevationInfoCopy(fresh, copy, &err);
  EXPECT_EQ(into, copy);
  EXPECT_EQ(S(copy->elevationUnit.data), "meters");
  // The target is returned even when the source is null, so the result does not show the failure;
  // only the report does.
  EXPECT_EQ(kprj_ElevationInfoCopy(nullptr, copy, &err), copy);
  EXPECT_EQ(err.r->number, 1);
  kprj_ElevationInfoFree(&copy);
  kprj_ElevationInfoFree(&fresh);
}

}  // namespace
