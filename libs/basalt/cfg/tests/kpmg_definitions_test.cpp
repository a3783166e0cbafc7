// Preference definitions: the definition language, the value rules and the
// category-list operations.
#include "kpmg.h"
#include "kpmg_test_support.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kpmg_test;

namespace {

// Holds the head of a category list and frees it when the test leaves its scope, also after a
// failed assertion. The head may still be null, which is how a refused text leaves it. Keep one
// keeper per list, because a copy would free the same categories twice.
struct ListKeeper {
  Kpmg_Category *list = nullptr;
  ~ListKeeper() { kpmg_FreeCategoryList(&list, nullptr); }
};

// Parses a definition text into a one-category list.
Kpmg_Category *ParseText(const std::string &text, Kerr_ErrorReport **slot) {
  // The first argument tells kpmg_Parse what the second one is: 3 goes with the definition text
  // itself, while the include test below passes 0 with a file path. The converted text is a local,
  // so it lives for the whole parse.
  const TString t = T(text);
  return kpmg_Parse(3, t.c_str(), nullptr, slot);
}

// Walks the parameter nodes and compares names exactly, so callers must pass the lower-case form
// that the parser stores. A null category or an unknown name gives nullptr.
Kpmg_Parameter *Param(Kpmg_Category *c, const char *name) {
  for (Kpmg_ParameterNode *n = c ? c->parameters : nullptr; n; n = n->next)
    if (Narrow(n->parameter->name) == name) return n->parameter;
  return nullptr;
}

TEST(KpmgParse, ReadsTypesDefaultsAndAttributes) {
  // Must be set before the parse, because the architecture decides which conditional clauses hold.
  // With linux64 the "pc" clauses apply and the "unix" ones do not, and the last six checks of
  // this test depend on that.
  EnvGuard arch(Var("TLX_ARCH", "ARCH"), "linux64");
  Report report;
  ListKeeper k;
  // The path entry only has to parse here; the next test sets the variable it names and checks the
  // expansion.
  k.list = ParseText(R"(
      title "Drawing";
      /* a block comment */
      Speed ("Speed label") : "Fast" "How fast" enums { "fast" "Fast!" "slow" "Slow!" } ;
      flag : "yes" "A flag" boolean "on" "off" ;
      off_flag : "off" "Another" boolean "on" "off" ;
      count : 10 "Count" min 1 max 5 ;
      red : 255, 0, 0 "Red" ;
      half : 255, 0, 0, 128 "Half red" ;
      name : "first" "Name" maxlength 8 multiline default pc "second" ;
      other : "first" "Other" default unix "second" hideon pc ;
      shown : "x" "Shown" showon unix ;
      path : expand "$TLX_TEST_HOME/x" "Expanded" filename newfile typedef "*.txt" ;
    )",
                     report.Slot());
  // Checked before the list, so that a syntax error prints the message one level below the outer
  // report instead of just a null pointer.
  ASSERT_FALSE(report) << report.Message(1);
  ASSERT_NE(k.list, nullptr);
  EXPECT_EQ(Narrow(k.list->title), "Drawing");

  Kpmg_Parameter *speed = Param(k.list, "speed");  // names are read in lower case
  ASSERT_NE(speed, nullptr);
  EXPECT_EQ(speed->type, KPMG_ENUM);
  EXPECT_EQ(Narrow(speed->label), "Speed label");
  // The default is written "Fast" but matches the item "fast" without regard to case, and the
  // item's spelling is what gets stored.
  EXPECT_EQ(Narrow(speed->value.text), "fast");  // the item's letter case
  EXPECT_EQ(speed->valueState, KPMG_STATE_DEFAULT);

  EXPECT_EQ(Param(k.list, "flag")->type, KPMG_BOOLEAN);
  // "yes" is neither of the declared words "on" and "off", yet it is taken as true and gives 1.
  EXPECT_EQ(Param(k.list, "flag")->value.word, 1);
  EXPECT_EQ(Param(k.list, "off_flag")->value.word, 0);

  Kpmg_Parameter *count = Param(k.list, "count");
  EXPECT_EQ(count->type, KPMG_NUMBER);
  EXPECT_EQ(count->value.number, 10.0);  // limits are not applied to defaults
  EXPECT_TRUE(count->number.hasMinimum && count->number.hasMaximum);

