// The translator contract seen from the test translator's call log.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "fixtures.h"
#include "mapvale/CAlgorithm.h"
#include "mapvale/mapvale.h"
#include "mapvale/owners.h"

using mvtest::ScratchDir;

namespace {

std::string WriteMvt(const ScratchDir &dir, const std::string &name, const std::string &spec) {
  std::string path = dir.File(name);
  mvtest::WriteText(path, spec);
  return path;
}

bool StartsWith(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }

// Checks that every open is followed by reads in ascending order and a close.
void ExpectReadSequences(const std::vector<std::string> &log) {
  bool open = false;
  int last_line = -1;
  for (const std::string &e : log) {
    SCOPED_TRACE(e);
    if (StartsWith(e, "OpenDatasetRead")) {
      EXPECT_FALSE(open) << "open while another is open";
      open = true;
      last_line = -1;
    } else if (StartsWith(e, "ReadLines")) {
      EXPECT_TRUE(open);
      std::istringstream in(e.substr(10));
      std::string first;
      in >> first;
      int line = first == "row" ? (in >> line, line) : std::stoi(first);
      EXPECT_GT(line, last_line) << "lines not ascending";
      last_line = line;
    } else if (e == "CloseDataset") {
      EXPECT_TRUE(open);
      open = false;
    }
  }
  EXPECT_FALSE(open) << "dataset left open";
}

}  // namespace

TEST(Translators, ListHoldsEveryFormatOfUsablePlugins) {
  MVLroam_shutdown();  // listed afresh here, whatever ran before
  mvtest::TranslatorLog(true);
  TranslatorInfo *list = mvl_raster_get_translator_list();
  std::vector<std::string> log = mvtest::TranslatorLog();
  int info_calls = 0, named = 0;
  for (const std::string &e : log) {
    info_calls += e == "GetInfoEx";
    named += e == "df_translator named MvlTestTranslator.so";
  }
  EXPECT_EQ(info_calls, 1);
  EXPECT_EQ(named, 2);  // the records carry the translator's name from the start
  // Plug-ins load in sorted order; the broken one is skipped; the engine's
  // own writers (written only) come last.
  std::vector<std::string> names, files, extensions;
  std::vector<int> modes;
  for (TranslatorInfo *t = list; t; t = t->next) {
    names.push_back(t->format_name);
    files.push_back(t->translator_name);
    extensions.push_back(t->extensions);
    modes.push_back(t->mode);
  }
  std::vector<std::string> want_names = {"GDAL GeoTIFF", "Test Synthetic", "Test Writer",
                                         "JPEG Image",   "BMP Image",      "ESRI BIL"};
  std::vector<std::string> want_files = {"MvlGdalTranslator.so",
                                         "MvlTestTranslator.so",
                                         "MvlTestTranslator.so",
                                         "mapvale",
                                         "mapvale",
                                         "mapvale"};
  EXPECT_EQ(names, want_names);
  EXPECT_EQ(files, want_files);
  EXPECT_EQ(extensions, (std::vector<std::string>{".tif", ".mvt", ".mvw", ".jpg", ".bmp", ".hdr"}));
  EXPECT_EQ(modes, (std::vector<int>{1, 1, 2, 2, 2, 2}));
  ASSERT_EQ(names.size(), 6u);
  list = list->next;
  EXPECT_STREQ(list->extensions, ".mvt");
  EXPECT_EQ(list->mode, 1);
  EXPECT_EQ(list->next->mode, 2);
  EXPECT_EQ(list->feature_query.can_write, 1);
  ASSERT_EQ(mvl_raster_load_symbols(list->next), MVL_OK);
  ASSERT_NE(list->next->size_estimate_function, nullptr);
  uint64_t size = 0;
  EXPECT_EQ(list->next->size_estimate_function(1, 10, 20, 96, 96, 1.0, 1.0, 1, 3, &size), 0);
  EXPECT_EQ(size, 600u);
  EXPECT_EQ(list->next->options_function, nullptr);
  CAlgorithm alg;
  EXPECT_EQ(alg.GetExtensionOfFile("/x/y.MVT"), 4);
  EXPECT_EQ(alg.GetExtensionOfFile("/x/y.kvh"), 1);
  EXPECT_EQ(alg.GetExtensionOfFile("/x/y.alg"), 0);
  EXPECT_EQ(alg.GetExtensionOfFile("/x/y.mvw"), -1);  // write-only format
  EXPECT_EQ(alg.GetExtensionOfFile("/x/y"), -1);
}

