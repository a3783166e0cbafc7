// Opening libraries, binding entries and closing them again.
#include "KdllHandle.h"
#include "cfg_test_support.h"
#include "kloc.h"

namespace cfg_test {
namespace {

using IntFn = int (*)();
using StrFn = const char *(*)();

// The process locale is taken once, when it is first used, from Qt's
// system locale, which reads LC_ALL. It is made here, before any test runs,
// with LC_ALL set to a French locale; the variable is put back at once.
const std::string kProcessLocale = [] {
  // The returned string is built before lang is destroyed, so the first call of Instance() runs
  // while the variable still names the French locale.
  EnvGuard lang("LC_ALL", "fr_FR.UTF-8");
  return Narrow(OstraLocalization::KLocale::Instance().Name());
}();

TEST(KdllOpen, DllNamesMapToSharedObjectsAndMissingFilesReport) {
  struct Case {
    const char *name;  // relative to the plugin folder
    const char *tag;   // nullptr: must fail
  } cases[] = {
      {"/a/alpha.dll", "alpha"},  // X.dll -> X.so
      {"/a/beta.dll", "beta"},    // X.dll -> libX.so
      {"/a/alpha.so", "alpha"},   // other names as they are
      {"/a/missing.dll", nullptr},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Each name starts with a slash, so plain concatenation gives a full path.
    const std::string path = PluginDir() + c.name;
    Report r;
    _kdll_Handle *h = kdll_Open(T(path).c_str(), &r);
    if (!c.tag) {
      EXPECT_EQ(h, nullptr);
      EXPECT_EQ(r.Function(), "kdll_Open");
      // rfind with position 0 compares only the start of the message. The text after the prefix
      // gives the loader's reason and is not pinned down.
      EXPECT_EQ(r.Message().rfind("Could not load DLL " + path + ": ", 0), 0u) << r.Message();
      continue;
    }
    ASSERT_NE(h, nullptr) << r.Message();
    EXPECT_FALSE(r);
    // The tag is compiled into the library, so it proves which file the name was mapped to, not
    // just that something was opened.
    auto tag = reinterpret_cast<StrFn>(kdll_Find(h, T("plugin_Tag").c_str(), nullptr));
    ASSERT_NE(tag, nullptr);
    EXPECT_STREQ(tag(), c.tag);
    EXPECT_EQ(kdll_Close(h), 0);
  }
}

TEST(KdllOpen, ExpandsEnvironmentReferences) {
  EnvGuard dir("CFG_T_DIR", PluginDir().c_str());
  Report r;
  // The temporary made by T() lives until the end of the full expression, so its c_str() pointer
  // stays valid for the whole call.
  _kdll_Handle *h = kdll_Open(T("${CFG_T_DIR}/a/alpha.dll").c_str(), &r);
  ASSERT_NE(h, nullptr) << r.Message();
  kdll_Close(h);
}

TEST(KdllOpen, ClosingTheLastHandleUnloads) {
  const std::string path = PluginDir() + "/a/alpha.so";
  _kdll_Handle *a = kdll_Open(T(path).c_str(), nullptr);
  _kdll_Handle *b = kdll_Open(T(path).c_str(), nullptr);
  ASSERT_TRUE(a && b);
  // Both opens yield the same module, so each close may give up only one reference: after the
  // first the library is still loaded, after the second it is gone.
  EXPECT_EQ(a->module, b->module);
  kdll_Close(a);
  EXPECT_TRUE(IsLoaded(path));
  kdll_Close(b);
  EXPECT_FALSE(IsLoaded(path));
  EXPECT_EQ(kdll_Close(nullptr), 0);
}

TEST(KdllFind, PrefixLengthLimitsAndFailures) {
  Report r;
  _kdll_Handle *h = kdll_Open(T(PluginDir() + "/a/alpha.so").c_str(), &r);
  ASSERT_NE(h, nullptr) << r.Message();

  // The prefix goes in front of the name: "kdsc_HFA" and "TableOpen" find kdsc_HFATableOpen, which
  // returns 42.
  auto open = reinterpret_cast<IntFn>(kdll_FindIfPresent(h, T("TableOpen").c_str(), T("kdsc_HFA").c_str(), &r));
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(open(), 42);

  std::string name127 = "e";
  // One 'e' plus 126 digits make 127 characters, the last being 126 % 10 = 6, which spells the
  // plugin's longest entry name.
  for (int i = 1; i < 127; ++i) name127 += static_cast<char>('0' + i % 10);
  auto longest = reinterpret_cast<IntFn>(kdll_FindIfPresent(h, T(name127).c_str(), nullptr, &r));
  ASSERT_NE(longest, nullptr) << r.Message();
  EXPECT_EQ(longest(), 127);
  // The limit counts prefix and name together: 2 + 126 = 128 characters, one more than fits.
  EXPECT_EQ(kdll_FindIfPresent(h, T(name127.substr(1)).c_str(), T("ee").c_str(), &r), nullptr);
  EXPECT_EQ(r.Message(), "Temp buffer size exceeded");

  EXPECT_EQ(kdll_FindIfPresent(h, T("no_such_entry").c_str(), nullptr, &r), nullptr);
  // r held the buffer error until now, so this also shows that an earlier report does not linger
  // into the next call.
  EXPECT_FALSE(r);  // simply absent
  // A name beyond ASCII goes through the text conversion: absent, no report.
  EXPECT_EQ(kdll_FindIfPresent(h, T("Tabl\xc3\xa9Open").c_str(), T("kdsc_HFA").c_str(), &r), nullptr);
  EXPECT_FALSE(r);
  EXPECT_EQ(kdll_FindIfPresent(nullptr, T("x").c_str(), nullptr, &r), nullptr);
  EXPECT_EQ(r.Message(), "Args");
  EXPECT_EQ(r.Function(), "kdll_FindIfPresent");

  // Unlike kdll_FindIfPresent, kdll_Find treats an absent symbol as an error and reports it.
  EXPECT_EQ(kdll_Find(h, T("no_such_entry").c_str(), &r), nullptr);
  EXPECT_EQ(r.Message(), "Cannot locate symbol no_such_entry");
  EXPECT_EQ(kdll_Find(h, nullptr, &r), nullptr);
  // The head report comes from the outer function, and the cause reported by the inner one follows
  // as the next link.
  EXPECT_EQ(r.Message(), "kdll_FindIfPresent failed");
  EXPECT_EQ(r.Message(1), "Args");
  EXPECT_EQ(kdll_Find(nullptr, T("x").c_str(), &r), nullptr);
  EXPECT_FALSE(r);
  kdll_Close(h);
}

TEST(KdllFind, ARecordWithoutLibraryNeverSearchesOtherLibraries) {
  const std::string path = PluginDir() + "/a/alpha.so";
  _kdll_Handle *h = kdll_Open(T(path).c_str(), nullptr);
  ASSERT_NE(h, nullptr);
  // After the release the record no longer owns the module. The test does, and must close it
  // itself with dlclose.
  void *module = kdll_ReleaseWindowHandle(h);
  ASSERT_NE(module, nullptr);
  Report r;
  // plugin_Tag is loaded (in module) but this record holds no library.
  EXPECT_EQ(kdll_FindIfPresent(h, T("plugin_Tag").c_str(), nullptr, &r), nullptr);
  EXPECT_TRUE(r);
  kdll_Close(h);  // frees the record only
  EXPECT_TRUE(IsLoaded(path));
  ::dlclose(module);
  EXPECT_FALSE(IsLoaded(path));
}

TEST(KdllOpen, EmptyNameGivesTheHostsRasterLibraryAndNeverUnloadsIt) {
  Report r;
  // The raster library is not loaded yet, so both forms of an empty name fail. Only the name shown
  // in the message differs.
  EXPECT_EQ(kdll_Open(nullptr, &r), nullptr);
  EXPECT_EQ(r.Message().rfind("Could not load DLL <NULL>: ", 0), 0u) << r.Message();
  EXPECT_EQ(kdll_Open(T("").c_str(), &r), nullptr);
  EXPECT_EQ(r.Message().rfind("Could not load DLL : ", 0), 0u) << r.Message();

  void *host = ::dlopen(RasterFile().c_str(), RTLD_NOW | RTLD_LOCAL);  // the host loads it
  ASSERT_NE(host, nullptr) << ::dlerror();
  // Both opens run before the loop body, so two records exist when the first is closed. The host's
  // own reference keeps the library loaded, and the dlclose after the loop unloads it only if
  // neither record left a reference behind.
  for (_kdll_Handle *h : {kdll_Open(nullptr, &r), kdll_Open(T("").c_str(), &r)}) {
    ASSERT_NE(h, nullptr) << r.Message();
    EXPECT_EQ(h->module, host);
    kdll_Close(h);
    EXPECT_TRUE(IsLoaded(RasterFile()));
  }
  ::dlclose(host);
  EXPECT_FALSE(IsLoaded(RasterFile()));
}

TEST(KdllHandle, OpenThrowsAndHolderClosesWhatItHolds) {
  const std::string path = PluginDir() + "/a/alpha.so";
  {
    KdllHandle holder;
    holder.Open(T(path).c_str());
    ASSERT_NE(holder.get(), nullptr);
    EXPECT_TRUE(IsLoaded(path));
    // Open lets go of the old library even when the new one cannot be loaded, so after the
    // exception the holder is empty.
    EXPECT_THROW(holder.Open(T(PluginDir() + "/a/none.so").c_str()), OstraLog::Exception);
    EXPECT_EQ(holder.get(), nullptr);
    EXPECT_FALSE(IsLoaded(path));
    // The holder is filled again so that its destructor, at the end of this block, has a library
    // to unload.
    holder.Open(T(path).c_str());
  }
  EXPECT_FALSE(IsLoaded(path));
}

TEST(KdllOpenResourceLibrary, LocaleFolderThenPlainNameElseHolderUnchanged) {
  ScratchFolder folder;
  std::filesystem::create_directories(folder.path() + "/fr-FR");
  std::filesystem::copy_file(PluginDir() + "/a/alpha.so", folder.path() + "/fr-FR/resmsgs.so");
  // The folder above is named after the process locale; with another locale the lookup would not
  // go there.
  ASSERT_EQ(kProcessLocale, "fr-FR");
  // Declared after folder, the holder is destroyed first and closes its library before the folder
  // object goes.
  KdllHandle holder;
  Report r;
  kdll_OpenResourceLibrary(T("msgs").c_str(), T(folder.path()).c_str(), holder, &r);
  ASSERT_NE(holder.get(), nullptr) << r.Message();
  _kdll_Handle *before = holder.get();
  kdll_OpenResourceLibrary(T("nothing").c_str(), T(folder.path()).c_str(), holder, &r);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.Function(), "kdll_OpenResourceLibrary");
  EXPECT_TRUE(r.Message() == "Could not load DLL" || r.Message(1) == "Could not load DLL") << r.Message();
  // A failed resource lookup keeps the library already held, whereas KdllHandle::Open gives it up.
  EXPECT_EQ(holder.get(), before);
}

}  // namespace
}  // namespace cfg_test
