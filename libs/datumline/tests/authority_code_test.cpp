// Authority codes: building children with escapes, taking codes apart, and
// names that hold slashes and backslashes surviving the round trip.
#include <datumline/AuthorityCode.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using datumline::AuthorityCode;

std::string U8(const std::u16string &s) {
  std::string out;
  for (char16_t c : s) out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
  return out;
}

TEST(AuthorityCode, ConstantsAreSlashAndBackslash) {
  EXPECT_EQ(AuthorityCode::SLASH, u'/');
  EXPECT_EQ(AuthorityCode::PROTECT, u'\\');
}

struct ChildCase {
  const char *name;
  const char16_t *code;
  const char16_t *child;
  const char16_t *expected;
};
// The parent code goes in as it stands and the child name alone is escaped. A separator is added
// when the parent is not empty, whatever the name: "a" with an empty name gives "a/", while the
// empty code with an empty name stays empty.
const ChildCase kChildCases[] = {
    {"root child has no leading slash", u"", u"Predefined", u"Predefined"},
    {"child of a code", u"Predefined", u"Datums", u"Predefined/Datums"},
    {"slash in the name is escaped", u"x", u"NAD83 / UTM", u"x/NAD83 \\/ UTM"},
    {"empty name still adds the separator", u"a", u"", u"a/"},
    {"backslash in the name is doubled", u"a", u"b\\c", u"a/b\\\\c"},
    {"empty name of the empty code", u"", u"", u""},
    {"deep path", u"VISTERA/Predefined", u"Linear Units", u"VISTERA/Predefined/Linear Units"},
};

TEST(AuthorityCode, FullChildEscapesTheName) {
  for (const ChildCase &c : kChildCases) {
    SCOPED_TRACE(c.name);
    // The literals are escaped once more for C++, so the name written b\\c holds one backslash and
    // its expected code holds two.
    EXPECT_EQ(AuthorityCode(c.code).fullChild(c.child), std::u16string(c.expected));
  }
}

struct ParseCase {
  const char *name;
  const char16_t *code;
  const char16_t *parent;
  const char16_t *base;
};
// A code splits at its last slash that no backslash protects. In x/NAD83 \/ UTM the second slash
// is protected, so the parent is "x". The base comes back unescaped, as "NAD83 / UTM", but the
// parent keeps its escapes because it is still a code that can be split again.
const ParseCase kParseCases[] = {
    {"three components", u"a/b/c", u"a/b", u"c"},
    {"one component", u"a", u"", u"a"},
    {"no separator at all", u"abc", u"", u"abc"},
    {"leading slash is a separator", u"/a", u"", u"a"},
    {"empty code", u"", u"", u""},
    {"trailing separator", u"a/b/", u"a/b", u""},
    {"escaped slash stays in the name", u"x/NAD83 \\/ UTM", u"x", u"NAD83 / UTM"},
    {"only escaped slashes: no separator", u"a\\/b\\/c", u"", u"a/b/c"},
    {"escapes in the parent stay", u"a\\/b/c", u"a\\/b", u"c"},
    // A doubled backslash is one backslash; the slash after it separates.
    {"component ending in a backslash", u"a\\\\/b", u"a\\\\", u"b"},
    {"doubled backslash in the name", u"a/b\\\\c", u"a", u"b\\c"},
    {"escaped backslash then escaped slash", u"a/b\\\\\\/c", u"a", u"b\\/c"},
    {"lone trailing backslash is dropped", u"a/b\\", u"a", u"b"},
    {"catalogue path", u"VISTERA/Predefined/Linear Units/meters", u"VISTERA/Predefined/Linear Units", u"meters"},
};

TEST(AuthorityCode, FullParentAndBaseSelfReadEscapes) {
  for (const ParseCase &c : kParseCases) {
    SCOPED_TRACE(c.name);
    // Both halves are read from one const object, so neither call may depend on the other having
    // run first.
    const AuthorityCode code(c.code);
    EXPECT_EQ(code.fullParent(), std::u16string(c.parent));
    EXPECT_EQ(code.baseSelf(), std::u16string(c.base));
  }
}

