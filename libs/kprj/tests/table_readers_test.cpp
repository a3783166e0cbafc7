// The readers of the projection query table, the State Plane zone table and
// the spheroid tables: the records each sample becomes, the lexical rules,
// and what bad files give.
#include "kprj_tables_test_support.h"

#include "kmsc.h"

#include <malloc.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

using namespace kprj_tables_test;
using basalt_test::TempFolder;

namespace {

// Frees the list at the end of the scope, also when an ASSERT leaves the test early.
struct QueryList {
  Kprj_Query *head = nullptr;
  ~QueryList() { kprj_QueryFree(&head); }
};
struct SpList {
  Kprj_SPTableEntry *head = nullptr;
  ~SpList() { kprj_SPTableEntryFree(&head); }
};
// Tests that look a spheroid up in the map keep this holder alive until their last look, since the
// list is freed when it goes.
struct SpheroidList {
  Kprj_SpheroidTableEntry *head = nullptr;
  ~SpheroidList() { kprj_SpheroidTableEntryFree(&head); }
};

// Each call writes the text over the same "q.dat", a name the tests of bad files look for in the
// report. The caller owns the list returned.
Kprj_Query *ParseQueries(const TempFolder &dir, const std::string &text, Kerr_ErrorReport **err) {
  return kprj_QueryTableParse(nullptr, T(dir.Write("q.dat", text)).c_str(), err);
}

// Counts one level alone: entries inside the branches of a condition are not included. A null list
// gives 0.
int Count(const Kprj_QueryEntry *e) {
  int n = 0;
  for (; e; e = e->next) ++n;
  return n;
}

TEST(QueryTable, SampleParsesToTheListedRecords) {
  Report err;
  QueryList list;
  list.head = kprj_QueryTableParse(nullptr, T(TableData("mapprojections.dat")).c_str(), &err);
  // ASSERT rather than EXPECT here and on the pointers below, as the lines after them follow those
  // pointers and would crash on null.
  ASSERT_EQ(err.r, nullptr) << err.Text();
  ASSERT_NE(list.head, nullptr);
  const Kprj_Query *q = list.head;
  EXPECT_EQ(S(q->name), "Sample Projection");
  EXPECT_EQ(q->type, KPRJ_INTERNAL);
  EXPECT_EQ(q->u.number, 9);
  ASSERT_EQ(Count(q->headers), 1);
  EXPECT_EQ(q->headers->type, KPRJ_QUERY_SPHEROID);
  EXPECT_EQ(S(q->headers->label), "Spheroid:");
  // A header such as "<spheroid>" is written without a number, and its index is then 0.
  EXPECT_EQ(q->headers->index, 0);
  EXPECT_EQ(q->headers->unit, KPRJ_QUERY_UNITS_NONE);
  // The loop below steps through the list along with the four rows of the table, so the count has
  // to be certain before it starts.
  ASSERT_EQ(Count(q->parameters), 4);
  struct Expected {
    const char *label;
    int32_t index, type, unit, direction;
  } expected[] = {
      {"Scale factor:", 2, KPRJ_QUERY_NUMBER, KPRJ_QUERY_UNITS_NONE, KPRJ_QUERY_DIRECTION_NONE},
      {"Central meridian:", 4, KPRJ_QUERY_ANGLE, KPRJ_QUERY_UNITS_DD, KPRJ_QUERY_DIRECTION_EW},
      {"False easting:", 6, KPRJ_QUERY_DISTANCE, KPRJ_QUERY_UNITS_METERS, KPRJ_QUERY_DIRECTION_NONE},
      {"Aspect:", 12, KPRJ_QUERY_CONDITION, KPRJ_QUERY_UNITS_NONE, KPRJ_QUERY_DIRECTION_NONE},
  };
  const Kprj_QueryEntry *e = q->parameters;
  for (const auto &x : expected) {
    SCOPED_TRACE(x.label);
    EXPECT_EQ(S(e->label), x.label);
    EXPECT_EQ(e->index, x.index);
    EXPECT_EQ(e->type, x.type);
    EXPECT_EQ(e->unit, x.unit);
    EXPECT_EQ(e->direction, x.direction);
    e = e->next;
  }
  // Three steps on from the first parameter is the fourth, the condition checked last in the loop.
  const Kprj_QueryEntry *aspect = q->parameters->next->next->next;
  ASSERT_NE(aspect->conditions, nullptr);
  EXPECT_EQ(aspect->conditions->value, 0.0);
  EXPECT_EQ(S(aspect->conditions->label), "Normal");
  // A branch with nothing to ask has a null list, not a record without content.
  EXPECT_EQ(aspect->conditions->entries, nullptr);
  const Kprj_CondQueryEntry *oblique = aspect->conditions->next;
  ASSERT_NE(oblique, nullptr);
  EXPECT_EQ(oblique->value, 1.0);
  EXPECT_EQ(S(oblique->label), "Oblique");
  // The entries of a branch hang from the branch and are not part of the count of four above.
  ASSERT_EQ(Count(oblique->entries), 1);
  EXPECT_EQ(oblique->entries->index, 3);
  EXPECT_EQ(oblique->entries->type, KPRJ_QUERY_ANGLE);

  const Kprj_Query *utm = q->next;
  ASSERT_NE(utm, nullptr);
  ASSERT_EQ(Count(utm->headers), 2);
  EXPECT_EQ(utm->headers->type, KPRJ_QUERY_UTMZONE);
  const Kprj_QueryEntry *byName = utm->headers->next;
  EXPECT_EQ(byName->type, KPRJ_QUERY_SPHEROID_BY_NAME);
  EXPECT_EQ(byName->label, nullptr);  // the prompt of a spheroid given by names is not kept
  EXPECT_EQ(S(byName->spheroidName), "Clarke 1866");
  EXPECT_EQ(S(byName->datumName), "NAD27");
  ASSERT_EQ(Count(utm->parameters), 1);
  EXPECT_EQ(utm->parameters->type, KPRJ_QUERY_INTEGER);

  // A query of the kind alone has no entries, whatever the ones before held.
  const Kprj_Query *only = utm->next;
  ASSERT_NE(only, nullptr);
  EXPECT_EQ(only->type, KPRJ_EXTERNAL);
  EXPECT_EQ(S(only->u.program), "someprogram");
  EXPECT_EQ(only->headers, nullptr);
  EXPECT_EQ(only->parameters, nullptr);
  EXPECT_EQ(only->next, nullptr);
}

// Spaces, letter case and both comment styles must make no difference to the records. Numbers are
// read as decimals and cut to whole ones for an index, so 2.9 becomes 2 and is not rounded to 3.
TEST(QueryTable, LexicalVariantsReadAlike) {
  TempFolder dir("kprj-tables");
  struct Case {
    const char *text;
    int32_t index;
    int32_t unit;
  } cases[] = {
      {"\"P\" { internal 9 \"A:\" <2:angle:dd> }", 2, KPRJ_QUERY_UNITS_DD},
      {"\"P\" { INTERNAL 9 \"A:\" < 2 : ANGLE : DD > }", 2, KPRJ_QUERY_UNITS_DD},
      {"\"P\" {Internal 9 \"A:\"<2.9:Angle:Radians>}", 2, KPRJ_QUERY_UNITS_RADIANS},
      {"# comment\n\"P\" { internal 9 /* c */ \"A:\" <7:distance:feet> }", 7, KPRJ_QUERY_UNITS_FEET},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    Report err;
    QueryList list;
    list.head = ParseQueries(dir, c.text, &err);
    ASSERT_NE(list.head, nullptr) << err.Text();
    ASSERT_NE(list.head->parameters, nullptr);
    EXPECT_EQ(list.head->parameters->index, c.index);
    EXPECT_EQ(list.head->parameters->unit, c.unit);
  }
  Report err;
  QueryList list;
  // The minus sign is accepted for the number of an internal query and for a branch value, and the
  // branch value keeps its fraction.
  list.head = ParseQueries(dir, "\"P\" { internal -9 \"C:\" <1:condition> { -2.5 : \"L\" : { } } }", &err);
  ASSERT_NE(list.head, nullptr) << err.Text();
  EXPECT_EQ(list.head->u.number, -9);
  EXPECT_EQ(list.head->parameters->conditions->value, -2.5);
}

// An empty table and a failed read both return null for queries and zones, so a caller can tell
// them apart only by the report. That is why each return value is checked together with err.
TEST(QueryTable, EmptyAndCommentOnlyFilesGiveNothingAndNoError) {
  TempFolder dir("kprj-tables");
  for (const char *text : {"", "# only a comment\n", "/* block */\n  \n"}) {
    SCOPED_TRACE(text);
    Report err;
    EXPECT_EQ(ParseQueries(dir, text, &err), nullptr);
    EXPECT_EQ(err.r, nullptr) << err.Text();
    // Needs no holder, because the list is expected to be null.
    Kprj_SPTableEntry *sp = kprj_SPTableParse(nullptr, T(dir.Write("s.tab", text)).c_str(), &err);
    EXPECT_EQ(sp, nullptr);
    EXPECT_EQ(err.r, nullptr);
    SpheroidList spheroids;
    spheroids.head = kprj_SpheroidTableParse(nullptr, T(dir.Write("spheroid-empty.tab", text)).c_str(), &err);
    EXPECT_EQ(err.r, nullptr);
  }
}

TEST(QueryTable, BadFilesGiveTheParsersReportWithFileAndLine) {
  TempFolder dir("kprj-tables");
  // The cases break off or go wrong at different depths, from the name of a query down to an entry
  // inside a branch, where records of several levels are already under way.
  const char *bad[] = {
      "\"P\" { internal 9 \"A:\" <2:angle:dd> ",                 // cut short
      "P { internal 9 }",                                        // unquoted name
      "\"P\" { internal 9 \"A:\" <2:number> \"U\" <utmzone> }",  // header after a parameter
      "\"P\" { internal 9\n \"A:\" <1e12:number> }",             // index without a long value
      "\"P\" { internal 9 \"C:\" <1:condition> { } }",           // a condition without branches
      "\"P\" { internal 9 \"C:\" <1:condition> { 0 : \"L\" : { \"A:\" <2:number> ",
  };
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    Report err;
    EXPECT_EQ(ParseQueries(dir, text, &err), nullptr);
    ASSERT_NE(err.r, nullptr);
    // The same number as for a file that cannot be found, so a caller needs the text of the report
    // to know which of the two happened.
    EXPECT_EQ(err.r->number, 2);
    EXPECT_NE(err.Text().find("Error returned from klex_Parse"), std::string::npos);
    EXPECT_NE(err.Text().find("q.dat"), std::string::npos) << err.Text();
  }
}

