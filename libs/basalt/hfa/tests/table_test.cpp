// Record tables: the master table and its records, record lengths and
// format strings, record writes at -1, field access by index and by name,
// design text files, the field-definition table, designs from the
// dictionary and from structures, and the refused names and inputs.
#include "hfa_test_support.h"
#include "khfa_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace hfa_test;
using TChar = Ktxt_TChar;

// The character stored between two fields of a record. Text() shows it as '|' to keep expected
// values readable.
constexpr TChar kSep = 4;

// The field getters return text from the library's heap, so it must be given back with
// kmsc_HeapFree and not with delete.
struct HeapFree {
  void operator()(TChar *p) const { kmsc_HeapFree(p); }
};
using HeapText = std::unique_ptr<TChar, HeapFree>;

// A plain copy of a table field that can be compared and printed. The type codes used below are 0
// for char, 1 for float, 2 for int, 3 for bool and 4 for datetime.
struct Field {
  std::string name;
  int32_t type, width;
};

// Owns a structure.
struct StructureKeeper {
  Khfa_TableRecordStructure *s = khfa_TableRecordStructureCreate(nullptr);
  StructureKeeper() = default;
  explicit StructureKeeper(const std::vector<Field> &fields) {
    for (const Field &f : fields) Add(f.name, f.type, f.width);
  }
  // Copying is disabled because two keepers holding the same structure would both free it.
  StructureKeeper(const StructureKeeper &) = delete;
  StructureKeeper &operator=(const StructureKeeper &) = delete;
  ~StructureKeeper() { khfa_TableRecordStructureFree(s, nullptr); }
  // The list is made on the first field, so a keeper without fields has none. The count is raised
  // by hand, since kdlm_Add sees only the list. The record length is not set here; tests read it
  // from the table that was created.
  void Add(const std::string &name, int32_t type, int32_t width) {
    if (!s->fields) s->fields = kdlm_InitList(sizeof(Khfa_TableField), 8, nullptr);
    Khfa_TableField f{kstr_Duplicate(T(name).c_str()), type, width};
    kdlm_Add(s->fields, &f, nullptr);
    ++s->count;
  }
};

// Closes and frees a table.
struct TableKeeper {
  Khfa_Table *t = nullptr;
  ~TableKeeper() { Close(); }
  // Closing a table does not release the Khfa_Table itself, which takes a second call. Clearing
  // the pointer makes Close repeatable, so a test can close early and the destructor or TearDown
  // finds nothing left to do.
  void Close() {
    if (!t) return;
    khfa_TableClose(t, nullptr);
    kmsc_HeapFree(t);
    t = nullptr;
  }
  Khfa_Table *operator->() const { return t; }
};

std::vector<Field> FieldsOf(const Khfa_TableRecordStructure &s) {
  std::vector<Field> out;
  for (int32_t i = 0; i < s.count; ++i) {
    auto *f = static_cast<const Khfa_TableField *>(kdlm_GetAddr(s.fields, i, nullptr));
    out.push_back({Narrow(f->name), f->type, f->width});
  }
  return out;
}
// Lets whole vectors of fields be compared with EXPECT_EQ; GoogleTest finds PrintTo below by its
// name and uses it to show the fields when they differ.
bool operator==(const Field &a, const Field &b) { return a.name == b.name && a.type == b.type && a.width == b.width; }
void PrintTo(const Field &f, std::ostream *os) { *os << f.name << "/" << f.type << "/" << f.width; }

