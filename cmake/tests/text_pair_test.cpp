// Both text builds of one library live in one process without binding across:
// this executable links the wide build and loads the 8-bit build at run time.
#include "pair_probe.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

std::string libDir() {
  Dl_info info{};
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&kpair_Which), &info), 0);
  std::string path = info.dli_fname;
  return path.substr(0, path.rfind('/') + 1);
}

struct DlCloser {
  void operator()(void* h) const {
    if (h) dlclose(h);
  }
};
using DlHandle = std::unique_ptr<void, DlCloser>;

std::string run(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

using WhichFn = const char* (*)();

TEST(TextPair, LinkedCallerReachesItsOwnBuild) {
  EXPECT_STREQ(kpair_Which(), "PairProbeU");
  EXPECT_STREQ(kpair_WhichFromInside(), "PairProbeU");
  EXPECT_EQ(kpair_CharSize(), sizeof(char16_t));
  EXPECT_STREQ(kpair::Probe().which(), "PairProbeU");
}

TEST(TextPair, SiblingLoadedGloballyDoesNotCaptureCalls) {
  // Even loaded with RTLD_GLOBAL, the sibling's same-named symbols must not
  // capture this executable's calls nor calls inside either build.
  DlHandle narrow(dlopen((libDir() + "libPairProbe.so").c_str(), RTLD_NOW | RTLD_GLOBAL));
  ASSERT_TRUE(narrow) << dlerror();
  EXPECT_STREQ(kpair_Which(), "PairProbeU");

  auto inside = reinterpret_cast<WhichFn>(dlvsym(narrow.get(), "kpair_WhichFromInside", "PAIRPROBE_1"));
  ASSERT_NE(inside, nullptr) << dlerror();
  EXPECT_STREQ(inside(), "PairProbe");
  auto size = reinterpret_cast<size_t (*)()>(dlvsym(narrow.get(), "kpair_CharSize", "PAIRPROBE_1"));
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(size(), sizeof(char));
}

TEST(TextPair, EachVersionNodeNamesItsBuild) {
  DlHandle narrow(dlopen((libDir() + "libPairProbe.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE));
  ASSERT_TRUE(narrow) << dlerror();
  // The sibling's node is the only way in: the other build's node is absent.
  EXPECT_NE(dlvsym(narrow.get(), "kpair_Which", "PAIRPROBE_1"), nullptr);
  EXPECT_EQ(dlvsym(narrow.get(), "kpair_Which", "PAIRPROBEU_1"), nullptr);
  auto w = reinterpret_cast<WhichFn>(dlvsym(RTLD_DEFAULT, "kpair_Which", "PAIRPROBEU_1"));
  ASSERT_NE(w, nullptr);
  EXPECT_STREQ(w(), "PairProbeU");
}

TEST(TextPair, ExportedTablesShowBothVersionNodesAndDistinctClassNames) {
  const std::string dir = libDir();
  const std::string wide = run(std::string(READELF_PROGRAM) + " --dyn-syms -W " + dir + "libPairProbeU.so");
  const std::string narrow = run(std::string(READELF_PROGRAM) + " --dyn-syms -W " + dir + "libPairProbe.so");
  EXPECT_NE(wide.find("kpair_Which@@PAIRPROBEU_1"), std::string::npos) << wide;
  EXPECT_NE(narrow.find("kpair_Which@@PAIRPROBE_1"), std::string::npos) << narrow;
  // Exported classes sit in an inline namespace per build.
  EXPECT_NE(wide.find("pairprobeu"), std::string::npos);
  EXPECT_NE(narrow.find("pairprobe5Probe"), std::string::npos);
  // Nothing but the probe's own names is exported.
  EXPECT_EQ(wide.find("kpair_Internal"), std::string::npos);
}

}  // namespace