// A table whose records all read, followed by a token that is no record: the
// file rule had handed its list over when the error came, and the error
// rule dropped it unfreed. Each reader is run many times over such a file;
// the heap in use must not grow with the runs (the sanitizer build's leak
// check sees the same at exit).
void Quiet(int, Kerr_ErrorReport **, const Ktxt_TChar *, va_list) {}

// In each text a complete record is followed by a lone 0, so the error comes when the list is
// already whole. Each reader has to free it then, as the caller gets nothing it could free.
TEST(TableReaders, AnErrorAfterTheLastRecordFreesTheRecords) {
  TempFolder dir("kprj-tables");
  // The spheroid reader prints its report; printed lines are not kept.
  kfio_SetLogFunction(&Quiet);
  struct Case {
    const char *name, *text;
    std::function<void(const std::string &, Kerr_ErrorReport **)> parse;
  } cases[] = {
      {"query", "\"P\" { internal 9 \"A:\" <2:number> } 0",
       [](const std::string &p, Kerr_ErrorReport **e) {
         Kprj_Query *l = kprj_QueryTableParse(nullptr, T(p).c_str(), e);
         kprj_QueryFree(&l);
       }},
      {"State Plane", "\"S\" { \"Z\" 1 nad83 101 -102 1 2 3 4 5 6 7 8 9 } 0",
       [](const std::string &p, Kerr_ErrorReport **e) {
         Kprj_SPTableEntry *l = kprj_SPTableParse(nullptr, T(p).c_str(), e);
         kprj_SPTableEntryFree(&l);
       }},
      {"spheroid", "\"\"{2 7 5}0",
       [](const std::string &p, Kerr_ErrorReport **e) {
         // The map's reader prints the parser's report; the list is the map's.
         Kprj_SpheroidTableEntry *l = kprj_SpheroidTableParse(nullptr, T(p).c_str(), e);
         kprj_SpheroidTableEntryFree(&l);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.Write("error-after-file.tab", c.text);
    Report err;
    // One run before measuring, so memory that is set up once and kept does not count as growth.
    c.parse(path, &err);
    // uordblks is the number of bytes in use on the heap as glibc counts them; mallinfo2 is a
    // function of that library.
    const size_t before = mallinfo2().uordblks;
    for (int i = 0; i < 200; ++i) {
      // Declared inside the loop so each report is released before the next run and does not add
      // to the heap being measured.
      Report again;
      c.parse(path, &again);
    }
    // 4096 bytes leave room for small variations, yet 200 runs losing only 21 bytes each would
    // come to 4200 and fail.
    EXPECT_LT(mallinfo2().uordblks, before + 4096) << "the heap grew over 200 failed reads";
  }
  // The log function belongs to the whole process, so it is put back for the tests that follow.
  kfio_SetLogFunction(nullptr);
}

// A path that does not exist must give a report. Null without one would mean an empty table.
TEST(QueryTable, AMissingFileIsReported) {
  Report err;
  EXPECT_EQ(kprj_QueryTableParse(nullptr, KTXT_T("/nonexistent/kprj/mapprojections.dat"), &err), nullptr);
  ASSERT_NE(err.r, nullptr);
  EXPECT_EQ(err.r->number, 2);
}

TEST(QueryTable, TheDefaultNameIsFoundOnTheProjectionsPath) {
#if KPRJ_TEXT_WIDE
  // The variable that names the search folder depends on the text width of the build, so each
  // build has to set its own.
  basalt_test::EnvGuard path("TLX_PROJECTIONS_PATH", std::getenv("KPRJ_TABLE_DATA"));
#else
  basalt_test::EnvGuard path("OSTRA_PROJECTIONS_PATH", std::getenv("KPRJ_TABLE_DATA"));
#endif
  Report err;
  QueryList queries;
  // A null name makes the reader look for its default file on the path set above; the zone table
  // below is found in the same way.
  queries.head = kprj_QueryTableParse(nullptr, nullptr, &err);
  ASSERT_NE(queries.head, nullptr) << err.Text();
  EXPECT_EQ(S(queries.head->name), "Sample Projection");
  SpList zones;
  zones.head = kprj_SPTableParse(nullptr, nullptr, &err);
  ASSERT_NE(zones.head, nullptr) << err.Text();
}

TEST(SPTable, SampleParsesToTheListedRecords) {
  Report err;
  SpList list;
  list.head = kprj_SPTableParse(nullptr, T(TableData("sptable.tab")).c_str(), &err);
  ASSERT_NE(list.head, nullptr) << err.Text();
  const Kprj_SPTableEntry *z = list.head;
  EXPECT_EQ(S(z->stateName), "Sample State");
  EXPECT_EQ(S(z->zoneName), "Sample Zone");
  EXPECT_EQ(z->proNumber, KPRJ_SP_TRANSVERSE_MERCATOR);
  EXPECT_EQ(z->nadCode, KPRJ_NAD83);
  EXPECT_EQ(z->zoneCode, 101);
  EXPECT_EQ(z->fipsZone, -102);
  // The count is checked first because the loop and the later look at data[8] depend on there
  // being nine values.
  ASSERT_EQ(z->params.count, 9);
  // The values are whole numbers that a double holds exactly, so comparing with == is right here.
  const double values[9] = {6378137, 6356752, 0, 1, 0, 0, 0, 0, 0};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(z->params.data[i], values[i]) << i;
  const Kprj_SPTableEntry *other = z->next;
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->nadCode, KPRJ_NAD27);  // the keyword in upper case
  EXPECT_EQ(other->proNumber, KPRJ_SP_LAMBERT);
  EXPECT_EQ(other->params.data[8], 9.5);
  EXPECT_EQ(other->next, nullptr);
}

TEST(SPTable, ZonesWithTenOrTwelveNumbersAreSyntaxErrors) {
  TempFolder dir("kprj-tables");
  // After the datum keyword a zone has eleven numbers, two codes and nine parameters. The first
  // two texts have ten and twelve. The third has an unknown datum keyword, and the last a zone
  // code too large for an integer.
  const char *bad[] = {
      "\"S\" { \"Z\" 1 nad83 101 -102 1 2 3 4 5 6 7 8 }",
      "\"S\" { \"Z\" 1 nad83 101 -102 1 2 3 4 5 6 7 8 9 10 }",
      "\"S\" { \"Z\" 1 nad84 101 -102 1 2 3 4 5 6 7 8 9 }",
      "\"S\" { \"Z\" 1 nad83 1e300 -102 1 2 3 4 5 6 7 8 9 }",
  };
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    Report err;
    EXPECT_EQ(kprj_SPTableParse(nullptr, T(dir.Write("sp.tab", text)).c_str(), &err), nullptr);
    ASSERT_NE(err.r, nullptr);
    EXPECT_NE(err.Text().find("sp.tab"), std::string::npos) << err.Text();
  }
}

