// Readings kept in the user's cache folder: a library read by one process is
// taken by the next from its cache file instead of being parsed, and gives
// the same library; a cache file that does not fit (source changed,
// truncated, damaged, of another file or format, or crafted with offsets
// outside itself) is never used and is replaced by the next read; a cache
// folder that cannot be written leaves reading as it is; processes that
// make the cache at once all succeed.
//
// Each read runs in a process of its own: this program again, which does
// the read before its tests start when KPRJ_PLB_CACHE_CHILD_OUT is set.
// Every test uses a cache folder (XDG_CACHE_HOME) of its own.
#include "cache_test_support.h"
#include "plb/kprj_plb_internal.h"
#include "plb_test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

using namespace plb_test;
using namespace kprj_cache_test;
namespace fs = std::filesystem;

namespace {

constexpr char kOut[] = "KPRJ_PLB_CACHE_CHILD_OUT";
constexpr char kLibrary[] = "KPRJ_PLB_CACHE_CHILD_LIBRARY";

// The child's part: read the library, write what it gave and the counts.
__attribute__((constructor(200))) void ChildRead() {
  const char *out = std::getenv(kOut), *library = std::getenv(kLibrary);
  if (!out || !library) return;
  ReadCacheFilesIfAsked();
  std::string text;
  {
    PrintedReports printed;
    ReportHolder err;
    Library read(kprj_ProjectionLibraryRead(T(library).c_str(), &err));
    text = (read.r ? Deep(read.r) : "NULL " + err.Joined()) + "printed: " + printed.Joined() + "\n";
  }
  int64_t parses = 0, loads = 0, writes = 0;
  kprj_PlbCacheCounts(&parses, &loads, &writes);
  text +=
      "counts " + std::to_string(parses) + " " + std::to_string(loads) + " " + std::to_string(writes) + Taken() + "\n";
  std::ofstream(out, std::ios::binary) << text;
  std::fflush(nullptr);
  _exit(0);
}

struct Child : Done {
  std::string library;  // Deep text and what was printed
};

class PlbCacheTest : public ::testing::Test {
 protected:
  // The library, as the test writes it; every item is read without a
  // report, so its reading is kept on disk.
  std::string Source(const std::string &name, const std::string &title, int items) {
    std::string text = "NAME \"" + title + "\"\n";
    for (int i = 0; i < items; ++i)
      text += "\"Item " + std::to_string(i) + "\" {\n INTERNAL 9 \"" + (i % 2 ? "Clarke 1866" : "WGS 84") + "\" \"" +
              (i % 2 ? "NAD27" : "") + "\" " + std::to_string(i % 60) + "\n  2: 0.9996  4: " + std::to_string(i) +
              ".25  6: 500000 \"meters\"\n}\n\"Geo " + std::to_string(i) +
              "\" { external \"someprog\" \"GRS 1980\" \"HARN\" 0 3: 1.5 }\n";
    return folder.Write(name, text);
  }
  std::string CacheFolder() const { return cache.path() + "/lumisca/plb"; }
  // The cache files (and anything else) in the cache folder.
  std::vector<std::string> CacheFiles() const { return FilesIn(CacheFolder()); }
  std::string OnlyCacheFile() const {
    const auto files = CacheFiles();
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : files.front();
  }

  static pid_t Start(const std::string &library, const std::string &out, const std::string &cacheHome,
                     bool readCacheFiles = false) {
    std::vector<std::string> settings = {"XDG_CACHE_HOME=" + cacheHome, std::string(kOut) + "=" + out,
                                         std::string(kLibrary) + "=" + library};
    if (readCacheFiles) settings.emplace_back(kReadCacheFiles);
    return StartSelf(settings, "", out + ".stderr");
  }
  Child Finish(pid_t pid, const std::string &out) {
    Child c;
    int status = 0;
    EXPECT_GT(pid, 0);
    if (pid <= 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ADD_FAILURE() << "the reading process failed: " << FileText(out + ".stderr");
      return c;
    }
    const std::string text = FileText(out);
    const size_t at = text.rfind("counts ");
    if (at == std::string::npos) {
      ADD_FAILURE() << "no counts: " << text;
      return c;
    }
    c.library = text.substr(0, at) + FileText(out + ".stderr");
    std::istringstream(text.substr(at + 7)) >> c.parses >> c.loads >> c.writes >> c.mapped >> c.read;
    return c;
  }
  Child Read(const std::string &library, const std::string &cacheHome = "", bool readCacheFiles = false) {
    const std::string out = folder.path() + "/out-" + std::to_string(++m_runs);
    return Finish(Start(library, out, cacheHome.empty() ? cache.path() : cacheHome, readCacheFiles), out);
  }