TEST(AuthorityCode, EveryNameSurvivesChildThenBase) {
  // Names made of the two special characters are the hard ones: a name ending in a backslash must
  // not protect the separator that follows it, and a name of slashes alone must not be split.
  const std::u16string names[] = {
      u"plain",       u"NAD83 / UTM zone 10N", u"\\",   u"/",   u"\\/", u"/\\",
      u"ends with\\", u"\\\\server",           u"a//b", u"///", u"",    u"\\\\\\",
      u"x\\/y/z\\",   u"Zone \u00e9\u4e2d",
  };
  const AuthorityCode parents[] = {AuthorityCode(), AuthorityCode(u"VISTERA"),
                                   AuthorityCode(u"VISTERA").fullChild(u"a/b\\").fullChild(u"c\\")};
  for (const AuthorityCode &parent : parents) {
    for (const std::u16string &name : names) {
      SCOPED_TRACE("parent " + U8(parent) + ", name " + U8(name));
      const AuthorityCode child = parent.fullChild(name);
      EXPECT_EQ(child.baseSelf(), name);
      // The root's child of the empty name is the empty code again, whose
      // parent is itself.
      EXPECT_EQ(child.fullParent(), parent.empty() ? AuthorityCode() : parent);
    }
  }
  // A path of such names comes apart component by component.
  const std::u16string path[] = {u"a/b", u"\\", u"c\\/", u"d"};
  AuthorityCode code;
  // Each step escapes the new name once and leaves the code built so far alone. The four names
  // give a\/b/\\/c\\\//d, in which three slashes separate and two belong to names.
  for (const std::u16string &name : path) code = code.fullChild(name);
  // Components come off from the last to the first, so the index runs down. The base has to be
  // read before the code is replaced by its parent. After four steps the parent of a lone
  // component is left, which is the empty code.
  for (int i = 3; i >= 0; --i) {
    EXPECT_EQ(code.baseSelf(), path[i]);
    code = code.fullParent();
  }
  EXPECT_TRUE(code.empty());
}

TEST(AuthorityCode, BehavesAsItsString) {
  AuthorityCode a(u"VISTERA/b");
  const AuthorityCode copy(a);  // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
  AuthorityCode assigned;
  // Assigning to an object that already exists goes through operator=, which the copy above does
  // not reach.
  assigned = a;
  EXPECT_EQ(copy, a);
  EXPECT_EQ(assigned, a);
  // Seven letters, the slash and one more letter: the length counts the separator too.
  EXPECT_EQ(a.length(), 9u);
  // Constructors copy the text unchanged, without escaping.
  EXPECT_EQ(AuthorityCode(std::u16string(u"a/b\\c")), std::u16string(u"a/b\\c"));
  // A null pointer is accepted and gives the empty code.
  EXPECT_EQ(AuthorityCode(static_cast<const char16_t *>(nullptr)), AuthorityCode());
  // Map keys order by UTF-16 code unit: upper case first, prefixes first.
  std::map<AuthorityCode, int> map{{u"b", 1}, {u"B", 2}, {u"ba", 3}};
  // The entries went in as b, B, ba. 'B' is 0x42 and 'b' is 0x62, so B comes out first, and b
  // precedes ba as its prefix.
  auto it = map.begin();
  EXPECT_EQ(*it++, (std::pair<const AuthorityCode, int>(u"B", 2)));
  EXPECT_EQ(*it++, (std::pair<const AuthorityCode, int>(u"b", 1)));
  EXPECT_EQ(*it++, (std::pair<const AuthorityCode, int>(u"ba", 3)));
  // The class is polymorphic: it has a virtual destructor.
  EXPECT_TRUE(std::is_polymorphic_v<AuthorityCode>);
}

}  // namespace