TEST(Translators, FullResolutionReadFollowsTheContract) {
  ScratchDir dir;
  std::string path = WriteMvt(dir, "full.mvt", "MVT 16 12 3 0\n");
  mvtest::ClearTranslatorLog();
  mvl::HeaderPtr h;
  ASSERT_EQ(kg_dshdr(mvl::Out(h), path.c_str()), MVL_OK) << KVH_error_text();
  std::vector<std::string> log = mvtest::TranslatorLog(true);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "GetFileAttrs full.mvt");
  EXPECT_EQ(log[1], "GetDatasetHeader full.mvt");
  EXPECT_EQ(h->caps, 0);
  ASSERT_NE(h->translator, nullptr);
  EXPECT_STREQ(h->translator->format_name, "Test Synthetic");
  h.reset();

  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  mvtest::ClearTranslatorLog();
  QImage img = alg.RenderImage(8, 6);  // half size: every second line
  ASSERT_FALSE(img.isNull()) << KVH_error_text();
  log = mvtest::TranslatorLog(true);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log.front(), "OpenDatasetRead full.mvt 0,0 16x12 bands 0 1 2 layout 3 16 48 0 swap 0");
  EXPECT_EQ(log.back(), "CloseDataset");
  ExpectReadSequences(log);
  std::vector<std::string> reads(log.begin() + 1, log.end() - 1);
  std::vector<std::string> want;
  for (int l = 1; l < 12; l += 2) want.push_back("ReadLines " + std::to_string(l) + " 1");
  EXPECT_EQ(reads, want);
  // Cell (2i+1, 2j+1) of band b holds (3c + 5l + 70b) mod 256.
  EXPECT_EQ(img.pixel(2, 1),
            qRgb((3 * 5 + 5 * 3) % 256, (15 + 15 + 70) % 256, (15 + 15 + 140) % 256));
}

TEST(Translators, ResampledReadTakesItsAreaFromTheEngine) {
  ScratchDir dir;
  std::string path = WriteMvt(dir, "res.mvt", "MVT 16 12 1 1\n");
  CAlgorithm alg;
  ASSERT_EQ(alg.Create(path.c_str(), 0.0, 0.0), MVL_OK) << KVH_error_text();
  mvtest::ClearTranslatorLog();
  QImage img = alg.RenderImage(8, 6);
  ASSERT_FALSE(img.isNull()) << KVH_error_text();
  std::vector<std::string> log = mvtest::TranslatorLog(true);
  ASSERT_EQ(log.size(), 9u);
  EXPECT_EQ(log[0], "OpenDatasetReadResample res.mvt 0,0 8x6 bands 0");
  EXPECT_EQ(log[1], "Area 0,0 15,11 8x6");
  for (int r = 0; r < 6; ++r) EXPECT_EQ(log[2 + r], "ReadLines row " + std::to_string(r));
  EXPECT_EQ(log[8], "CloseDataset");
}

TEST(Translators, FailuresGiveTheCodeAndTextAndNeverLeaveADatasetOpen) {
  struct Case {
    const char *name;
    const char *spec;
    bool header_fails;
    int code;
    const char *text;
  };
  const Case cases[] = {
      {"header", "MVT 8 8 1 0 fail=header", true, MVL_E_TRANSLATOR, "header refused"},
      {"bad_record", "MVT 8 8 1 0 badheader", true, MVL_E_BAD_TRANSLATOR,
       "line count out of range"},
      {"open", "MVT 8 8 1 0 fail=open", false, MVL_E_TRANSLATOR, "open refused"},
      {"read", "MVT 8 8 1 0 fail=read", false, MVL_E_SHORT_READ, "fail.mvt"},
      {"resampled_read", "MVT 8 8 1 1 fail=read", false, MVL_E_SHORT_READ, "fail.mvt"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir dir;
    std::string path = WriteMvt(dir, "fail.mvt", c.spec);
    mvtest::ClearTranslatorLog();
    mvl::HeaderPtr h;
    int r = kg_dshdr(mvl::Out(h), path.c_str());
    if (c.header_fails) {
      EXPECT_EQ(r, c.code);
      EXPECT_NE(std::string(KVH_error_text()).find(c.text), std::string::npos) << KVH_error_text();
      continue;
    }
    ASSERT_EQ(r, MVL_OK);
    mvl::AlgorithmPtr alg;
    r = MVL_create_algorithm(mvl::Out(alg), path.c_str(), 0.0, 0.0);
    EXPECT_EQ(r, c.code);
    EXPECT_EQ(alg, nullptr);
    EXPECT_NE(std::string(KVH_error_text()).find(c.text), std::string::npos) << KVH_error_text();
    std::vector<std::string> log = mvtest::TranslatorLog(true);
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "CloseDataset");
    ExpectReadSequences(log);
  }
}

