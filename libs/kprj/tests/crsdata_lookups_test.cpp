// Every spheroid and datum of the shipped spheroid table (data/spheroid.tab)
// through the public lookups of the current context's projection data,
// against the values read straight from the file's text by a small scanner
// of this test's own: names, numbers, axes, aliases, the datums of each
// spheroid in file order with their kinds, parameters, grid names,
// descriptions and surfaces.
#include "kprj/kprj_lookups.h"
#include "kprj/kprj_tables.h"
#include "kprj_tables_test_support.h"

#include "kmsc.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

using namespace kprj_tables_test;

namespace {

// A default token is the end mark, which Tokens relies on when it closes its list. Quoted strings
// have their own kind, so a name that reads like a keyword is not taken for one.
struct Token {
  enum Kind { kString, kNumber, kWord, kMark, kEnd } kind = kEnd;
  std::string text;  // a string's value, a word in lower case, a mark
  // Set for numbers only; their text keeps the spelling of the file.
  double number = 0;
};

// The table's tokens: quoted strings (a backslash makes the next character
// literal; \n and \t stand for a line end and a tab), numbers, words,
// marks; "#" comments to the line end and "/* */" comments are skipped.
std::vector<Token> Tokens(const std::string &text) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    // The cast matters for bytes above 127: a negative char passed to the character tests is
    // undefined behaviour.
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '#') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (text.compare(i, 2, "/*") == 0) {
      const size_t end = text.find("*/", i + 2);
      i = end == std::string::npos ? text.size() : end + 2;
    } else if (c == '"') {
      Token t{Token::kString, "", 0};
      // The loop starts behind the opening quote and stops on the closing one, which the step
      // after it passes over. Without a closing quote, i ends beyond the text and the outer loop
      // stops too.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // An escaped quote is taken here and so does not end the string: a\"b gives a"b. A
        // backslash with nothing after it is kept as it is.
        if (text[i] == '\\' && i + 1 < text.size()) {
          ++i;
          t.text += text[i] == 'n' ? '\n' : text[i] == 't' ? '\t' : text[i];
        } else {
          t.text += text[i];
        }
      }
      ++i;
      out.push_back(t);
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '.') {
      char *end = nullptr;
      // The end pointer gives both the number's text and the place to go on from: for "-12.5 {"
      // the text is "-12.5" and scanning resumes at the space.
      const double v = std::strtod(text.c_str() + i, &end);
      out.push_back({Token::kNumber, text.substr(i, static_cast<size_t>(end - text.c_str()) - i), v});
      i = static_cast<size_t>(end - text.c_str());
    } else if (std::isalpha(static_cast<unsigned char>(c))) {
      // Words are lowered, so keywords and surface keys match in whatever case the file writes
      // them.
      Token t{Token::kWord, "", 0};
      while (i < text.size() && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
        t.text += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i++])));
      out.push_back(t);
    } else {
      out.push_back({Token::kMark, std::string(1, c), 0});
      ++i;
    }
  }
  // This end token lets Peek read at the end of the text without a bounds check.
  out.push_back({});
  return out;
}

// A datum has seven parameters, a grid name or a raster surface, according to its type.
struct Datum {
  std::string name;
  int32_t type = KPRJ_DATUM_PARAMETRIC;
  std::vector<double> params;
  // Optional, because a value the file leaves out must be told apart from an empty string.
  std::optional<std::string> grid, description, baseDatum;
  std::map<std::string, std::string> surface;  // a raster surface's "key = value" texts
};

struct Spheroid {
  std::string name;
  std::vector<std::string> aliases;
  int32_t number = 0;
  double a = 0, b = 0;
  std::vector<Datum> datums;
};

// The spheroids of the file in its order, by the forms the shipped table
// uses; a form outside them fails the test, naming where it stands.
class Scanner {
 public:
  // The whole text is split up here; reading then moves forward once, so a second call of
  // Spheroids would find only the end token.
  explicit Scanner(const std::string &text) : m_tokens(Tokens(text)) {}
  std::vector<Spheroid> Spheroids() {
    std::vector<Spheroid> all;
    while (Peek().kind != Token::kEnd && !m_failed) all.push_back(ReadSpheroid());
    return all;
  }
  bool Failed() const { return m_failed; }

