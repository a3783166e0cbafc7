// The preference definition and preference store texts read through the
// table-driven parser: good texts and the exact syntax-error reports
// (position, the token at or near which the parse failed, the chain of
// included files), in both text builds.
#include "kpmg.h"
#include "kpmg_test_support.h"

#include <gtest/gtest.h>

using namespace kpmg_test;

namespace {

// Frees whatever list it holds when the scope ends, so a test body that leaves early through a
// failed ASSERT still releases its category. It frees only the last pointer assigned: a second
// parse into the same keeper needs the first result to be null, or that list is lost.
struct ListKeeper {
  Kpmg_Category *list = nullptr;
  ~ListKeeper() { kpmg_FreeCategoryList(&list, nullptr); }
};

// Accepts a null category and returns null for it, as for a name that is absent. The result points
// into the category, so it is valid only while the keeper still holds the list.
Kpmg_Parameter *Param(Kpmg_Category *c, const char *name) {
  for (Kpmg_ParameterNode *n = c ? c->parameters : nullptr; n; n = n->next)
    if (Narrow(n->parameter->name) == name) return n->parameter;
  return nullptr;
}

// The whole chain, one message a line, outermost first.
std::string Chain(const Report &r) {
  std::string out;
  // Follows the cause links, so the report of the outer call comes first and the innermost reason
  // last. Three reports read "a | b | c"; an empty chain gives an empty string.
  for (const Kerr_ErrorReport *e = r.chain; e; e = e->cause) {
    if (!out.empty()) out += " | ";
    out += e->message ? Narrow(e->message) : std::string("<null>");
  }
  return out;
}

TEST(DefinitionText, SyntaxErrorsNameLineAndToken) {
  struct Case {
    const char *name;
    const char *text;
    const char *parseMessage;  // the parser's report, under kpmg_Parse's
  } const kCases[] = {
      {"missing_semicolon_at_end", "n : 1 \"N\"",
       "There is a problem  on line 1  at or near \"<Local Data Initialization>\""},
      {"number_where_title_text", "title 5;", "There is a problem  on line 1  at or near \"5\""},
      {"float_where_description", "n : 1 2.5;", "There is a problem  on line 1  at or near \"2.500000\""},
      {"stray_name", "n : 1 \"N\" bogus;", "There is a problem  on line 1  at or near \"bogus\""},
      {"keyword_as_parameter_name", "title \"t\";\nmin : 1 \"M\";",
       "There is a problem  on line 2  at or near \"min\""},
      {"single_character", "n : 1 \"N\";\n\nq ( : 3;", "There is a problem  on line 3  at or near \"Unexpected End\""},
      {"string_after_string", "n : \"a\" \"b\" \"c\";", "There is a problem  on line 1  at or near \"c\""},
      {"text_after_the_last_parameter", "n : 1 \"N\";\n5", "There is a problem  on line 2  at or near \"5\""},
      {"keyword_after_the_last_parameter", "n : 1 \"N\"; title \"late\";",
       "There is a problem  on line 1  at or near \"title\""},
      {"number_default_for_string", "s : \"x\" \"S\"\n default 3;",
       "Encountered a numeric default for a non-numeric preference. on line 2  at or near \"Unexpected End\""},
      {"string_default_for_number", "n : 1 \"N\" default pc \"x\" ;",
       "Encountered a string default for a non-string preference. on line 1  at or near \"Unexpected End\""},
      {"colour_default_for_number", "n : 1 \"N\" default 1,2,3;",
       "Encountered an RGB color default for a non-color preference. on line 1  at or near \"Unexpected End\""},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Report report;
    ListKeeper k;
    // The first argument goes with the second: 3 where the text itself is passed, as here, and 0
    // in the tests that pass a file path.
    k.list = kpmg_Parse(3, T(c.text).c_str(), nullptr, report.Slot());
    EXPECT_EQ(k.list, nullptr);
    // Must be an ASSERT, since the checks below go through report.chain. A failure here leaves the
    // whole test, so the remaining cases do not run.
    ASSERT_TRUE(report);
    EXPECT_EQ(report.Message(), "KPMG: Error return from klex_Parse!");
    EXPECT_EQ(Narrow(report.chain->function), "kpmg_Parse");
    EXPECT_EQ(report.Message(1), c.parseMessage) << Chain(report);
    ASSERT_NE(report.chain->cause, nullptr);
    EXPECT_EQ(Narrow(report.chain->cause->function), "klex_Parse");
    EXPECT_EQ(report.chain->cause->number, 1155);
  }
}

// Looks one level deeper than the table test: kpmg_Parse's report, then klex_Parse's, then the one
// raised for the default itself. That last one carries the bare sentence and its own number; the
// line and token appear only in the klex_Parse report above it.
TEST(DefinitionText, ADefaultOfTheWrongFormKeepsItsOwnReportAsCause) {
  Report report;
  ListKeeper k;
  k.list = kpmg_Parse(3, T("n : 1 \"N\" default \"x\";").c_str(), nullptr, report.Slot());
  ASSERT_NE(report.chain, nullptr);
  ASSERT_NE(report.chain->cause, nullptr);
  const Kerr_ErrorReport *own = report.chain->cause->cause;
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(Narrow(own->function), "Parsing conditional string default value");
  EXPECT_EQ(own->number, 681);
  EXPECT_EQ(Narrow(own->message), "Encountered a string default for a non-string preference.");
}

TEST(DefinitionText, GoodTextsGiveTheirCategory) {
  struct Case {
    const char *name;
    const char *text;
    const char *parameter;  // a parameter to look at, or null for none
    int32_t type;
  } const kCases[] = {
      {"empty", "", nullptr, 0},
      {"comments_only", "# a comment\n/* a block */\n", nullptr, 0},
      {"negative_number_with_limits", "n : -2.5 \"N\" min -10 max -1;", "n", KPMG_NUMBER},
      {"colour_with_alpha", "c : 1, 2, 3, 4 \"C\";", "c", KPMG_COLOR},
      {"enum_after_header_clauses", "title \"T\"; hideon unix \"x86\";\ne : \"A\" \"E\" enums { \"a\" \"A!\" };", "e",
       KPMG_ENUM},
      {"macro", "#define DEF 42\nn : DEF \"N\";", "n", KPMG_NUMBER},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    Report report;
    ListKeeper k;
    k.list = kpmg_Parse(3, T(c.text).c_str(), nullptr, report.Slot());
    ASSERT_FALSE(report) << Chain(report);
    // A text without any parameter, even an empty one, still gives a category; a null list is the
    // sign of failure.
    ASSERT_NE(k.list, nullptr);
    // For these cases the type column means nothing, so the parameter list is checked to be empty
    // and the rest is skipped.
    if (!c.parameter) {
      EXPECT_EQ(k.list->parameters, nullptr);
      continue;
    }
    Kpmg_Parameter *p = Param(k.list, c.parameter);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->type, c.type);
  }
}

