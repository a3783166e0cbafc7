// The default preference store and the access functions that reach it
// through the replaceable implementation.
#include "kpmg.h"
#include "kpmg_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

using namespace kpmg_test;

namespace {

constexpr const char *kDefinitions =
    "label : \"plain\" \"Label\";"
    "size : 10 \"Size\" min 0 max 100;"
    "ratio : 1 \"Ratio\";"
    "flag : \"off\" \"Flag\" boolean \"on\" \"off\";"
    "mode : \"fast\" \"Mode\" enums { \"fast\" \"F\" \"slow\" \"S\" };"
    "tint : 0,128,255 \"Tint\";";

// The default store over a scratch folder: definitions in pdf/, stores in
// global/ and user/ (the user's wins).
class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    s_.Write("pdf/Drawing.pdf", kDefinitions);
    s_.Write("pdf/Other.pdf", "x : 1 \"X\";");
    pdf_ = std::make_unique<EnvGuard>(Var("TLX_PDF_PATH", "OSTRA_PDF_PATH"), s_.Path() + "/pdf");
    // The order carries meaning. Entries are applied folder by folder, so the last one overrides,
    // and with two folders the global save writes to the first and the user save to the second.
    stores_ = std::make_unique<EnvGuard>(Var("TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH"),
                                         s_.Path() + "/global;" + s_.Path() + "/user");
  }
  void TearDown() override { kpmg_FreeCatList(nullptr); }
  // Frees the list before initialising, so a second call in one test reads the files again instead
  // of keeping values put in memory. The assertion leaves this function alone; the calling test
  // runs on after a failure.
  void Load() {
    kpmg_FreeCatList(nullptr);
    Report report;
    kprf_DefaultDatabaseInitialize(report.Slot());
    ASSERT_FALSE(report) << report.Message(1);
  }
  // Searches the live list at every call, because Load frees the list and an older pointer must
  // not be used after it. The tests read through the result without a null check, so name has to
  // be one of kDefinitions.
  Kpmg_Parameter *P(const char *name) {
    return kpmg_CategoryListFindParameterInCategory(kpmg_GetGlobalPreferenceHandle(), T("drawing").c_str(),
                                                    T(name).c_str());
  }
  std::string GetString(const char *name) {
    HeapText t{kpmg_GetStringPreference(T("Drawing").c_str(), T(name).c_str(), nullptr, nullptr)};
    return t.Get();
  }
  Scratch s_;
  std::unique_ptr<EnvGuard> pdf_, stores_;
};

TEST_F(Store, LaterStoreWinsAndRejectedEntriesKeepDefaults) {
  s_.Write("global/v8preference", "drawing.size : 20; drawing.label : \"global\"; drawing.ratio : 0.1;");
  // Size is given twice. 30 replaces the global 20, then 500 exceeds the maximum and is dropped,
  // which leaves 30 and not the default 10. The unknown category and the unknown parameter are
  // skipped, and the assertion in Load shows that neither raises a report.
  s_.Write("user/v8preference",
           "/* header */ Drawing.size : 30; drawing.mode : \"SLOW\"; drawing.tint : 1,2,3,128;"
           "drawing.flag : \"on\"; drawing.size : 500; nosuch.thing : 1; drawing.gone : 2;");
  Load();
  EXPECT_EQ(kpmg_GetNumberPreference(T("drawing").c_str(), T("size").c_str(), -1, nullptr), 30.0);
  EXPECT_EQ(GetString("label"), "global");
  EXPECT_EQ(GetString("mode"), "SLOW");
  EXPECT_EQ(kpmg_GetBooleanPreference(T("drawing").c_str(), T("flag").c_str(), 0, nullptr), 1);
  // Numbers travel as single precision.
  EXPECT_EQ(kpmg_GetNumberPreference(T("drawing").c_str(), T("ratio").c_str(), -1, nullptr), static_cast<double>(0.1f));
  Kpmg_Color c{};
  kpmg_GetColorPreference(T("drawing").c_str(), T("tint").c_str(), 0, 0, 0, &c, nullptr);
  EXPECT_DOUBLE_EQ(c.red, 1 / 255.0);
  EXPECT_DOUBLE_EQ(c.alpha, 128 / 255.0);
  EXPECT_EQ(c.alphaUsed, 1);
}

