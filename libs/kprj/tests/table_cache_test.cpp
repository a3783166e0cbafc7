// Readings of the text tables kept in the user's cache folder: a table read
// by one process is taken by the next from its cache file instead of being
// parsed, and gives the same records, field by field; a cache file that
// does not fit (source changed, truncated, damaged, of another table or
// format, or crafted with counts outside itself) is never used and is
// replaced by the next read; a read that printed is not kept; a cache
// folder that cannot be written leaves reading as it is; processes that
// make the cache at once all succeed.
//
// Each read runs in a process of its own (this program again, which reads
// instead of running its tests when KPRJ_TABLE_CACHE_CHILD_OUT is set),
// with the cache folder (XDG_CACHE_HOME) of its test, and hands back the
// records as text.
#include "cache_test_support.h"
#include "kprj_tables_test_support.h"
#include "tables/kprj_tablecache.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace kprj_tables_test;
using basalt_test::TempFolder;
using namespace kprj_cache_test;
namespace fs = std::filesystem;

namespace {

// ---- Every field of the records, as text (numbers to the bit) ----

std::string Num(double v) {
  // "%a" writes the double in hexadecimal, which loses no bit, so two reads differing in the last
  // place give different text. -1 becomes "-0x1p+0". The longest finite value takes about 24
  // characters, well within the 40 of the buffer.
  char b[40];
  std::snprintf(b, sizeof b, "%a", v);
  return b;
}

// Declared ahead because entries and branches nest in each other: an entry of the condition type
// holds branches, and each branch holds entries again.
void Entries(std::string &o, const Kprj_QueryEntry *e, const std::string &indent);

// Walks the branch list and appends to o, going back into Entries for what each branch asks. The
// indent grows by two at every step down, so an entry inside a branch cannot give the same text as
// one standing beside the condition. A null list adds nothing.
void Branches(std::string &o, const Kprj_CondQueryEntry *c, const std::string &indent) {
  for (; c; c = c->next) {
    o += indent + "branch " + Num(c->value) + " " + S(c->label) + "\n";
    Entries(o, c->entries, indent + "  ");
  }
}

void Entries(std::string &o, const Kprj_QueryEntry *e, const std::string &indent) {
  for (; e; e = e->next) {
    // Every field is written, used by this type of entry or not, so a field lost or mixed up on
    // the way through the cache shows as a difference. An absent text appears as "<null>", which
    // keeps it apart from an empty one.
    o += indent + "entry " + S(e->label) + " " + std::to_string(e->index) + " " + std::to_string(e->type) + " " +
         std::to_string(e->unit) + " " + std::to_string(e->direction) + " " + std::to_string(e->zero) + " " +
         S(e->spheroidName) + " " + S(e->datumName) + "\n";
    // An entry without branches has a null list here and adds no line.
    Branches(o, e->conditions, indent + "  ");
  }
}

// The overloads of Deep turn a whole list into one string, so that comparing two reads is a single
// string comparison and a failure prints both sides.
std::string Deep(const Kprj_Query *q) {
  std::string o;
  for (; q; q = q->next) {
    // The type decides which member of u is read: an external query has its program name, any
    // other kind its number. The type is written before it, so a changed type shows too.
    o += "query " + S(q->name) + " " + std::to_string(q->type) + " " +
         (q->type == KPRJ_EXTERNAL ? S(q->u.program) : std::to_string(q->u.number)) + "\n";
    // The " h " and " p " marks tell the two lists apart; an entry that moved from the headers to
    // the parameters would otherwise give the same text.
    Entries(o, q->headers, " h ");
    Entries(o, q->parameters, " p ");
  }
  return o;
}

// One line for each zone, with as many parameters as its own count says. A wrong count therefore
// changes the text as surely as a wrong value.
std::string Deep(const Kprj_SPTableEntry *z) {
  std::string o;
  for (; z; z = z->next) {
    o += "zone " + S(z->stateName) + " " + S(z->zoneName) + " " + std::to_string(z->proNumber) + " " +
         std::to_string(z->nadCode) + " " + std::to_string(z->zoneCode) + " " + std::to_string(z->fipsZone);
    for (int32_t i = 0; i < z->params.count; ++i) o += " " + Num(z->params.data[i]);
    o += "\n";
  }
  return o;
}

std::string Terms(const Kprj_MreTableEntry *t) {
  if (!t) return " <none>";
  std::string o;
  for (; t; t = t->next)
    o += " (" + std::to_string(t->firstPower) + "," + std::to_string(t->secondPower) + "," + Num(t->coefficient) + ")";
  return o;
}

// Gives one line for the surface, or nothing at all for a datum that has none. The kind and name
// come first, then the fields of the one member of u that belongs to the kind.
std::string Surface(const Kprj_ShiftSurface *s) {
  if (!s) return "";
  std::string o = "  surface " + std::to_string(s->kind) + " " + S(s->name);
  switch (s->kind) {
    case KPRJ_SURFACE_CONSTANT:
      for (double v : s->u.constant.extent) o += " " + Num(v);
      o += " " + Num(s->u.constant.latShift) + " " + Num(s->u.constant.lonShift) + " " + Num(s->u.constant.heightShift);
      break;
    case KPRJ_SURFACE_REGRESSION:
      for (double v : s->u.regression.extent) o += " " + Num(v);
      for (double v : s->u.regression.normalisation) o += " " + Num(v);
      o += Terms(s->u.regression.latTable) + " /" + Terms(s->u.regression.lonTable) + " /" +
           Terms(s->u.regression.heightTable);
      break;
    case KPRJ_SURFACE_GRID: {
      const auto &g = s->u.grid;
      // noData is a pointer so that a missing value can be told from any number, including zero;
      // it is followed only when set.
      o += " " + S(g.resample) + " " + (g.noData ? Num(*g.noData) : "<none>") + " " + S(g.latGrid) + " " +
           S(g.lonGrid) + " " + S(g.heightGrid) + " " + S(g.gridBaseDatum);
      break;
    }
    case KPRJ_SURFACE_VECTOR: {
      const auto &v = s->u.vector;
      o += " " + S(v.interpolation) + " " + S(v.latFile) + " " + S(v.lonFile) + " " + S(v.heightFile);
      break;
    }
    // Every kind without a case above is read as an external surface, so a new kind needs a case
    // of its own here before its records can be compared.
    default: {
      const auto &x = s->u.external;
      o += " " + S(x.surfaceName) + " " + S(x.latDll) + " " + S(x.lonDll) + " " + S(x.heightDll) + " " +
           S(x.gridBaseDatum);
    }
  }
  return o + "\n";
}

// Nests the datums under their spheroid in list order, so a changed order is a difference as well.
std::string Deep(const Kprj_SpheroidTableEntry *e) {
  std::string o;
  for (; e; e = e->next) {
    o += "spheroid " + S(e->name) + " " + std::to_string(e->number) + " " + Num(e->a) + " " + Num(e->b);
    if (e->aliases)
      for (int32_t i = 0; i < e->aliases->count; ++i) o += " alias " + S(e->aliases->strings[i]);
    o += "\n";
    for (const Kprj_DatumTableEntry *d = e->datums; d; d = d->next) {
      o += " datum " + S(d->name) + " " + std::to_string(d->type) + " " + S(d->gridname) + " " + S(d->description);
      // Where params is set it must hold eight numbers, one more than the seven a table gives for
      // a datum: the loop reads indexes 0 to 7.
      if (d->params)
        for (int i = 0; i < 8; ++i) o += " " + Num(d->params[i]);
      // Surface ends its own line, and gives an empty text for a datum without one.
      o += "\n" + Surface(d->surface);
    }
  }
  return o;
}

// ---- The three readers ----

struct Reader {
  // The name serves the traces of failing checks.
  const char *name;
  // SampleOf picks the sample by this name, and the shipped table is looked up under it too.
  const char *file;  // the file name in the test's folder
  // Reads the file: its records as text, or "NULL " and the report.
  std::function<std::string(const std::string &path)> read;
};

// The place in this list identifies a reader across processes: Start sends it as a number and the
// child looks it up with at(). Tests also count on the order, 0 for queries, 1 for State Plane
// zones and 2 for spheroids, so a new reader belongs at the end.
const std::vector<Reader> &Readers() {
  static const std::vector<Reader> readers = {
      {"query table", "mapprojections.dat",
       [](const std::string &path) {
         Report err;
         Kprj_Query *q = kprj_QueryTableParse(nullptr, T(path).c_str(), &err);
         // The text has to be made before the list is freed below, as Deep reads the records
         // themselves. A failed read gives "NULL " and the report in place of records, so failures
         // can be compared between processes too.
         std::string text = err.r ? "NULL " + err.Text() : Deep(q);
         kprj_QueryFree(&q);
         return text;
       }},
      {"State Plane table", "sptable.tab",
       [](const std::string &path) {
         Report err;
         Kprj_SPTableEntry *z = kprj_SPTableParse(nullptr, T(path).c_str(), &err);
         std::string text = err.r ? "NULL " + err.Text() : Deep(z);
         kprj_SPTableEntryFree(&z);
         return text;
       }},
      {"spheroid table", "spheroid.tab",
       [](const std::string &path) {
         // The map keeps the entries; this process ends after the read.
         Report err;
         const Kprj_SpheroidTableEntry *e = kprj_SpheroidTableParse(nullptr, T(path).c_str(), &err);
         return err.r ? "NULL " + err.Text() : Deep(e);
       }},
  };
  return readers;
}

// Samples with every kind of record each reader makes.
const char kQueries[] = R"(
"Sample Projection" {
    internal 9
    "Spheroid:" <spheroid>
    "Zone:" <utmzone>
    "Pair:" <"Clarke 1866" : "NAD27">
    "Scale factor:" <2:number>
    "Central meridian:" <4:angle ew:dd>
    "Latitude:" <5:angle ns:radians>
    "False easting:" <6:distance:feet>
    "Code:" <7:nadcode>
    "Count:" <8:integer>
    "Aspect:" <12:condition> {
        0 : "Normal" : { }
        -1.5 : "Oblique" : { "Azimuth:" <3:angle:dd> "Deeper:" <13:condition> { 2 : "In" : { "X:" <14:number> } } }
    }
}
"Program" { external "someprog" "State Plane:" <spzone> }
"Empty" { internal 0 }
)";
// Both datum keywords, a negative code and values with fractions and exponents are here, each zone
// with nine parameters.
const char kZones[] = R"(
"Sample State" { "Sample Zone" 1 nad83 101 -102 6378137 6356752 0 1 0 0 0 0 0 }
"Other State" { "Other Zone" 2 nad27 5 6 1.5 -2.25e-6 3 4 5 6 7 8 9 }
)";
// Holds each datum form and surface kind that Surface writes out, some with all their options and
// some bare, so the cache has to carry both given values and defaults. The last spheroid has
// neither aliases nor datums.
const char kSpheroids[] = R"(
"Sample Spheroid" alias "Sample Alias" "Second Alias" {
    99 6378137 6356752
    "Sample Datum" parametric 1 2 3 4 5 6 7 description = "Sample text"
    "Seven Datum" -1 -2 -3 0.5 0.25 0.125 1e-6
    "Sample Grid Datum" grid "Sample Grid"
    "Sample Raster Datum" surface basedatum = "Sample Datum" {
        raster resample = "bicubic" nodata = -1 latitude = "Lat Grid" longitude = "Lon Grid" height = "H" gridbasedatum = "todatum"
    } description = "Sample text"
    "Bare Raster Datum" surface { raster }
    "Sample Regression Datum" surface {
        regression 1 2 3 4 5 6 7 8 latitude = { 0 0 0.5  1 0 -2.25e-6 } longitude = { } height = { 2 3 4 }
    }
    "Sample Constant Datum" surface { constant 1 2 3 4 5 6 7 }
    "Sample Vector Datum" surface { vector interpolation = "linear" latitude = "a" longitude = "b" height = "c" }
    "Sample External Datum" surface { external "ext" latitude = "la" longitude = "lo" }
}
"Bare" { 7 6378000 6356000 }
)";
// Any name other than the first two gives the spheroid sample, so a fourth reader would need a
// line here.
const char *SampleOf(const std::string &file) {
  if (file == "mapprojections.dat") return kQueries;
  if (file == "sptable.tab") return kZones;
  return kSpheroids;
}

