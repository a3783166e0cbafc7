// A translator plug-in loaded in a test the way the engine loads it: the
// build's lib/translators/<Name>.so opened with RTLD_NOW | RTLD_LOCAL, its
// entry points found by name; owners for the format records it hands out.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "mapvale/mapvale.h"

namespace translator_test {

// The plug-in's file in the build tree, e.g. PluginPath("Faxon").
inline std::string PluginPath(const char* name) {
  return std::string(LUMISCA_BUILD_DIR "/lib/translators/") + name + ".so";
}

// Opens the plug-in; NULL when it cannot be loaded (dlerror() says why).
// The caller closes the handle with dlclose.
inline void* OpenPlugin(const char* name) { return dlopen(PluginPath(name).c_str(), RTLD_NOW | RTLD_LOCAL); }

// Binds one entry point by name; a missing entry fails the current test.
template <class F>
void Bind(void* handle, const char* name, F& fn) {
  fn = reinterpret_cast<F>(dlsym(handle, name));
  ASSERT_NE(fn, nullptr) << name;
}

// Frees the texts of a format record (TranslatorGetInfo fills them in the
// caller's record); the record itself stays.
inline void FreeInfoTexts(TranslatorInfo& info) noexcept {
  safe_free(info.translator_name);
  safe_free(info.format_name);
  safe_free(info.extensions);
  safe_free(info.version);
  info.translator_name = info.format_name = info.extensions = info.version = nullptr;
}

// A format record of the caller's whose texts are freed when it goes.
struct InfoRecord {
  TranslatorInfo info{};
  InfoRecord() = default;
  InfoRecord(const InfoRecord&) = delete;
  InfoRecord& operator=(const InfoRecord&) = delete;
  ~InfoRecord() { FreeInfoTexts(info); }
};

// Owner of the null-ended list TranslatorGetInfoEx hands out: its records,
// their texts and the array are freed together.
class InfoList {
 public:
  InfoList() = default;
  InfoList(const InfoList&) = delete;
  InfoList& operator=(const InfoList&) = delete;
  ~InfoList() { Reset(); }

  // The slot to pass to TranslatorGetInfoEx; frees any list held before.
  TranslatorInfo*** Out() noexcept {
    Reset();
    return &list_;
  }
  TranslatorInfo** get() const noexcept { return list_; }
  TranslatorInfo* operator[](size_t i) const noexcept { return list_[i]; }

 private:
  void Reset() noexcept {
    if (!list_) return;
    for (size_t i = 0; list_[i]; ++i) {
      FreeInfoTexts(*list_[i]);
      safe_free(list_[i]);
    }
    safe_free(list_);
    list_ = nullptr;
  }

  TranslatorInfo** list_ = nullptr;
};

}  // namespace translator_test
