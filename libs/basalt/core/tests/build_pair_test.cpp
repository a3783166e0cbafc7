// The two text builds export the same names under their own version nodes;
// this executable links one build and reaches the other by loading it.
#include "build_pair_support.h"
#include "test_support.h"

#include <dlfcn.h>

#include <cctype>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using basalt_test::ExportedSymbols;
using basalt_test::LibraryDirOf;
using basalt_test::RunCommand;

#if BASALT_TEXT_WIDE
using SiblingChar = char;
#define SIBLING_T(s) s
#else
using SiblingChar = char16_t;
#define SIBLING_T(s) u##s
#endif

std::string LibDir() { return LibraryDirOf(reinterpret_cast<const void *>(&kmsc_HeapMalloc)); }

#define BASALT_STR2(x) #x
#define BASALT_STR(x) BASALT_STR2(x)
// The mangled form (<length><name>) of each build's inline namespace.
std::string BuildNamespace() {
  const std::string ns = BASALT_STR(BASALT_BUILD_NS);
  return std::to_string(ns.size()) + ns;
}
std::string SiblingNamespace() {
  std::string ns = BASALT_SIBLING_NAME;
  for (char &c : ns) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::to_string(ns.size()) + ns;
}

TEST(BuildPair, SameFunctionAnswersInEachBuildsTextType) {
  void *sibling = dlopen((LibDir() + BASALT_SIBLING_LIBRARY_FILE).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(sibling, nullptr) << dlerror();
  using Strlen = size_t (*)(const SiblingChar *);
  auto siblingStrlen = reinterpret_cast<Strlen>(dlvsym(sibling, "ktxt_Text_strlen", BASALT_SIBLING_VERSION_NODE));
  ASSERT_NE(siblingStrlen, nullptr) << dlerror();
  EXPECT_EQ(siblingStrlen(SIBLING_T("abcd")), 4u);
  EXPECT_EQ(ktxt_Text_strlen(KTXT_T("abcd")), 4u);

  using Sprintf = SiblingChar *(*)(SiblingChar *, const SiblingChar *, void *, ...);
  auto siblingSprintf = reinterpret_cast<Sprintf>(dlvsym(sibling, "kstr_Sprintf", BASALT_SIBLING_VERSION_NODE));
  ASSERT_NE(siblingSprintf, nullptr);
  SiblingChar *text = siblingSprintf(nullptr, SIBLING_T("%s-%d"), nullptr, SIBLING_T("x"), 7);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::basic_string<SiblingChar>(text), SIBLING_T("x-7"));
  kmsc_HeapFree(text);

  // The other build's node is absent from each library.
  EXPECT_EQ(dlvsym(sibling, "ktxt_Text_strlen", BASALT_VERSION_NODE), nullptr);
  EXPECT_NE(dlvsym(RTLD_DEFAULT, "ktxt_Text_strlen", BASALT_VERSION_NODE), nullptr);
}