TEST(SpheroidTable, SampleParsesToTheListedRecords) {
  Report err;
  Kprj_SpheroidTableEntry *parsed = nullptr;
  {
    // Read without the map, so the test sees the records the reader built.
    TempFolder dir("kprj-tables");
    SpheroidList list;
    list.head = kprj_SpheroidTableParse(nullptr, T(TableData("spheroid.tab")).c_str(), &err);
    ASSERT_EQ(err.r, nullptr) << err.Text();
    // Finds the record by name instead of by place, so the test does not depend on where in the
    // file the spheroid stands.
    for (Kprj_SpheroidTableEntry *e = list.head; e; e = e->next)
      if (S(e->name) == "Sample Spheroid") parsed = e;
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->number, 99);
    EXPECT_EQ(parsed->a, 6378137.0);
    EXPECT_EQ(parsed->b, 6356752.0);
    ASSERT_NE(parsed->aliases, nullptr);
    ASSERT_EQ(parsed->aliases->count, 1);
    EXPECT_EQ(S(parsed->aliases->strings[0]), "Sample Alias");

    // Datums keep the order of the file, and the checks below step through them one by one; a
    // datum added to the middle of the sample would shift all that follow.
    const Kprj_DatumTableEntry *d = parsed->datums;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(S(d->name), "Sample Datum");
    EXPECT_EQ(d->type, KPRJ_DATUM_PARAMETRIC);
    ASSERT_NE(d->params, nullptr);
    EXPECT_EQ(S(d->description), "Sample text");

    d = d->next;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->type, KPRJ_DATUM_GRID);
    EXPECT_EQ(S(d->gridname), "Sample Grid");
    EXPECT_EQ(d->description, nullptr);

    d = d->next;
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(S(d->name), "Sample Raster Datum");
    EXPECT_EQ(d->type, KPRJ_DATUM_SURFACE);
    EXPECT_EQ(S(d->description), "Sample text");
    ASSERT_NE(d->surface, nullptr);
    EXPECT_EQ(d->surface->kind, KPRJ_SURFACE_GRID);
    // The name of a surface is its base datum, not the name of the datum that holds it. It is null
    // where the table gives none, as in the regression datum below.
    EXPECT_EQ(S(d->surface->name), "Sample Datum");
    EXPECT_EQ(S(d->surface->u.grid.resample), "bilinear");
    // Null would mean that no value was given, so the pointer is checked before the number it
    // leads to.
    ASSERT_NE(d->surface->u.grid.noData, nullptr);
    EXPECT_EQ(*d->surface->u.grid.noData, -1.0);
    EXPECT_EQ(S(d->surface->u.grid.latGrid), "Sample Grid");
    EXPECT_EQ(S(d->surface->u.grid.lonGrid), "Sample Grid");
    EXPECT_EQ(d->surface->u.grid.heightGrid, nullptr);
    EXPECT_EQ(S(d->surface->u.grid.gridBaseDatum), "fromdatum");

    d = d->next;
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->surface, nullptr);
    EXPECT_EQ(d->surface->kind, KPRJ_SURFACE_REGRESSION);
    EXPECT_EQ(d->surface->name, nullptr);
    // The eight numbers after the keyword are split in order: 1 to 4 become the extent and 5 to 8
    // the normalisation.
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(d->surface->u.regression.extent[i], i + 1.0);
      EXPECT_EQ(d->surface->u.regression.normalisation[i], i + 5.0);
    }
    // Terms stay in file order, each of two powers and a coefficient.
    const Kprj_MreTableEntry *t = d->surface->u.regression.latTable;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->firstPower, 0);
    EXPECT_EQ(t->coefficient, 0.5);
    ASSERT_NE(t->next, nullptr);
    EXPECT_EQ(t->next->firstPower, 1);
    EXPECT_EQ(t->next->coefficient, -2.25e-6);
    EXPECT_EQ(d->surface->u.regression.lonTable, nullptr);     // empty
    EXPECT_EQ(d->surface->u.regression.heightTable, nullptr);  // absent
    EXPECT_EQ(d->next, nullptr);
  }
}

