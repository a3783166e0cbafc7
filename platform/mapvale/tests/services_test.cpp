/*
 * Exercises the engine's small services through its C interface: paths and names, error text, text
 * decoding, byte order, locks, file opening and the base folder. The cases share no fixture, yet
 * some touch state that outlives a call, such as the thread's error or the process's base path and
 * environment, so the order of steps within a case matters. Texts the engine returns go straight
 * into owner objects.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "mapvale/mapvale.h"
#include "mapvale/owners.h"

TEST(Services, PathHelpers) {
  struct Case {
    const char *path;
    const char *ext;       // MVL_get_ext, null = none
    const char *stripped;  // MVL_strip_ext
  };
  // Only a dot in the last path component starts an extension, so "/data.d/file" has none. The
  // last dot wins in "x.tar.gz", and a leading dot counts too, which strips "/a/.hidden" to "/a/".
  const Case cases[] = {
      {"/data/a.kvh", ".kvh", "/data/a"},
      {"/data.d/file", nullptr, "/data.d/file"},
      {"x.tar.gz", ".gz", "x.tar"},
      {"/a/.hidden", ".hidden", "/a/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.path);
    const char *ext = MVL_get_ext(c.path);
    if (c.ext) {
      ASSERT_NE(ext, nullptr);
      EXPECT_STREQ(ext, c.ext);
    } else {
      EXPECT_EQ(ext, nullptr);
    }
    mvl::EngineText s(MVL_strip_ext(c.path));
    EXPECT_STREQ(s.get(), c.stripped);
  }
  mvl::EngineText joined(MVL_concat_filepath("/base/", "/name.txt"));
  EXPECT_STREQ(joined.get(), "/base/name.txt");
  EXPECT_TRUE(MVL_path_is_url("KRVP://host/image.krv"));
  EXPECT_FALSE(MVL_path_is_url("/krvp/file.krv"));
  EXPECT_EQ(KVH_strcasecmp("GeoTIFF", "geotiff"), 0);
  EXPECT_LT(KVH_strcasecmp("abc", "abd"), 0);
  EXPECT_EQ(KVH_strncasecmp("NUTM55", "nutm", 4), 0);
  EXPECT_EQ(strsave(nullptr), nullptr);
  safe_free(nullptr);
}

TEST(Services, ErrorsAreKeptPerThread) {
  EXPECT_EQ(KVH_setup_error(171, "bad %s %d", "thing", 7), 171);
  EXPECT_STREQ(KVH_error_text(), "bad thing 7");
  std::string other;
  // The new thread has set no error, so it reads an empty text. The join comes before the
  // comparison, so `other` is complete when it is read.
  std::thread([&] { other = KVH_error_text(); }).join();
  EXPECT_EQ(other, "");
  EXPECT_EQ(KVH_error_code(), 171);
  KVH_clear_error();
  EXPECT_STREQ(KVH_error_text(), "");
}

TEST(Services, Utf8DecodeAcceptsValidRejectsInvalid) {
  mvl::EngineText16 wide;
  EXPECT_EQ(utf8_decode("caf\xc3\xa9", mvl::Out(wide)), 0);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(std::u16string(wide.get()), u"café");
  // The owner's text is freed before the call and the failed call leaves none.
  EXPECT_NE(utf8_decode("bad\xc3(", mvl::Out(wide)), 0);
  // 0xc3 opens a two-byte sequence, but "(" is 0x28, outside the continuation range 0x80 to 0xbf.
  EXPECT_EQ(wide, nullptr);
}

TEST(Services, ByteOrderAndSwap) {
  EXPECT_EQ(byteorder(), MVL_LSB_FIRST);
  uint16_t v[2] = {0x1234, 0xabcd};
  swap_bytes(v, 2, 2);
  EXPECT_EQ(v[0], 0x3412);
  EXPECT_EQ(v[1], 0xcdab);
  EXPECT_EQ(celltypesize(MVL_CT_FLOAT64), 8);
  EXPECT_EQ(celltypesize(99), 0);
  EXPECT_STREQ(kv_CellType[1].name, "UINT8");
}

TEST(Services, MutexCellIsCreatedOnceAndRecursive) {
  // Starts null so that all eight threads compete to create the mutex on first use.
  static MVL_MUTEX cell = nullptr;
  int counter = 0;
  std::vector<std::thread> threads;
  threads.reserve(8);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        mvl_mutex_begin(&cell);
        // A plain mutex would deadlock here; each begin needs its own end before another thread
        // can enter.
        mvl_mutex_begin(&cell);  // recursive
        ++counter;
        mvl_mutex_end(&cell);
        mvl_mutex_end(&cell);
      }
    });
  for (auto &t : threads) t.join();
  EXPECT_EQ(counter, 8000);
  EXPECT_NE(cell, nullptr);
  mvl_mutex_begin(nullptr);  // the engine-wide lock
  mvl_mutex_end(nullptr);
}

TEST(Services, MvlOpenReadsPermissionDigitsAsOctal) {
  std::string path = std::string(TEST_BINARY_DIR) + "/mvl_open_probe";
  ::unlink(path.c_str());
  // 644 is a decimal literal. Used unconverted it equals octal 1204, whose low permission bits
  // would be 0204 instead of 0644.
  int fd = mvl_open(path.c_str(), 0x8000 | 0x100 | 1, 644);
  ASSERT_GE(fd, 0);
  ::close(fd);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Group and other write bits are left out because the process's umask may clear them.
  EXPECT_EQ(st.st_mode & 0777 & ~0022, 0644 & ~0022);
  EXPECT_EQ(KVH_filesize_in_bytes(path.c_str()), 0);
  ::unlink(path.c_str());
  EXPECT_LT(mvl_open(path.c_str(), 0, 0), 0);
  // A missing file gives -1, which keeps it distinct from the empty file's 0 above.
  EXPECT_EQ(KVH_filesize_in_bytes(path.c_str()), -1);
}

TEST(Services, BaseFolderComesFromTheCallerThenTheEnvironment) {
  char message[2048] = "";
  PE_set_base_path(TEST_BINARY_DIR);
  mvl::EngineText dir(MVL_get_mapvale_dir());
  EXPECT_STREQ(dir.get(), TEST_BINARY_DIR);
  EXPECT_EQ(MVL_check_BASE_PATH_in_registry(message, sizeof message), 1);
  PE_set_base_path("/nonexistent/mapvale-base");
  EXPECT_EQ(MVL_check_BASE_PATH_in_registry(message, sizeof message), 0);
  EXPECT_NE(std::string(message).find("MAPVALE"), std::string::npos);
  // Null withdraws the caller's path; otherwise it would hide the environment variable set next.
  PE_set_base_path(nullptr);
  setenv("MAPVALE", "/opt/mapvale-test", 1);
  dir.reset(MVL_get_mapvale_dir());
  EXPECT_STREQ(dir.get(), "/opt/mapvale-test");
  unsetenv("MAPVALE");
  dir.reset(MVL_get_mapvale_dir());  // the library's own folder
  ASSERT_NE(dir, nullptr);
  EXPECT_NE(std::string(dir.get()).find("/lib"), std::string::npos) << dir.get();
  EXPECT_EQ(PE_initialise("Lumisca Viewer"), 0);
}
