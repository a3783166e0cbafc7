// The file-name, node-path and file-node-list grammar and the name
// conversions: tables of cases with the exact results, error numbers and
// positions.
#include "fio_test_support.h"
#include "kfnp.h"

#include <functional>
#include <optional>

namespace {

using basalt_test::Narrow;
using fio_test::Report;
using fio_test::T;

// Owns a heap string result.
std::optional<std::string> Take(Ktxt_TChar *s) {
  // A null result becomes an empty optional, so the tables can tell a failed call from one that
  // succeeds with an empty string.
  if (!s) return std::nullopt;
  // The text must be copied before the heap string is freed; callers keep only the copy.
  std::string out = Narrow(s);
  kmsc_HeapFree(s);
  return out;
}

// One row for the getters, shared by the file-name and node-path tables. The mask chooses the
// kinds of part, and count chooses the path element they are taken at.
struct GetCase {
  const char *name;
  int mask;
  int count;
  const char *expected;
};

// The mask bits are 1 for the drive, 2 for the root separator, 4 for directories, 8 for the base
// name and 16 for the extension. Count starts at 0, negative counts run back from the last
// element, and a count out of range settles on the nearest end. For C:/a/b/c.txt, mask 24 with 99
// gives c.txt and mask 8 with -99 gives a. Mask 7 stops before the counted element (count 1 gives
// C:/a/), while mask 28 runs from it to the end (count 1 gives b/c.txt). Masks 4 and 31 give the
// same text whatever count is shown.
TEST(KfnpFileName, GetSelectsPartsByMaskAndCount) {
  const GetCase cases[] = {
      {"C:/a/b/c.txt", 1, -1, "C:"},
      {"C:/a/b/c.txt", 4, -1, "a/b/"},
      {"C:/a/b/c.txt", 4, 0, "a/b/"},
      {"C:/a/b/c.txt", 4, 1, "a/b/"},
      {"C:/a/b/c.txt", 7, -1, "C:/a/b/"},
      {"C:/a/b/c.txt", 7, 0, "C:/"},
      {"C:/a/b/c.txt", 7, 1, "C:/a/"},
      {"C:/a/b/c.txt", 8, -1, "c"},
      {"C:/a/b/c.txt", 8, 0, "a"},
      {"C:/a/b/c.txt", 8, 1, "b"},
      {"C:/a/b/c.txt", 16, -1, ".txt"},
      {"C:/a/b/c.txt", 16, 0, ""},
      {"C:/a/b/c.txt", 24, -1, "c.txt"},
      {"C:/a/b/c.txt", 24, 0, "a"},
      {"C:/a/b/c.txt", 24, 1, "b"},
      {"C:/a/b/c.txt", 28, -1, "c.txt"},
      {"C:/a/b/c.txt", 28, 0, "a/b/c.txt"},
      {"C:/a/b/c.txt", 28, 1, "b/c.txt"},
      {"C:/a/b/c.txt", 14, 0, "/a/b/c"},
      {"C:/a/b/c.txt", 31, 1, "C:/a/b/c.txt"},
      {"x.tar.gz", 8, -1, "x.tar"},
      {"x.tar.gz", 16, -1, ".gz"},
      {"..", 8, -1, ".."},
      {"..", 16, -1, ""},
      {"a/b/", 8, -1, ""},
      {".profile", 16, -1, ".profile"},
      {".profile", 8, -1, ""},
      {"C:/a/b/c.txt", 24, 99, "c.txt"},
      {"C:/a/b/c.txt", 8, -99, "a"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " mask " + std::to_string(c.mask) + " count " + std::to_string(c.count));
    Report err;
    // The temporary strings made by T live until the end of the full expression, so their c_str
    // pointers stay valid through the call and Take.
    EXPECT_EQ(Take(kfnp_FileNameGet(T(c.name).c_str(), c.mask, c.count, &err)), c.expected);
    // An absent part is an answer and not an error: a/b/ has the empty base name "" and must leave
    // no report.
    EXPECT_FALSE(err) << err.Text();
  }
}

// One row for the setters: data replaces the parts of name chosen by mask and count, and the rest
// is kept as the expected text shows.
struct SetCase {
  const char *name;
  const char *data;
  int mask;
  int count;
  const char *expected;
};

// Separators are supplied where the result needs them: x/y as directories gives C:/x/y/c.txt, and
// D: put on C:a gives D:/a. Empty directory data leaves ./ as a placeholder, and clearing the root
// of C:/a has no effect because a drive is present, while /a/b does become a/b. A count equal to
// the number of elements appends, so c with n.e at count 1 becomes c/n.e.
TEST(KfnpFileName, SetReplacesPartsAndAppendsPastTheEnd) {
  const SetCase cases[] = {
      {"C:/a/b/c.txt", "D:", 1, -1, "D:/a/b/c.txt"},
      {"C:/a/b/c.txt", "", 1, -1, "/a/b/c.txt"},
      {"C:/a/b/c.txt", "x/y", 4, -1, "C:/x/y/c.txt"},
      {"C:/a/b/c.txt", "", 4, -1, "C:/./c.txt"},
      {"C:/a/b/c.txt", "n", 8, -1, "C:/a/b/n.txt"},
      {"C:/a/b/c.txt", "n", 8, 0, "C:/n/b/c.txt"},
      {"C:/a/b/c.txt", ".dat", 16, -1, "C:/a/b/c.dat"},
      {"C:/a/b/c.txt", "n.dat", 24, -1, "C:/a/b/n.dat"},
      {"C:/a/b/c.txt", "D:/x/", 7, -1, "D:/x/c.txt"},
      {"C:/a/b/c.txt", "D:/x/", 7, 0, "D:/x/a"},
      {"C:/a/b/c.txt", "x/n", 12, 0, "C:/x/n.txt"},
      {"c", "n.e", 24, 1, "c/n.e"},
      {"/", "C:/dir/sub", 7, 0, "C:/dir/sub/"},
      {"C:a", "D:", 1, -1, "D:/a"},
      {"C:/a", "", 2, -1, "C:/a"},
      {"/a/b", "", 2, -1, "a/b"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " <- " + c.data + " mask " + std::to_string(c.mask));
    Report err;
    EXPECT_EQ(Take(kfnp_FileNameSet(T(c.name).c_str(), T(c.data).c_str(), c.mask, c.count, &err)), c.expected);
    EXPECT_FALSE(err) << err.Text();
  }
  Report err;
  // Adding a name puts in a separator only when the directory text does not already end in one.
  EXPECT_EQ(Take(kfnp_FileNameAddName(T("C:/d/").c_str(), T("f.img").c_str(), &err)), "C:/d/f.img");
  EXPECT_EQ(Take(kfnp_FileNameAddName(T("c").c_str(), T("n.e").c_str(), &err)), "c/n.e");
}

// Each row wraps its call in a std::function because the functions under test take different
// arguments. All of them return a heap string, so one loop can check and release every result.
struct ErrorCase {
  const char *what;
  std::function<Ktxt_TChar *(Kerr_ErrorReport **)> call;
  const char *report;  // "function/number: message" of the outermost report
  const char *cause;   // of the cause, or nullptr
};

// The chosen mask bits must be adjacent: 5 is 1 + 4 and skips 2, 9 is 1 + 8 and skips 2 and 4, and
// 0x140 is 0x100 + 0x40 and skips 0x80. Character positions in the messages start at 0, so the
// control character in ab\x01 is character 2. The numbers and wording are compared exactly, so
// changing either in the library breaks this table.
TEST(KfnpGrammar, RefusesBadMasksAndNamesWithNumberedReports) {
  const ErrorCase cases[] = {
      {"mask 5", [](auto e) { return kfnp_FileNameGet(T("a/b").c_str(), 5, 0, e); },
       "kfnp_FileNameGet/2412: Invalid (non-consecutive) options", nullptr},
      {"mask 9", [](auto e) { return kfnp_FileNameGet(T("a/b").c_str(), 9, 0, e); },
       "kfnp_FileNameGet/2412: Invalid (non-consecutive) options", nullptr},
      {"mask 0", [](auto e) { return kfnp_FileNameGet(T("a/b").c_str(), 0, 0, e); },
       "kfnp_FileNameGet/2416: No options specified in options mask", nullptr},
      {"empty name", [](auto e) { return kfnp_FileNameGet(T("").c_str(), 8, 0, e); },
       "kfnp_FileNameGet/2419: FileNameParse failed", "FileNameParse/3159: Parse error; <FileName> is NULL"},
      {"control character", [](auto e) { return kfnp_FileNameGet(T("ab\x01").c_str(), 8, 0, e); },
       "kfnp_FileNameGet/2419: FileNameParse failed", "FileNameParse/3155: Parse error; character 2 is illegal"},
      {"node mask 0x140", [](auto e) { return kfnp_NodePathGet(T(":a").c_str(), 0x140, 0, e); },
       "kfnp_NodePathGet/1721: Invalid (non-consecutive) options", nullptr},
      {"bad drive", [](auto e) { return kfnp_FileNameSet(T("a").c_str(), T("xy").c_str(), 1, 0, e); },
       "kfnp_FileNameSet/2784: Bad drive specification", nullptr},
      {"empty base data", [](auto e) { return kfnp_FileNameSet(T("a").c_str(), T("").c_str(), 8, 0, e); },
       "kfnp_FileNameSet/2808: data must not be the NULL string", nullptr},
      {"list mask 64", [](auto e) { return kfnp_FileNodeListGet(T("f").c_str(), 64, 0, 0, e); },
       "kfnp_FileNodeListGet/768: Invalid options specification", nullptr},
      {"list mask 30", [](auto e) { return kfnp_FileNodeListSet(T("f").c_str(), T("g").c_str(), 30, 0, 0, e); },
       "kfnp_FileNodeListSet/1074: Invalid options specification", nullptr},
      {"node path protection at end", [](auto e) { return kfnp_NodePathGet(T("a\\").c_str(), 0x100, 0, e); },
       "kfnp_NodePathGet/1728: NodePathParse failed",
       "NodePathParse/2201: Parse error; <NodePath> should not end with protection"},
      {"relative full node path",
       [](auto e) { return kfnp_FileNodeListSet(T("f").c_str(), T("a").c_str(), 448, 0, 0, e); },
       "kfnp_FileNodeListSet/1164: <NodePath> is not a <FullNodePath>", nullptr},
      {"title of missing item",
       [](auto e) { return kfnp_FileNodeListSet(T("f").c_str(), T("t").c_str(), 32, 1, 0, e); },
       "kfnp_FileNodeListSet/1136: Cannot modify title of non-existent <FileNodeListItem>", nullptr},
      {"illegal conversion", [](auto e) { return kfnp_FileNameExternalToInternal(T("a\x02z").c_str(), e); },
       "kfnp_FileNameExternalToInternal/3407: Character 1 is not legal", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    Report err;
    // A refused call has to return null as well as fill the report.
    EXPECT_EQ(Take(c.call(&err)), std::nullopt);
    const auto lines = err.Lines();
    // The assertions on the line count guard the indexing below, which would otherwise read past
    // the end of a short report.
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.report);
    // A null cause means only that the row does not check for one; further lines in the report
    // would pass unnoticed.
    if (c.cause) {
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[1], c.cause);
    }
  }
}