// The child acts only when all three of these are set; Start sets them together.
constexpr char kOut[] = "KPRJ_TABLE_CACHE_CHILD_OUT";
constexpr char kReader[] = "KPRJ_TABLE_CACHE_CHILD_READER";
constexpr char kPath[] = "KPRJ_TABLE_CACHE_CHILD_PATH";

// The child's part: read the table, write its records, what was printed
// and the counts. It runs when the test program starts its tests, after
// every library of the process is set up.
class ChildRead : public ::testing::Environment {
 public:
  void SetUp() override {
    const char *out = std::getenv(kOut), *reader = std::getenv(kReader), *path = std::getenv(kPath);
    // In an ordinary run of the tests these are not set, and the environment does nothing.
    if (!out || !reader || !path) return;
    // Has to come before the read, since it settles how the cache file is taken in.
    ReadCacheFilesIfAsked();
    std::string text;
    {
      // Catches what the reader prints. The block ends before the counts are written, and the text
      // always closes with "printed: ", so a record text ending right there means that nothing was
      // printed.
      PrintedReports printed;
      text = Readers().at(std::stoul(reader)).read(path);
      text += "printed: " + printed.Joined();
    }
    int64_t parses = 0, loads = 0, writes = 0;
    // Taken after the read, so they tell whether this process parsed the table, loaded it from the
    // cache or wrote a cache file.
    kprj_TableCacheCounts(&parses, &loads, &writes);
    // The stream is a temporary that is flushed and closed at the end of this statement. That
    // matters because _exit below runs no destructors. Finish reads the numbers back in the same
    // order, the last two coming from Taken.
    std::ofstream(out, std::ios::binary) << text << "\ncounts " << parses << " " << loads << " " << writes << Taken()
                                         << "\n";
    // _exit does not flush the C streams, so anything still buffered would be lost without this.
    std::fflush(nullptr);
    // Ends the child here, before any test runs in it and without the work of a normal exit.
    _exit(0);
  }
};
// Registered while the program's globals are set up, before the tests start. GoogleTest takes
// ownership of the object, so it must not be deleted here.
const ::testing::Environment *const g_childRead = ::testing::AddGlobalTestEnvironment(new ChildRead);