TEST_F(Store, SyntaxErrorKeepsEntriesBeforeIt) {
  // The third entry lacks its colon, and reading stops there. Size and label have been applied,
  // ratio keeps 1, and the well-formed flag entry behind it is not reached, so flag stays "off",
  // held as 0. Load still finishes without a report.
  s_.Write("user/v8preference", "drawing.size : 1; drawing.label : \"a\"; drawing.ratio 3; drawing.flag : \"on\";");
  Load();
  EXPECT_EQ(P("size")->value.number, 1.0);
  EXPECT_EQ(GetString("label"), "a");
  EXPECT_EQ(P("ratio")->value.number, 1.0);
  EXPECT_EQ(P("flag")->value.word, 0);
}

// A character beyond the 8-bit range where a name, a text or a number is
// expected is a syntax error like any other: the entries before it are
// kept and nothing is taken from the character as a token's value (U+0102
// to U+0106 have the codes of the store grammar's tokens, and were read as
// a name, a text or a number holding the character's code).
TEST_F(Store, CharacterBeyondEightBitsIsASyntaxError) {
  // The characters are two-byte UTF-8: \xc4\x82 decodes to 4 * 64 + 2 = 258, which is U+0102. What
  // follows such an escape must not be a hexadecimal digit, since the compiler would read it as
  // part of the escape.
  struct Case {
    const char *name;
    const char *text;
  } cases[] = {
      {"alone", "\xc4\x82"},
      {"as the category", "drawing.size : 7; \xc4\x82"},
      {"as the parameter", "drawing.size : 7; drawing.\xc4\x82 : 3;"},
      {"as a text", "drawing.size : 7; drawing.label : \xc4\x83;"},
      {"as a number", "drawing.size : 7; drawing.ratio : \xc4\x85;"},
      {"as a float", "drawing.size : 7; drawing.ratio : \xc4\x84;"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    s_.Write("user/v8preference", c.text);
    Load();
    // Cases that start with 'd' have a good size entry before the bad character, so 7 must
    // survive. The case "alone" starts with the byte 0xC4 and leaves the default 10.
    EXPECT_EQ(P("size")->value.number, c.text[0] == 'd' ? 7.0 : 10.0);
    EXPECT_EQ(GetString("label"), "plain");
    EXPECT_EQ(P("ratio")->value.number, 1.0);
  }
}

TEST_F(Store, TypedAccessAndErrors) {
  Load();
  Report report;
  HeapText absent{
      kpmg_GetStringPreference(T("drawing").c_str(), T("nothing").c_str(), T("dflt").c_str(), report.Slot())};
  EXPECT_EQ(absent.Get(), "dflt");
  EXPECT_FALSE(report);
  EXPECT_EQ(kpmg_GetNumberPreference(T("drawing").c_str(), T("label").c_str(), 7, report.Slot()), 7.0);
  EXPECT_EQ(report.Message(), "Type mismatch");
  HeapText en{kpmg_GetEnumPreference(T("drawing").c_str(), T("label").c_str(), nullptr, report.Slot())};
  EXPECT_EQ(en.Get(), "");
  EXPECT_EQ(report.Message(), "Type mismatch");
  HeapText st{kpmg_GetStringPreference(T("drawing").c_str(), T("mode").c_str(), nullptr, report.Slot())};
  EXPECT_EQ(st.Get(), "fast");

  Kpmg_Color c{};
  kpmg_GetColorPreference(T("drawing").c_str(), T("nothing").c_str(), 0, 128, 255, &c, report.Slot());
  EXPECT_EQ(c.valid, 1);
  EXPECT_DOUBLE_EQ(c.green, 128 / 255.0);
  EXPECT_EQ(c.alphaUsed, 0);

  kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 1000, report.Slot());
  EXPECT_EQ(report.Message(), "ImplementationMethods.prefPut failed");
  EXPECT_EQ(P("size")->value.number, 10.0);
  kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 42, report.Slot());
  EXPECT_FALSE(report);
  EXPECT_EQ(P("size")->valueState, KPMG_STATE_SET);
  Kpmg_Color red{1, 0, 0, 128 / 255.0, 1, 1};
  kpmg_PutColorPreference(T("drawing").c_str(), T("tint").c_str(), &red, report.Slot());
  EXPECT_FALSE(report);
  // Packed as one byte per component, red highest and alpha lowest: 1.0 becomes 0xFF and 128/255
  // becomes 0x80.
  EXPECT_EQ(P("tint")->value.color, 0xFF000080u);
}