// A trailing separator opens one more, empty element: a/ and a: both count 2. A root or a drive
// adds nothing, so /a/b and C:/a/b count 2, yet a root or drive alone still counts 1. In a:b the
// single letter before the colon is read as a drive, leaving one element. In node paths a
// protected colon does not divide, so a\:b is one node, while the empty middle of a::b is counted,
// giving 3.
TEST(KfnpGrammar, CountsElementsAndNodes) {
  const std::pair<const char *, int> files[] = {{"a", 1},  {"a/b", 2},    {"/a/b", 2}, {"//", 1}, {"/", 1},
                                                {"C:", 1}, {"C:/a/b", 2}, {"a/", 2},   {"a:b", 1}};
  for (const auto &[name, count] : files) {
    SCOPED_TRACE(name);
    Report err;
    EXPECT_EQ(kfnp_FileNameLength(T(name).c_str(), &err), count);
    EXPECT_FALSE(err);
    EXPECT_EQ(kfnp_FileNameLengthX(T(name).c_str()), count);
  }
  EXPECT_EQ(kfnp_FileNameLengthX(T("a/b.txt").c_str()), 2);
  // This variant takes no report, so a name it cannot parse shows up as a negative count.
  EXPECT_EQ(kfnp_FileNameLengthX(T("a\x01").c_str()), -2);
  const std::pair<const char *, int> nodes[] = {{":", 1},     {"a:", 2}, {"a\\:b", 1}, {":a:b:c", 3},
                                                {"a:b:c", 3}, {":a", 1}, {"a::b", 3}};
  for (const auto &[path, count] : nodes) {
    SCOPED_TRACE(path);
    Report err;
    EXPECT_EQ(kfnp_NodePathLength(T(path).c_str(), &err), count);
    EXPECT_FALSE(err);
  }
}