 private:
  const Token &Peek() const { return m_tokens[m_at]; }
  // The position stops at the last token, so reading past the end returns the end token again and
  // never leaves the vector.
  Token Next() { return m_tokens[m_at < m_tokens.size() - 1 ? m_at++ : m_at]; }
  // A token of the wrong kind is noted, not thrown: the caller gets its text and carries on until
  // a loop sees m_failed.
  std::string String() {
    const Token t = Next();
    if (t.kind != Token::kString) Fail("a string");
    return t.text;
  }
  double Number() {
    const Token t = Next();
    if (t.kind != Token::kNumber) Fail("a number");
    return t.number;
  }
  void Expect(const std::string &mark) {
    const Token t = Next();
    if (t.text != mark) Fail("\"" + mark + "\"");
  }
  // Quoted strings are ruled out, so a name such as "grid" is not read as the keyword.
  bool Is(const std::string &word) const { return Peek().kind != Token::kString && Peek().text == word; }
  // Only the first mismatch is reported, since later ones may merely follow from it. The flag then
  // stays set and ends the reading loops.
  void Fail(const std::string &wanted) {
    if (!m_failed) ADD_FAILURE() << "token " << m_at << ": wanted " << wanted << ", found \"" << Peek().text << "\"";
    m_failed = true;
  }
  // Reads a name, its aliases, then in braces the number, a, b and the datums. Strings before the
  // brace are aliases, those after the three numbers begin datums.
  Spheroid ReadSpheroid() {
    Spheroid s;
    s.name = String();
    if (Is("alias")) Next();
    while (Peek().kind == Token::kString) {
      std::string alias = Next().text;
      bool known = false;
      // A repeated alias is kept once, at its first place: "Y" "Y" "Z" gives Y, Z. The test
      // compares the whole list with the table's, so order and repeats matter.
      for (const std::string &a : s.aliases) known = known || a == alias;
      if (!known) s.aliases.push_back(alias);
    }
    Expect("{");
    s.number = static_cast<int32_t>(Number());
    s.a = Number();
    s.b = Number();
    while (Peek().kind == Token::kString && !m_failed) s.datums.push_back(ReadDatum());
    Expect("}");
    return s;
  }
  Datum ReadDatum() {
    Datum d;
    d.name = String();
    // The keyword may be left out: a number right after the name already marks the parametric
    // form.
    if (Is("parametric")) Next();
    if (Peek().kind == Token::kNumber) {
      // Exactly seven are read, so a shorter list fails at the first token that is not a number.
      for (int i = 0; i < 7; ++i) d.params.push_back(Number());
    } else if (Is("grid")) {
      Next();
      d.type = KPRJ_DATUM_GRID;
      d.grid = String();
    } else if (Is("surface")) {
      Next();
      d.type = KPRJ_DATUM_SURFACE;
      if (Is("basedatum")) {
        Next();
        Expect("=");
        d.baseDatum = String();
      }
      Expect("{");
      if (!Is("raster")) Fail("a raster surface");
      Next();
      // The closing brace is a mark and not a word, so it ends the list of keys.
      while (Peek().kind == Token::kWord && !m_failed) {
        const std::string key = Next().text;
        Expect("=");
        // A number is stored as its text, because the map holds strings; the datum test converts
        // it back for nodata.
        d.surface[key] = Peek().kind == Token::kNumber ? Next().text : String();
      }
      Expect("}");
    } else {
      Fail("a datum form");
    }
    // A description may follow each of the three forms.
    if (Is("description")) {
      Next();
      Expect("=");
      d.description = String();
    }
    return d;
  }
  std::vector<Token> m_tokens;
  size_t m_at = 0;
  bool m_failed = false;
};

std::string Opt(const std::optional<std::string> &s) { return s ? *s : std::string("<null>"); }
// The fallback is what the table must hold when the file leaves the key out, such as "bilinear"
// for resample.
std::string Surface(const std::map<std::string, std::string> &m, const char *key, const char *fallback) {
  auto it = m.find(key);
  return it != m.end() ? it->second : fallback;
}

constexpr const char *kNoTransformation = "No transformation to WGS 84 is known";

// Frees the name a lookup hands over when the scope ends, including an early return from a failed
// assertion.
struct Held {
  Ktxt_TChar *t = nullptr;
  ~Held() { kmsc_HeapFree(t); }
};

// The file is scanned once for the suite, and its tests share the result and only read it. Each
// asserts s_scanned first, so neither compares against a partly read file.
class ShippedSpheroidLookupTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::ifstream in(std::string(KPRJ_CRSDATA_FILES) + "/spheroid.tab", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    Scanner scanner(text.str());
    s_file = new std::vector<Spheroid>(scanner.Spheroids());
    // Asked after Spheroids has run, because the flag is set while reading.
    s_scanned = !scanner.Failed();
  }
  static void TearDownTestSuite() {
    delete s_file;
    s_file = nullptr;
  }
  static std::vector<Spheroid> *s_file;
  static bool s_scanned;
};
std::vector<Spheroid> *ShippedSpheroidLookupTest::s_file = nullptr;
bool ShippedSpheroidLookupTest::s_scanned = false;

}  // namespace