  TempFolder folder{"kprj-plb-cache"};
  TempFolder cache{"kprj-plb-cache-home"};
  int m_runs = 0;
};

TEST_F(PlbCacheTest, ACacheMadeByOneProcessServesTheNext) {
  const std::string source = Source("lib.plb", "Cached", 40);
  const Child first = Read(source);
  ExpectParsedAndWritten(first);
  EXPECT_NE(first.library.find("Item 39"), std::string::npos) << first.library;
  EXPECT_NE(first.library.find("printed: \n"), std::string::npos) << first.library;
  const std::string file = OnlyCacheFile();
  const Identity made = IdentityOf(file);
  for (int again = 0; again < 2; ++again) {
    const Child next = Read(source);
    ExpectLoaded(next);
    EXPECT_EQ(next.library, first.library);
  }
  EXPECT_EQ(IdentityOf(file), made) << "the cache file was replaced";
  EXPECT_EQ(CacheFiles(), std::vector<std::string>{file});

  // A second library has a cache file of its own; the first's still serves.
  const Child other = Read(Source("other.plb", "Other", 3));
  ExpectParsedAndWritten(other);
  EXPECT_EQ(CacheFiles().size(), 2u);
  ExpectLoaded(Read(source));
}

// A cache file is mapped, not read into memory; a process that cannot map
// it reads it and gets the same library. The tables' cache files are taken
// alike.
TEST_F(PlbCacheTest, ACacheFileIsMappedOrReadWhereItCannotBeMapped) {
  const std::string source = Source("lib.plb", "Cached", 40);
  const Child made = Read(source);
  ExpectParsedAndWritten(made);
  EXPECT_EQ(made.mapped, 0);
  EXPECT_EQ(made.read, 0);
  const Child mapped = Read(source);
  ExpectLoaded(mapped);
  EXPECT_GT(mapped.mapped, 0);
  EXPECT_EQ(mapped.read, 0);
  EXPECT_EQ(mapped.library, made.library);
  const Child read = Read(source, "", true);
  ExpectLoaded(read);
  EXPECT_EQ(read.mapped, 0);
  EXPECT_EQ(read.read, mapped.mapped);
  EXPECT_EQ(read.library, made.library);
}

TEST_F(PlbCacheTest, AReadingThatPrintedIsNotKeptOnDisk) {
  const std::string source = folder.Write(
      "warn.plb",
      "NAME \"W\"\n\"A\" { internal 9 \"WGS 84\" \"NAD27\" 0 }\n\"B\" { internal 9 \"WGS 84\" \"Nowhere\" 0 }\n");
  const Child first = Read(source), second = Read(source);
  EXPECT_EQ(first.writes, 0);
  EXPECT_EQ(second.parses, 1);
  EXPECT_EQ(second.loads, 0);
  EXPECT_NE(first.library.find("does not use specified spheroid"), std::string::npos) << first.library;
  EXPECT_EQ(second.library, first.library);
  EXPECT_TRUE(CacheFiles().empty());
}

// The header fields the cases change (offsets in the file).
constexpr size_t kMagicAt = 0, kVersionAt = 8, kFileSizeAt = 16, kItemSizeAt = 28, kSourceTimeAt = 48, kTextsAt = 88,
                 kTextCount = 96, kItemsAt = 120, kItemCount = 128, kTitleAt = 136, kHeaderSize = 160;

TEST_F(PlbCacheTest, ACacheThatDoesNotFitIsRebuiltNeverUsed) {
  std::vector<Spoil> cases = CommonSpoils("Item 3", kHeaderSize);
  const std::vector<Spoil> own = {
      {"a byte of the arrays changed", [](std::string &b, const std::string &) { b[b.size() - 100] ^= 0x20; }, false},
      {"a byte of the header changed", [](std::string &b, const std::string &) { b[kItemCount] ^= 1; }, false},
      {"foreign magic", [](std::string &b, const std::string &) { b[kMagicAt] = 'X'; }, true},
      {"another version", [](std::string &b, const std::string &) { Poke<uint32_t>(b, kVersionAt, 99); }, true},
      {"another item layout", [](std::string &b, const std::string &) { Poke<uint32_t>(b, kItemSizeAt, 4); }, true},
      {"another source time",
       [](std::string &b, const std::string &) {
         Poke<int64_t>(b, kSourceTimeAt, Peek<int64_t>(b, kSourceTimeAt) + 1);
       },
       true},
      {"own size not the file's",
       [](std::string &b, const std::string &) { Poke<uint64_t>(b, kFileSizeAt, b.size() + 8); }, true},
      {"text count past the end",
       [](std::string &b, const std::string &) { Poke<uint64_t>(b, kTextCount, uint64_t(1) << 40); }, true},
      {"items past the end", [](std::string &b, const std::string &) { Poke<uint64_t>(b, kItemsAt, b.size()); }, true},
      {"items misaligned",
       [](std::string &b, const std::string &) { Poke<uint64_t>(b, kItemsAt, Peek<uint64_t>(b, kItemsAt) + 2); }, true},
      {"more items than there are",
       [](std::string &b, const std::string &) { Poke<uint64_t>(b, kItemCount, Peek<uint64_t>(b, kItemCount) + 1); },
       true},
      {"texts overlapping the header", [](std::string &b, const std::string &) { Poke<uint64_t>(b, kTextsAt, 8); },
       true},
      {"title outside the texts", [](std::string &b, const std::string &) { Poke<int32_t>(b, kTitleAt, 0x7fffff00); },
       true},
      {"an item's name outside the texts",
       [](std::string &b, const std::string &) {
         Poke<int32_t>(b, static_cast<size_t>(Peek<uint64_t>(b, kItemsAt)), 0x7fffff00);
       },
       true},
      {"an item's name without its end",
       [](std::string &b, const std::string &) {
         const size_t item = static_cast<size_t>(Peek<uint64_t>(b, kItemsAt));
         Poke<int32_t>(b, item + 4, Peek<int32_t>(b, item + 4) - 1);
       },
       true},
  };
  cases.insert(cases.end(), own.begin(), own.end());
  for (const Spoil &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache.path() + "/lumisca");
    const std::string source = Source("lib.plb", "Cached", 12);
    const Child made = Read(source);
    ExpectParsedAndWritten(made);
    const std::string file = OnlyCacheFile();
    std::string bytes = FileText(file);
    c.spoil(bytes, source);
    if (c.seal) kprj_PlbCacheSeal(bytes.data(), bytes.size());
    KeepTime(file, [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; });
    // Read as the file is now: parsed, not taken from the spoilt cache, and
    // the cache rebuilt for the next read.
    const Child spoilt = Read(source);
    ExpectParsedAndWritten(spoilt);
    const Child fresh = Read(source, cache.path() + "/fresh");
    EXPECT_EQ(spoilt.library, fresh.library);
    const Child rebuilt = Read(source);
    ExpectLoaded(rebuilt);
    EXPECT_EQ(rebuilt.library, fresh.library);
    EXPECT_EQ(CacheFiles(), std::vector<std::string>{file});
    fs::remove_all(cache.path() + "/fresh");
  }
}