// The node masks work as the file-name masks do, five bits higher: 0x40 is the root colon, 0x80
// the parent nodes and 0x100 the node name. Reading a single name removes its protection, so x\:y
// comes back as x:y. Writing one adds it, so p:q stored as a name becomes p\:q. With mask 0x80 the
// data is a path, and its colons stay separators.
TEST(KfnpNodePath, GetSetAndParent) {
  const GetCase gets[] = {
      {":a:b:c", 0x40, -1, ":"},      {":a:b:c", 0x80, -1, "a:b:"}, {":a:b:c", 0xc0, -1, ":a:b:"},
      {":a:b:c", 0xc0, 0, ":"},       {":a:b:c", 0xc0, 1, ":a:"},   {":a:b:c", 0x100, -1, "c"},
      {":a:b:c", 0x100, 0, "a"},      {":a:b:c", 0x100, 1, "b"},    {":a:b:c", 0x180, -1, "c"},
      {":a:b:c", 0x180, 0, "a:b:c"},  {":a:b:c", 0x180, 1, "b:c"},  {":a:b:c", 0x1c0, 1, ":a:b:c"},
      {":a:x\\:y", 0x100, -1, "x:y"},
  };
  for (const auto &c : gets) {
    SCOPED_TRACE(std::string(c.name) + " mask " + std::to_string(c.mask) + " count " + std::to_string(c.count));
    Report err;
    EXPECT_EQ(Take(kfnp_NodePathGet(T(c.name).c_str(), c.mask, c.count, &err)), c.expected);
    EXPECT_FALSE(err) << err.Text();
  }
  const SetCase sets[] = {
      {":a:b:c", "x", 0x100, -1, ":a:b:x"},  {":a:b:c", "x", 0x100, 0, ":x:b:c"},   {":a:b:c", "x", 0x100, 1, ":a:x:c"},
      {":a:b:c", "x", 0x100, 3, ":a:b:c:x"}, {":a:b:c", "x:y", 0x80, -1, ":x:y:c"}, {":a", "p:q", 0x100, 0, ":p\\:q"},
  };
  for (const auto &c : sets) {
    SCOPED_TRACE(std::string(c.name) + " <- " + c.data);
    Report err;
    EXPECT_EQ(Take(kfnp_NodePathSet(T(c.name).c_str(), T(c.data).c_str(), c.mask, c.count, &err)), c.expected);
    EXPECT_FALSE(err) << err.Text();
  }
  // The parent is cut at the last unprotected colon, so :a:x\:y:c gives :a:x\:y. A node directly
  // under the root has the parent ":", and a lone relative name has an empty one.
  const std::pair<const char *, const char *> parents[] = {
      {":a:b:c", ":a:b"}, {"a:b:c", "a:b"}, {"::a:b", "a:b"}, {":a", ":"}, {"a", ""}, {":a:x\\:y:c", ":a:x\\:y"}};
  for (const auto &[path, parent] : parents) {
    SCOPED_TRACE(path);
    Report err;
    EXPECT_EQ(Take(kfnp_NodePathPath(T(path).c_str(), &err)), parent);
    EXPECT_FALSE(err) << err.Text();
  }
}