TEST_F(Store, SaveRoundTripsEscapedTextAndCommitsOnlyAfterWriting) {
  Load();
  // Holds quotes, line breaks, a backslash and what looks like an entry of its own. If the quotes
  // were written bare, the text could end early and size could be read as 99, which is within its
  // range and would be accepted; the check of size after reloading is there to catch that.
  const std::string nasty = "say \"hi\"\r\ndrawing.size : 99;\n back\\slash";
  kpmg_PutStringPreference(T("drawing").c_str(), T("label").c_str(), T(nasty).c_str(), nullptr);
  kpmg_PutNumberPreference(T("drawing").c_str(), T("ratio").c_str(), 0.1, nullptr);
  Report report;
  kpmg_SaveUserPreference(report.Slot());
  ASSERT_FALSE(report) << report.Message(2);
  const std::string text = s_.Read("user/v8preference");
  // The category is written as "Drawing", the spelling of the definition file, though the puts
  // used lower case. This keeps the next check exact too: its search respects case, so the
  // "drawing.size" inside the label does not match.
  EXPECT_NE(text.find("Drawing.ratio : 0.100000;\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Drawing.size"), std::string::npos) << text;  // defaults are not written
  EXPECT_EQ(P("label")->valueState, KPMG_STATE_STORED);
  struct stat st {};
  ASSERT_EQ(::stat((s_.Path() + "/user/v8preference").c_str(), &st), 0);
  // umask reports the mask by replacing it, so it is set to 0 and put back at once. The saved file
  // must have the permissions of an ordinary new file, for example 0644 under a mask of 022.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);

  Load();
  EXPECT_EQ(GetString("label"), nasty);
  EXPECT_EQ(P("size")->value.number, 10.0);

  // A save that cannot write leaves the states as they were.
  kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 5, nullptr);
  // A plain file stands where the path needs a folder, so blocker/sub cannot be created even by a
  // user whom permissions would not stop.
  s_.Write("blocker", "a file");
  EnvGuard bad(Var("TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH"), s_.Path() + "/blocker/sub");
  kpmg_SaveUserPreference(report.Slot());
  EXPECT_TRUE(report);
  // The state may move to stored after the file is written and not before, or a value that never
  // reached the disk would look saved.
  EXPECT_EQ(P("size")->valueState, KPMG_STATE_SET);
}