// What one child handed back: its record text beside the counts of Done. When the child failed,
// the records stay empty.
struct Child : Done {
  std::string records;
};

class TableCacheTest : public ::testing::Test {
 protected:
  // Everything the readers keep lies below "lumisca" in the cache home, which is why the tests
  // clear the cache by removing that folder.
  std::string CacheFolder() const { return cache.path() + "/lumisca/tables"; }
  std::vector<std::string> CacheFiles() const { return FilesIn(CacheFolder()); }
  // Uses EXPECT because a function returning a value cannot use ASSERT. With no file it returns an
  // empty string, and with several the first, after recording the failure.
  std::string OnlyCacheFile() const {
    const auto files = CacheFiles();
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : files.front();
  }
  // Writes the file anew on each call. A cache file stores the time of its source, so tests that
  // expect a load call this once and keep the path.
  std::string Sample(const Reader &reader) const { return folder.Write(reader.file, SampleOf(reader.file)); }

  // Starts a process reading the file with the cache folder of cacheHome.
  static pid_t Start(const Reader &reader, const std::string &path, const std::string &out,
                     const std::string &cacheHome, bool readCacheFiles = false) {
    // The reader is sent as its distance from the start of the list, for example "2" for the
    // spheroid reader. The argument must therefore be a reference into Readers() itself; a copy
    // would give a meaningless number.
    std::vector<std::string> settings = {"XDG_CACHE_HOME=" + cacheHome, std::string(kOut) + "=" + out,
                                         std::string(kReader) + "=" + std::to_string(&reader - Readers().data()),
                                         std::string(kPath) + "=" + path};
    if (readCacheFiles) settings.emplace_back(kReadCacheFiles);
    return StartSelf(settings);
  }
  // Waits for the child and splits its output file into records and counts. Any failure is
  // recorded and gives an empty Child, so the calling test goes on and its own checks fail as
  // well.
  Child Finish(pid_t pid, const std::string &out) {
    Child c;
    int status = 0;
    // The pid is tested first because waitpid takes -1 and 0 as a request for any child or for the
    // process group, and could then collect another child of the test.
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the reading process failed";
      return c;
    }
    const std::string text = FileText(out);
    // Searches from the end, so a record text that happened to hold the same words could not be
    // cut short.
    const size_t at = text.rfind("\ncounts ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no counts: " << text;
      return c;
    }
    c.records = text.substr(0, at);
    // Skips the 8 characters of "\ncounts ", the line break included. A child that parsed and
    // wrote the cache has "1 0 1" next, followed by how many cache files it mapped and read.
    std::istringstream(text.substr(at + 8)) >> c.parses >> c.loads >> c.writes >> c.mapped >> c.read;
    return c;
  }
  Child Read(const Reader &reader, const std::string &path, const std::string &cacheHome = "",
             bool readCacheFiles = false) {
    // The running number gives each child of a test its own output file, so a child that wrote
    // nothing cannot be mistaken for an earlier one.
    const std::string out = outputs.path() + "/out-" + std::to_string(++m_runs);
    return Finish(Start(reader, path, out, cacheHome.empty() ? cache.path() : cacheHome, readCacheFiles), out);
  }

  // Sources, outputs and cache are kept in separate folders, so clearing the cache touches neither
  // of the others. GoogleTest makes a new fixture for each test, which therefore starts without a
  // cache.
  TempFolder folder{"kprj-table-cache"};
  TempFolder outputs{"kprj-table-cache-out"};
  TempFolder cache{"kprj-table-cache-home"};
  int m_runs = 0;
};

