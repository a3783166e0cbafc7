// The run-time bindings, exercised through the recording stand-ins: one
// case per wrapper shape, the special engine members, the client's string
// shapes, and, each in a fresh process (the bindings are process-wide), a
// missing library, an older engine and concurrent first calls.
#include "kawp.h"

#include "cfg_test_support.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

namespace cfg_test {
namespace {

#if BASALT_TEXT_WIDE
constexpr const char *kPeVariable = "TLX_PE_LIB";
constexpr const char *kHomeVariable = "TLX_HOME";
constexpr const char *kArchVariable = "TLX_ARCHM";
#else
constexpr const char *kPeVariable = "PE_LIB";
constexpr const char *kHomeVariable = "VISTERA_HOME";
constexpr const char *kArchVariable = "ARCHM";
#endif

// The control functions of a stand-in library.
struct StandIn {
  // The prefix selects the exported control functions: "pe" leads to pe_standin_log,
  // pe_standin_clear and so on.
  explicit StandIn(const char *path, const char *prefix) {
    // Opening a library that is already loaded gives the same instance, which is why the log read
    // here can show calls made through the wrappers' own binding.
    handle = ::dlopen(path, RTLD_NOW);
    const std::string p = prefix;
    log = reinterpret_cast<const char *(*)()>(::dlsym(handle, (p + "_standin_log").c_str()));
    clear = reinterpret_cast<void (*)()>(::dlsym(handle, (p + "_standin_clear").c_str()));
    setText =
        reinterpret_cast<void (*)(const char *, const char *)>(::dlsym(handle, (p + "_standin_set_text").c_str()));
    setSlots = reinterpret_cast<void (*)(int)>(::dlsym(handle, (p + "_standin_set_slots").c_str()));
    setList = reinterpret_cast<void (*)(const char *)>(::dlsym(handle, (p + "_standin_set_list").c_str()));
  }
  // Returns a copy, so a log taken before the next clear or call keeps its text.
  std::string Log() const { return log(); }
  // Not closed by this struct, so the function pointers below stay valid for the rest of the
  // process.
  void *handle;
  const char *(*log)();
  void (*clear)();
  void (*setText)(const char *, const char *);
  void (*setSlots)(int);
  void (*setList)(const char *);
};

// The variable is set on each call, before the library is opened, because the wrappers read it
// when they bind. The static keeps one set of control functions for all tests in the process.
StandIn &Pe() {
  ::setenv(kPeVariable, PE_STANDIN, 1);
  static StandIn s(PE_STANDIN, "pe");
  return s;
}

// The client is found only in the toolkit's library folder: one made for
// this process, holding a link to the stand-in.
StandIn &Sde() {
  // Static, so the folder and the link in it remain for as long as the tests run. It is declared
  // before the initialiser below, which needs its path.
  static ScratchFolder home;
  // Runs on the first call only; making the link a second time would throw because it already
  // exists.
  static bool made = [] {
    // The middle folder has to equal the value given to the architecture variable below, linux64,
    // and the part before it is the home variable's value.
    const std::string bin = home.path() + "/archome/linux64/bin";
    std::filesystem::create_directories(bin);
    std::filesystem::create_symlink(SDE_STANDIN, bin + "/libsde.so");
    return true;
  }();
  (void)made;
  ::setenv(kHomeVariable, home.path().c_str(), 1);
  ::setenv(kArchVariable, "linux64", 1);
  // Opened by its real path, not through the link. The loader recognises the file behind a link,
  // so both routes lead to one instance and one log.
  static StandIn s(SDE_STANDIN, "sde");
  return s;
}

// Every chain dispatched while it lives, one line per report:
// "function/number: message".
class Reports {
 public:
  // Registers this object's address as the handler's data. The destructor clears the handler
  // instead of putting an earlier one back, so only one Reports should live at a time.
  Reports() { kerr_SetAltErrorFunction(&Reports::Receive, this); }
  ~Reports() { kerr_SetAltErrorFunction(nullptr, nullptr); }
  std::vector<std::string> lines;