// Given a raw TChar pointer, the conversion to TString stops at the first zero, so callers read
// into zero-filled buffers with one unit to spare.
std::string Text(const TString &s) {
  std::string out;
  for (TChar c : s) out += c == kSep ? '|' : static_cast<char>(c);
  return out;
}

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { fileName = folder.Name("t.img"); }
  // The tables work on the file, so both are closed before it. A test that closes the file itself
  // sets the pointer to null to skip the last step.
  void TearDown() override {
    table.Close();
    master.Close();
    if (file) khfa_CacheFileClose(file, nullptr);
  }
  // Creates the file and its master table.
  void MakeMaster() {
    Report r;
    // Null for both the master table and the table name asks for the file and its master in one
    // call. The open file is then taken from the master, and the fixture becomes responsible for
    // closing it.
    master.t = khfa_TableCreate(fileName.c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr, &r);
    ASSERT_NE(master.t, nullptr) << r.Joined();
    ASSERT_FALSE(r) << r.Joined();
    file = master->file;
  }
  // Without out, a report counts as a test failure; with out, the caller receives the report and
  // judges it. A missing design file must go in as null, so the converted name is passed only when
  // there is one. The 7 returns later as the Type field of the master's record.
  Khfa_Table *Make(const std::string &name, const Khfa_TableRecordStructure *s, const char *designFile = nullptr,
                   Kerr_ErrorReport **out = nullptr) {
    Report r;
    const TString design = designFile ? T(designFile) : TString();
    Khfa_Table *t = khfa_TableCreate(fileName.c_str(), master.t, T(name).c_str(), s, 7, 1,
                                     designFile ? design.c_str() : nullptr, out ? out : &r);
    if (!out) {
      EXPECT_FALSE(r) << r.Joined();
    }
    return t;
  }
  TString Spec(const std::string &node) const { return fileName + T("(:" + node + ")"); }
  // The raw bytes of a table's stream from 0.
  std::string Bytes(Khfa_Table *t) {
    // The buffer is sized by the cache's byte count and then cut to what the read delivered. The
    // call leaves the stream position moved.
    std::string bytes(static_cast<size_t>(t->cache->byteCount), '\0');
    khfa_CacheSeek(t->cache, 0, 0, nullptr);
    bytes.resize(
        static_cast<size_t>(khfa_CacheRead(t->cache, bytes.data(), static_cast<int32_t>(bytes.size()), nullptr)));
    return bytes;
  }

  Folder folder;
  TString fileName;
  TableKeeper master, table;
  Khfa_File *file = nullptr;
};

TEST_F(TableTest, TheMasterTableOfANewFileHoldsItsOwnRecord) {
  MakeMaster();
  EXPECT_EQ(Narrow(master->name), "master");
  EXPECT_EQ(master->structure.count, 5);
  // The widths 26 + 8 + 8 + 8 + 194 give 244, and the four separators between five fields bring
  // the length to 248.
  EXPECT_EQ(master->structure.length, 248);
  EXPECT_EQ(
      FieldsOf(master->structure),
      (std::vector<Field>{{"Name", 0, 26}, {"Type", 2, 8}, {"Indexed", 2, 8}, {"Reclen", 2, 8}, {"Format", 0, 194}}));
  EXPECT_EQ(PositionOf(file, ":master") != 0, true);
  // 256 bytes are stored: the wide build keeps the first 128 characters,
  // the 8-bit build the whole record.
  // The byte count runs one past the last byte written.
  EXPECT_EQ(master->cache->byteCount, 257);
  const std::string bytes = Bytes(master.t).substr(0, 256);
  ASSERT_EQ(bytes.size(), 256u);
  // Each piece ends right after its separator because a hex escape takes in any hex digits that
  // follow: in one literal, the 0 of the next field would become part of it.
  std::string expected =
      "master                    \x04"
      "0       \x04"
      "0       \x04"
      "248     \x04";
  // The four fields and their separators make 54 characters; blanks fill the rest, so the Format
  // field of the master's own record is empty.
  expected += std::string(256 - expected.size() / 1, ' ');
  // In the wide build each character takes two bytes with a zero high byte, so 128 characters fill
  // the 256 stored bytes.
  if (sizeof(TChar) == 2) {
    std::string wide;
    for (size_t i = 0; i < 128; ++i) {
      wide += expected[i];
      wide += '\0';
    }
    expected = wide;
  }
  EXPECT_EQ(bytes, expected.substr(0, 256));
  // The file is closed by hand so that the checker sees the finished image. The null pointer keeps
  // TearDown from closing it again.
  master.Close();
  khfa_CacheFileClose(file, nullptr);
  file = nullptr;
  EXPECT_EQ(CheckFile(folder, "t.img"), "");
}