// Only the cause is listed, because the outermost report is the same for every row.
struct ListErrorCase {
  const char *list;
  const char *cause;
};

// Positions count from 0 in the whole list text: in f(:a)x the x is at 5. In f(:a,b) position 5 is
// the b, although the quoted remainder starts at the comma before it.
TEST(KfnpFileNodeList, ParseErrorsNameTheirPosition) {
  const ListErrorCase cases[] = {
      {"f,", "FileNodeListParse/1437: Parse error; <FileNodeList> terminates with NULL <FileName>"},
      {"(f)", "FileNodeListParse/1432: Illegal character, (, at position 0"},
      {"f()", "FileNodeListParse/1504: Parse error; NULL <FileNodeListItemSpec> at position 2"},
      {"a/(x)",
       "FileNodeListParse/1456: Parse error; <FileNodeListItemSpec> at position 2 is preceded by a "
       "<DirectoryName>"},
      {"f(:a,b)", "FileNodeListParse/1609: Parse error; Expecting <FullNodePath> in position 5, but found ,b)"},
      {"f(T", "FileNodeListParse/1511: Parse error; <FileNodeList> terminates in <FileTitle>"},
      {"f(:a", "FileNodeListParse/1561: Parse error; <FileNodeList> terminates in <FullNodePath>"},
      {"f\\", "FileNodeListParse/1477: Parse error; <FileNodeList> terminates in <FileName>"},
      {"f(:a)x",
       "FileNodeListParse/1623: Parse error; Illegal character, KTXT_LCHAR('x'), at start of "
       "<OptFileNodeSubList> in position 5"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.list);
    Report err;
    kfnp_FileNodeListLength(T(c.list).c_str(), -1, &err);
    const auto lines = err.Lines();
    // Exactly two lines are required: the outer report and its one cause.
    ASSERT_EQ(lines.size(), 2u) << err.Text();
    EXPECT_EQ(lines[0], "kfnp_FileNodeListLength/1386: FileNodeListParse failed");
    EXPECT_EQ(lines[1], c.cause);
  }
  Report err;
  // With item -1 the function counts the files, and with an item number it counts that item's node
  // paths. In f(T:a,:b),g the comma inside the parentheses does not divide files, so -1 gives 2;
  // item 0 has the paths :a and :b, the title T not being counted, and item 1 has none. An empty
  // list still counts as one file.
  EXPECT_EQ(kfnp_FileNodeListLength(T("").c_str(), -1, &err), 1);
  EXPECT_EQ(kfnp_FileNodeListLength(T("f(T:a,:b),g").c_str(), -1, &err), 2);
  EXPECT_EQ(kfnp_FileNodeListLength(T("f(T:a,:b),g").c_str(), 0, &err), 2);
  EXPECT_EQ(kfnp_FileNodeListLength(T("f(T:a,:b),g").c_str(), 1, &err), 0);
  EXPECT_FALSE(err);
}