  // Colours are packed with red in the top byte and the fourth component in the lowest. Three
  // components get 255 for the fourth, so 255, 0, 0 becomes 0xFF0000FF; an explicit 128 gives 0x80
  // there.
  EXPECT_EQ(Param(k.list, "red")->value.color, 0xFF0000FFu);
  EXPECT_EQ(Param(k.list, "half")->value.color, 0xFF000080u);

  Kpmg_Parameter *name = Param(k.list, "name");
  EXPECT_EQ(Narrow(name->value.text), "second");  // "pc" names this architecture
  EXPECT_EQ(name->string.maxLength, 8);
  EXPECT_EQ(name->string.multiline, 1);
  Kpmg_Parameter *other = Param(k.list, "other");
  EXPECT_EQ(Narrow(other->value.text), "first");  // "unix" alone never holds
  EXPECT_EQ(other->hidden, 1);
  // A showon clause hides the parameter when its condition does not hold, the reverse of hideon.
  EXPECT_EQ(Param(k.list, "shown")->hidden, 1);
}

TEST(KpmgParse, ExpandedDefaultAndHeaderConditions) {
  EnvGuard home("TLX_TEST_HOME", "/opt/home");
  Report report;
  ListKeeper k;
  // The readonly clause stands before the first parameter and so reaches both p and q. The hideon
  // on q names no architecture and holds unconditionally, but for q alone.
  k.list = ParseText(
      "readonly; p : expand \"$TLX_TEST_HOME/x\" \"E\" filename newfile typedef \"*.txt\";"
      "q : 1 \"Q\" hideon;",
      report.Slot());
  ASSERT_FALSE(report) << report.Message(1);
  Kpmg_Parameter *p = Param(k.list, "p");
  EXPECT_EQ(Narrow(p->value.text), "/opt/home/x");
  // The stored default holds the expanded path as well, not the text with the variable name in it.
  EXPECT_EQ(Narrow(p->defaultValue.text), "/opt/home/x");
  EXPECT_EQ(p->string.expand, 1);
  EXPECT_EQ(p->string.fileSelection, 1);
  EXPECT_EQ(p->string.fileCheck, 1);
  EXPECT_EQ(kstr_StringListCount(p->string.typeFilters), 1);
  EXPECT_EQ(p->readOnly, 1);  // from the header clause
  EXPECT_EQ(p->hidden, 0);
  Kpmg_Parameter *q = Param(k.list, "q");
  EXPECT_EQ(q->readOnly, 1);
  EXPECT_EQ(q->hidden, 1);  // a parameter's own condition
}

TEST(KpmgParse, FilesThatYieldNoCategory) {
  struct Case {
    const char *name;
    const char *text;
    // False where the null list comes without any report: a text that starts with a percent sign,
    // and boolean or enums attached to a number. A null list alone therefore does not prove an
    // error, and an empty report does not prove that there is a category.
    bool reported;
  } const kCases[] = {
      {"marker", "% PDF anything at all ; ( ", false},
      {"boolean_on_number", "n : 1 \"N\" boolean \"a\" \"b\";", false},
      {"enums_on_number", "n : 1 \"N\" enums { \"a\" \"b\" };", false},
      {"missing_semicolon", "n : 1 \"N\"", true},
      {"number_default_for_string", "s : \"x\" \"S\" default 3;", true},
      {"string_default_for_number", "n : 1 \"N\" default \"x\";", true},
      {"unterminated_string", "s : \"x \"S\";", true},
      // A maximum length beyond an int was converted as it stood.
      {"maxlength_beyond_int", "s : \"x\" \"S\" maxlength 10000000000;", true},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Report report;
    ListKeeper k;
    k.list = ParseText(c.text, report.Slot());
    EXPECT_EQ(k.list, nullptr);
    EXPECT_EQ(static_cast<bool>(report), c.reported);
    if (c.reported) {
      // The outermost message is the same for each reported failure; the particular reason has to
      // be looked for further down the chain.
      EXPECT_EQ(report.Message(), "KPMG: Error return from klex_Parse!");
    }
  }
}