TEST_F(Store, SaveTargetsByLevelAndPersonal) {
  Load();
  // Level 3 with nothing set writes nothing.
  Report report;
  kpmg_Close(nullptr, 3, report.Slot());
  EXPECT_FALSE(report);
  EXPECT_FALSE(s_.Exists("user/v8preference"));
  // Reset and a committing save write the default as an entry.
  kpmg_ParameterValueReset(P("size"));
  // Size equals its default here, and untouched defaults are left out of a save. The reset makes
  // the difference: it leaves a pending state, which this save turns into an entry and then clears
  // to 0.
  kpmg_SaveGlobalPreference(report.Slot());
  ASSERT_FALSE(report);
  EXPECT_NE(s_.Read("global/v8preference").find("Drawing.size : 10.000000;"), std::string::npos);
  EXPECT_EQ(P("size")->pendingState, 0);

  // With a single folder in the list, the user save goes to the personal folder instead, while the
  // global save takes the single folder.
  EnvGuard one(Var("TLX_PREFERENCES_PATH", "OSTRA_PREFERENCES_PATH"), s_.Path() + "/only");
  EnvGuard personal(Var("TLX_PERSONAL", "PERSONAL"), s_.Path() + "/personal");
  kpmg_PutBooleanPreference(T("drawing").c_str(), T("flag").c_str(), 1, nullptr);
  kpmg_SaveUserPreference(report.Slot());
  ASSERT_FALSE(report);
  EXPECT_NE(s_.Read("personal/v8preference").find("Drawing.flag : \"on\";"), std::string::npos);
  kpmg_SaveGlobalPreference(report.Slot());
  EXPECT_TRUE(s_.Exists("only/v8preference"));
}

struct Calls {
  int count = 0;
  std::string last;
  int released = 0;
};

void Record(void *data, Kpmg_Preference *r) {
  auto *c = static_cast<Calls *>(data);
  ++c->count;
  c->last = Narrow(r->parameter);
}

TEST_F(Store, CallbacksRunAfterSuccessfulPuts) {
  Load();
  // The registrations hold the addresses of these locals, so both have to be removed before the
  // test returns.
  Calls a, b;
  Report report;
  kpmg_AddPreferenceCallback(T("drawing").c_str(), T("size").c_str(), Record, &a, report.Slot());
  ASSERT_FALSE(report);
  kpmg_AddPreferenceCallback(T("drawing").c_str(), T("size").c_str(), Record, &b, report.Slot());
  kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 11, nullptr);
  kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 1000, nullptr);  // rejected: no call
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(b.count, 1);
  EXPECT_EQ(a.last, "size");
  // Both registrations share one function, so the data pointer decides which goes: a stays at 1
  // while b moves on to 2. The plain remove further down takes neither function nor data and drops
  // the one that is left.
  kpmg_RemovePreferenceCallbackEx(T("drawing").c_str(), T("size").c_str(), Record, &a, nullptr);
  kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 12, nullptr);
  EXPECT_EQ(a.count, 1);
  EXPECT_EQ(b.count, 2);
  kpmg_RemovePreferenceCallback(T("drawing").c_str(), T("size").c_str(), nullptr);
  kpmg_PutNumberPreference(T("drawing").c_str(), T("size").c_str(), 13, nullptr);
  EXPECT_EQ(b.count, 2);
  kpmg_AddPreferenceCallback(T("drawing").c_str(), T("nothing").c_str(), Record, &a, report.Slot());
  EXPECT_EQ(report.Message(), "ImplementationMethods.prefAddCB failed");
}

TEST(KpmgStoreSettings, FileNameAndDatabaseType) {
  // There is no fixture to clear the list here, and freeing it is also what resets the file name.
  // Until then the first name holds and "second" has no effect.
  kpmg_FreeCatList(nullptr);
  kpmg_InitPreferenceFileName(T("first").c_str());
  kpmg_InitPreferenceFileName(T("second").c_str());
  HeapText name{kpmg_GetPreferenceFileName()};
  EXPECT_EQ(name.Get(), "first");
  kpmg_FreeCatList(nullptr);
  HeapText reset{kpmg_GetPreferenceFileName()};
  EXPECT_EQ(reset.Get(), "v8preference");

  EnvGuard type(Var("TLX_PREFERENCE_DATABASE_TYPE", "OSTRA_PREFERENCE_DATABASE_TYPE"), "LOCAL");
  EXPECT_EQ(kpmg_GetDataBaseType(), 1);
  EnvGuard changed(Var("TLX_PREFERENCE_DATABASE_TYPE", "OSTRA_PREFERENCE_DATABASE_TYPE"), "global");
  EXPECT_EQ(kpmg_GetDataBaseType(), 1);  // fixed by the first answer
}