TEST_F(TableTest, RecordLengthAndFormatFollowTheFields) {
  MakeMaster();
  // The length is the sum of the widths plus one separator between neighbours: 3 + 16 + 8 + 2 + 15
  // = 44, and 4 more give 48. Floats print with a precision of width - 6, so 16 gives 10, while
  // width 4 stops at 0 instead of going negative.
  struct Case {
    const char *name;
    std::vector<Field> fields;
    int32_t length;
    std::string format;
  } cases[] = {
      {"two fields", {{"a", 0, 10}, {"b", 2, 8}}, 19, "%-10s|%-8d"},
      {"every type",
       {{"c", 0, 3}, {"f", 1, 16}, {"i", 2, 8}, {"b", 3, 2}, {"d", 4, 15}},
       48,
       "%-3s|%-16.10lg|%-8d|%-2d|%-15s"},
      {"a narrow float", {{"f", 1, 4}}, 4, "%-4.0lg"},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StructureKeeper s(c.fields);
    TableKeeper t{Make("t" + std::to_string(n++), s.s)};
    ASSERT_NE(t.t, nullptr);
    EXPECT_EQ(t->structure.length, c.length);
    EXPECT_EQ(Text(t->format), c.format);
    EXPECT_EQ(FieldsOf(t->structure), c.fields);
  }
  // Each table appended its record to the master: name and record length.
  std::vector<TChar> record(256 / sizeof(TChar) + 1, 0);
  // Record 0 is the master's own, so the three tables t0 to t2 are found at 1 to 3.
  for (int k = 1; k <= 3; ++k) {
    ASSERT_EQ(khfa_TableRecordRead(master.t, k, record.data(), 256, nullptr), 256);
    HeapText name(khfa_GetRecordFieldByIndex(master.t, 0, record.data(), nullptr));
    HeapText type(khfa_GetRecordFieldByIndex(master.t, 1, record.data(), nullptr));
    HeapText length(khfa_GetRecordFieldByIndex(master.t, 3, record.data(), nullptr));
    EXPECT_EQ(Narrow(name.get()), "t" + std::to_string(k - 1));
    EXPECT_EQ(Narrow(type.get()), "7");
    EXPECT_EQ(Narrow(length.get()), std::to_string(cases[k - 1].length));
  }
}

TEST_F(TableTest, RecordMinusOneAppendsAfterTheLastByte) {
  MakeMaster();
  StructureKeeper s({{"a", 0, 4}, {"b", 2, 3}});
  table.t = Make("t", s.s);
  ASSERT_NE(table.t, nullptr);
  // A record is 4 + 1 + 3 = 8 characters, and the table calls take lengths in bytes, so the wide
  // build doubles the number.
  const int32_t bytes = 8 * static_cast<int32_t>(sizeof(TChar));
  TString first = T("abcd,12 "), second = T("wxyz,9  ");
  Report r;
  int32_t io = bytes;
  khfa_TableRecordWrite(table.t, -1, first.data(), bytes, &io, &r);
  ASSERT_FALSE(r) << r.Joined();
  EXPECT_EQ(io, bytes);
  // The caller's text had its ',' turned into the separator.
  EXPECT_EQ(Text(first), "abcd|12 ");
  EXPECT_EQ(table->cache->byteCount, bytes + 1);
  io = bytes;
  khfa_TableRecordWrite(table.t, -1, second.data(), bytes, &io, &r);
  ASSERT_FALSE(r) << r.Joined();
  // The second record starts at offset bytes, one before the byte count. With 8-bit text the count
  // goes from 9 to 17 and not to 18; starting at the count itself would shift each later record by
  // one byte.
  EXPECT_EQ(table->cache->byteCount, 2 * bytes + 1);
  // Records at k x length; a rewrite of record 0 in place.
  TString third = T("ABCD,77 ");
  io = bytes;
  khfa_TableRecordWrite(table.t, 0, third.data(), bytes, &io, &r);
  ASSERT_FALSE(r) << r.Joined();
  // Nine units for eight characters: the last one is never overwritten and ends the text for
  // Text().
  std::vector<TChar> back(9, 0);
  ASSERT_EQ(khfa_TableRecordRead(table.t, 1, back.data(), bytes, &r), bytes);
  EXPECT_EQ(Text(back.data()), "wxyz|9  ");
  ASSERT_EQ(khfa_TableRecordRead(table.t, 0, back.data(), bytes, &r), bytes);
  EXPECT_EQ(Text(back.data()), "ABCD|77 ");
  // The seek selects record 1, and RecordNext then reads from there and moves on, so the calls
  // after it run into the end of the stream.
  khfa_TableRecordSeek(table.t, 1, bytes, &r);
  ASSERT_FALSE(r);
  EXPECT_EQ(khfa_TableRecordNext(table.t, back.data(), bytes, &r), bytes);
  EXPECT_EQ(Text(back.data()), "wxyz|9  ");
  // The stream ends one byte past the last record.
  EXPECT_EQ(khfa_TableRecordNext(table.t, back.data(), bytes, &r), 1);
  EXPECT_EQ(khfa_TableRecordNext(table.t, back.data(), bytes, &r), 0);
  EXPECT_FALSE(r) << r.Joined();

  // Reopened, the table finds its structure in the field-definition table.
  table.Close();
}