// Here mask 31 stands for the whole file name, 32 for the title and 448 for the full node path; 63
// and 511 combine them and add the parentheses when there is something to enclose. A missing title
// or path reads as an empty string without a report.
TEST(KfnpFileNodeList, GetAndSetKeepTheRestAndProtect) {
  const char *list = "f1.img(T1:a:b,:c),dir/f2.img,f\\,3.img(:x\\:y:z)";
  struct {
    int mask, item, path;
    const char *expected;
  } gets[] = {{31, 2, 0, "f,3.img"}, {63, 0, 0, "f1.img(T1)"}, {448, 0, 1, ":c"},      {511, 0, 1, "f1.img(T1:c)"},
              {32, 1, 0, ""},        {448, 1, 0, ""},          {31, -1, 0, "f,3.img"}, {63, 1, 0, "dir/f2.img"}};
  for (const auto &g : gets) {
    SCOPED_TRACE(std::to_string(g.mask) + "/" + std::to_string(g.item) + "/" + std::to_string(g.path));
    Report err;
    EXPECT_EQ(Take(kfnp_FileNodeListGet(T(list).c_str(), g.mask, g.item, g.path, &err)), g.expected);
    EXPECT_FALSE(err) << err.Text();
  }
  // Setting item 3 of a list that has items 0 to 2 appends a new one. Commas in a file name and
  // colons in a title are protected on the way in, so that g,h.img is not later read as two files.
  struct {
    const char *list, *data;
    int mask, item, path;
    const char *expected;
  } sets[] = {
      {list, "NT", 32, 1, 0, "f1.img(T1:a:b,:c),dir/f2.img(NT),f\\,3.img(:x\\:y:z)"},
      {list, "g,h.img", 31, 3, 0, "f1.img(T1:a:b,:c),dir/f2.img,f\\,3.img(:x\\:y:z),g\\,h.img"},
      {"f(:a),g", ":q", 448, 0, 0, "f(:q),g"},
      {"f", "T:x", 32, 0, 0, "f(T\\:x)"},
      {"f(T)", "", 32, 0, 0, "f()"},
  };
  for (const auto &s : sets) {
    SCOPED_TRACE(std::string(s.list) + " <- " + s.data);
    Report err;
    EXPECT_EQ(Take(kfnp_FileNodeListSet(T(s.list).c_str(), T(s.data).c_str(), s.mask, s.item, s.path, &err)),
              s.expected);
    EXPECT_FALSE(err) << err.Text();
  }
  // What was written protected reads back plain.
  Report err;
  const auto written = Take(kfnp_FileNodeListSet(T("").c_str(), T("g,h.img").c_str(), 31, 0, 0, &err));
  // This must be an assertion that stops the test, because the next line dereferences the
  // optional.
  ASSERT_TRUE(written);
  EXPECT_EQ(Take(kfnp_FileNodeListGet(T(*written).c_str(), 31, 0, 0, &err)), "g,h.img");
}