TEST(Translators, UnknownFilesGiveNoTranslator) {
  ScratchDir dir;
  std::string path = dir.File("plain.txt");
  mvtest::WriteText(path, "hello");
  mvl::HeaderPtr h;
  EXPECT_EQ(kg_dshdr(mvl::Out(h), path.c_str()), MVL_E_NO_TRANSLATOR);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(kg_dshdr(mvl::Out(h), dir.File("missing.kvh").c_str()), MVL_E_NO_TRANSLATOR);
}

TEST(Translators, WriteFollowsTheContract) {
  ScratchDir dir;
  TranslatorInfo *writer = nullptr;
  for (TranslatorInfo *t = mvl_raster_get_translator_list(); t; t = t->next)
    if ((t->mode & 2) && KVH_strcasecmp(t->extensions, ".mvw") == 0) writer = t;
  ASSERT_NE(writer, nullptr);
  mvl::HeaderPtr h(ka_dshdr());
  std::string out = dir.File("out.mvw");
  h->path = strsave(out.c_str());
  h->lines = 3;
  h->cells = 4;
  h->nr_bands = 2;
  h->cell_type = MVL_CT_UINT8;
  h->output_kind = 3;
  h->bands = static_cast<DSBand *>(malloc_or_die(sizeof(DSBand) * 3));
  mvl::EnginePtr<Raster> raster(static_cast<Raster *>(malloc_or_die(sizeof(Raster))));
  raster->translator = writer;
  mvtest::ClearTranslatorLog();
  ASSERT_EQ(kow_raster(raster.get(), h.get()), MVL_OK) << KVH_error_text();
  uint8_t b0[4], b1[4];
  uint8_t *bufs[2] = {b0, b1};
  for (int l = 0; l < 3; ++l) {
    for (int i = 0; i < 4; ++i) {
      b0[i] = static_cast<uint8_t>(l * 10 + i);
      b1[i] = static_cast<uint8_t>(100 + l * 10 + i);
    }
    ASSERT_EQ(kp_raster(raster.get(), bufs, 1), MVL_OK);
  }
  EXPECT_NE(kp_raster(raster.get(), bufs, 1), MVL_OK);  // beyond the last line
  ASSERT_EQ(kc_raster(raster.get()), MVL_OK);
  std::vector<std::string> log = mvtest::TranslatorLog(true);
  std::vector<std::string> want = {"GetFileSize 3", "OpenDatasetWrite out.mvw kind 3",
                                   "WriteLines 1",  "WriteLines 1",
                                   "WriteLines 1",  "CloseDataset"};
  EXPECT_EQ(log, want);
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 100);  // line 0 of band 1 follows band 0
  EXPECT_EQ(static_cast<uint8_t>(bytes[8]), 10);
}

// Runs last in this file: unloading calls TranslatorShutdown, and the next
// use loads the translators again.
TEST(Translators, ZShutdownUnloadsAndTheListReloads) {
  ASSERT_NE(mvl_raster_get_translator_list(), nullptr);  // loaded, whatever ran before
  mvtest::ClearTranslatorLog();
  MVLroam_shutdown();
  std::vector<std::string> log = mvtest::TranslatorLog(true);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Shutdown");
  ASSERT_NE(mvl_raster_get_translator_list(), nullptr);
  log = mvtest::TranslatorLog(true);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "GetInfoEx");
}

namespace {

// Points the engine at another translator folder for one test; the engine
// is shut down on both sides so that the list is read again.
class TranslatorFolderScope {
 public:
  explicit TranslatorFolderScope(const char *folder) {
    if (const char *old = std::getenv("MAPVALE_TRANSLATORS")) old_ = old;
    MVLroam_shutdown();
    setenv("MAPVALE_TRANSLATORS", folder, 1);
  }
  ~TranslatorFolderScope() {
    MVLroam_shutdown();
    if (old_.empty()) unsetenv("MAPVALE_TRANSLATORS");
    else setenv("MAPVALE_TRANSLATORS", old_.c_str(), 1);
  }

 private:
  std::string old_;
};

}  // namespace