TEST_F(TableTest, FieldsAreReadAndRewrittenByIndexAndByName) {
  MakeMaster();
  StructureKeeper s({{"name", 0, 6}, {"value", 1, 16}, {"count", 2, 8}, {"flag", 3, 2}});
  table.t = Make("t", s.s);
  ASSERT_NE(table.t, nullptr);
  // An empty record of the table: 6, 16, 8 and 2 blanks with separators between them, 35
  // characters in all. Each modify case starts from a copy of it.
  const TString blank = T("      ") + kSep + T("                ") + kSep + T("        ") + kSep + T("  ");

  struct Get {
    const char *name;
    std::string record;  // '|' is the separator
    int32_t index;
    const char *expected;  // nullptr: a report
  } gets[] = {
      {"trailing blanks dropped", "abc|12      ", 1, "12"}, {"first field", "abc   |x", 0, "abc"},
      {"NULL followed by blanks", "NULL  |x", 0, ""},       {"NULL inside a field", "xNULLx|x", 0, ""},
      {"last field to the end", "a|b|c", 2, "c"},           {"empty field", "a||c", 1, ""},
      {"too few separators", "abc|12", 2, nullptr},         {"negative index", "abc", -1, nullptr},
  };
  for (const Get &g : gets) {
    SCOPED_TRACE(g.name);
    TString text;
    for (char c : g.record) text += c == '|' ? kSep : static_cast<TChar>(c);
    Report r;
    HeapText got(khfa_GetRecordFieldByIndex(table.t, g.index, text.c_str(), &r));
    if (!g.expected) {
      EXPECT_EQ(got, nullptr);
      EXPECT_TRUE(r.Has("khfa_GetRecordFieldByIndex 1 The record has no field " + std::to_string(g.index)))
          << r.Joined();
    } else {
      ASSERT_NE(got, nullptr) << r.Joined();
      EXPECT_EQ(Narrow(got.get()), g.expected);
    }
  }

  struct Modify {
    const char *name;
    const char *field;  // by name; nullptr: by index with type
    int32_t index, type;
    const char *value;
    // By name, the type comes from the table's structure; by index, the caller supplies it. That
    // is how datetime text can go into the 6-wide char field. The float has width 16 and so 10
    // digits, which rounds 3.14159265358979 to 3.141592654. 123456789 has nine digits for a width
    // of 8 and is refused rather than cut. The fields are numbered 0 to 3, so index 4 is past the
    // end.
    std::string record;  // afterwards ('|' the separator); "" when refused
  } modifies[] = {
      {"char cut to the width", "name", 0, 0, "abcdefgh", "abcdef|                |        |  "},
      {"float, precision width - 6", "value", 0, 0, "3.14159265358979", "      |3.141592654     |        |  "},
      {"float in exponent form", "value", 0, 0, "1e300", "      |1e+300          |        |  "},
      {"int left-aligned", "count", 0, 0, "-42", "      |                |-42     |  "},
      {"bool", "flag", 0, 0, "1", "      |                |        |1 "},
      {"datetime as text", nullptr, 0, 4, "2026", "2026  |                |        |  "},
      {"an unknown type empties nothing", nullptr, 0, 9, "x", "      |                |        |  "},
      {"an int too wide for its field", "count", 0, 0, "123456789", ""},
      {"not a number", "value", 0, 0, "abc", ""},
      {"no such field", "nothing", 0, 0, "1", ""},
      {"past the last field", nullptr, 4, 0, "1", ""},
  };
  for (const Modify &m : modifies) {
    SCOPED_TRACE(m.name);
    // The record is changed in place through data(), so each case needs a new copy. Its length
    // stays the same because a value is padded or cut to fit its field.
    TString text = blank;
    Report r;
    if (m.field) khfa_ModifyRecordFieldByName(table.t, text.data(), T(m.field).c_str(), T(m.value).c_str(), &r);
    else khfa_ModifyRecordFieldByIndex(table.t, text.data(), m.index, m.type, T(m.value).c_str(), &r);
    if (m.record.empty()) {
      EXPECT_TRUE(r) << "accepted";
      // A refused value must leave the record exactly as it was, with no field half written.
      EXPECT_EQ(text, blank);
    } else {
      EXPECT_FALSE(r) << r.Joined();
      EXPECT_EQ(Text(text), m.record);
    }
  }
  Report r;
  TString text = blank;
  // The same failures are repeated for their wording: an unknown name and a rejected value give
  // different lines from the same function.
  khfa_ModifyRecordFieldByName(table.t, text.data(), T("nothing").c_str(), T("1").c_str(), &r);
  EXPECT_TRUE(r.Has("khfa_ModifyRecordFieldByName 1    field [nothing] not found!")) << r.Joined();
  khfa_ModifyRecordFieldByName(table.t, text.data(), T("count").c_str(), T("x").c_str(), &r);
  EXPECT_TRUE(r.Has("khfa_ModifyRecordFieldByName 1 Error modifying record")) << r.Joined();

  // By name through the structure.
  khfa_ModifyRecordFieldByName(table.t, text.data(), T("count").c_str(), T("12").c_str(), &r);
  HeapText count(khfa_GetRecordFieldByName(table.t, T("count").c_str(), text.c_str(), &r));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(Narrow(count.get()), "12");
  // Reading an unknown name returns null without a report, unlike writing to one, so a caller has
  // to test the pointer.
  EXPECT_EQ(khfa_GetRecordFieldByName(table.t, T("missing").c_str(), text.c_str(), &r), nullptr);
  EXPECT_FALSE(r);
}