 private:
  // Joins a chain from the outermost report down to its deepest cause, as in "loadFunc/302:
  // kdll_Find failed <- kdll_Find/...". A report without a message ends after the colon and space.
  // One dispatch adds one line, so the size of lines counts dispatches, not links in the chain.
  static void Receive(void *data, Kerr_ErrorReport *chain, Kerr_ErrorReportingMode, Kerr_ErrorReport **) {
    std::string text;
    for (Kerr_ErrorReport *r = chain; r; r = r->cause)
      text += (r == chain ? "" : " <- ") + Narrow(r->function) + "/" + std::to_string(r->number) + ": " +
              (r->message ? Narrow(r->message) : std::string());
    static_cast<Reports *>(data)->lines.push_back(text);
  }
};

// Relies on the log ending in a line feed, which is cut off. For "a\nbc\n" end is 4, the search
// backwards from 3 finds the feed at 1, and the two characters from 2 on give "bc". With a single
// line no earlier feed is found and the text starts at 0.
std::string LastLine(const std::string &log) {
  if (log.empty()) return {};
  const size_t end = log.size() - 1;
  const size_t start = log.rfind('\n', end - 1);
  return log.substr(start == std::string::npos ? 0 : start + 1, end - (start == std::string::npos ? 0 : start + 1));
}

// The result logged on the first line that begins with prefix; "" when
// there is none.
std::string ResultOf(const std::string &log, const std::string &prefix) {
  // Walks the log line by line, so the prefix can match only at the start of a line and not inside
  // another call's arguments.
  size_t at = 0;
  while (at < log.size()) {
    const size_t end = log.find('\n', at);
    // On a last line without a line feed end is npos; the count is then huge and substr stops at
    // the end of the log.
    const std::string line = log.substr(at, end - at);
    if (line.rfind(prefix, 0) == 0) {
      // The last '=' is taken because a quoted argument may contain one itself. A matching line
      // without any gives "" at once, and later lines are not tried.
      const size_t eq = line.rfind('=');
      return eq == std::string::npos ? std::string() : line.substr(eq + 1);
    }
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return {};
}

// Handles are compared as text, in the signed decimal form the log uses.
std::string Num(Kawp_Word w) { return std::to_string(static_cast<long long>(w)); }

// Seventeen significant digits tell any two doubles apart and match the log's form, so -99.9 is
// expected as -99.900000000000006.
std::string Dbl(double d) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g", d);
  return b;
}

// ---- engine shapes -----------------------------------------------------

struct ShapeCase {
  // Names the case in the trace of a failure.
  const char *shape;
  // Calls the wrapper; returns its result as the log writes it ("" for none).
  std::function<std::string()> call;
  // The log line with "{r}" standing for the result.
  std::string expected;
};

// Runs each wrapper against an emptied log and puts its result in place of "{r}", so one
// comparison covers the function name, the converted arguments and the returned value. Only the
// last logged line is compared; earlier engine calls by the same wrapper would not fail a case.
TEST(KawpPe, EveryShapeReachesTheEngineConverted) {
  StandIn &pe = Pe();
  Ktxt_TChar name[80];
  // Static storage lets the lambda that fills it do without a capture, whereas name is a local and
  // has to be captured.
  static Ktxt_TChar definition[3072];
  const ShapeCase cases[] = {
      {"word in, word out", [] { return Num(kawp_PE_pe_unit_p(42)); }, "pe_unit_p(42)={r}"},
      {"word in, none",
       [] {
         kawp_PE_pe_unit_del(7);
         return std::string();
       },
       "pe_unit_del(7)"},
      {"two words", [] { return Num(kawp_PE_pe_unit_eq(1, 2)); }, "pe_unit_eq(1,2)={r}"},
      {"four words", [] { return Num(kawp_PE_pe_geog1_to_geog2(1, 2, 3, 4)); }, "pe_geog1_to_geog2(1,2,3,4)={r}"},
      {"word in, double out", [] { return Dbl(kawp_PE_pe_unit_factor(3)); }, "pe_unit_factor(3)={r}"},
      {"word and double", [] { return Num(kawp_PE_pe_parameter_value_set(5, 0.25)); },
       "pe_parameter_value_set(5,0.25)={r}"},
      {"three doubles", [] { return Dbl(kawp_PE_pe_m(1.5, -2.5, 1e300)); },
       "pe_m(1.5,-2.5,1.0000000000000001e+300)={r}"},
      {"six doubles, three words",
       [] {
         kawp_PE_pe_geodesic_distance(1, 2, 3, 4, 5, 6, 7, 8, 9);
         return std::string();
       },
       "pe_geodesic_distance(1,2,3,4,5,6,7,8,9)"},
      {"string first", [] { return Num(kawp_PE_pe_unit_from_string(T("UNIT[\"Grüße\",1]").c_str())); },
       "pe_unit_from_string(\"UNIT[\"Grüße\",1]\")={r}"},
      {"name then creation arguments", [] { return Num(kawp_PE_pe_unit_new(T("Meter").c_str(), 1.0)); },
       "pe_unit_new(\"Meter\",1)={r}"},
      {"string third",
       [] {
         kawp_PE_pe_coordsys_to_prjstring(1, 2, T("out").c_str(), 3);
         return std::string();
       },
       "pe_coordsys_to_prjstring(1,2,\"out\",3)"},
      {"name out",
       [&] {
         kawp_PE_pe_unit_name(5, name);
         return Narrow(name);
       },
       "pe_unit_name(5,<buffer>)"},
      {"definition out",
       [] {
         kawp_PE_pe_projcs_to_string(6, definition);
         return Narrow(definition);
       },
       "pe_projcs_to_string(6,<buffer>)"},
      {"parameter name set", [] { return Num(kawp_PE_pe_parameter_name_set(9, T("Lat").c_str())); },
       "pe_parameter_name_set(9,\"Lat\")={r}"},
      {"older name known", [] { return Num(kawp_PE_pe_predefined_angular_unit(3)); },
       "pe_predefined_angular_unit(3)={r}"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shape);
    pe.clear();
    const std::string r = c.call();
    std::string expected = c.expected;
    const size_t at = expected.find("{r}");
    // Wrappers without a result have no "{r}" in their line, and their expected text is used as it
    // stands.
    if (at != std::string::npos) expected.replace(at, 3, r);
    EXPECT_EQ(LastLine(pe.Log()), expected);
    // Zero is what an unbound wrapper returns, for words and doubles alike. Wrappers without a
    // result give "" and pass.
    EXPECT_NE(r, "0");
  }
  // Texts written by the engine arrive in the caller's buffer.
  EXPECT_EQ(Narrow(name), "pe_unit_name");
  EXPECT_EQ(Narrow(definition), "pe_projcs_to_string");
  // A letter outside ASCII shows that the text is converted on its way out, not just copied.
  pe.setText("pe_unit_name", "Mètre");
  kawp_PE_pe_unit_name(5, name);
  EXPECT_EQ(Narrow(name), "Mètre");
  pe.setText("pe_unit_name", nullptr);
}

// A null string is answered by the wrapper itself: 0 where a handle is returned, -1 where a status
// is. The log that is still empty afterwards proves that the engine was not called.
TEST(KawpPe, NullStringsAndVersion) {
  StandIn &pe = Pe();
  pe.clear();
  EXPECT_EQ(kawp_PE_pe_unit_from_string(nullptr), 0);
  EXPECT_EQ(kawp_PE_pe_unit_new(nullptr, 1.0), 0);
  EXPECT_EQ(kawp_PE_pe_datum_from_string(nullptr), 0);
  EXPECT_EQ(kawp_PE_pe_coordsys_from_prjfile(nullptr, 0), 0);
  EXPECT_EQ(kawp_PE_pe_parameter_name_set(1, nullptr), -1);
  Ktxt_TChar name[80] = {'x', 0};
  kawp_PE_pe_unit_name(1, nullptr);  // no buffer: nothing is called
  EXPECT_EQ(pe.Log(), "");

  Ktxt_TChar *version = kawp_PE_pe_version();
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(Narrow(version), "pe 1.0");
#if BASALT_TEXT_WIDE
  kmsc_HeapFree(version);  // a copy of the caller's own
#endif
  (void)name;
}

// The wrapper compares the quoted name after DATUM with the name the engine gives its datum. D_FOO
// differs from D_Foo only in case, so the engine's datum is returned as it is. D_Bar differs, so
// the spheroid is cloned, a datum named D_Foo is built on the clone and the engine's datum is
// deleted.
TEST(KawpPe, DatumNameOfTheDefinitionSurvives) {
  StandIn &pe = Pe();
  const TString definition = T("GEOGCS[\"g\",DATUM[\"D_Foo\",SPHEROID[\"s\",1,2]]]");
  struct Case {
    const char *engineName;
    bool rebuilt;
  } cases[] = {{"D_FOO", false}, {"D_Bar", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.engineName);
    pe.clear();
    pe.setText("pe_datum_name", c.engineName);
    const Kawp_Word datum = kawp_PE_pe_datum_from_string(definition.c_str());
    const std::string log = pe.Log();
    // Taken from the log, not from the wrapper's return value, because after a rebuild the two are
    // different handles.
    const std::string engineDatum = ResultOf(log, "pe_datum_from_string(");
    ASSERT_NE(engineDatum, "") << log;
    if (!c.rebuilt) {
      EXPECT_EQ(Num(datum), engineDatum);
      EXPECT_EQ(log.find("pe_datum_new"), std::string::npos);
      continue;
    }
    const std::string clone = ResultOf(log, "pe_spheroid_clone(");
    ASSERT_NE(clone, "") << log;
    // Looking the call up with the clone's handle in its arguments proves that the new datum was
    // given the clone, and that the caller receives the new datum.
    EXPECT_EQ(Num(datum), ResultOf(log, "pe_datum_new(\"D_Foo\"," + clone + ")")) << log;
    EXPECT_NE(log.find("pe_datum_del(" + engineDatum + ")"), std::string::npos);
  }
  // Without a quoted datum name there is nothing to keep: the engine's datum stays.
  pe.clear();
  // D_Bar is still planted from the last case, so the absence of a rebuild comes from the missing
  // DATUM name and not from a match.
  kawp_PE_pe_datum_from_string(T("GEOGCS[\"g\"]").c_str());
  EXPECT_EQ(pe.Log().find("pe_datum_new"), std::string::npos);
  pe.setText("pe_datum_name", nullptr);
}

// Checks that the two parameters are read from the definition text and added to the engine's
// projection by building a new one. Names match whatever their case, -100 counts as not set, and a
// name that is unquoted or has no value after it adds nothing.
TEST(KawpPe, DroppedParametersFillTheEmptySlots) {
  StandIn &pe = Pe();
  pe.setSlots(2);
  struct Case {
    const char *name;
    std::string definition;
    std::vector<std::string> added;  // pe_parameter_new calls, in order
  } cases[] = {
      {"both",
       "PROJCS[\"p\",PARAMETER[\"Sphere_Approximation\",1.0],PARAMETER[\"Calculation_Method\",2.0]]",
       {"\"Calculation_Method\",2", "\"Sphere_Approximation\",1"}},
      {"minus 100 is unset", "PROJCS[\"p\",PARAMETER[\"Calculation_Method\",-100.0]]", {}},
      {"minus 99.9 counts",
       "PROJCS[\"p\",PARAMETER[\"calculation_method\",-99.9]]",
       {"\"Calculation_Method\",-99.900000000000006"}},
      {"name as last token", "PROJCS[\"p\",PARAMETER[\"Calculation_Method\"", {}},
      {"unquoted name", "PROJCS[\"p\",PARAMETER[Calculation_Method,2]]", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Both entry points must treat a definition alike, so each case goes through the projection
    // wrapper and then through the coordinate system one.
    for (int form = 0; form < 2; ++form) {
      pe.clear();
      const Kawp_Word result = form == 0 ? kawp_PE_pe_projcs_from_string(T(c.definition).c_str())
                                         : kawp_PE_pe_coordsys_from_prjstring(T(c.definition).c_str(), 4);
      const std::string log = pe.Log();
      const std::string engine = ResultOf(log, form == 0 ? "pe_projcs_from_string(" : "pe_coordsys_from_prjstring(");
      ASSERT_NE(engine, "") << log;
      // With nothing to add, the engine's own handle must come back and no projection may be
      // built.
      if (c.added.empty()) {
        EXPECT_EQ(Num(result), engine);
        EXPECT_EQ(log.find("pe_projcs_new"), std::string::npos);
        continue;
      }
      // Slots 0 and 1 held engine parameters (0x7000, 0x7001), now cloned;
      // the new parameters fill the next empty slots in order.
      std::string slots =
          "{" + ResultOf(log, "pe_parameter_clone(28672)") + "," + ResultOf(log, "pe_parameter_clone(28673)");
      for (const auto &a : c.added) {
        // The closing bracket belongs to the search text, so the value has to match in full: "2)"
        // does not match 20.
        const std::string id = ResultOf(log, "pe_parameter_new(" + a + ")");
        ASSERT_NE(id, "") << a << "\n" << log;
        slots += "," + id;
      }
      // The slot array has 16 entries and the rest must be zero. With both parameters added, 2
      // clones and 2 new handles leave slots 4 to 15, twelve zeros.
      for (size_t i = 2 + c.added.size(); i < 16; ++i) slots += ",0";
      slots += "}";
      const size_t newAt = log.find("pe_projcs_new(\"pe_projcs_name\",");
      ASSERT_NE(newAt, std::string::npos) << log;
      const std::string line = log.substr(newAt, log.find('\n', newAt) - newAt);
      // The commas on both sides pin the slots down as one complete argument in the middle of the
      // call.
      EXPECT_NE(line.find("," + slots + ","), std::string::npos) << line << "\n" << slots;
      EXPECT_EQ(Num(result), line.substr(line.rfind('=') + 1));
      EXPECT_NE(log.find("pe_projcs_del(" + engine + ")"), std::string::npos);
      // Calculation_Method is made first.
      if (c.added.size() == 2) {
        EXPECT_LT(log.find("pe_parameter_new(" + c.added[0]), log.find("pe_parameter_new(" + c.added[1]));
      }
    }
  }
  pe.setSlots(0);
}

// The parameter is found in with.prj, where it stands on the first line, but not in second.prj,
// where it is on the second. A file that cannot be read is still passed to the engine, and the
// engine's result is returned unchanged.
TEST(KawpPe, ProjectionFileFirstLineDecides) {
  StandIn &pe = Pe();
  ScratchFolder folder;
  const std::string with = folder.Write("with.prj", "PROJCS[\"p\",PARAMETER[\"Calculation_Method\",3]]\nsecond\n");
  const std::string second = folder.Write("second.prj", "PROJCS[\"p\"]\nPARAMETER[\"Calculation_Method\",3]\n");
  struct Case {
    std::string path;
    bool rebuilt;
  } cases[] = {{with, true}, {second, false}, {folder.path() + "/missing.prj", false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    pe.clear();
    const Kawp_Word result = kawp_PE_pe_coordsys_from_prjfile(T(c.path).c_str(), 0);
    const std::string log = pe.Log();
    const std::string engine = ResultOf(log, "pe_coordsys_from_prjfile(\"" + c.path + "\",0)");
    ASSERT_NE(engine, "") << log;
    // Checks both directions at once: the engine's handle must come back when nothing is rebuilt,
    // and a different one when something is.
    EXPECT_EQ(Num(result) == engine, !c.rebuilt) << log;
    EXPECT_EQ(log.find("pe_parameter_new(\"Calculation_Method\",3)") != std::string::npos, c.rebuilt);
  }
}

// ---- client shapes -----------------------------------------------------

TEST(KawpSde, StringShapes) {
  // Covers how strings reach the client. Table deletion and renaming refuse a null string with -1,
  // while SQL preparation passes null on to the client.
  StandIn &sde = Sde();
  sde.clear();
  EXPECT_EQ(kawp_SDE_SE_table_delete(1, nullptr), -1);
  EXPECT_EQ(kawp_SDE_SE_table_rename(1, T("a").c_str(), nullptr), -1);
  kawp_SDE_SE_shape_free(4);  // no result
  // The whole log is compared, so this also proves that the two refused calls above never reached
  // the client.
  EXPECT_EQ(sde.Log(), "SE_shape_free(4)\n");

  struct Case {
    const char *shape;
    std::function<int32_t()> call;
    std::string expected;
  } cases[] = {
      {"plain", [] { return kawp_SDE_SE_stream_execute(3); }, "SE_stream_execute(3)={r}"},
      {"eight words", [] { return kawp_SDE_SE_layer_calculate_extent(1, 2, 3, 4, 5, 6, 7, 8); },
       "SE_layer_calculate_extent(1,2,3,4,5,6,7,8)={r}"},
      {"string third", [] { return kawp_SDE_SE_stream_set_string(1, 2, T("v").c_str()); },
       "SE_stream_set_string(1,2,\"v\")={r}"},
      {"two strings", [] { return kawp_SDE_SE_table_rename(1, T("a").c_str(), T("b").c_str()); },
       "SE_table_rename(1,\"a\",\"b\")={r}"},
      {"string", [] { return kawp_SDE_SE_table_delete(1, T("tåble").c_str()); }, "SE_table_delete(1,\"tåble\")={r}"},
      {"null passed on", [] { return kawp_SDE_SE_stream_prepare_sql(1, nullptr); },
       "SE_stream_prepare_sql(1,(null))={r}"},
      {"doubles", [] { return kawp_SDE_SE_coordref_set_xy(1, 0.5, 1.5, 2.5); },
       "SE_coordref_set_xy(1,0.5,1.5,2.5)={r}"},
      {"16-byte value",
       [] {
         return kawp_SDE_SE_shape_generate_circle(Kawp_Value16{1.5, 2.5}, 3, 4, 5);
       },
       "SE_shape_generate_circle(1.5;2.5,3,4,5)={r}"},
      {"secret",
       [] {
         return kawp_SDE_SE_connection_create(T("srv").c_str(), T("inst").c_str(), T("db").c_str(), T("user").c_str(),
                                              T("hunter2").c_str(), 1, 2);
       },
       "SE_connection_create(\"srv\",\"inst\",\"db\",\"user\",<secret:7>,1,2)={r}"},
      {"array",
       [] {
         // The strings must outlive the call, since the array holds only pointers into them. The
         // null entry in the middle checks that a gap in the array is kept.
         const TString a = T("a"), c = T("c");
         const Ktxt_TChar *columns[] = {a.c_str(), nullptr, c.c_str()};
         return kawp_SDE_SE_stream_insert_table(1, T("t").c_str(), 3, columns);
       },
       "SE_stream_insert_table(1,\"t\",3,[\"a\",(null),\"c\"])={r}"},
      {"empty array", [] { return kawp_SDE_SE_stream_query(1, 0, nullptr, 2); }, "SE_stream_query(1,0,(null),2)={r}"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.shape);
    sde.clear();
    const int32_t r = c.call();
    EXPECT_NE(r, 0);
    std::string expected = c.expected;
    // Each client case must contain "{r}"; without it find gives npos and replace throws.
    expected.replace(expected.find("{r}"), 3, std::to_string(r));
    EXPECT_EQ(LastLine(sde.Log()), expected);
  }
}

// The database name goes to a buffer of 256 characters whose size the wrapper is not told, so the
// limit has to be kept inside the wrapper.
TEST(KawpSde, OutputStringsFitTheirBuffers) {
  StandIn &sde = Sde();
  Ktxt_TChar database[256];
  EXPECT_NE(kawp_SDE_SE_connection_get_database(1, database), 0);
  EXPECT_EQ(Narrow(database), "SE_connection_get_database");
  // At 400 characters the name is longer than the 256 the wrapper may write.
  const std::string longName(400, 'n');
  sde.setText("SE_connection_get_database", longName.c_str());
  // Larger than the wrapper's limit and filled with a marker. In the wide build 255 characters and
  // the terminator take indexes 0 to 255, so index 256 must still hold 'g'.
  std::vector<Ktxt_TChar> guarded(300, 'g');
  kawp_SDE_SE_connection_get_database(1, guarded.data());
#if BASALT_TEXT_WIDE
  EXPECT_EQ(Narrow(guarded.data()), std::string(255, 'n'));
  EXPECT_EQ(guarded[256], 'g');  // nothing written past the buffer's size
#endif
  sde.setText("SE_connection_get_database", nullptr);
  EXPECT_EQ(kawp_SDE_SE_connection_get_database(1, nullptr), -1);
}

// The wide build converts the list into a new one in reverse order, A,B,C becoming C,B,A. The
// narrow build hands over the client's list in its own order.
TEST(KawpSde, TableListArrivesReversed) {
  StandIn &sde = Sde();
  sde.setList("A,B,C");
  int32_t count = 0;
  Ktxt_TChar **list = nullptr;
  EXPECT_NE(kawp_SDE_SE_table_list(1, 2, &count, &list), 0);
  ASSERT_EQ(count, 3);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back(Narrow(list[i]));
#if BASALT_TEXT_WIDE
  EXPECT_EQ(names, (std::vector<std::string>{"C", "B", "A"}));
  // The caller owns the strings and the array. The strings go first because their pointers are
  // read from the array, and memory of the wide build's copies must go back through kmsc_HeapFree,
  // not std::free.
  for (int i = 0; i < count; ++i) kmsc_HeapFree(list[i]);
  kmsc_HeapFree(list);
#else
  EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "C"}));  // the client's own list
  for (int i = 0; i < count; ++i) std::free(list[i]);
  std::free(list);
#endif
}

// ---- fresh processes ---------------------------------------------------

// Collects failures of a scenario run in a child process; the child exits
// with 1 and prints them when there are any.
struct Scenario {
  std::string failures;
  // Carries on after a failure, so one run lists all of them. Text is collected because gtest
  // expectations that fail inside the child would not be counted by the parent.
  void Check(bool ok, const std::string &what) {
    if (!ok) failures += what + "\n";
  }
};

// Ends the child process with the scenario's outcome. The scenario runs as this
// call's argument, so its locals (scratch folders among them) are gone before
// the process ends without unwinding.
[[noreturn]] void ExitWith(const std::string &failures) {
  // The text goes through "%s" because a failure message may itself contain percent signs.
  if (!failures.empty()) std::fprintf(stderr, "%s", failures.c_str());
  std::fflush(stderr);
  std::_Exit(failures.empty() ? 0 : 1);
}

// Counts lines, not occurrences: a line that holds the part twice adds one.
size_t CountContaining(const std::vector<std::string> &lines, const std::string &part) {
  size_t n = 0;
  for (const auto &l : lines) n += l.find(part) != std::string::npos;
  return n;
}

std::string Joined(const std::vector<std::string> &lines) {
  std::string all;
  for (const auto &l : lines) all += l + "\n";
  return all;
}

class KawpFreshProcess : public ::testing::Test {
 protected:
  // In this style the child starts the test program anew and runs only the current test, so its
  // wrappers begin unbound. A plain fork would inherit bindings made by earlier tests.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Takes one process through three states: a path that cannot be opened, a home folder without the
// library, and an installed library. A failed binding is tried again on the next call, but each
// kind of failure is reported only once.
std::string MissingEngine() {
  Scenario s;
  ScratchFolder emptyHome;
  ::setenv(kPeVariable, "/nonexistent/libpe.so", 1);
  Reports reports;
  // Starts with a letter, so an emptied buffer can be told from one that was never touched.
  Ktxt_TChar name[80] = {'x', 0};
  s.Check(kawp_PE_pe_unit_p(1) == 0, "word result");
  s.Check(kawp_PE_pe_unit_p(1) == 0, "word result again");
  s.Check(kawp_PE_pe_unit_factor(1) == 0.0, "double result");
  kawp_PE_pe_unit_name(1, name);
  s.Check(name[0] == 0, "name buffer emptied");
  s.Check(kawp_PE_pe_version() == nullptr, "version");
  // Five calls through four different wrappers have failed by now, so the single report is shared
  // by all wrappers and not kept for each one.
  s.Check(reports.lines.size() == 1, "one report:\n" + Joined(reports.lines));
  // The trailing arrow requires a cause below the open failure without fixing its system-dependent
  // text.
  s.Check(
      CountContaining(reports.lines, "loadLibrary/260: kdll_Open failed while loading /nonexistent/libpe.so <- ") == 1,
      "open report:\n" + Joined(reports.lines));
  // Without the variable the default folder is searched; finding nothing
  // is reported once, and the open failure is not reported again.
  ::unsetenv(kPeVariable);
  ::setenv(kHomeVariable, emptyHome.path().c_str(), 1);
  kawp_PE_pe_unit_p(1);
  kawp_PE_pe_unit_p(1);
  s.Check(CountContaining(reports.lines, "getPELibraryName/208: DLL does not exist") == 1,
          "missing report:\n" + Joined(reports.lines));
  s.Check(reports.lines.size() == 2, "two reports in all:\n" + Joined(reports.lines));
  // Installing the library while the process runs takes effect at once.
  ::setenv(kPeVariable, PE_STANDIN, 1);
  // The same wrapper has already failed four times, which shows that a failure is not remembered
  // as its binding.
  s.Check(kawp_PE_pe_unit_p(1) != 0, "bound after installing");
  s.Check(reports.lines.size() == 2, "no lookup report:\n" + Joined(reports.lines));
  return s.failures;
}

TEST_F(KawpFreshProcess, MissingEngineGivesFailureValuesAndReportsOnce) {
  // The empty pattern accepts whatever the child prints; only the exit code decides.
  EXPECT_EXIT(ExitWith(MissingEngine()), ::testing::ExitedWithCode(0), "");
}

// This library knows the function only as pe_predefined_angunit. The wrapper looks for the newer
// name, reports that it is absent, then binds to the older one and returns its result.
std::string OlderEngine() {
  Scenario s;
  ::setenv(kPeVariable, PE_OLD_STANDIN, 1);
  StandIn old(PE_OLD_STANDIN, "pe");
  Reports reports;
  const Kawp_Word angular = kawp_PE_pe_predefined_angular_unit(3);
  s.Check(angular != 0, "bound to the older name");
  s.Check(LastLine(old.Log()) == "pe_predefined_angunit(3)=" + Num(angular), "log: " + old.Log());
  // With exactly one line recorded, both texts must belong to the same chain: the failed lookup
  // and, as its cause, the symbol that was not found.
  s.Check(reports.lines.size() == 1 &&
              CountContaining(reports.lines, "loadFunc/302: kdll_Find failed <- kdll_Find/") == 1 &&
              CountContaining(reports.lines, "Cannot locate symbol pe_predefined_angular_unit") == 1,
          "lookup report:\n" + Joined(reports.lines));
  old.clear();
  kawp_PE_pe_predefined_angular_unit(3);
  // Position 0 after clearing means that no other engine call was logged first.
  s.Check(old.Log().find("pe_predefined_angunit(3)") == 0, "later calls go straight to it");
  s.Check(kawp_PE_pe_predefined_linear_unit(4) != 0, "second older name");
  // The linear unit wrapper falls back to an older name too, yet adds no report: the once-only
  // rule spans wrappers.
  s.Check(reports.lines.size() == 1, "no second lookup report:\n" + Joined(reports.lines));
  return s.failures;
}

TEST_F(KawpFreshProcess, OlderEngineNamesAreFoundAfterOneReport) {
  EXPECT_EXIT(ExitWith(OlderEngine()), ::testing::ExitedWithCode(0), "");
}

// Eight threads make the first call of one wrapper together. All must get a result, and the engine
// must see exactly one call from each.
std::string ConcurrentFirstCalls() {
  Scenario s;
  ::setenv(kPeVariable, PE_STANDIN, 1);
  StandIn pe(PE_STANDIN, "pe");
  Reports reports;
  constexpr int kThreads = 8;
  std::atomic<int> ready{0};
  std::vector<Kawp_Word> results(kThreads);
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      ready.fetch_add(1);
      // Holds every thread until all eight have started, so that their first calls overlap instead
      // of following one another.
      while (ready.load() < kThreads) {
      }
      // Each thread writes only its own element of a vector sized beforehand, so the results need
      // no lock.
      results[i] = kawp_PE_pe_unit_clone(i);
    });
  for (auto &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) s.Check(results[i] != 0, "thread " + std::to_string(i));
  const std::string log = pe.Log();
  s.Check(std::count(log.begin(), log.end(), '\n') == kThreads, "one call each:\n" + log);
  s.Check(reports.lines.empty(), "no reports:\n" + Joined(reports.lines));
  return s.failures;
}