TEST(KpmgParse, EmptyFileGivesEmptyCategory) {
  Report report;
  ListKeeper k;
  k.list = ParseText("title \"Only a title\";", report.Slot());
  ASSERT_NE(k.list, nullptr);
  // A text with no parameters still gives a category, unlike the refused texts above, so callers
  // must expect a null parameter list.
  EXPECT_EQ(k.list->parameters, nullptr);
}

TEST(KpmgLoadPDFs, FirstDefinitionOfANameWins) {
  Scratch s;
  // Folder a has one usable file, one marker and one unfinished definition. Folder b repeats the
  // first name in another letter case, with the value 2 instead of 1, to show which one is kept.
  s.Write("a/Memory.pdf", "heap_size : 1 \"Heap\";");
  s.Write("a/Marker.pdf", "%pdf");
  s.Write("a/Broken.pdf", "x : ");
  s.Write("b/memory.pdf", "heap_size : 2 \"Heap\";");
  s.Write("b/Zeta.pdf", "z : \"z\" \"Z\";");
  ListKeeper k;
  // Both folders load into the same list, and their order matters: a comes first, so its Memory
  // category stays and b/memory.pdf is passed over.
  for (const char *dir : {"a", "b"}) {
    Report report;
    const TString d = T(s.Path() + "/" + dir);
    kpmg_LoadPDFs(d.c_str(), &k.list, nullptr, report.Slot());
    // A broken file costs only its own category; the folder load itself leaves the slot empty.
    EXPECT_FALSE(report);
  }
  std::vector<std::string> names;
  for (Kpmg_Category *c = k.list; c; c = c->next) names.push_back(Narrow(c->name));
  EXPECT_EQ(names, (std::vector<std::string>{"Memory", "Zeta"}));
  EXPECT_EQ(kpmg_CategoryListFindParameterInCategory(k.list, T("MEMORY").c_str(), T("Heap_Size").c_str())->value.number,
            1.0);
  // The tail is the address of the link that holds the final null, so a category can be appended
  // by storing through it. With two categories that link is the second one's next.
  EXPECT_EQ(*kpmg_ListTail(&k.list), nullptr);
  EXPECT_EQ(kpmg_ListTail(&k.list), &k.list->next->next);
}

TEST(KpmgParse, IncludedFilesAreFoundAlongTheSearchList) {
  Scratch s;
  s.Write("shared/common.inc", "shared_size : 4 \"Shared\";");
  // The main file and the included one lie in different folders, so the include can be resolved
  // only through the search list passed below.
  const std::string file = s.Write("defs/Main.pdf", "title \"Main\"; own : 1 \"Own\"; @\"common.inc\"");
  // Takes the place of a search list node. The cast in the kpmg_Parse call relies on this layout,
  // with the link first and the folder text second, so the members must not be reordered.
  struct Node {
    Node *next;
    Ktxt_TChar *path;
  };
  TString shared = T(s.Path() + "/shared");
  Node node{nullptr, shared.data()};
  Report report;
  ListKeeper k;
  const TString f = T(file);
  k.list = kpmg_Parse(0, f.c_str(), reinterpret_cast<const _kfio_SearchList *>(&node), report.Slot());
  ASSERT_NE(k.list, nullptr) << report.Message(1);
  ASSERT_NE(Param(k.list, "shared_size"), nullptr);
  EXPECT_EQ(Param(k.list, "shared_size")->value.number, 4.0);
}

// Gives each test a freshly parsed category with one parameter of each value type, so that states
// changed by one test cannot reach another.
class ValueRules : public ::testing::Test {
 protected:
  void SetUp() override {
    Report report;
    k.list = ParseText(
        "n : 10 \"N\" min 1 max 20; s : \"abc\" \"S\" maxlength 4; b : \"on\" \"B\" boolean \"on\" \"off\";"
        "e : \"fast\" \"E\" enums { \"fast\" \"F\" \"slow\" \"S\" }; c : 1,2,3 \"C\";",
        report.Slot());
    ASSERT_NE(k.list, nullptr) << report.Message(1);
    // A parsed text has no file to take a name from, and the records look the category up as
    // "cat". The name is a heap copy, not a pointer into the temporary string.
    k.list->name = kstr_Duplicate(T("cat").c_str());
  }
  // Builds a record, puts it and hands back the report, empty on success. Level 3 changes the
  // current value, while level 4 goes into the pending one. The record points into local strings,
  // so it must not be kept after the call.
  Report Put(const char *param, int32_t type, Kpmg_Value v, int32_t level = 3) {
    Kpmg_Preference r{};
    TString cat = T("cat"), p = T(param);
    r.category = cat.data();
    r.parameter = p.data();
    r.type = type;
    r.value = v;
    r.level = level;
    Report report;
    kpmg_PutPreference(k.list, &r, report.Slot());
    return report;
  }
  Kpmg_Parameter *P(const char *name) { return Param(k.list, name); }
  ListKeeper k;
};

