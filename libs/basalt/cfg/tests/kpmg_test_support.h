// Helpers of the preference and configuration tests: build text, scratch
// folders, environment guards (by the build's variable names) and report
// checks.
#pragma once

#include "kerr.h"
#include "kmsc.h"
#include "kpmg.h"
#include "test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace kpmg_test {

using basalt_test::Narrow;
using basalt_test::TString;

inline TString T(const std::string &s) {
  TString out;
  // Test texts are ASCII.
  for (char c : s) out += static_cast<Ktxt_TChar>(static_cast<unsigned char>(c));
  return out;
}

// The variable this build reads: the wide build's TLX_ name or the 8-bit
// build's older one.
inline std::string Var(const char *wide, const char *narrow) {
#if BASALT_TEXT_WIDE
  (void)narrow;
  return wide;
#else
  (void)wide;
  return narrow;
#endif
}

using basalt_test::EnvGuard;

class Scratch : public basalt_test::TempFolder {
 public:
  Scratch() : TempFolder("basalt-prefs") {}
  const std::string &Path() const { return path(); }
  bool Exists(const std::string &relative) const {
    return std::filesystem::exists(std::filesystem::path(path()) / relative);
  }
};

// Owns a report chain for the test.
struct Report {
  Kerr_ErrorReport *chain = nullptr;
  ~Report() { kerr_DeleteErrorReportEx(&chain); }
  Kerr_ErrorReport **Slot() {
    kerr_DeleteErrorReportEx(&chain);
    return &chain;
  }
  explicit operator bool() const { return chain != nullptr; }
  std::string Message(int depth = 0) const {
    const Kerr_ErrorReport *r = chain;
    for (int i = 0; r && i < depth; ++i) r = r->cause;
    return r && r->message ? Narrow(r->message) : std::string();
  }
  int Severity() const { return chain ? chain->severity : -99; }
};

// Owns a heap string.
struct HeapText {
  Ktxt_TChar *text;
  ~HeapText() { kmsc_HeapFree(text); }
  std::string Get() const { return text ? Narrow(text) : std::string("<null>"); }
};

// Adapters that hand the store calls to the default preference store, for
// tests that install an implementation and put the default one back (each
// test file has its own DATABASE_TERMINATE adapter).
inline void DefInit(void *, Kerr_ErrorReport **err) { kprf_DefaultDatabaseInitialize(err); }
inline void DefFlush(void *, int32_t level, Kerr_ErrorReport **err) { kprf_DefaultDatabaseFlush(level, err); }
inline void DefAdd(void *, Kpmg_Preference *r, Kprf_PreferenceCallback *c, Kerr_ErrorReport **err) {
  kprf_DefaultPreferenceAddCB(r, c, err);
}
inline void DefRem(void *, Kpmg_Preference *r, Kprf_PreferenceCallback *c, Kerr_ErrorReport **err) {
  kprf_DefaultPreferenceRemCB(r, c, err);
}
inline void DefGet(void *, Kpmg_Preference **r, Kerr_ErrorReport **err) { kprf_DefaultPreferenceGet(r, err); }
inline void DefPut(void *, Kpmg_Preference *r, Kerr_ErrorReport **err) { kprf_DefaultPreferencePut(r, err); }

}  // namespace kpmg_test
