// Translator plug-ins: found in one folder, loaded with dlopen(RTLD_LOCAL),
// their entry points bound by name and called in the order of the
// translator contract (mapvale/translator.h); the callbacks translators
// call; and Source, a dataset opened through a translator for window reads.
#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine.h"

namespace {

std::mutex g_plugins_mutex;
std::vector<mvl::Plugin *> *g_plugins = nullptr;
TranslatorInfo *g_chain = nullptr;

std::string TranslatorFolder() {
  const char *env = std::getenv("MAPVALE_TRANSLATORS");
  if (env && *env) return env;
  return mvl::LibraryFolder() + "/translators";
}

template <typename T>
void Bind(void *handle, const char *name, T *slot) {
  *slot = reinterpret_cast<T>(dlsym(handle, name));
}

bool GoodInfo(const TranslatorInfo *info) {
  return info && info->format_name && info->extensions && *info->extensions &&
         (info->mode >= 1 && info->mode <= 3);
}

void FreeInfo(TranslatorInfo *info) {
  if (!info) return;
  safe_free(info->translator_name);
  safe_free(info->format_name);
  safe_free(info->extensions);
  safe_free(info->version);
  safe_free(info);
}

// The file name of the plug-in being listed, so that df_translator can name
// the translator in the records it hands out.
thread_local const std::string *t_listing = nullptr;

mvl::Plugin *LoadPlugin(const std::string &path, const std::string &file) {
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    std::fprintf(stderr, "mapvale: cannot load translator %s: %s\n", path.c_str(), dlerror());
    return nullptr;
  }
  auto *p = new mvl::Plugin;
  p->path = path;
  p->name = file;
  p->handle = handle;
  mvl::TranslatorFns &f = p->fns;
  Bind(handle, "TranslatorGetInfo", &f.get_info);
  Bind(handle, "TranslatorGetInfoEx", &f.get_info_ex);
  Bind(handle, "TranslatorFreeInfo", &f.free_info);
  Bind(handle, "TranslatorGetFileAttrs", &f.get_file_attrs);
  Bind(handle, "TranslatorGetDatasetHeader", &f.get_dataset_header);
  Bind(handle, "TranslatorOpenDatasetRead", &f.open_read);
  Bind(handle, "TranslatorOpenDatasetReadResample", &f.open_read_resample);
  Bind(handle, "TranslatorReadLines", &f.read_lines);
  Bind(handle, "TranslatorReadLinesEx", &f.read_lines_ex);
  Bind(handle, "TranslatorOpenDatasetWrite", &f.open_write);
  Bind(handle, "TranslatorWriteLines", &f.write_lines);
  Bind(handle, "TranslatorGetFileSize", &f.get_file_size);
  Bind(handle, "TranslatorCloseDataset", &f.close_dataset);
  Bind(handle, "TranslatorShutdown", &f.shutdown);
  Bind(handle, "TranslatorOptionsDialog", &f.options);
  bool usable = (f.get_info || f.get_info_ex) && f.get_file_attrs && f.get_dataset_header &&
                f.close_dataset && (f.read_lines || f.read_lines_ex) &&
                (f.open_read || f.open_read_resample);
  t_listing = &file;
  if (usable) {
    if (f.get_info_ex) {
      TranslatorInfo **list = nullptr;
      if (f.get_info_ex(&list) == 0 && list) {
        // The list ends with a null slot; a translator that forgets it would
        // send us reading past its array, so cap the walk.
        for (int i = 0; i < 256 && list[i]; ++i) {
          if (GoodInfo(list[i])) p->formats.push_back(list[i]);
          else FreeInfo(list[i]);
        }
        safe_free(list);
      }
    } else {
      TranslatorInfo *info = nullptr;
      df_translator(&info);
      if (f.get_info(info) == 0 && GoodInfo(info)) p->formats.push_back(info);
      else FreeInfo(info);
    }
  }
  t_listing = nullptr;
  if (p->formats.empty()) {
    std::fprintf(stderr, "mapvale: %s is not a usable translator\n", path.c_str());
    if (f.shutdown) f.shutdown();
    mvl::ReleaseMutexCellsOf(handle);
    dlclose(handle);
    delete p;
    return nullptr;
  }
  for (TranslatorInfo *info : p->formats) {
    safe_free(info->translator_name);
    info->translator_name = strsave(file.c_str());
    info->engine_private = p;
  }
  return p;
}

// The translator list is built without holding g_plugins_mutex: a plug-in's
// TranslatorGetInfoEx may take the plug-in's own mutex cells, and a thread
// that holds such a cell may ask the engine for the list meanwhile. The list
// mutex is therefore only ever held for reading or swapping the published
// list, never while a plug-in runs; two threads that load at once each build
// a list and the first to publish wins (the other's copy is dropped without
// shutting its plug-ins down, since the handles are shared).
struct PluginList {
  std::vector<mvl::Plugin *> plugins;
  TranslatorInfo *chain = nullptr;
};