TEST_F(ValueRules, RejectedPutsChangeNothing) {
  // The table below stores bare pointers into these strings, so they have to be declared before it
  // and stay unchanged.
  TString slow = T("SLOWER"), longText = T("abcdef"), no = T("no");
  struct Case {
    const char *name;
    const char *param;
    int32_t type;
    Kpmg_Value value;
    // A value that breaks a limit or names no known word or item has severity 1; a type mismatch
    // or a colour that cannot be packed has severity 2.
    int severity;
    const char *inner;
  } const kCases[] = {
      {"above_max", "n", KPMG_NUMBER, {.number = 21}, 1, ""},
      {"below_min", "n", KPMG_NUMBER, {.number = 0}, 1, ""},
      {"too_long", "s", KPMG_STRING, {.text = longText.data()}, 1, ""},
      {"bad_word", "b", KPMG_STRING, {.text = no.data()}, 1, ""},
      {"bad_item", "e", KPMG_STRING, {.text = slow.data()}, 1, ""},
      {"number_into_string", "s", KPMG_NUMBER, {.number = 1}, 2, "Parameter type mismatch"},
      {"negative_colour", "c", KPMG_NUMBER, {.number = -1}, 2, ""},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Report r = Put(c.param, c.type, c.value);
    ASSERT_TRUE(r);
    EXPECT_EQ(r.Message(), "ParameterValuePut failed for cat");
    // The outer message only names the category, so the severity and the reason are read from the
    // cause.
    ASSERT_NE(r.chain->cause, nullptr);
    EXPECT_EQ(r.chain->cause->severity, c.severity);
    if (*c.inner) {
      EXPECT_EQ(r.Message(1), c.inner);
    }
    EXPECT_EQ(P(c.param)->valueState, KPMG_STATE_DEFAULT);
  }
  // Spot checks that the values survive as well as the states: 21 and 0 were both refused for n,
  // which still holds 10.
  EXPECT_EQ(P("n")->value.number, 10.0);
  EXPECT_EQ(Narrow(P("e")->value.text), "fast");
  EXPECT_EQ(P("b")->value.word, 1);
}

TEST_F(ValueRules, MaximumWarningNamesValues) {
  Report r = Put("n", KPMG_NUMBER, {.number = 21});
  // The last number is the value that stays in force, here the default 10, and not the limit.
  EXPECT_EQ(r.Message(1), "Value 21.000000 is greater than maximum value 20.000000 for preference n; using 10.000000");
}

TEST_F(ValueRules, AcceptedPutsConvertAndMoveStates) {
  TString slowUpper = T("SLOW"), trueText = T("TRUE"), num = T("12.5"), same = T("abc");
  EXPECT_FALSE(Put("s", KPMG_STRING, {.text = same.data()}));
  EXPECT_EQ(P("s")->valueState, KPMG_STATE_DEFAULT);  // unchanged value keeps the default state
  EXPECT_FALSE(Put("e", KPMG_STRING, {.text = slowUpper.data()}));
  // A put keeps the caller's spelling, although the item is matched without regard to case. Code
  // that compares enum values must therefore ignore case.
  EXPECT_EQ(Narrow(P("e")->value.text), "SLOW");
  EXPECT_EQ(P("e")->valueState, KPMG_STATE_SET);
  EXPECT_FALSE(Put("b", KPMG_NUMBER, {.number = 0}));
  EXPECT_EQ(P("b")->value.word, 0);
  // "TRUE" is accepted beside the declared words "on" and "off", in either case.
  EXPECT_FALSE(Put("b", KPMG_STRING, {.text = trueText.data()}));
  EXPECT_EQ(P("b")->value.word, 1);
  EXPECT_FALSE(Put("n", KPMG_STRING, {.text = num.data()}));
  EXPECT_EQ(P("n")->value.number, 12.5);
  // 4294967295 is the largest value 32 bits can hold, and a double represents it exactly, so it is
  // the upper end of what a packed colour accepts.
  EXPECT_FALSE(Put("c", KPMG_NUMBER, {.number = 4294967295.0}));
  EXPECT_EQ(P("c")->value.color, 0xFFFFFFFFu);
  // A pending put and the effective value.
  EXPECT_FALSE(Put("n", KPMG_NUMBER, {.number = 3}, 4));
  EXPECT_EQ(P("n")->pendingState, 4);
  Kpmg_Value out{};
  // The copy prefers the pending value: 3 is returned while the current value is still 12.5. The
  // return value tells which member of the union was filled.
  EXPECT_EQ(kpmg_ParameterValueCopy(P("n"), &out), KPMG_NUMBER);
  EXPECT_EQ(out.number, 3.0);
  EXPECT_EQ(P("n")->value.number, 12.5);
}