// The surface kinds with few or no options given, to show which fields get a default and which
// stay null. The aliases stand here without the keyword "alias".
TEST(SpheroidTable, SurfaceFormsAndDefaults) {
  TempFolder dir("kprj-tables");
  const std::string text =
      "\"Forms Spheroid\" \"First\" \"Second\" \"First\" { 7.9 6378000 6357000\n"
      "  \"Seven\" 1 2 3 4 5 -6 7\n"
      "  \"Constant\" surface { constant 1 2 3 4 5 6 7 }\n"
      "  \"Vector\" surface { vector latitude = \"lat.v\" }\n"
      "  \"External\" surface { external \"ext\" height = \"h.dll\" gridbasedatum = \"todatum\" }\n"
      "  \"Raster\" surface { raster }\n"
      "}\n";
  Report err;
  SpheroidList list;
  list.head = kprj_SpheroidTableParse(nullptr, T(dir.Write("spheroid-forms.tab", text)).c_str(), &err);
  ASSERT_EQ(err.r, nullptr) << err.Text();
  // Looked up through the map instead of the returned list, which shows that reading a file also
  // enters its spheroids there.
  const Kprj_SpheroidTableEntry *e = kprj::KprjSpheroidTableMap::Instance().Find(T("Forms Spheroid"));
  ASSERT_NE(e, nullptr);
  // The 7.9 in the text is cut to 7, as with the index of a query.
  EXPECT_EQ(e->number, 7);
  ASSERT_EQ(e->aliases->count, 2);  // an alias already on the list is not added twice
  const Kprj_DatumTableEntry *d = e->datums;
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, KPRJ_DATUM_PARAMETRIC);
  EXPECT_EQ(d->params[5], -6.0);
  d = d->next;
  EXPECT_EQ(d->surface->kind, KPRJ_SURFACE_CONSTANT);
  // Of the seven numbers the first four are the extent and the last three the latitude, longitude
  // and height shifts, so extent[3] is 4 and heightShift is 7.
  EXPECT_EQ(d->surface->u.constant.extent[3], 4.0);
  EXPECT_EQ(d->surface->u.constant.latShift, 5.0);
  EXPECT_EQ(d->surface->u.constant.heightShift, 7.0);
  d = d->next;
  EXPECT_EQ(d->surface->kind, KPRJ_SURFACE_VECTOR);
  // The interpolation was left out and gets its default, whereas the files not named stay null.
  EXPECT_EQ(S(d->surface->u.vector.interpolation), "IDW");
  EXPECT_EQ(S(d->surface->u.vector.latFile), "lat.v");
  EXPECT_EQ(d->surface->u.vector.lonFile, nullptr);
  d = d->next;
  EXPECT_EQ(d->surface->kind, KPRJ_SURFACE_EXTERNAL);
  EXPECT_EQ(S(d->surface->u.external.surfaceName), "ext");
  EXPECT_EQ(S(d->surface->u.external.heightDll), "h.dll");
  EXPECT_EQ(S(d->surface->u.external.gridBaseDatum), "todatum");
  d = d->next;
  EXPECT_EQ(d->surface->kind, KPRJ_SURFACE_GRID);
  // A bare raster gets a resampling method and a grid base datum, but no nodata value, since no
  // number could stand for "not given".
  EXPECT_EQ(S(d->surface->u.grid.resample), "bilinear");
  EXPECT_EQ(d->surface->u.grid.noData, nullptr);
  EXPECT_EQ(S(d->surface->u.grid.gridBaseDatum), "fromdatum");
}