// Building joins directory and file with a separator and puts a colon before a relative node, so
// Title and node give (Title:node). Parsing goes the other way, into nested arrays that end at an
// entry with a null name instead of carrying a length.
TEST(KfnpFileNodeList, CreateParseAndNodeNames) {
  Report err;
  EXPECT_EQ(
      Take(kfnp_FileNodeCreate(T("dir").c_str(), T("f.img").c_str(), T("Title").c_str(), T("node").c_str(), &err)),
      "dir/f.img(Title:node)");
  EXPECT_EQ(Take(kfnp_FileNodeCreate(T("dir").c_str(), T("f.img").c_str(), nullptr, T(":a:b").c_str(), &err)),
            "dir/f.img(:a:b)");
  EXPECT_FALSE(err);

  Kfnp_FileNodeList *parsed = kfnp_FileNodeListParse(T("a.img(:layer_1...:statistics,:b),c\\,d.img").c_str(), &err);
  ASSERT_NE(parsed, nullptr) << err.Text();
  EXPECT_EQ(Narrow(parsed[0].fileName), "a.img");
  // An item without parentheses has a null nodes pointer and not an empty array, as parsed[1]
  // shows, so it must be checked before indexing.
  ASSERT_NE(parsed[0].nodes, nullptr);
  EXPECT_EQ(Narrow(parsed[0].nodes[0].name), ":layer_1");
  // Three dots split a node into a name and a value; without them the value is null.
  EXPECT_EQ(Narrow(parsed[0].nodes[0].value), ":statistics");
  EXPECT_EQ(Narrow(parsed[0].nodes[1].name), ":b");
  EXPECT_EQ(parsed[0].nodes[1].value, nullptr);
  EXPECT_EQ(parsed[0].nodes[2].name, nullptr);
  EXPECT_EQ(Narrow(parsed[1].fileName), "c,d.img");
  EXPECT_EQ(parsed[1].nodes, nullptr);
  EXPECT_EQ(parsed[2].fileName, nullptr);
  // One call on the outer array releases the result, so the names and nodes must not be used after
  // it.
  kfnp_FreeNodeList(parsed, &err);

  // Unlike the length function, which counts an empty list as 1, the parser refuses it.
  EXPECT_EQ(kfnp_FileNodeListParse(T("").c_str(), &err), nullptr);
  EXPECT_EQ(err.Lines().at(0), "kfnp_FileNodeListParse/1: File name length equals zero.");
  // A single dot inside a node is a syntax error here, whereas the three dots above are accepted.
  EXPECT_EQ(kfnp_FileNodeListParse(T("a(:b.c)").c_str(), &err), nullptr);
  EXPECT_EQ(err.Lines().at(0), "kfnp_FileNodeListParse/1: Syntax error in file node list");

  // The path keeps the root colon only when nothing else is left of it: :a splits into ":" and a,
  // but :a:b into :a and b.
  const std::tuple<const char *, const char *, const char *> names[] = {
      {":a:b", ":a", "b"}, {":a", ":", "a"}, {"a", "", "a"}};
  for (const auto &[text, path, name] : names) {
    SCOPED_TRACE(text);
    Kfnp_NodeName *n = kfnp_NodeNameParse(T(text).c_str(), &err);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(Narrow(n->path), path);
    EXPECT_EQ(Narrow(n->name), name);
    kfnp_FreeNodeName(n, &err);
  }
}