TEST(DefinitionText, NumbersColoursAndMacrosReadBack) {
  Report report;
  ListKeeper k;
  k.list =
      kpmg_Parse(3, T("#define DEF 42\nn : -2.5 \"N\" min -10 max -1; c : 1, 2, 3, 4 \"C\"; m : DEF \"M\";").c_str(),
                 nullptr, report.Slot());
  ASSERT_FALSE(report) << Chain(report);
  Kpmg_Parameter *n = Param(k.list, "n");
  // The numbers chosen have exact binary forms, so plain equality is enough and no tolerance is
  // needed.
  EXPECT_EQ(n->value.number, -2.5);
  EXPECT_EQ(n->number.minimum, -10.0);
  EXPECT_EQ(n->number.maximum, -1.0);
  // The four components are packed one byte each with the first in the highest byte: 1, 2, 3, 4
  // gives 0x01020304.
  EXPECT_EQ(Param(k.list, "c")->value.color, 0x01020304u);
  EXPECT_EQ(Param(k.list, "m")->value.number, 42.0);
}

TEST(DefinitionText, LocalDataHandsOverOnlyAFinishedCategory) {
  // Nothing finished: the slot is emptied and the category under
  // construction goes with the state (checked by the leak checker).
  Kpmg_Category *slot = reinterpret_cast<Kpmg_Category *>(&slot);
  // The slot starts out holding its own address, merely a non-null value that must not be
  // dereferenced. Only because of that does the null found after the free prove that the slot was
  // written.
  void *d = kpmg_LocalDataAlloc(&slot);
  ASSERT_NE(d, nullptr);
  kpmg_LocalDataFree(d);
  EXPECT_EQ(slot, nullptr);
  // A null slot and a null state are both accepted. There is nothing to compare; the calls pass by
  // returning.
  kpmg_LocalDataFree(kpmg_LocalDataAlloc(nullptr));
  kpmg_LocalDataFree(nullptr);
}