TEST_F(KawpFreshProcess, ConcurrentFirstCallsAllBind) {
  EXPECT_EXIT(ExitWith(ConcurrentFirstCalls()), ::testing::ExitedWithCode(0), "");
}

// Three calls fail against an empty home folder. With SDE_HOME set, its value is put in front of
// PATH once, not three times; without it PATH stays as it was.
std::string MissingClient(bool withHome) {
  Scenario s;
  ScratchFolder emptyHome;
  ::setenv(kHomeVariable, emptyHome.path().c_str(), 1);
  ::setenv("PATH", "/usr/bin:/bin", 1);
  if (withHome) ::setenv("SDE_HOME", "/opt/client", 1);
  else ::unsetenv("SDE_HOME");
  Reports reports;
  for (int i = 0; i < 3; ++i) s.Check(kawp_SDE_SE_stream_execute(1) == 0, "failure value");
  const std::string path = ::getenv("PATH");
  s.Check(path == (withHome ? "/opt/client:/usr/bin:/bin" : "/usr/bin:/bin"), "PATH is " + path);
  s.Check(CountContaining(reports.lines, "getSDELibraryName/161: DLL does not exist") == 1,
          "missing report:\n" + Joined(reports.lines));
  s.Check(CountContaining(reports.lines,
                          "loadLibrary/252: kdll_Open failed. Explicitly loading libsde## from "
                          "kwap_sde in rastrellib, SDE_LIB is invalid.") == 1,
          "open report:\n" + Joined(reports.lines));
  // Unlike the engine's missing path, one failed search here gives two reports, the library not
  // found and the failed open, and the repeated calls add none.
  s.Check(reports.lines.size() == 2, "two reports:\n" + Joined(reports.lines));
  return s.failures;
}

TEST_F(KawpFreshProcess, MissingClientPrefixesPathOnceAndOnlyWithItsHome) {
  // Each check gets a child of its own, so the second starts with an unchanged PATH and with
  // nothing reported yet.
  EXPECT_EXIT(ExitWith(MissingClient(true)), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(ExitWith(MissingClient(false)), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace cfg_test