// The start-up's table, the map and every lookup by name, alias and number
// give each spheroid as the file writes it.
TEST_F(ShippedSpheroidLookupTest, EverySpheroidAsTheFileWritesIt) {
  ASSERT_TRUE(s_scanned);
  const std::vector<Spheroid> &file = *s_file;
  // A file that cannot be opened gives an empty text, which scans without failure but holds no
  // spheroid. This check catches that and guards file[0] below.
  ASSERT_GT(file.size(), 50u);
  Report err;
  // The entry of the file's first spheroid must be the head of the linked list, which the loop
  // then walks in step with the file.
  const Kprj_SpheroidTableEntry *chain = kprj_SpheroidEntryByName(nullptr, T(file[0].name).c_str(), &err);
  ASSERT_NE(chain, nullptr) << err.Text();
  EXPECT_EQ(chain, kprj::KprjSpheroidTableMap::Instance().GetSpheroidTableEntryList());
  EXPECT_EQ(kprj::KprjSpheroidTableMap::Instance().size(), file.size());
  // If the chain is too short it stays null and the assertion in the body reports it; if it is too
  // long, the check after the loop does.
  for (size_t i = 0; i < file.size(); ++i, chain = chain ? chain->next : nullptr) {
    const Spheroid &s = file[i];
    SCOPED_TRACE(s.name);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(S(chain->name), s.name);
    EXPECT_EQ(chain->number, s.number);
    // The axes are compared exactly, so the table's reading of a number must give the same double
    // as strtod here.
    EXPECT_EQ(chain->a, s.a);
    EXPECT_EQ(chain->b, s.b);
    std::vector<std::string> aliases;
    for (int32_t k = 0; chain->aliases && k < chain->aliases->count; ++k)
      aliases.push_back(S(chain->aliases->strings[k]));
    EXPECT_EQ(aliases, s.aliases);
    EXPECT_EQ(kprj::KprjSpheroidTableMap::Instance().Find(T(s.name)), chain);
    EXPECT_EQ(kprj_SpheroidEntryByName(nullptr, T(s.name).c_str(), &err), chain) << err.Text();
    // An alias finds the spheroid of that name, else the first that has it.
    for (const std::string &alias : s.aliases) {
      // It cannot stay null: s itself holds the alias, so the second search finds s if nothing
      // earlier matches.
      const Spheroid *want = nullptr;
      for (const Spheroid &o : file)
        if (o.name == alias) want = &o;
      for (const Spheroid &o : file)
        for (const std::string &a : o.aliases)
          if (!want && a == alias) want = &o;
      const Kprj_SpheroidTableEntry *found = kprj_SpheroidEntryByName(nullptr, T(alias).c_str(), &err);
      ASSERT_NE(found, nullptr) << alias << ": " << err.Text();
      EXPECT_EQ(S(found->name), want->name) << alias;
    }
    // Spheroids may share a number, and the lookup must then give the first in file order. That is
    // s itself when no earlier one has its number.
    const Spheroid *first = nullptr;
    for (const Spheroid &o : file)
      if (!first && o.number == s.number) first = &o;
    const Kprj_SpheroidTableEntry *byNumber = kprj_SpheroidEntryByNumber(nullptr, s.number, &err);
    ASSERT_NE(byNumber, nullptr) << err.Text();
    EXPECT_EQ(S(byNumber->name), first->name);
    // The record is freed by hand, so the checks up to there use EXPECT, which does not leave the
    // test early.
    Kprj_Spheroid *record = kprj_SpheroidCreate(nullptr);
    kprj_SpheroidByName(nullptr, T(s.name).c_str(), record, &err);
    EXPECT_EQ(err.r, nullptr) << err.Text();
    EXPECT_EQ(S(record->sphereName.data), s.name);
    EXPECT_EQ(record->a, s.a);
    EXPECT_EQ(record->b, s.b);
    kprj_SpheroidFree(&record);
  }
  EXPECT_EQ(chain, nullptr);
}