// A translator keeps a mutex cell in its static storage. Unloading it must
// free the cell with it: a cell left behind leaks once dlclose unmaps the
// plug-in (LeakSanitizer reports it at exit), and a cleared slot gives a
// plug-in that stays mapped a fresh cell on its next use.
TEST(TranslatorUnload, FreesTheMutexCellsOfEachPlugin) {
  TranslatorFolderScope scope(CELL_TRANSLATOR_DIR);
  // While the test holds the library too, its storage outlives the engine's
  // dlclose and the slot can be looked at.
  void *held = dlopen(CELL_TRANSLATOR_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(held, nullptr) << dlerror();
  auto slot_of = reinterpret_cast<MVL_MUTEX *(*)()>(dlsym(held, "MvcCellSlot"));
  ASSERT_NE(slot_of, nullptr);
  MVL_MUTEX *slot = slot_of();

  TranslatorInfo *list = mvl_raster_get_translator_list();
  ASSERT_NE(list, nullptr);
  EXPECT_STREQ(list->format_name, "Cell test");
  EXPECT_NE(*slot, nullptr) << "listing locks the cell";
  MVLroam_shutdown();
  EXPECT_EQ(*slot, nullptr) << "the cell outlived the unload of its plug-in";

  // A cell held across the unload stays (freeing it would pull the lock from
  // under its holder) and goes at the next unload.
  ASSERT_NE(mvl_raster_get_translator_list(), nullptr);
  mvl_mutex_begin(slot);
  MVLroam_shutdown();
  EXPECT_NE(*slot, nullptr);
  mvl_mutex_end(slot);
  ASSERT_NE(mvl_raster_get_translator_list(), nullptr);
  MVLroam_shutdown();
  EXPECT_EQ(*slot, nullptr);
  dlclose(held);

  // The engine alone holds it now, so the unload at the end of the scope
  // really unmaps it; the cell is made again by the file query.
  ScratchDir dir;
  const std::string path = WriteMvt(dir, "none.mvc", "not a dataset");
  mvl::HeaderPtr h;
  EXPECT_EQ(kg_dshdr(mvl::Out(h), path.c_str()), MVL_E_NO_TRANSLATOR);
  EXPECT_EQ(h, nullptr);
}

namespace {

// Runs body on a thread of its own and waits for it; a body that does not
// finish within the limit means the engine deadlocked, which no later test
// could survive, so the run ends there with the reason.
void RunOrDeadlock(const char *what, const std::function<void()> &body) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([body, done] {
    body();
    done->set_value();
  }).detach();
  if (finished.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    std::fprintf(stderr, "deadlock: %s\n", what);
    std::fflush(stderr);
    std::_Exit(1);
  }
}

// Waits until counter() reaches at least n (a call has begun and is waiting
// for the cell); false after a generous limit.
bool WaitFor(const std::function<int()> &counter, int n) {
  for (int i = 0; i < 20000 && counter() < n; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return counter() >= n;
}

}  // namespace

// A thread that holds a plug-in's mutex cell may ask the engine for the
// translator list while another thread is listing or unloading that plug-in
// (which waits for the cell). The engine never holds its list lock while it
// calls into a plug-in, so neither side waits for the other forever.
TEST(TranslatorLockOrder, ACellHolderReachesTheListWhileThePluginIsListedOrUnloaded) {
  TranslatorFolderScope scope(CELL_TRANSLATOR_DIR);
  void *held = dlopen(CELL_TRANSLATOR_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(held, nullptr) << dlerror();
  auto slot_of = reinterpret_cast<MVL_MUTEX *(*)()>(dlsym(held, "MvcCellSlot"));
  auto listings = reinterpret_cast<int (*)()>(dlsym(held, "MvcListingsStarted"));
  auto shutdowns = reinterpret_cast<int (*)()>(dlsym(held, "MvcShutdownsStarted"));
  ASSERT_TRUE(slot_of && listings && shutdowns);
  MVL_MUTEX *slot = slot_of();

  struct Case {
    const char *name;
    std::function<void()> other;   // what the second thread does
    std::function<int()> counter;  // its call into the plug-in, begun
    bool list_loaded_first;
  };
  const Case cases[] = {
      {"listing", [] { mvl_raster_get_translator_list(); }, listings, false},
      {"unloading", [] { MVLroam_shutdown(); }, shutdowns, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    MVLroam_shutdown();
    if (c.list_loaded_first) {
      ASSERT_NE(mvl_raster_get_translator_list(), nullptr);
    }
    const int before = c.counter();
    std::thread other;
    std::string format;
    RunOrDeadlock(c.name, [&] {
      mvl_mutex_begin(slot);
      other = std::thread(c.other);
      const bool waiting = WaitFor(c.counter, before + 1);
      // The holder of the cell asks for the list while the other thread
      // waits for the cell inside the plug-in.
      TranslatorInfo *list = waiting ? mvl_raster_get_translator_list() : nullptr;
      format = list && list->format_name ? list->format_name : "";
      mvl_mutex_end(slot);
      other.join();
    });
    EXPECT_EQ(format, "Cell test");
  }
  MVLroam_shutdown();
  dlclose(held);
}