// A recording implementation installed in place of the default store.
struct Fake {
  static inline int terminated = 0;
  static inline int puts = 0;
  static void Init(void *, Kerr_ErrorReport **) {}
  static void Term(void *) { ++terminated; }
  static void Put(void *, Kpmg_Preference *, Kerr_ErrorReport **) { ++puts; }
};

// With the shared adapters, puts the default store back.
void DefTerm(void *) { kprf_DefaultDatabaseTerminate(); }

// The install call reads id and value pairs from a variable argument list until it meets a zero
// id. Function and text pointers travel as intptr_t like the rest; a plain 0 would be an int,
// which can be narrower than what the callee reads.
#define W(x) reinterpret_cast<intptr_t>(x)

TEST(KpmgImplementation, InstallRulesAndOwners) {
  Fake::terminated = 0;
  Fake::puts = 0;
  Report report;
  // A missing entry installs nothing.
  kpmg_PreferenceImplementationMethodsSet(1, report.Slot(), intptr_t{1}, intptr_t{0}, intptr_t{2}, W(Fake::Init),
                                          intptr_t{0});
  EXPECT_EQ(report.Message(1), "Missing DATABASE_TERMINATE");
  const TString ownerA = T("A"), ownerB = T("B");
  // An unknown id (10) is skipped with its value.
  kpmg_PreferenceImplementationMethodsSet(
      1, report.Slot(), intptr_t{10}, intptr_t{8}, intptr_t{1}, intptr_t{0}, intptr_t{2}, W(Fake::Init), intptr_t{3},
      W(Fake::Term), intptr_t{4}, intptr_t{0}, intptr_t{5}, intptr_t{0}, intptr_t{6}, intptr_t{0}, intptr_t{7},
      intptr_t{0}, intptr_t{8}, W(Fake::Put), intptr_t{9}, W(ownerA.c_str()), intptr_t{0});
  // The value after id 10 is 8, itself a valid id. If the id alone were skipped, the pairs would
  // shift: 8 would take 1 as its value, and the 0 after that would end the list. Ids 4 to 7 are
  // given with the value 0, which counts as present; the first call failed because an id was left
  // out altogether.
  ASSERT_FALSE(report) << report.Message(1);
  kpmg_PutNumberPreference(T("c").c_str(), T("p").c_str(), 1, report.Slot());
  EXPECT_EQ(Fake::puts, 1);
  HeapText got{kpmg_GetStringPreference(T("c").c_str(), T("p").c_str(), T("d").c_str(), report.Slot())};
  EXPECT_EQ(got.Get(), "d");
  EXPECT_EQ(report.Message(), "Missing prefGet");

  // Another owner is refused without a report; the same owner may clear.
  kpmg_PreferenceImplementationMethodsSet(1, report.Slot(), intptr_t{1}, intptr_t{0}, intptr_t{2}, intptr_t{0},
                                          intptr_t{3}, intptr_t{0}, intptr_t{4}, intptr_t{0}, intptr_t{5}, intptr_t{0},
                                          intptr_t{6}, intptr_t{0}, intptr_t{7}, intptr_t{0}, intptr_t{8}, intptr_t{0},
                                          intptr_t{9}, W(ownerB.c_str()), intptr_t{0});
  EXPECT_FALSE(report);
  kpmg_PutNumberPreference(T("c").c_str(), T("p").c_str(), 1, nullptr);
  EXPECT_EQ(Fake::puts, 2);
  EXPECT_EQ(Fake::terminated, 0);
  kpmg_PreferenceImplementationMethodsSet(1, report.Slot(), intptr_t{1}, intptr_t{0}, intptr_t{2}, intptr_t{0},
                                          intptr_t{3}, intptr_t{0}, intptr_t{4}, intptr_t{0}, intptr_t{5}, intptr_t{0},
                                          intptr_t{6}, intptr_t{0}, intptr_t{7}, intptr_t{0}, intptr_t{8}, intptr_t{0},
                                          intptr_t{9}, W(ownerA.c_str()), intptr_t{0});
  EXPECT_FALSE(report);
  EXPECT_EQ(Fake::terminated, 1);
  // Back to the default store, without an owner.
  kpmg_PreferenceImplementationMethodsSet(1, report.Slot(), intptr_t{1}, intptr_t{0}, intptr_t{2}, W(DefInit),
                                          intptr_t{3}, W(DefTerm), intptr_t{4}, W(DefFlush), intptr_t{5}, W(DefAdd),
                                          intptr_t{6}, W(DefRem), intptr_t{7}, W(DefGet), intptr_t{8}, W(DefPut),
                                          intptr_t{0});
  // Other tests in the process need the default store back in place. Leaving out id 9 records no
  // owner, so the next test can install an implementation without naming one.
  EXPECT_FALSE(report);
}