TEST(SpheroidTable, RepeatsWithinOneFileAreDropped) {
  TempFolder dir("kprj-tables");
  const std::string text =
      "\"Repeat Spheroid\" { 1 6378000 6357000\n"
      "  \"Repeat Datum\" 1 1 1 0 0 0 0\n"
      "  \"REPEAT DATUM\" 2 2 2 0 0 0 0\n"
      "}\n"
      "\"repeat spheroid\" { 2 1 1 \"Other Repeat Datum\" grid \"g\" }\n";
  // Repeats are not errors: they are printed, err stays empty and the rest of the file is used.
  // This catches what is printed.
  PrintedReports printed;
  Report err;
  SpheroidList list;
  list.head = kprj_SpheroidTableParse(nullptr, T(dir.Write("spheroid-repeat.tab", text)).c_str(), &err);
  ASSERT_EQ(err.r, nullptr) << err.Text();
  auto &map = kprj::KprjSpheroidTableMap::Instance();
  const Kprj_SpheroidTableEntry *e = map.Find(T("Repeat Spheroid"));
  ASSERT_NE(e, nullptr);
  // Repeats are found without regard to case, but Find is exact: the spheroid is there under its
  // first spelling and not under that of the dropped record.
  EXPECT_EQ(map.Find(T("repeat spheroid")), nullptr);
  ASSERT_NE(e->datums, nullptr);
  // The shifts of the first datum are 1 and those of its repeat 2, so this tells which one was
  // kept.
  EXPECT_EQ(e->datums->params[0], 1.0);
  EXPECT_EQ(e->datums->next, nullptr);
  EXPECT_NE(printed.Joined().find("-1 REPEAT DATUM is not loaded because the datum with same name already exists"),
            std::string::npos)
      << printed.Joined();
}