PluginList *BuildPluginList() {
  auto *list = new PluginList;
  std::string folder = TranslatorFolder();
  std::vector<std::string> files;
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *e = readdir(dir)) {
      std::string name = e->d_name;
      if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0) files.push_back(name);
    }
    closedir(dir);
  }
  std::sort(files.begin(), files.end());
  TranslatorInfo **tail = &list->chain;
  for (const std::string &file : files) {
    std::string path = folder;
    path += '/';
    path += file;
    mvl::Plugin *p = LoadPlugin(path, file);
    if (!p) continue;
    list->plugins.push_back(p);
    for (TranslatorInfo *info : p->formats) {
      *tail = info;
      tail = &info->next;
    }
  }
  mvl::Plugin *own = mvl::NewWriterPlugin();
  list->plugins.push_back(own);
  for (TranslatorInfo *info : own->formats) {
    *tail = info;
    tail = &info->next;
  }
  return list;
}

// Drops a list that lost the race to be published: the same plug-ins stay
// loaded through the published list, so only this list's references go.
void DropPluginList(PluginList *list) {
  for (mvl::Plugin *p : list->plugins) {
    for (TranslatorInfo *info : p->formats) FreeInfo(info);
    if (p->handle) dlclose(p->handle);
    delete p;
  }
  delete list;
}

// The thread that is building a list: a plug-in that asks the engine for
// the list while being listed gets what is published (possibly nothing)
// instead of starting a second load from inside the first.
thread_local bool t_loading = false;

void EnsurePlugins() {
  {
    std::lock_guard<std::mutex> lock(g_plugins_mutex);
    if (g_plugins || t_loading) return;
  }
  t_loading = true;
  PluginList *built = BuildPluginList();
  t_loading = false;
  std::unique_lock<std::mutex> lock(g_plugins_mutex);
  if (g_plugins) {
    lock.unlock();
    DropPluginList(built);
    return;
  }
  g_plugins = new std::vector<mvl::Plugin *>(std::move(built->plugins));
  g_chain = built->chain;
  delete built;
}

const std::vector<mvl::Plugin *> &NoPlugins() {
  static const auto *none = new std::vector<mvl::Plugin *>;
  return *none;
}

// Size estimates reach a plug-in's TranslatorGetFileSize through a fixed set
// of thunks, one per plug-in slot, because the estimate function carries no
// context argument.
constexpr int kThunks = 32;
mvl::Plugin *g_thunk_plugins[kThunks] = {};

template <int N>
int EstimateThunk(int32_t kind, int32_t width, int32_t height, int32_t, int32_t, double, double,
                  int32_t bytes_per_value, int32_t bands, uint64_t *estimate) {
  mvl::Plugin *p = g_thunk_plugins[N];
  if (!p || !p->fns.get_file_size || !estimate) return MVL_E_UNSUPPORTED;
  OutputSizeDesc desc{kind, {width, height, bands, bytes_per_value}};
  return p->fns.get_file_size(desc, estimate);
}

template <int... N>
constexpr std::array<MVLSizeEstimateFn, sizeof...(N)> MakeThunks(std::integer_sequence<int, N...>) {
  return {&EstimateThunk<N>...};
}
const auto kEstimateThunks = MakeThunks(std::make_integer_sequence<int, kThunks>{});

}  // namespace

namespace mvl {

const std::vector<Plugin *> &Plugins() {
  EnsurePlugins();
  std::lock_guard<std::mutex> lock(g_plugins_mutex);
  return g_plugins ? *g_plugins : NoPlugins();
}

Plugin *PluginOfInfo(const TranslatorInfo *info) {
  if (!info) return nullptr;
  for (Plugin *p : Plugins())
    if (std::find(p->formats.begin(), p->formats.end(), info) != p->formats.end()) return p;
  return nullptr;
}

void UnloadPlugins() {
  // The list is taken down under the mutex; the plug-ins are shut down and
  // unloaded after it is released (see EnsurePlugins).
  std::vector<Plugin *> *plugins = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_plugins_mutex);
    plugins = g_plugins;
    g_plugins = nullptr;
    g_chain = nullptr;
    for (auto &slot : g_thunk_plugins) slot = nullptr;
  }
  if (!plugins) return;
  for (Plugin *p : *plugins) {
    if (p->fns.shutdown) p->fns.shutdown();
    for (TranslatorInfo *info : p->formats) FreeInfo(info);
    if (p->handle) {
      // The plug-in's cells live in its static storage, which dlclose takes.
      ReleaseMutexCellsOf(p->handle);
      dlclose(p->handle);
    }
    delete p;
  }
  delete plugins;
}

}  // namespace mvl