TEST_F(TableTest, DesignTextFilesGiveStructures) {
  // The line with the design's name also gives the number of field lines to read. Only char takes
  // its width from the text; the others have fixed widths of 8 for int, 16 for float, 2 for bool
  // and 15 for datetime, so "INT 3" becomes 8.
  struct Case {
    const char *name;
    std::string text;
    const char *design;
    std::vector<Field> fields;  // empty: refused
    int32_t length;
    std::string report;  // the innermost line when refused
  } cases[] = {
      {"type words in any case, widths by type",
       "header\nparcel_design 5\nid INT 3\nname CHAR 12\narea float 3\nok Bool 9\nwhen DateTime 1\n",
       "parcel_design",
       {{"id", 2, 8}, {"name", 0, 12}, {"area", 1, 16}, {"ok", 3, 2}, {"when", 4, 15}},
       8 + 12 + 16 + 2 + 15 + 4,
       ""},
      {"the first line naming the design anywhere",
       "x_design_y 1\nfirst char 4\nx_design 1\nsecond char 5\n",
       "x_design",
       {{"first", 0, 4}},
       4,
       ""},
      {"an unknown type word keeps the previous type and width",
       "d 2\na float\nb money 3\n",
       "d",
       {{"a", 1, 16}, {"b", 1, 16}},
       33,
       ""},
      {"a line of one word repeats the previous field", "d 2\na char 5\nb\n", "d", {{"a", 0, 5}, {"b", 0, 5}}, 11, ""},
      {"the block ends with the file", "d 3\na char 5\n", "d", {{"a", 0, 5}}, 5, ""},
      {"no such design", "other 1\na char 5\n", "d", {}, 0, "error finding design [d]"},
      {"no width at all", "d 1\na char\n", "d", {}, 0, "error finding design [d]"},
      {"a line over 79 bytes", "d 1\na char 5 " + std::string(80, 'x') + "\n", "d", {}, 0, "line 2"},
      {"a word over 63 bytes", "d 1\n" + std::string(64, 'w') + " char 5\n", "d", {}, 0, "word longer"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    folder.Write("design.txt", c.text);
    Report r;
    Khfa_TableRecordStructure *s =
        khfa_TableDesignCreateFromFile(T(c.design).c_str(), folder.Name("design.txt").c_str(), &r);
    if (c.fields.empty()) {
      EXPECT_EQ(s, nullptr);
      EXPECT_NE(r.Joined().find(c.report), std::string::npos) << r.Joined();
    } else {
      ASSERT_NE(s, nullptr) << r.Joined();
      EXPECT_EQ(FieldsOf(*s), c.fields);
      EXPECT_EQ(s->length, c.length);
    }
    // This also runs for the refused cases, where s is null.
    khfa_TableRecordStructureFree(s, nullptr);
  }
  Report r;
  EXPECT_EQ(khfa_TableDesignCreateFromFile(T("d").c_str(), folder.Name("missing.txt").c_str(), &r), nullptr);
  EXPECT_EQ(r.Root(), "khfa_TableDesignCreateFromFile 0    file [" + folder.Path("missing.txt") + "] not found");

  // A table made from a design file takes the block "<name>_design".
  MakeMaster();
  folder.Write("design.txt", "parcel_design 2\nid int 1\nname char 10\n");
  table.t = Make("parcel", nullptr, folder.Path("design.txt").c_str());
  ASSERT_NE(table.t, nullptr);
  EXPECT_EQ(table->structure.length, 19);
  EXPECT_EQ(Text(table->format), "%-8d|%-10s");
}

TEST_F(TableTest, OpeningATableReadsTheFieldDefinitionTable) {
  MakeMaster();
  StructureKeeper s({{"id", 2, 8}, {"name", 0, 10}});
  table.t = Make("parcel", s.s);
  ASSERT_NE(table.t, nullptr);
  // The text is padded to the full record, 8 + 1 + 10 = 19 characters, and io holds that length in
  // bytes for the write here and the read further down.
  TString record = T("12      ,abc       ");
  int32_t io = static_cast<int32_t>(record.size() * sizeof(TChar));
  Report r;
  khfa_TableRecordWrite(table.t, -1, record.data(), io, &io, &r);
  ASSERT_FALSE(r) << r.Joined();
  table.Close();

  // The field-definition table: records of 110 bytes, table name, two
  // unused fields, field name, type, width.
  Khfa_Cache *fields = khfa_CacheCreate(file, Spec("field").c_str(), nullptr, &r);
  ASSERT_NE(fields, nullptr) << r.Joined();
  auto row = [&](const std::string &table, const std::string &field, int type, int width) {
    std::string text =
        table + "\x04-\x04-\x04" + field + "\x04" + std::to_string(type) + "\x04" + std::to_string(width);
    TString t = T(text);
    // Blanks fill each row to exactly 110 bytes, 55 characters in the wide build, so that the next
    // row starts where a reader of fixed-size records expects it.
    t.resize(110 / sizeof(TChar), ' ');
    ASSERT_EQ(khfa_CacheWrite(fields, t.data(), 110, nullptr), 110);
  };
  // A row for another table comes first, to show that opening parcel picks out its own rows. Had
  // this one been taken in, the length would not be 19.
  row("other", "x", 0, 50);
  row("parcel", "id", 2, 8);
  row("parcel", "name", 0, 10);
  // The stream is closed before the table is opened, so that opening it meets finished rows.
  khfa_CacheClose(fields, &r);
  ASSERT_FALSE(r) << r.Joined();

  table.t = khfa_TableOpen(file, Spec("parcel").c_str(), 0, &r);
  ASSERT_NE(table.t, nullptr) << r.Joined();
  EXPECT_EQ(FieldsOf(table->structure), (std::vector<Field>{{"id", 2, 8}, {"name", 0, 10}}));
  EXPECT_EQ(table->structure.length, 19);
  EXPECT_EQ(Text(table->format), "%-8d|%-10s");
  std::vector<TChar> back(20, 0);
  // A table that has just been opened stands at record 0, so the first RecordNext returns the
  // record written before the close.
  ASSERT_EQ(khfa_TableRecordNext(table.t, back.data(), io, &r), io);
  HeapText name(khfa_GetRecordFieldByName(table.t, T("name").c_str(), back.data(), &r));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(Narrow(name.get()), "abc");
  table.Close();

  // The master opens with its fixed structure; a table without definitions
  // does not open.
  table.t = khfa_TableOpen(file, Spec("master").c_str(), 0, &r);
  ASSERT_NE(table.t, nullptr) << r.Joined();
  EXPECT_EQ(table->structure.length, 248);
  table.Close();
  StructureKeeper other({{"z", 0, 3}});
  // Creating bare succeeds and only opening it again fails, because no row carries its name. The
  // node none does not exist at all and gives a different report.
  TableKeeper bare{Make("bare", other.s)};
  bare.Close();
  EXPECT_EQ(khfa_TableOpen(file, Spec("bare").c_str(), 0, &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_TableOpen 1 Error retrieving record definitions")) << r.Joined();
  EXPECT_TRUE(r.Has("khfa_TableDesignCreateFromTable 0 error retrieving field definitions for table [bare]"))
      << r.Joined();
  EXPECT_EQ(khfa_TableOpen(file, Spec("none").c_str(), 0, &r), nullptr);
  EXPECT_TRUE(r.Has("khfa_TableOpen 1 Error opening table [" + Narrow(Spec("none").c_str()) + "]")) << r.Joined();
}

TEST_F(TableTest, DesignsFromStructuresAndFromTheDictionary) {
  MakeMaster();
  struct Case {
    const char *name;
    std::vector<Field> fields;
    int32_t hostSize, fileSize, alignment;
    std::vector<int32_t> codes;
  } cases[] = {
      // A character takes the build's text unit in host form, one byte in
      // file form; its alignment is the host unit's.
      {"chars only",
       {{"a", 0, 10}, {"b", 4, 15}},
       2 * static_cast<int32_t>(sizeof(TChar)),
       2,
       static_cast<int32_t>(sizeof(TChar)),
       {8, 8}},
      {"bool bits, a byte each", {{"a", 3, 2}, {"b", 3, 2}}, 2, 2, 1, {4, 4}},
      {"mixed", {{"c", 0, 3}, {"f", 1, 16}, {"b", 3, 2}}, 12, 6, 4, {8, 13, 4}},
      {"numbers", {{"f", 1, 16}, {"i", 2, 8}}, 8, 8, 4, {13, 12}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    StructureKeeper s(c.fields);
    Report r;
    KMIF_DESIGN *d = khfa_TableDesignCreate(nullptr, T("x_design").c_str(), s.s, 0, &r);
    ASSERT_NE(d, nullptr) << r.Joined();
    std::vector<int32_t> codes;
    // An item's type also carries flag bits, so it is masked down to the code before the
    // comparison.
    for (const KMIF_ITEM *item = d->items; item; item = item->next) codes.push_back(item->type & KMIF_TYPE_MASK);
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(d->hostSize, c.hostSize);
    EXPECT_EQ(d->fileSize, c.fileSize);
    EXPECT_EQ(d->alignment, c.alignment);
    // With no dictionary given, the design belongs to the test. The one made further down is
    // entered in the file's dictionary and is not destroyed here.
    kmif_DesignDestroy(d);
  }

  // A design added to the file's dictionary gives the table's structure.
  StructureKeeper s({{"area", 1, 16}, {"count", 2, 8}, {"ok", 3, 2}, {"name", 0, 6}});
  table.t = Make("parcel", s.s);
  ASSERT_NE(table.t, nullptr);
  Report r;
  KMIF_DESIGN *d = khfa_TableDesignCreate(file->dictionary, T("parcel_design").c_str(), s.s, 0, &r);
  ASSERT_NE(d, nullptr) << r.Joined();
  EXPECT_EQ(kmif_DictionarySearchByName(file->dictionary, T("parcel_design").c_str(), nullptr), d);
  Khfa_TableRecordStructure *loaded = khfa_TableRecordLoad(file, table.t, 0, &r);
  ASSERT_NE(loaded, nullptr) << r.Joined();
  // A design keeps the names and types but not the text widths, so the widths and the length come
  // back as 0. A caller cannot use this structure to lay out records as it stands.
  EXPECT_EQ(FieldsOf(*loaded), (std::vector<Field>{{"area", 1, 0}, {"count", 2, 0}, {"ok", 3, 0}, {"name", 0, 0}}));
  EXPECT_EQ(loaded->length, 0);
  // Loading also attaches the design to the table, in addition to returning the structure.
  EXPECT_NE(table->design, nullptr);
  khfa_TableRecordStructureFree(loaded, nullptr);
  StructureKeeper none({{"q", 0, 1}});
  TableKeeper other{Make("other", none.s)};
  EXPECT_EQ(khfa_TableRecordLoad(file, other.t, 0, &r), nullptr);
  EXPECT_EQ(r.Root(), "khfa_TableRecordLoad 0    could not find design [other_design]");
}

TEST_F(TableTest, RefusedNamesAndInputs) {
  MakeMaster();
  StructureKeeper s({{"a", 0, 4}});
  // These characters have a meaning in a node path such as the "(:name)" that Spec() builds, so a
  // name holding one could not be looked up as a single node.
  const char *names[] = {"a(b", "a)b", "a,b", "a:b", "a\\b"};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    Report r;
    EXPECT_EQ(Make(name, s.s, nullptr, &r), nullptr);
    EXPECT_EQ(r.Root(), std::string("khfa_TableCreate 1 Table name [") + name + "] holds node-path syntax");
  }
  Report r;
  // Leaving out both sources of fields is refused, and so is an empty name. Each check has its own
  // line in the report.
  EXPECT_EQ(Make("plain", nullptr, nullptr, &r), nullptr);
  EXPECT_EQ(r.Root(), "khfa_TableCreate 4 Table [plain] has neither a record structure nor a design file");
  EXPECT_EQ(Make("", s.s, nullptr, &r), nullptr);
  EXPECT_EQ(r.Root(), "khfa_TableCreate 1 Table Name not provided!");
  EXPECT_EQ(khfa_TableCreate(nullptr, master.t, T("x").c_str(), s.s, 0, 0, nullptr, &r), nullptr);
  EXPECT_EQ(r.Root(), "khfa_TableCreate 1 Name not provided!");
  // No table node was made for any of them.
  Khfa_EntryPosition *saved = khfa_EntryPositionGet(file, nullptr);
  khfa_EntrySeek(file, KHFA_SEEK_ROOT, nullptr, nullptr);
  EXPECT_EQ(ChildNames(file), std::vector<std::string>{"master"});
  khfa_EntryPositionSet(file, saved, nullptr);
  khfa_EntryPositionFree(&saved, nullptr);
  EXPECT_EQ(khfa_TableOpen(file, nullptr, 0, &r), nullptr);
  EXPECT_EQ(r.Root(), "khfa_TableOpen 1    Table Name not provided!");
  // A very long field value is cut to its width; the record after it is
  // untouched.
  TString text = T("abcd") + kSep + T("efgh");
  const TString longValue(5000, 'z');
  // The master's first field is 26 wide in its structure but has only 4 characters in this record.
  // The write stays within those 4, so the separator and the second field survive a value of 5000
  // characters.
  khfa_ModifyRecordFieldByIndex(master.t, text.data(), 0, 0, longValue.c_str(), &r);
  EXPECT_FALSE(r) << r.Joined();
  EXPECT_EQ(Text(text), "zzzz|efgh");
}

}  // namespace