// A datum repeated within one spheroid (in any case, anywhere in its list)
// is dropped with its report and the rest keep their order; the same name
// under another spheroid is no repeat.
TEST(SpheroidTable, RepeatedDatumNamesAreFoundAnywhereInTheList) {
  // The table is read byte for byte, so "\xc4" and "\xe4" are A and a with
  // diaeresis.
  struct Case {
    const char *name;
    std::vector<const char *> datums;  // in the file's order, under one spheroid
    std::vector<int> kept;             // the places of those kept
  } cases[] = {
    {"not next to its first", {"Far A", "Far B", "Far C", "far a"}, {0, 1, 2}},
    {"in the middle", {"Mid A", "Mid B", "MID B", "Mid C", "mId a", "Mid D"}, {0, 1, 3, 5}},
    {"only a prefix alike", {"Pre A", "Pre AB", "Pre A B", "pre ab"}, {0, 1, 2}},
#if KPRJ_TEXT_WIDE
    // wide texts fold beyond ASCII, as kstr_Eqic does
    {"folded beyond ASCII", {"\xc4ra", "\xe4RA", "Ora"}, {0, 2}},
#else
    {"only ASCII folds", {"\xc4ra", "\xe4RA"}, {0, 1}},
#endif
  };
  // Numbers the spheroid names, so no case repeats a name from another case. The map is shared by
  // the whole process, and the test is about repeated datums alone.
  int n = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder dir("kprj-tables");
    const std::string first = "Datum Repeat Case " + std::to_string(++n);
    const std::string second = first + " again";
    std::string text = "\"" + first + "\" { 1 6378000 6357000\n";
    int place = 0;
    // Writes the place, counted from 1, as the first of the seven numbers. "far a" in the first
    // case becomes "far a" 4 0 0 0 0 0 0.
    for (const char *d : c.datums) text += "  \"" + std::string(d) + "\" " + std::to_string(++place) + " 0 0 0 0 0 0\n";
    // The second spheroid takes the first datum name again with 99 as its shift, so the check at
    // the end cannot confuse it with a place in the first list.
    text += "}\n\"" + second + "\" { 2 6378000 6357000 \"" + c.datums[0] + "\" 99 9 9 0 0 0 0 }\n";
    PrintedReports printed;
    Report err;
    SpheroidList list;
    list.head = kprj_SpheroidTableParse(nullptr, T(dir.Write("spheroid-repeats.tab", text)).c_str(), &err);
    ASSERT_EQ(err.r, nullptr) << err.Text();
    ASSERT_NE(list.head, nullptr);
    ASSERT_EQ(S(list.head->name), first);
    // each datum's first shift is its place in the file, counted from 1
    std::vector<int> kept;
    // Turns the shifts back into places counted from 0. In the second case the datums left have
    // shifts 1, 2, 4 and 6, which gives 0, 1, 3 and 5.
    for (const Kprj_DatumTableEntry *d = list.head->datums; d; d = d->next)
      kept.push_back(static_cast<int>(d->params[0]) - 1);
    EXPECT_EQ(kept, c.kept);
    size_t reports = 0;
    // Counts the reports by searching on from one character past each match. There must be one for
    // every datum dropped, so the second case, with six datums and four kept, needs two.
    for (size_t at = 0; (at = printed.Joined().find("already exists", at)) != std::string::npos; ++at) ++reports;
    EXPECT_EQ(reports, c.datums.size() - c.kept.size()) << printed.Joined();
    ASSERT_NE(list.head->next, nullptr);
    ASSERT_NE(list.head->next->datums, nullptr);
    // Names are compared within one spheroid, so the same name is kept here with its own values.
    EXPECT_EQ(list.head->next->datums->params[0], 99.0);
  }
}