TEST(DefinitionText, AnErrorInAnIncludedFileNamesTheIncludeChain) {
  Scratch s;
  // The included file is written first because the main text embeds the path that Write returns.
  const std::string inc = s.Write("inc.pdf", "b : 2 \"B\";\nb2 : 2 ;\n");
  const std::string main = s.Write("main.pdf", "a : 1 \"A\";\n@\"" + inc + "\"\nc : 3 \"C\";\n");
  Report report;
  ListKeeper k;
  k.list = kpmg_Parse(0, T(main).c_str(), nullptr, report.Slot());
  EXPECT_EQ(k.list, nullptr);
  // The two line numbers are independent: the first is the failing "b2 : 2 ;" in the included
  // file, the second the line of the main file that holds the include.
  EXPECT_EQ(report.Message(1), "There is a problem  on line 2 in file \"" + inc + "\" \nWhich was loaded by file " +
                                   main + ", line 2 at or near \"Unexpected End\"")
      << Chain(report);

  // Without the error the included parameters join the category.
  s.Write("inc.pdf", "b : 2 \"B\";\n");
  k.list = kpmg_Parse(0, T(main).c_str(), nullptr, report.Slot());
  ASSERT_FALSE(report) << Chain(report);
  EXPECT_NE(Param(k.list, "b"), nullptr);
  // "c" stands after the include, so finding it shows that reading went back to the main file.
  EXPECT_NE(Param(k.list, "c"), nullptr);
}

// A list with one category "cat" of every type.
Kpmg_Category *StoreList() {
  Kerr_ErrorReport *r = nullptr;
  Kpmg_Category *c = kpmg_Parse(
      3, T("s : \"x\" \"S\"; n : 1 \"N\"; c : 1,2,3 \"C\"; b : \"on\" \"B\" boolean \"on\" \"off\";").c_str(), nullptr,
      &r);
  EXPECT_EQ(r, nullptr);
  kerr_DeleteErrorReportEx(&r);
  // Store entries address a parameter as "cat.n", so the category needs a name before they can
  // find it. The strings are duplicated because the buffers of the T temporaries end with each
  // statement.
  if (c) {
    c->name = kstr_Duplicate(T("cat").c_str());
    c->title = kstr_Duplicate(T("cat").c_str());
  }
  return c;
}