extern "C" {

TranslatorInfo *mvl_raster_get_translator_list(void) {
  EnsurePlugins();
  std::lock_guard<std::mutex> lock(g_plugins_mutex);
  return g_chain;
}

int mvl_raster_load_symbols(TranslatorInfo *info) {
  mvl::Plugin *p = mvl::PluginOfInfo(info);
  if (!p) return KVH_setup_error(MVL_E_BAD_ARGUMENT, "mvl_raster_load_symbols: unknown translator");
  std::lock_guard<std::mutex> lock(g_plugins_mutex);
  info->options_function = p->fns.options;
  info->size_estimate_function = nullptr;
  if (p->fns.get_file_size) {
    for (int i = 0; i < kThunks; ++i) {
      if (g_thunk_plugins[i] == nullptr || g_thunk_plugins[i] == p) {
        g_thunk_plugins[i] = p;
        info->size_estimate_function = kEstimateThunks[i];
        break;
      }
    }
  }
  info->symbols_loaded = 1;
  return MVL_OK;
}

int MVL_translator_supports_world_files(const char *extensions) {
  if (!extensions) return 0;
  static const char *const kWorld[] = {".tif", ".tiff", ".jpg", ".jpeg", ".png", ".bmp"};
  std::string list = extensions;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(';', start);
    std::string ext =
        list.substr(start, end == std::string::npos ? std::string::npos : end - start);
    for (const char *w : kWorld)
      if (KVH_strcasecmp(ext.c_str(), w) == 0) return 1;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}

int MVL_get_world_file_save_as_pref(int dflt) {
  const char *env = std::getenv("MVL_WORLD_FILES");
  if (!env || !*env) return dflt;
  return std::atoi(env) != 0;
}

void df_translator(TranslatorInfo **slot) {
  if (!slot) return;
  auto *info = static_cast<TranslatorInfo *>(malloc_or_die(sizeof(TranslatorInfo)));
  info->mode = 1;
  if (t_listing) info->translator_name = strsave(t_listing->c_str());
  *slot = info;
}

void cp_raster_feature_query_noalloc(RasterFeatureQuery *dst, const RasterFeatureQuery *src) {
  if (dst && src) *dst = *src;
}

void cp_raster_feature_set_noalloc(RasterFeatureSet *dst, const RasterFeatureSet *src) {
  if (dst && src) *dst = *src;
}

void TranslatorSetCaps(DatasetHeader *record, int32_t resampled) {
  if (!record) return;
  record->recognised = 1;
  record->caps = resampled ? 1 : 0;
  record->aux_flag = resampled ? 1 : 0;
}

int TranslatorCalculateVirtualArea(TranslatorDataset *ds, DatasetHeader *, DatasetHeader *,
                                   int32_t *first_cell, int32_t *first_line, int32_t *last_cell,
                                   int32_t *last_line, int32_t *out_cells, int32_t *out_lines) {
  if (!ds || !first_cell || !first_line || !last_cell || !last_line || !out_cells || !out_lines)
    return KVH_setup_error(MVL_E_BAD_ARGUMENT, "TranslatorCalculateVirtualArea: null argument");
  // The engine put the area it wants into the dataset's engine fields; a
  // dataset opened by someone else keeps the translator's own request.
  if (ds->want_out_cells > 0 && ds->want_out_lines > 0) {
    *first_cell = ds->want_first_cell;
    *first_line = ds->want_first_line;
    *last_cell = ds->want_last_cell;
    *last_line = ds->want_last_line;
    *out_cells = ds->want_out_cells;
    *out_lines = ds->want_out_lines;
  }
  return MVL_OK;
}

}  // extern "C"

namespace {

struct RLSegContext {
  int32_t cell_type;
};

int BuildSegments(int32_t, const uint8_t *line, int32_t width, void *context, RLSegment **out,
                  RLSegCreateFn create) {
  if (!out || !create) return MVL_E_BAD_ARGUMENT;
  *out = nullptr;
  if (!line) return MVL_OK;
  int32_t cell_bytes = 1;
  if (context)
    cell_bytes = std::max(1, celltypesize(static_cast<RLSegContext *>(context)->cell_type));
  RLSegment **tail = out;
  int32_t start = -1;
  for (int32_t c = 0; c <= width; ++c) {
    bool valid = false;
    if (c < width)
      for (int32_t b = 0; b < cell_bytes; ++b) valid = valid || line[c * cell_bytes + b] != 0;
    if (valid && start < 0) start = c;
    if (!valid && start >= 0) {
      *tail = create(context, start, c - 1);
      if (*tail) tail = &(*tail)->next;
      start = -1;
    }
  }
  return MVL_OK;
}

}  // namespace

extern "C" {

int get_setup_rlsegs_info(int32_t cell_type, int32_t, int32_t, RLSegBuilderFn *builder,
                          void **context) {
  if (builder) *builder = BuildSegments;
  if (context) {
    // One context per cell type, living to process end.
    static RLSegContext contexts[16];
    int32_t slot = cell_type >= 0 && cell_type < 16 ? cell_type : 0;
    contexts[slot].cell_type = cell_type;
    *context = &contexts[slot];
  }
  return MVL_OK;
}

RLSegment *create_rlseg(void *, int32_t first_cell, int32_t last_cell) {
  auto *seg = static_cast<RLSegment *>(malloc_or_die(sizeof(RLSegment)));
  seg->first_cell = first_cell;
  seg->last_cell = last_cell;
  return seg;
}

void kf_rlsegs(RLSegment *chain) {
  while (chain) {
    RLSegment *next = chain->next;
    safe_free(chain);
    chain = next;
  }
}

}  // extern "C"