TEST_F(ValueRules, ResetIsDefaultAndUnsaved) {
  Put("n", KPMG_NUMBER, {.number = 5});
  EXPECT_EQ(kpmg_ParameterValueIsDefault(P("n")), 0);
  // A level 3 put changes the current value but does not count as an unsaved change; the reset
  // below does.
  EXPECT_EQ(kpmg_PreferenceChangesUnsaved(k.list), 0);
  kpmg_ParameterValueReset(P("n"));
  EXPECT_EQ(kpmg_ParameterValueIsDefault(P("n")), 1);
  EXPECT_EQ(kpmg_PreferenceChangesUnsaved(k.list), 1);
  kpmg_ParameterValueReset(P("s"));
  // The reset places the default in the pending value, even for a parameter that was never
  // changed.
  EXPECT_EQ(Narrow(P("s")->pending.text), "abc");
}

TEST_F(ValueRules, GetFillsRecordAndMissingParameterIsReported) {
  Kpmg_Preference r{};
  TString cat = T("CAT"), p = T("E"), missing = T("none");
  r.category = cat.data();
  r.parameter = p.data();
  Report report;
  kpmg_GetPreference(k.list, &r, report.Slot());
  ASSERT_FALSE(report);
  EXPECT_EQ(r.type, KPMG_ENUM);
  EXPECT_EQ(Narrow(r.value.text), "fast");
  EXPECT_EQ(r.level, KPMG_STATE_DEFAULT);
  // The text in the record belongs to the caller and has to be freed here.
  kmsc_HeapFree(r.value.text);
  // Clears the freed pointer and the old type, so that a type of 0 after the failed lookup shows
  // that the record was not filled.
  r = Kpmg_Preference{};
  r.category = cat.data();
  r.parameter = missing.data();
  kpmg_GetPreference(k.list, &r, report.Slot());
  EXPECT_EQ(report.Message(), "CategoryListFindParameterInCategory failed for CAT.none");
  EXPECT_EQ(r.type, 0);
}

TEST_F(ValueRules, CallbackListAddRemove) {
  Kpmg_Preference r{};
  TString cat = T("cat"), p = T("n");
  r.category = cat.data();
  r.parameter = p.data();
  r.processId = 7;
  int a = 0, b = 0;
  auto fn = [](void *, void *) {};
  r.callback = fn;
  r.callbackData = &a;
  kpmg_AddCallback(k.list, &r, nullptr);
  // The second registration differs from the first only in its data pointer, yet it becomes an
  // entry of its own, added after the first.
  r.callbackData = &b;
  kpmg_AddCallback(k.list, &r, nullptr);
  Kpmg_CallbackNode *n = kpmg_GetCallbackList(k.list, &r, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->data, &a);
  ASSERT_NE(n->next, nullptr);
  // The record still carries &b, so the data pointer takes part in the match and the entry with &a
  // must stay.
  kpmg_RemoveCallback(k.list, &r, nullptr);
  n = kpmg_GetCallbackList(k.list, &r, nullptr);
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->data, &a);
  EXPECT_EQ(n->next, nullptr);
}