TEST(BuildPair, ExportTablesCarryTheVersionNodesAndNoInternals) {
  const std::string own = RunCommand(std::string(READELF_PROGRAM) + " --dyn-syms -W " + LibDir() + BASALT_LIBRARY_FILE);
  const std::string node = BASALT_VERSION_NODE;
  for (const char *name : {"kerr_CreateErrorReport", "kmsc_HeapMalloc", "ktxt_Text_Unicode2Ascii", "kfio_Fprintf",
                           "kfio_SetLogFunction"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(own.find(std::string(name) + "@@" + node), std::string::npos);
  }
  // Exported classes sit in the build's own inline namespace.
  EXPECT_NE(own.find(std::string(BuildNamespace()) + "13KerrException"), std::string::npos);
  // Internal helpers stay hidden.
  EXPECT_EQ(own.find("basalt_impl"), std::string::npos);
  EXPECT_EQ(own.find("kfio_LogMessage"), std::string::npos);
}

TEST(BuildPair, TemplateInstantiationsOfOtherLibrariesStayLocal) {
  // Code and type information that the C++ library, Boost and libstdc++'s
  // extensions instantiate inside a build are not part of its interface.
  const char *prefixes[] = {"_ZNSt",       "_ZNKSt",      "_ZSt",       "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx",
                            "_ZN5boost",   "_ZNK5boost",  "_ZTVNSt",    "_ZTINSt",       "_ZTSNSt",
                            "_ZTVN5boost", "_ZTIN5boost", "_ZTSN5boost"};
  for (const char *file : {BASALT_LIBRARY_FILE, BASALT_SIBLING_LIBRARY_FILE}) {
    SCOPED_TRACE(file);
    const auto exported =
        ExportedSymbols(RunCommand(std::string(READELF_PROGRAM) + " --dyn-syms -W " + LibDir() + file));
    for (const auto &symbol : exported) {
      const bool function = symbol.type == "FUNC";
      for (const char *prefix : prefixes) {
        const bool typeInfo = prefix[2] == 'T';
        if ((function || typeInfo) && symbol.name.rfind(prefix, 0) == 0) ADD_FAILURE() << "exported: " << symbol.name;
      }
    }
    EXPECT_GT(exported.size(), 100u);  // the table was read
  }
}

TEST(BuildPair, KernelTemplatesAndTheirCloneGroupsStayInternal) {
  // target_clones publishes each clone group of a template kernel as an IFUNC
  // and its resolver with default visibility; neither is interface. Nor is
  // anything of the kernels' namespace outside the build's own namespace
  // (kgda::<build>:: holds the exported classes).
  for (const auto &[file, buildNs] : {std::pair{std::string(BASALT_LIBRARY_FILE), BuildNamespace()},
                                      std::pair{std::string(BASALT_SIBLING_LIBRARY_FILE), SiblingNamespace()}}) {
    SCOPED_TRACE(file);
    const auto exported =
        ExportedSymbols(RunCommand(std::string(READELF_PROGRAM) + " --dyn-syms -W " + LibDir() + file));
    ASSERT_GT(exported.size(), 100u);
    std::vector<std::string> faults;
    for (const auto &symbol : exported) {
      const std::string name = symbol.name.substr(0, symbol.name.find('@'));
      if (symbol.type == "IFUNC") faults.push_back("IFUNC " + name);
      // Compiler-made names (.resolver, .avx2, .default, .constprop, ...);
      // the address sanitizer's indicator of an exported global
      // (__odr_asan.<name>) comes with the global and is no fault.
      if (name.find('.') != std::string::npos && name.rfind("__odr_asan.", 0) != 0)
        faults.push_back("compiler-made " + name);
      for (const char *kernels : {"_ZN4kgda", "_ZNK4kgda", "_ZTVN4kgda", "_ZTIN4kgda", "_ZTSN4kgda"}) {
        const std::string prefix = kernels;
        if (name.rfind(prefix, 0) == 0 && name.compare(prefix.size(), buildNs.size(), buildNs) != 0)
          faults.push_back("kernel internal " + name);
      }
    }
    std::string shown;
    for (size_t i = 0; i < faults.size() && i < 20; ++i) shown += "\n  " + faults[i];
    EXPECT_TRUE(faults.empty()) << faults.size() << " exported symbols that are no interface, among them:" << shown;
  }
}

TEST(BuildPair, CLibraryNamesStayWithTheCLibrary) {
  // Neither build exports a name that would replace a C library function
  // for the whole process.
  for (const char *file : {BASALT_LIBRARY_FILE, BASALT_SIBLING_LIBRARY_FILE}) {
    SCOPED_TRACE(file);
    const std::string table = RunCommand(std::string(READELF_PROGRAM) + " --dyn-syms -W " + LibDir() + file);
    ASSERT_FALSE(table.empty());
    for (const char *name :
         {"sleep", "fcntl", "sigaction", "sigemptyset", "sigaddset", "sigsuspend", "alarm", "setsid", "sysconf"}) {
      SCOPED_TRACE(name);
      const std::string defined = std::string(" ") + name + "@@";
      EXPECT_EQ(table.find(defined), std::string::npos);
    }
  }
  void *sibling = dlopen((LibDir() + BASALT_SIBLING_LIBRARY_FILE).c_str(), RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
  ASSERT_NE(sibling, nullptr);
  for (const char *name : {"sleep", "fcntl", "sigaction"}) {
    SCOPED_TRACE(name);
    Dl_info info{};
    ASSERT_NE(dladdr(dlsym(RTLD_DEFAULT, name), &info), 0);
    // The C library's own (or a sanitizer runtime's interceptor), never a toolkit build.
    EXPECT_EQ(std::string(info.dli_fname).find("libBasalt"), std::string::npos) << info.dli_fname;
  }
}

}  // namespace
