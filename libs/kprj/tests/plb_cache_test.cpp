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

extern char **environ;

using namespace plb_test;
namespace fs = std::filesystem;

namespace {

constexpr char kOut[] = "KPRJ_PLB_CACHE_CHILD_OUT";
constexpr char kLibrary[] = "KPRJ_PLB_CACHE_CHILD_LIBRARY";

std::string FileText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The child's part: read the library, write what it gave and the counts.
__attribute__((constructor(200))) void ChildRead() {
  const char *out = std::getenv(kOut), *library = std::getenv(kLibrary);
  if (!out || !library) return;
  std::string text;
  {
    PrintedReports printed;
    ReportHolder err;
    Library read(kprj_ProjectionLibraryRead(T(library).c_str(), &err));
    text = (read.r ? Deep(read.r) : "NULL " + err.Joined()) + "printed: " + printed.Joined() + "\n";
  }
  int64_t parses = 0, loads = 0, writes = 0;
  kprj_PlbCacheCounts(&parses, &loads, &writes);
  text += "counts " + std::to_string(parses) + " " + std::to_string(loads) + " " + std::to_string(writes) + "\n";
  std::ofstream(out, std::ios::binary) << text;
  std::fflush(nullptr);
  _exit(0);
}

struct Child {
  std::string library;  // Deep text and what was printed
  int64_t parses = -1, loads = -1, writes = -1;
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
  std::vector<std::string> CacheFiles() const {
    std::vector<std::string> files;
    std::error_code ec;
    for (const auto &e : fs::directory_iterator(CacheFolder(), ec)) files.push_back(e.path().string());
    std::sort(files.begin(), files.end());
    return files;
  }
  std::string OnlyCacheFile() const {
    const auto files = CacheFiles();
    EXPECT_EQ(files.size(), 1u);
    return files.empty() ? std::string() : files.front();
  }

  pid_t Start(const std::string &library, const std::string &out, const std::string &cacheHome) {
    std::vector<std::string> env;
    for (char **e = environ; *e; ++e)
      if (std::strncmp(*e, "XDG_CACHE_HOME=", 15) != 0) env.emplace_back(*e);
    env.push_back("XDG_CACHE_HOME=" + cacheHome);
    env.push_back(std::string(kOut) + "=" + out);
    env.push_back(std::string(kLibrary) + "=" + library);
    std::vector<char *> envp;
    for (auto &e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string program = fs::canonical("/proc/self/exe").string();
    char *argv[] = {program.data(), nullptr};
    const std::string err = out + ".stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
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
    std::istringstream(text.substr(at + 7)) >> c.parses >> c.loads >> c.writes;
    return c;
  }
  Child Read(const std::string &library, const std::string &cacheHome = "") {
    const std::string out = folder.path() + "/out-" + std::to_string(++m_runs);
    return Finish(Start(library, out, cacheHome.empty() ? cache.path() : cacheHome), out);
  }
  static void ExpectParsedAndWritten(const Child &c) {
    EXPECT_EQ(c.parses, 1);
    EXPECT_EQ(c.loads, 0);
    EXPECT_EQ(c.writes, 1);
  }
  static void ExpectLoaded(const Child &c) {
    EXPECT_EQ(c.parses, 0);
    EXPECT_EQ(c.loads, 1);
    EXPECT_EQ(c.writes, 0);
  }

  TempFolder folder{"kprj-plb-cache"};
  TempFolder cache{"kprj-plb-cache-home"};
  int m_runs = 0;
};

struct Identity {
  ino_t inode = 0;
  int64_t mtime = 0;
  bool operator==(const Identity &o) const { return inode == o.inode && mtime == o.mtime; }
};
Identity IdentityOf(const std::string &path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return {};
  return {st.st_ino, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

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

template <typename V>
void Poke(std::string &bytes, size_t at, V value) {
  if (at + sizeof value <= bytes.size()) std::memcpy(bytes.data() + at, &value, sizeof value);
}
template <typename V>
V Peek(const std::string &bytes, size_t at) {
  V value{};
  if (at + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

TEST_F(PlbCacheTest, ACacheThatDoesNotFitIsRebuiltNeverUsed) {
  struct Case {
    const char *name;
    // Changes the cache file's bytes or the source; crafted cases seal the
    // bytes again, so that only the checks of offsets and sizes stand in
    // the way.
    std::function<void(std::string &cacheBytes, const std::string &source)> spoil;
    bool seal;
  };
  auto keepTime = [](const std::string &path, const std::function<void()> &change) {
    struct stat st {};
    stat(path.c_str(), &st);
    change();
    const timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, path.c_str(), times, 0);
  };
  const std::vector<Case> cases = {
      {"source changed, same size and time",
       [&](std::string &, const std::string &source) {
         keepTime(source, [&] {
           std::string text = FileText(source);
           text[text.find("Item 3")] = 'J';
           std::ofstream(source, std::ios::binary) << text;
         });
       },
       false},
      {"source touched",
       [&](std::string &, const std::string &source) {
         const timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};
         utimensat(AT_FDCWD, source.c_str(), times, 0);
       },
       false},
      {"truncated to half", [](std::string &b, const std::string &) { b.resize(b.size() / 2); }, false},
      {"truncated by a byte", [](std::string &b, const std::string &) { b.pop_back(); }, false},
      {"shorter than its header", [](std::string &b, const std::string &) { b.resize(kHeaderSize - 1); }, false},
      {"empty", [](std::string &b, const std::string &) { b.clear(); }, false},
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
      {"random bytes",
       [](std::string &b, const std::string &) {
         uint32_t x = 106;
         for (char &c : b) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
       },
       false},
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
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(cache.path() + "/lumisca");
    const std::string source = Source("lib.plb", "Cached", 12);
    const Child made = Read(source);
    ExpectParsedAndWritten(made);
    const std::string file = OnlyCacheFile();
    std::string bytes = FileText(file);
    c.spoil(bytes, source);
    if (c.seal) kprj_PlbCacheSeal(bytes.data(), bytes.size());
    keepTime(file, [&] { std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes; });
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

// A reading taken from a cache file holds the file's bytes as they were
// read: cutting the file short or writing into it afterwards changes
// nothing for the process that read it.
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
  for (int i = 0; i < 10; ++i) read(Source("other" + std::to_string(i) + ".plb", "Other", 1));
  int64_t parsesBefore = 0, loadsBefore = 0, writesBefore = 0, parsesAfter = 0, loadsAfter = 0, writesAfter = 0;
  kprj_PlbCacheCounts(&parsesBefore, &loadsBefore, &writesBefore);
  const std::string loaded = read(source);
  kprj_PlbCacheCounts(&parsesAfter, &loadsAfter, &writesAfter);
  ASSERT_EQ(loadsAfter, loadsBefore + 1) << "the cache file was not used: parses " << parsesAfter - parsesBefore
                                         << ", writes " << writesAfter - writesBefore;
  EXPECT_EQ(loaded, parsed);
  // In place: the same inode, cut short, then overwritten.
  const std::string bytes = FileText(file);
  ASSERT_EQ(truncate(file.c_str(), 100), 0);
  EXPECT_EQ(read(source), parsed);
  std::ofstream(file, std::ios::binary | std::ios::in | std::ios::out) << std::string(bytes.size(), 'x');
  EXPECT_EQ(read(source), parsed);
}

}  // namespace