TEST(KfnpConvert, ConvertsChecksAndRepairsNames) {
  Report err;
  EXPECT_EQ(Take(kfnp_FileNameExternalToInternal(T("C:\\a\\b.txt").c_str(), &err)), "C:/a/b.txt");
  EXPECT_EQ(Take(kfnp_FileNameInternalToExternal(T("C:/a/b.txt").c_str(), &err)), "C:\\a\\b.txt");
  EXPECT_EQ(Take(kfnp_FileNameExternalToInternal(T("\\\\srv\\sh\\f").c_str(), &err)), "//srv/sh/f");
  EXPECT_EQ(Take(kfnp_FileNameExternalToInternal(T("").c_str(), &err)), "");
  EXPECT_EQ(kfnp::FileNameInternalToExternal(T("a/b")), T("a\\b"));
  // The C++ form has no report argument, so it returns the string directly and signals a bad name
  // by throwing.
  EXPECT_THROW(kfnp::FileNameInternalToExternal(T("a\x01")), KerrException);

  // The check expects the internal form: a backslash is refused, and a colon is accepted after a
  // single drive letter but not in ab:c.
  const std::pair<const char *, int> valid[] = {{"a/b.txt", 1}, {"C:/a", 1}, {"a\\b", 0}, {"a?b", 0},  {"a*b", 0},
                                                {"a<b", 0},     {"a>b", 0},  {"a|b", 0},  {"a\"b", 0}, {"ab:c", 0}};
  for (const auto &[name, ok] : valid) {
    SCOPED_TRACE(name);
    EXPECT_EQ(kfnp_FileNameContainsValidCharacters(T(name).c_str()), ok);
  }
  // The cast is needed because 0xE9 does not fit a signed char, and a narrowing value is not
  // allowed in a braced initializer.
  const Ktxt_TChar accented[] = {'a', static_cast<Ktxt_TChar>(0xE9), 0};
#if BASALT_TEXT_WIDE
  EXPECT_EQ(kfnp_FileNameContainsValidCharacters(accented), 1);
#else
  (void)accented;
  // In the narrow build the same letter is given as its two UTF-8 bytes, both of which must be
  // accepted.
  EXPECT_EQ(kfnp_FileNameContainsValidCharacters(T("a\xc3\xa9").c_str()), 1);
#endif
  // Each forbidden character becomes one underscore, so the length stays the same. Backslash,
  // slash and colon are left alone, as the next case shows.
  EXPECT_EQ(Take(kfnp_MakeValidFileName(T("a?b*c<d>e|f\"g").c_str(), &err)), "a_b_c_d_e_f_g");
  EXPECT_EQ(Take(kfnp_MakeValidFileName(T("a\\b/c:d").c_str(), &err)), "a\\b/c:d");
  EXPECT_FALSE(err);
}