TEST_F(TableCacheTest, ACacheMadeByOneProcessServesTheNextWithTheSameRecords) {
  for (const Reader &reader : Readers()) {
    // The sample and the shipped table of each reader.
    for (const std::string &path : {Sample(reader), std::string(KPRJ_SHIPPED_TABLES) + "/" + reader.file}) {
      SCOPED_TRACE(std::string(reader.name) + ": " + path);
      // Without this the second path would not start from an empty folder, and OnlyCacheFile would
      // find two files.
      fs::remove_all(cache.path() + "/lumisca");
      const Child first = Read(reader, path);
      ExpectParsedAndWritten(first);
      EXPECT_EQ(first.records.find("NULL"), std::string::npos) << first.records;
      // Nothing may have been printed, as a read that printed is not kept and the loads below
      // would fail for that reason.
      EXPECT_TRUE(first.records.ends_with("printed: ")) << first.records;
      const std::string file = OnlyCacheFile();
      const Identity made = IdentityOf(file);
      // Loaded twice to show that taking the records from a cache file leaves it fit for the next
      // process.
      for (int again = 0; again < 2; ++again) {
        const Child next = Read(reader, path);
        ExpectLoaded(next);
        EXPECT_EQ(next.records, first.records);
      }
      // Equal records alone would not show a needless rewrite; the identity of the file does.
      EXPECT_EQ(IdentityOf(file), made) << "the cache file was replaced";
    }
  }
  // The sample's records are those the reader lists.
  const Child spheroids = Read(Readers()[2], Sample(Readers()[2]));
  for (const char *expected : {"alias Second Alias", "surface 1 <null>", "bicubic -0x1p+0 Lat Grid Lon Grid H todatum",
                               "bilinear <none> <null> <null> <null> fromdatum", "(2,3,0x1p+2)", "/ <none> /",
                               "linear a b c", "ext la lo <null> fromdatum", "spheroid Bare 7"})
    EXPECT_NE(spheroids.records.find(expected), std::string::npos) << expected << "\n" << spheroids.records;
}

