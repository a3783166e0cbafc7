// A translator plug-in loaded in a test the way the engine loads it: the
// build's lib/translators/<Name>.so opened with RTLD_NOW | RTLD_LOCAL, its
// entry points found by name.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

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

}  // namespace translator_test