// An implementation whose get blocks until the test lets it go.
struct Blocking {
  static inline std::promise<void> entered, release;
  static inline std::mutex mutex;
  // Get logs from the reader's thread and terminate from the installer's, hence the lock. The
  // order of the entries is what the test judges.
  static inline std::vector<std::string> events;
  static void Log(const char *e) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(e);
  }
  static void Init(void *, Kerr_ErrorReport **) {}
  static void Term(void *) { Log("terminate"); }
  static void Get(void *, Kpmg_Preference **r, Kerr_ErrorReport **) {
    entered.set_value();
    release.get_future().wait();
    *r = nullptr;
    // Logged from inside the call, so an install that did not wait for running calls could put
    // "terminate" ahead of it.
    Log("get done");
  }
};

TEST(KpmgImplementation, InstallWaitsForRunningUses) {
  // One-shot promises and the event list are made afresh for every run.
  Blocking::entered = std::promise<void>();
  Blocking::release = std::promise<void>();
  Blocking::events.clear();
  Report report;
  kpmg_PreferenceImplementationMethodsSet(1, report.Slot(), intptr_t{1}, intptr_t{0}, intptr_t{2}, W(Blocking::Init),
                                          intptr_t{3}, W(Blocking::Term), intptr_t{4}, intptr_t{0}, intptr_t{5},
                                          intptr_t{0}, intptr_t{6}, intptr_t{0}, intptr_t{7}, W(Blocking::Get),
                                          intptr_t{8}, intptr_t{0}, intptr_t{0});
  ASSERT_FALSE(report);
  std::thread reader([] {
    HeapText t{kpmg_GetStringPreference(T("c").c_str(), T("p").c_str(), T("d").c_str(), nullptr)};
    EXPECT_EQ(t.Get(), "d");
  });
  // Holds the installer back until the reader is inside get. Otherwise the install could come
  // first and the reader would meet the default store.
  Blocking::entered.get_future().wait();
  std::atomic<bool> installed{false};
  std::thread installer([&installed] {
    kpmg_PreferenceImplementationMethodsSet(1, nullptr, intptr_t{1}, intptr_t{0}, intptr_t{2}, W(DefInit), intptr_t{3},
                                            W(DefTerm), intptr_t{4}, W(DefFlush), intptr_t{5}, W(DefAdd), intptr_t{6},
                                            W(DefRem), intptr_t{7}, W(DefGet), intptr_t{8}, W(DefPut), intptr_t{0});
    installed = true;
  });
  // Gives the installer time to reach its wait. A slow start cannot fail the next check, just
  // weaken it; the event order at the end is the firm proof. That check is an EXPECT because
  // returning with joinable threads would end the process.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(installed.load());
  Blocking::release.set_value();
  reader.join();
  installer.join();
  EXPECT_EQ(Blocking::events, (std::vector<std::string>{"get done", "terminate"}));
}

}  // namespace