TEST_F(PlbCacheTest, TheCacheFileOfAnotherLibraryIsNotUsed) {
  const std::string one = Source("one.plb", "One", 5), two = Source("two.plb", "Two", 5);
  ExpectParsedAndWritten(Read(one));
  const std::string oneFile = OnlyCacheFile();
  ExpectParsedAndWritten(Read(two));
  std::string twoFile;
  for (const auto &f : CacheFiles())
    if (f != oneFile) twoFile = f;
  ASSERT_FALSE(twoFile.empty());
  fs::copy_file(oneFile, twoFile, fs::copy_options::overwrite_existing);
  const Child read = Read(two);
  ExpectParsedAndWritten(read);
  EXPECT_NE(read.library.find("Two"), std::string::npos);
  ExpectLoaded(Read(two));
}

TEST_F(PlbCacheTest, ACacheFolderThatCannotBeWrittenLeavesReadingAsItIs) {
  const std::string source = Source("lib.plb", "Cached", 8);
  const Child plain = Read(source);
  // A folder below a file, and a file system that takes no folders.
  const std::string file = folder.Write("not-a-folder", "x");
  for (const std::string &home : {file, std::string("/proc"), file + "/below"}) {
    SCOPED_TRACE(home);
    for (int again = 0; again < 2; ++again) {
      const Child c = Read(source, home);
      EXPECT_EQ(c.parses, 1);
      EXPECT_EQ(c.loads, 0);
      EXPECT_EQ(c.writes, 0);
      EXPECT_EQ(c.library, plain.library);
    }
  }
  EXPECT_EQ(FileText(file), "x");
  // A relative XDG_CACHE_HOME is no cache folder: HOME's .cache is used.
  const std::string home = cache.path() + "/home";
  fs::create_directories(home);
  {
    basalt_test::EnvGuard homeGuard("HOME", home);
    ExpectParsedAndWritten(Read(source, "relative/cache"));
    ExpectLoaded(Read(source, "relative/cache"));
  }
  EXPECT_TRUE(fs::exists(home + "/.cache/lumisca/plb"));
  EXPECT_FALSE(fs::exists(folder.path() + "/relative"));
}