// A cache file is mapped while its records are made, not read into memory;
// a process that cannot map it reads it and makes the same records.
TEST_F(TableCacheTest, ACacheFileIsMappedOrReadWhereItCannotBeMapped) {
  for (const Reader &reader : Readers()) {
    SCOPED_TRACE(reader.name);
    fs::remove_all(cache.path() + "/lumisca");
    const std::string path = Sample(reader);
    const Child made = Read(reader, path);
    ExpectParsedAndWritten(made);
    const Child mapped = Read(reader, path);
    ExpectLoaded(mapped);
    EXPECT_EQ(mapped.records, made.records);
    // Compared with the run that made the cache rather than with a fixed number, so mappings
    // common to both runs cancel out and the difference is this one table.
    EXPECT_EQ(mapped.mapped, made.mapped + 1);
    EXPECT_EQ(mapped.read, made.read);
    // The last argument makes the child do without mapping. Whatever the run before mapped must
    // now be read instead, and nothing mapped.
    const Child read = Read(reader, path, "", true);
    ExpectLoaded(read);
    EXPECT_EQ(read.records, made.records);
    EXPECT_EQ(read.mapped, 0);
    EXPECT_EQ(read.read, mapped.mapped);
  }
}

TEST_F(TableCacheTest, EachTableFileHasACacheFileOfItsOwn) {
  std::vector<std::string> samples;
  for (const Reader &reader : Readers()) samples.push_back(Sample(reader));
  for (size_t i = 0; i < samples.size(); ++i) ExpectParsedAndWritten(Read(Readers()[i], samples[i]));
  EXPECT_EQ(CacheFiles().size(), 3u);
  // The same text under the same file name in another folder. It still gets a fourth cache file,
  // so neither name nor content alone decides which cache belongs to a table.
  const std::string other = folder.Write("more/" + std::string(Readers()[1].file), kZones);
  ExpectParsedAndWritten(Read(Readers()[1], other));
  EXPECT_EQ(CacheFiles().size(), 4u);
  // All four are loaded at the end, which shows that making the later caches did not replace the
  // earlier ones.
  for (size_t i = 0; i < samples.size(); ++i) ExpectLoaded(Read(Readers()[i], samples[i]));
  ExpectLoaded(Read(Readers()[1], other));
}