// A spheroid repeated (in any case) after others is dropped; the first of
// its name keeps its place and datums.
TEST(SpheroidTable, ARepeatedSpheroidIsFoundAfterOthers) {
  TempFolder dir("kprj-tables");
  const std::string text =
      "\"Far Spheroid A\" { 1 6378000 6357000 \"Far Datum A\" 1 0 0 0 0 0 0 }\n"
      "\"Far Spheroid B\" { 2 6378000 6357000 \"Far Datum B\" 2 0 0 0 0 0 0 }\n"
      "\"Far Spheroid C\" { 3 6378000 6357000 }\n"
      "\"FAR SPHEROID a\" { 4 6378000 6357000 \"Far Datum D\" 4 0 0 0 0 0 0 }\n"
      "\"Far Spheroid D\" { 5 6378000 6357000 }\n";
  Report err;
  SpheroidList list;
  list.head = kprj_SpheroidTableParse(nullptr, T(dir.Write("spheroid-far-repeat.tab", text)).c_str(), &err);
  ASSERT_EQ(err.r, nullptr) << err.Text();
  std::vector<std::string> names;
  std::vector<int32_t> numbers;
  // Collects names and numbers side by side: the name shows which spheroid is in a place and the
  // number which record of the file it came from.
  for (const Kprj_SpheroidTableEntry *e = list.head; e; e = e->next) {
    names.push_back(S(e->name));
    numbers.push_back(e->number);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Far Spheroid A", "Far Spheroid B", "Far Spheroid C", "Far Spheroid D"}));
  // The missing 4 is the repeat of the first spheroid. The record after it still follows in its
  // place, so dropping one does not break the chain.
  EXPECT_EQ(numbers, (std::vector<int32_t>{1, 2, 3, 5}));
  ASSERT_NE(list.head->datums, nullptr);
  EXPECT_EQ(S(list.head->datums->name), "Far Datum A");
  // The datum of the dropped record is not moved over to the spheroid it repeats.
  EXPECT_EQ(list.head->datums->next, nullptr);
}

TEST(SpheroidTable, ABadFileIsPrintedAndTheMapKeepsWhatItHad) {
  TempFolder dir("kprj-tables");
  // Among these are a datum with six numbers instead of seven, raster options in the wrong order,
  // a term without its coefficient, a power too large for an integer, a doubled keyword and a
  // datum name with nothing after it.
  const char *bad[] = {
      "\"Bad\" { 1 2 }",
      "\"Bad\" { 1 2 3 \"D\" 1 2 3 4 5 6 }",
      "\"Bad\" { 1 2 3 \"D\" surface { raster latitude = \"a\" resample = \"b\" } }",
      "\"Bad\" { 1 2 3 \"D\" surface { regression 1 2 3 4 5 6 7 8 latitude = { 1 2 } } }",
      "\"Bad\" { 1 2 3 \"D\" surface { regression 1 2 3 4 5 6 7 8 latitude = { 1e20 2 3 } } }",
      "\"Bad\" alias alias \"x\" { 1 2 3 }",
      "\"Bad\" { 1 2 3 \"D\" surface basedatum = \"x\" { constant 1 2 3 4 5 6 7 } description = \"d\" \"E\" }",
  };
  for (const char *text : bad) {
    SCOPED_TRACE(text);
    // Made anew for every text, so a message from one case cannot satisfy the checks of the next.
    PrintedReports printed;
    Report err;
    SpheroidList list;
    list.head = kprj_SpheroidTableParse(nullptr, T(dir.Write("spheroid-bad.tab", text)).c_str(), &err);
    EXPECT_EQ(err.r, nullptr);  // printed, not returned
    // Several texts hold a complete spheroid line before the mistake, yet nothing of the file may
    // reach the map.
    EXPECT_EQ(kprj::KprjSpheroidTableMap::Instance().Find(T("Bad")), nullptr);
    EXPECT_NE(printed.Joined().find("Failed to parse"), std::string::npos) << printed.Joined();
    EXPECT_NE(printed.Joined().find("spheroid-bad.tab"), std::string::npos) << printed.Joined();
  }
}

}  // namespace