TEST_F(PlbCacheTest, ProcessesMakingTheCacheAtOnceAllSucceed) {
  const std::string source = Source("lib.plb", "Cached", 400);
  const Child alone = Read(source, cache.path() + "/alone");
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    fs::remove_all(cache.path() + "/lumisca");
    constexpr int kAtOnce = 6;
    std::vector<std::pair<pid_t, std::string>> started;
    for (int i = 0; i < kAtOnce; ++i) {
      const std::string out = folder.path() + "/at-once-" + std::to_string(round) + "-" + std::to_string(i);
      started.emplace_back(Start(source, out, cache.path()), out);
    }
    for (const auto &[pid, out] : started) {
      const Child c = Finish(pid, out);
      EXPECT_EQ(c.library, alone.library);
      EXPECT_EQ(c.parses + c.loads, 1);
    }
    // One complete cache file, no temporary file left.
    OnlyCacheFile();
    ExpectLoaded(Read(source));
  }
}

}  // namespace

namespace {

// A reading taken from a cache file is kept with the file mapped: a change
// made to the file in place afterwards (it cut short, or written over with
// its modification time kept) is noticed before the bytes are used again,
// and the library is read anew; nothing of the changed file reaches it.
TEST_F(PlbCacheTest, AReadingTakenFromACacheFileOutlivesChangesToTheFile) {
  // This process makes the cache file, then reads enough other libraries
  // that its own earlier reading is no longer kept in memory: the next
  // read takes the cache file.
  basalt_test::EnvGuard cacheHome("XDG_CACHE_HOME", cache.path());
  auto read = [&](const std::string &path) {
    PrintedReports printed;
    ReportHolder err;
    Library library(kprj_ProjectionLibraryRead(T(path).c_str(), &err));
    return (library.r ? Deep(library.r) : "NULL " + err.Joined()) + "printed: " + printed.Joined() + "\n";
  };
  const std::string source = Source("lib.plb", "Cached", 30);
  const std::string parsed = read(source);
  const std::string file = OnlyCacheFile();
  struct Change {
    const char *name;
    std::function<void()> change;
  };
  const std::vector<Change> changes = {
      {"cut short", [&] { ASSERT_EQ(truncate(file.c_str(), 100), 0); }},
      {"written over, its time kept",
       [&] {
         const size_t size = FileText(file).size();
         KeepTime(file, [&] {
           std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << std::string(size, 'x');
         });
       }},
  };
  auto pushOut = [&] {
    for (int i = 0; i < 10; ++i) read(Source("other" + std::to_string(i) + ".plb", "Other", 1));
  };
  for (const Change &c : changes) {
    SCOPED_TRACE(c.name);
    // A cache file made anew, then taken.
    fs::remove(file);
    pushOut();
    EXPECT_EQ(read(source), parsed);
    pushOut();
    Done before, loaded, after;
    kprj_PlbCacheCounts(&before.parses, &before.loads, &before.writes);
    EXPECT_EQ(read(source), parsed);
    kprj_PlbCacheCounts(&loaded.parses, &loaded.loads, &loaded.writes);
    ASSERT_EQ(loaded.loads, before.loads + 1) << "the cache file was not used: parses " << loaded.parses - before.parses
                                              << ", writes " << loaded.writes - before.writes;
    // In place: the same inode, changed under the kept reading.
    c.change();
    EXPECT_EQ(read(source), parsed);
    kprj_PlbCacheCounts(&after.parses, &after.loads, &after.writes);
    EXPECT_EQ(after.parses, loaded.parses + 1);
    EXPECT_EQ(after.loads, loaded.loads);
    // The parse made the cache file anew (renamed into place), and this
    // process's reading is its own: a change to the new file touches nothing.
    EXPECT_EQ(after.writes, loaded.writes + 1);
    std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << std::string(64, 'x');
    EXPECT_EQ(read(source), parsed);
  }
  // Replaced the way the cache replaces its files, by a rename over it
  // (as another process making the same cache file does): the kept
  // reading's own file lost its name, which changes its change time, but
  // not its bytes, so the reading still serves without a parse.
  SCOPED_TRACE("replaced by a rename");
  fs::remove(file);
  pushOut();
  EXPECT_EQ(read(source), parsed);
  pushOut();
  EXPECT_EQ(read(source), parsed);
  fs::copy_file(file, file + ".new");
  ASSERT_EQ(std::rename((file + ".new").c_str(), file.c_str()), 0);
  Done before, after;
  kprj_PlbCacheCounts(&before.parses, &before.loads, &before.writes);
  EXPECT_EQ(read(source), parsed);
  kprj_PlbCacheCounts(&after.parses, &after.loads, &after.writes);
  EXPECT_EQ(after.parses, before.parses);
  EXPECT_EQ(after.loads, before.loads);
  EXPECT_EQ(after.writes, before.writes);
}

}  // namespace