TEST(KpmgCategories, CopyFilterRemove) {
  Report report;
  ListKeeper templates, devices;
  templates.list = ParseText(
      "title \"Laser Printer\"; dpi (\"Resolution\") : 300 \"Dots\"; duplex : \"on\" \"D\" "
      "boolean \"on\" \"off\" hideon;",
      report.Slot());
  ASSERT_NE(templates.list, nullptr);
  templates.list->name = kstr_Duplicate(T("laserjet").c_str());
  // The array ends with a null pointer. Sources are searched for in all the lists, while the
  // copies are added to the first one, devices.
  Kpmg_Category **lists[] = {&devices.list, &templates.list, nullptr};
  // The source is found by its title here, in another letter case; the next copy finds its source
  // by name.
  Kpmg_Category *hp = kpmg_CopyCategory(lists, T("LASER PRINTER").c_str(), T("hp1").c_str(), report.Slot());
  ASSERT_NE(hp, nullptr) << report.Message();
  EXPECT_EQ(hp->origin, templates.list);
  Kpmg_Category *hp2 = kpmg_CopyCategory(lists, T("hp1").c_str(), T("hp2").c_str(), report.Slot());
  ASSERT_NE(hp2, nullptr);
  EXPECT_EQ(hp2->origin, hp);  // a copy of a copy
  // Copying onto an existing name replaces it.
  ASSERT_NE(kpmg_CopyCategory(lists, T("laserjet").c_str(), T("HP2").c_str(), report.Slot()), nullptr);
  int count = 0;
  for (Kpmg_Category *c = devices.list; c; c = c->next) ++count;
  EXPECT_EQ(count, 2);
  EXPECT_EQ(kpmg_CopyCategory(lists, T("nothing").c_str(), T("x").c_str(), report.Slot()), nullptr);
  EXPECT_EQ(report.Message(), "Nonexistent category nothing");

  ListKeeper byLabel, byTitle;
  // Part of a label is enough for a match, in any case. The result holds only the matching
  // parameter and is named after the title, not "laserjet".
  byLabel.list = kpmg_FilterCategoryList(&templates.list, T("resol").c_str(), nullptr);
  ASSERT_NE(byLabel.list, nullptr);
  EXPECT_EQ(Narrow(byLabel.list->name), "Laser Printer");
  ASSERT_NE(byLabel.list->parameters, nullptr);
  EXPECT_EQ(byLabel.list->parameters->next, nullptr);
  // A match on the title brings in the whole category, so the hidden duplex comes along, though a
  // search for its own name finds nothing.
  byTitle.list = kpmg_FilterCategoryList(&templates.list, T("laser").c_str(), nullptr);
  ASSERT_NE(byTitle.list, nullptr);
  ASSERT_NE(byTitle.list->parameters, nullptr);
  EXPECT_NE(byTitle.list->parameters->next, nullptr);                                          // hidden ones too
  EXPECT_EQ(kpmg_FilterCategoryList(&templates.list, T("duplex").c_str(), nullptr), nullptr);  // hidden

  kpmg_RemoveCategory(T("HP1").c_str(), &devices.list, nullptr);
  ASSERT_NE(devices.list, nullptr);
  EXPECT_EQ(Narrow(devices.list->name), "HP2");
  EXPECT_EQ(devices.list->next, nullptr);
}

TEST(KpmgRecords, DuplicateAndFree) {
  TString cat = T("c"), p = T("p"), v = T("value");
  Kpmg_Preference r{};
  r.category = cat.data();
  r.parameter = p.data();
  r.type = KPMG_STRING;
  r.value.text = v.data();
  r.level = 3;
  Kpmg_Preference *d = kpmg_PreferenceDup(&r);
  ASSERT_NE(d, nullptr);
  // The duplicate has its own text, so freeing it leaves the record's string alone.
  EXPECT_NE(d->value.text, r.value.text);
  EXPECT_EQ(Narrow(d->value.text), "value");
  EXPECT_EQ(d->level, 3);
  kpmg_PreferenceFree(d);
  // A type the duplicate cannot handle gives a null result instead of a partial copy.
  r.type = 6;
  EXPECT_EQ(kpmg_PreferenceDup(&r), nullptr);
  kpmg_PreferenceFree(nullptr);
}

}  // namespace