// The result is -1, 0 or 1. Case is ignored, and a doubled slash or a single /./ inside a name
// makes no difference, but a leading ./ does. A backslash is not taken as a separator, so a/b and
// A\B differ.
TEST(KfnpConvert, ComparesAsTheFileSystemSeesNames) {
  const std::tuple<const char *, const char *, int> cases[] = {
      {"a/b", "A/B", 0},   {"ab", "a", 1},     {"a/", "a", 1},    {"/a", "a", -1},     {"a//./b", "a/b", -1},
      {"a/./b", "a/b", 0}, {"a//b", "a/b", 0}, {"a/.", "a", 0},   {"C:/x", "c:/X", 0}, {"a/b", "A\\B", -1},
      {"./a", "a", -1},    {"a/..", "a", 1},   {"a/.b", "ab", 0}, {"", "", 0},         {"", "a", -1}};
  for (const auto &[a, b, expected] : cases) {
    SCOPED_TRACE(std::string(a) + " vs " + b);
    EXPECT_EQ(kfnp_FileNameCompare(T(a).c_str(), T(b).c_str()), expected);
  }
  // Null is accepted on either side shown here: two nulls are equal, and null sorts before a name.
  EXPECT_EQ(kfnp_FileNameCompare(nullptr, nullptr), 0);
  EXPECT_EQ(kfnp_FileNameCompare(nullptr, T("a").c_str()), -1);

  Report err;
  // Appending to a null list starts a new one. The returned pointer must be kept each time, as it
  // is the list to use from then on.
  _kstr_StringList *list = kfnp_FileNameListAppend(nullptr, T("c:/data/./x.img").c_str(), &err);
  // This name differs from the first only in case and in the /./, which the comparison above
  // treats as equal, so the count stays 1.
  list = kfnp_FileNameListAppendUniq(list, T("C:/Data/x.img").c_str(), &err);
  EXPECT_EQ(kfnp_FileNameListCount(list, &err), 1);
  list = kfnp_FileNameListAppendUniq(list, T("C:/Data/y.img").c_str(), &err);
  EXPECT_EQ(kfnp_FileNameListCount(list, &err), 2);
  kfnp_FileNameListDelete(list, &err);

  // Exactly one colon ends up at the joint, whether the left side, the right side, both or neither
  // bring one. An empty right side still gets it, so :a becomes ":a:".
  const std::tuple<const char *, const char *, const char *> joins[] = {
      {":a", ":b", ":a:b"}, {":a:", ":b", ":a:b"}, {":a:", "b", ":a:b"}, {":a", "b", ":a:b"}, {":a", "", ":a:"}};
  for (const auto &[a, b, joined] : joins) {
    SCOPED_TRACE(std::string(a) + " + " + b);
    EXPECT_EQ(Take(kfnp_PathJoin(T(a).c_str(), T(b).c_str(), &err)), joined);
  }
}

TEST(KfnpConvert, EvaluatesEnvironmentReferences) {
  ::setenv("KFNP_TEST_DIR", "/data/x", 1);
  Report err;
  // The variable's name ends at the slash, and the rest of the path is kept. A non-fatal check is
  // used so that the variable is still removed at the end if it fails.
  EXPECT_EQ(Take(kfnp_FileNameEvaluateEnv(T("$KFNP_TEST_DIR/f.img").c_str(), &err)), "/data/x/f.img");
  // Normalizing returns this name unchanged; it does not fold the /./ that the comparison ignores.
  EXPECT_EQ(Take(kfnp_FileNameNormalize(T("a/./b").c_str(), &err)), "a/./b");
  EXPECT_FALSE(err);
  ::unsetenv("KFNP_TEST_DIR");
}

}  // namespace