TEST(StoreText, SyntaxErrorsKeepTheEntriesBeforeThem) {
  struct Case {
    const char *name;
    const char *text;
    double n;           // the value of cat.n afterwards (1 is the default)
    const char *parse;  // the parser's report, or null for none
  } const kCases[] = {
      {"good", "cat.n : 2;\ncat.s : \"y\"; ; cat.c : 9, 8, 7, 6;\n", 2, nullptr},
      {"negative", "cat.n : -3;", -3, nullptr},
      {"no_colon", "cat.n : 2;\ncat.s 5;", 2, "There is a problem  on line 2  at or near \"5\""},
      {"no_value", "cat.n : ;", 1, "There is a problem  on line 1  at or near \"Unexpected End\""},
      {"no_dot", "cat : 2;", 1, "There is a problem  on line 1  at or near \"Unexpected End\""},
      {"short_colour", "cat.n : 4; cat.c : 1, 2;", 4, "There is a problem  on line 1  at or near \"Unexpected End\""},
      {"two_strings", "cat.s : \"x\" \"y\";", 1, "There is a problem  on line 1  at or near \"y\""},
      {"float_after_number", "cat.n : 1.5 2.5;", 1, "There is a problem  on line 1  at or near \"2.500000\""},
      {"cut_short", "cat.n : 5", 1, "There is a problem  on line 1  at or near \"<Local Data Initialization>\""},
      {"text_after_the_last_entry", "cat.n : 6;\n5", 6, "There is a problem  on line 2  at or near \"5\""},
      {"after_error_nothing", "cat.s : ; cat.n : 7;", 1,
       "There is a problem  on line 1  at or near \"Unexpected End\""},
  };
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    ListKeeper k;
    // Each case gets a new list, so cat.n starts from its default 1 and no value carries over from
    // the case before.
    k.list = StoreList();
    ASSERT_NE(k.list, nullptr);
    Report report;
    kpmg_PrfParse(3, T(c.text).c_str(), k.list, report.Slot());
    // An entry takes effect once its semicolon is read: "cat.n : 2;" before a bad line leaves 2,
    // but "cat.n : 5" cut short leaves 1. Nothing after the error is applied, so the later "cat.n
    // : 7;" also leaves 1.
    EXPECT_EQ(kpmg_CategoryListFindParameterInCategory(k.list, T("cat").c_str(), T("n").c_str())->value.number, c.n);
    if (!c.parse) {
      EXPECT_FALSE(report) << Chain(report);
      continue;
    }
    // The store parse words its report with a space before the exclamation mark, unlike
    // kpmg_Parse, and the comparison is exact.
    EXPECT_EQ(report.Message(), "KPMG: Error return from klex_Parse !");
    EXPECT_EQ(report.Message(1), c.parse) << Chain(report);
  }
}

TEST(StoreText, GoodEntriesReadEveryValueForm) {
  ListKeeper k;
  k.list = StoreList();
  Report report;
  kpmg_PrfParse(3,
                T("/* header */\ncat.n : 2.5;\ncat.s : \"a\\\"b\";\ncat.c : 9, 8, 7, 6;\ncat.b : \"off\";\n").c_str(),
                k.list, report.Slot());
  ASSERT_FALSE(report) << Chain(report);
  auto find = [&](const char *p) {
    return kpmg_CategoryListFindParameterInCategory(k.list, T("cat").c_str(), T(p).c_str());
  };
  EXPECT_EQ(find("n")->value.number, 2.5);
  EXPECT_EQ(Narrow(find("s")->value.text), "a\"b");
  EXPECT_EQ(find("c")->value.color, 0x09080706u);
  // The default is "on", so 0 shows that the entry "off" was really stored.
  EXPECT_EQ(find("b")->value.word, 0);
}

TEST(StoreText, AFileNamesItselfAndItsIncludesInErrors) {
  Scratch s;
  const std::string inc = s.Write("inc", "cat.n : 3;\ncat.s 4;\n");
  const std::string store = s.Write("v8preference", "cat.n : 2;\n@\"" + inc + "\"\ncat.n : 9;\n");
  ListKeeper k;
  k.list = StoreList();
  Report report;
  kpmg_PrfParse(0, T(store).c_str(), k.list, report.Slot());
  EXPECT_EQ(report.Message(1), "There is a problem  on line 2 in file \"" + inc + "\" \nWhich was loaded by file " +
                                   store + ", line 2 at or near \"4\"")
      << Chain(report);
  // The store sets 2, the included file's first line sets 3 and its second line fails. The 9 after
  // the include is therefore never reached.
  EXPECT_EQ(kpmg_CategoryListFindParameterInCategory(k.list, T("cat").c_str(), T("n").c_str())->value.number, 3.0);

  const std::string bad = s.Write("bad", "cat.n : 2;\n\ncat.n 3;\n");
  kpmg_PrfParse(0, T(bad).c_str(), k.list, report.Slot());
  EXPECT_EQ(report.Message(1), "There is a problem  on line 3 in file \"" + bad + "\"  at or near \"3\"");
}

}  // namespace