// Every datum: the table entry's fields in file order, and the datum, its
// spheroid's name and its existence through the lookups.
TEST_F(ShippedSpheroidLookupTest, EveryDatumAsTheFileWritesIt) {
  ASSERT_TRUE(s_scanned);
  Report err;
  for (const Spheroid &s : *s_file) {
    const Kprj_SpheroidTableEntry *entry = kprj_SpheroidEntryByName(nullptr, T(s.name).c_str(), &err);
    ASSERT_NE(entry, nullptr) << s.name << ": " << err.Text();
    // The entry's datums are walked in step with the file's, and the null check after the loop
    // catches any left over.
    const Kprj_DatumTableEntry *d = entry->datums;
    for (const Datum &want : s.datums) {
      SCOPED_TRACE(s.name + " / " + want.name);
      ASSERT_NE(d, nullptr);
      EXPECT_EQ(S(d->name), want.name);
      EXPECT_EQ(d->type, want.type);
      EXPECT_EQ(d->gridname ? S(d->gridname) : "<null>", Opt(want.grid));
      EXPECT_EQ(d->description ? S(d->description) : "<null>", Opt(want.description));
      // This has to stop the test on a mismatch, because the next line indexes the pointer.
      ASSERT_EQ(d->params != nullptr, !want.params.empty());
      for (size_t k = 0; k < want.params.size(); ++k) EXPECT_EQ(d->params[k], want.params[k]) << k;
      ASSERT_EQ(d->surface != nullptr, want.type == KPRJ_DATUM_SURFACE);
      if (d->surface) {
        const Kprj_ShiftSurface &f = *d->surface;
        // The grid member of the union is read below, which is valid only for this kind.
        ASSERT_EQ(f.kind, KPRJ_SURFACE_GRID);
        EXPECT_EQ(S(f.name), Opt(want.baseDatum));
        EXPECT_EQ(S(f.u.grid.resample), Surface(want.surface, "resample", "bilinear"));
        EXPECT_EQ(S(f.u.grid.latGrid), Surface(want.surface, "latitude", "<null>"));
        EXPECT_EQ(S(f.u.grid.lonGrid), Surface(want.surface, "longitude", "<null>"));
        EXPECT_EQ(S(f.u.grid.heightGrid), Surface(want.surface, "height", "<null>"));
        EXPECT_EQ(S(f.u.grid.gridBaseDatum), Surface(want.surface, "gridbasedatum", "fromdatum"));
        // Both sides pass through to_string, so they are compared to six decimals: a nodata of
        // -5.5 becomes "-5.500000" on each. A missing value becomes "<null>" on both.
        EXPECT_EQ(f.u.grid.noData ? std::to_string(*f.u.grid.noData) : "<null>",
                  want.surface.count("nodata") ? std::to_string(std::strtod(want.surface.at("nodata").c_str(), nullptr))
                                               : "<null>");
      }
      Kprj_Datum *datum = kprj_DatumCreate(nullptr);
      kprj_DatumByName(nullptr, T(s.name).c_str(), T(want.name).c_str(), datum, &err);
      EXPECT_EQ(err.r, nullptr) << err.Text();
      EXPECT_EQ(S(datum->datumname.data), want.name);
      // A datum the table marks as having no known transformation is one
      // of the regression kind, without parameters.
      const bool none = want.type == KPRJ_DATUM_PARAMETRIC && Opt(want.description) == kNoTransformation;
      EXPECT_EQ(datum->type, none ? KPRJ_DATUM_REGRESSION : want.type);
      // A datum without a known transformation keeps its seven parameters in the table entry, as
      // checked above, but the record filled by the lookup must have none.
      ASSERT_EQ(datum->params.count, want.params.empty() || none ? 0 : 7);
      for (int32_t k = 0; k < datum->params.count; ++k) EXPECT_EQ(datum->params.data[k], want.params[k]) << k;
      EXPECT_EQ(datum->gridname.data ? S(datum->gridname.data) : "<null>", Opt(want.grid));
      EXPECT_EQ(datum->shiftSurface != nullptr, want.type == KPRJ_DATUM_SURFACE);
      kprj_DatumFree(&datum);
      // The first spheroid holding a datum of that name.
      const Spheroid *owner = nullptr;
      // Datum names can repeat under several spheroids, and a lookup by datum name alone must give
      // the first. The search always ends with an owner, since want itself is in the file.
      for (const Spheroid &o : *s_file)
        for (const Datum &od : o.datums)
          if (!owner && od.name == want.name) owner = &o;
      Held name{kprj_GetSpheroidNameByDatumName(nullptr, T(want.name).c_str(), &err)};
      EXPECT_EQ(S(name.t), owner->name) << err.Text();
      EXPECT_EQ(kprj_DatumExist(T(want.name).c_str(), &err), 1) << err.Text();
      d = d->next;
    }
    EXPECT_EQ(d, nullptr) << s.name;
  }
}