// Header fields the cases change (offsets in the file).
constexpr size_t kMagicAt = 0, kVersionAt = 8, kFileSizeAt = 16, kTableAt = 28, kSourceTimeAt = 48, kPathCountAt = 64,
                 kRecordsAt = 72, kHeaderSize = 96;

TEST_F(TableCacheTest, ACacheThatDoesNotFitIsRebuiltNeverUsed) {
  // The first count of the records: the number of entries of the table.
  auto records = [](const std::string &b) { return static_cast<size_t>(Peek<uint64_t>(b, kRecordsAt)); };
  std::vector<Spoil> cases = CommonSpoils("Sample", kHeaderSize);
  // The last member says whether the bytes are sealed again after the change. A resealed file has
  // a seal that fits, so the check of the changed field itself has to reject it; the two unsealed
  // cases have to be caught by the old seal. The table case maps 1 to 2, 2 to 3 and 3 to 1, so it
  // names another table whichever reader runs.
  const std::vector<Spoil> own = {
      {"truncated by a byte, sealed", [](std::string &b, const std::string &) { b.pop_back(); }, true},
      {"a byte of the records changed", [](std::string &b, const std::string &) { b[b.size() - 9] ^= 0x20; }, false},
      {"a byte of the header changed", [](std::string &b, const std::string &) { b[kSourceTimeAt] ^= 1; }, false},
      {"foreign magic", [](std::string &b, const std::string &) { b[kMagicAt] = 'X'; }, true},
      {"another version", [](std::string &b, const std::string &) { Poke<uint32_t>(b, kVersionAt, 99); }, true},
      {"another table's",
       [](std::string &b, const std::string &) { Poke<uint32_t>(b, kTableAt, Peek<uint32_t>(b, kTableAt) % 3 + 1); },
       true},
      {"another source time",
       [](std::string &b, const std::string &) {
         // One step is enough: the stored time has to match exactly, and a nearly equal one is
         // refused.
         Poke<int64_t>(b, kSourceTimeAt, Peek<int64_t>(b, kSourceTimeAt) + 1);
       },
       true},
      {"another path length",
       [](std::string &b, const std::string &) {
         Poke<uint64_t>(b, kPathCountAt, Peek<uint64_t>(b, kPathCountAt) - 1);
       },
       true},
      {"own size not the file's",
       [](std::string &b, const std::string &) { Poke<uint64_t>(b, kFileSizeAt, b.size() + 8); }, true},
      {"records past the end", [](std::string &b, const std::string &) { Poke<uint64_t>(b, kRecordsAt, b.size() + 4); },
       true},
      {"one entry more than there are",
       [&](std::string &b, const std::string &) { Poke<int32_t>(b, records(b), Peek<int32_t>(b, records(b)) + 1); },
       true},
      {"one entry fewer than there are",
       [&](std::string &b, const std::string &) { Poke<int32_t>(b, records(b), Peek<int32_t>(b, records(b)) - 1); },
       true},
      {"a count beyond the file",
       [&](std::string &b, const std::string &) { Poke<int32_t>(b, records(b), 0x7fffffff); }, true},
      {"a negative count", [&](std::string &b, const std::string &) { Poke<int32_t>(b, records(b), -5); }, true},
      {"a text longer than the file",
       [&](std::string &b, const std::string &) { Poke<int32_t>(b, records(b) + 4, 0x7ffffff0); }, true},
      {"bytes after the records", [](std::string &b, const std::string &) { b += std::string(8, '\0'); }, true},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  for (const Reader &reader : Readers()) {
    for (const Spoil &c : cases) {
      SCOPED_TRACE(std::string(reader.name) + ": " + c.name);
      fs::remove_all(cache.path() + "/lumisca");
      const std::string source = Sample(reader);
      ExpectParsedAndWritten(Read(reader, source));
      const std::string file = OnlyCacheFile();
      std::string bytes = FileText(file);
      c.spoil(bytes, source);
      // Sealing has to follow the change, because a seal made over the earlier bytes would not fit
      // the new ones.
      if (c.seal) kprj_TableCacheSeal(bytes.data(), bytes.size());
      KeepTime(file, [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; });
      // Read as the file is now: parsed, not taken from the spoilt cache,
      // and the cache rebuilt for the next read.
      const Child spoilt = Read(reader, source);
      ExpectParsedAndWritten(spoilt);
      // Reads the same source with an empty cache home, so these records are surely parsed and can
      // serve as the measure for the other two reads.
      const Child fresh = Read(reader, source, cache.path() + "/fresh");
      EXPECT_EQ(spoilt.records, fresh.records);
      const Child rebuilt = Read(reader, source);
      ExpectLoaded(rebuilt);
      EXPECT_EQ(rebuilt.records, fresh.records);
      // The rebuilt cache has the same name as the spoilt one, and nothing else is left in the
      // folder.
      EXPECT_EQ(CacheFiles(), std::vector<std::string>{file});
      // This lies outside the folder cleared at the start of each case, so it is removed here;
      // otherwise the next case could not count on a parsed measure.
      fs::remove_all(cache.path() + "/fresh");
    }
  }
}

TEST_F(TableCacheTest, TheCacheFileOfAnotherTableFileIsNotUsed) {
  const Reader &zones = Readers()[1];
  const std::string one = folder.Write("one/sptable.tab", kZones);
  const std::string two = folder.Write("two/sptable.tab", R"("Two" { "Zone" 1 nad27 1 2 1 2 3 4 5 6 7 8 9 })");
  ExpectParsedAndWritten(Read(zones, one));
  const std::string oneFile = OnlyCacheFile();
  ExpectParsedAndWritten(Read(zones, two));
  std::string twoFile;
  for (const auto &f : CacheFiles())
    if (f != oneFile) twoFile = f;
  ASSERT_FALSE(twoFile.empty());
  // Puts an intact cache file under the name belonging to the other table. Its seal and counts all
  // fit, so it can be refused only for what it says about its source.
  fs::copy_file(oneFile, twoFile, fs::copy_options::overwrite_existing);
  const Child read = Read(zones, two);
  ExpectParsedAndWritten(read);
  // "Two" is the state name in the second file alone, so the records cannot have come from the
  // copied cache.
  EXPECT_NE(read.records.find("zone Two"), std::string::npos) << read.records;
  ExpectLoaded(Read(zones, two));
}

TEST_F(TableCacheTest, AReadThatPrintedIsNotKept) {
  // "d" repeats "D" in another case, which the reader reports while it still gives records.
  // Keeping such a read would silence the report in later processes.
  const Reader &spheroids = Readers()[2];
  const std::string source =
      folder.Write("spheroid.tab", R"("S" { 1 6378137 6356752 "D" 0 0 0 0 0 0 0 "d" grid "G" })");
  const Child first = Read(spheroids, source), second = Read(spheroids, source);
  EXPECT_NE(first.records.find("d is not loaded because the datum with same name already exists"), std::string::npos)
      << first.records;
  EXPECT_EQ(first.writes, 0);
  EXPECT_EQ(second.parses, 1);
  EXPECT_EQ(second.loads, 0);
  // The texts include what was printed, so this also shows that the second process printed the
  // report again.
  EXPECT_EQ(second.records, first.records);
  EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(TableCacheTest, AFailedReadIsNotKept) {
  const Reader &queries = Readers()[0];
  const std::string source = folder.Write("mapprojections.dat", "\"Broken\" { internal }\n");
  const Child first = Read(queries, source), second = Read(queries, source);
  // A search from the end limited to position 0 finds the word only at the very start, so this
  // asks whether the text begins with "NULL".
  EXPECT_EQ(first.records.rfind("NULL", 0), 0u) << first.records;
  EXPECT_EQ(second.records, first.records);
  EXPECT_EQ(second.loads, 0);
  EXPECT_TRUE(CacheFiles().empty());
}

TEST_F(TableCacheTest, ACacheFolderThatCannotBeWrittenLeavesReadingAsItIs) {
  const Reader &spheroids = Readers()[2];
  const std::string source = Sample(spheroids);
  // The measure for the reads below, made with a cache home that can be written.
  const Child plain = Read(spheroids, source, cache.path() + "/plain");
  // A folder below a file, and a file system that takes no folders.
  const std::string file = folder.Write("not-a-folder", "x");
  for (const std::string &home : {file, std::string("/proc"), file + "/below"}) {
    SCOPED_TRACE(home);
    // The second read must parse again, as the first could not leave a cache behind.
    for (int again = 0; again < 2; ++again) {
      const Child c = Read(spheroids, source, home);
      EXPECT_EQ(c.parses, 1);
      EXPECT_EQ(c.loads, 0);
      EXPECT_EQ(c.writes, 0);
      EXPECT_EQ(c.records, plain.records);
    }
  }
  // The attempt to make folders below this file must not have changed it.
  EXPECT_EQ(FileText(file), "x");
}

TEST_F(TableCacheTest, ProcessesMakingTheCacheAtOnceAllSucceed) {
  const Reader &spheroids = Readers()[2];
  const std::string source = std::string(KPRJ_SHIPPED_TABLES) + "/" + spheroids.file;
  const Child alone = Read(spheroids, source, cache.path() + "/alone");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(cache.path() + "/lumisca");
    constexpr int kAtOnce = 6;
    std::vector<std::pair<pid_t, std::string>> started;
    // All children are started before the first is waited for, so that they overlap while the
    // cache is still missing.
    for (int i = 0; i < kAtOnce; ++i) {
      const std::string out = outputs.path() + "/at-once-" + std::to_string(round) + "-" + std::to_string(i);
      started.emplace_back(Start(spheroids, source, out, cache.path()), out);
    }
    for (const auto &[pid, out] : started) {
      const Child c = Finish(pid, out);
      EXPECT_EQ(c.records, alone.records);
      // A child that starts late may already find the cache of a faster one, so either a parse or
      // a load is right, but exactly one of them.
      EXPECT_EQ(c.parses + c.loads, 1);
    }
    // One complete cache file, no temporary file left.
    OnlyCacheFile();
    ExpectLoaded(Read(spheroids, source));
  }
}

}  // namespace
