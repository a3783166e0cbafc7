// The two text builds export the same names under their own version nodes;
// this executable links one build and reaches the other by loading it.
#include "build_pair_support.h"
#include "test_support.h"

#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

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
std::string BuildNamespace() {
  const std::string ns = BASALT_STR(BASALT_BUILD_NS);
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
  const char *prefixes[] = {"_ZNSt", "_ZNKSt", "_ZSt", "_ZN9__gnu_cxx", "_ZNK9__gnu_cxx", "_ZN5boost",
                            "_ZNK5boost", "_ZTVNSt", "_ZTINSt", "_ZTSNSt", "_ZTVN5boost", "_ZTIN5boost",
                            "_ZTSN5boost"};
  for (const char *file : {BASALT_LIBRARY_FILE, BASALT_SIBLING_LIBRARY_FILE}) {
    SCOPED_TRACE(file);
    const std::string table = RunCommand(std::string(READELF_PROGRAM) + " --dyn-syms -W " + LibDir() + file);
    ASSERT_FALSE(table.empty());
    size_t start = 0;
    int exported = 0;
    while (start < table.size()) {
      size_t end = table.find('\n', start);
      if (end == std::string::npos) end = table.size();
      const std::string line = table.substr(start, end - start);
      start = end + 1;
      // Num: Value Size Type Bind Vis Ndx Name
      char type[32] = "", bind[32] = "", ndx[32] = "", name[4096] = "";
      if (std::sscanf(line.c_str(), "%*s %*s %*s %31s %31s %*s %31s %4095s", type, bind, ndx, name) != 4) continue;
      if (std::string(ndx) == "UND" || std::string(bind) == "LOCAL") continue;
      ++exported;
      const std::string symbol = name;
      const bool function = std::string(type) == "FUNC";
      for (const char *prefix : prefixes) {
        const bool typeInfo = prefix[2] == 'T';
        if ((function || typeInfo) && symbol.rfind(prefix, 0) == 0) ADD_FAILURE() << "exported: " << symbol;
      }
    }
    EXPECT_GT(exported, 100);  // the table was read
  }
}

TEST(BuildPair, CLibraryNamesStayWithTheCLibrary) {
  // Neither build exports a name that would replace a C library function
  // for the whole process.
  for (const char *file : {BASALT_LIBRARY_FILE, BASALT_SIBLING_LIBRARY_FILE}) {
    SCOPED_TRACE(file);
    const std::string table = RunCommand(std::string(READELF_PROGRAM) + " --dyn-syms -W " + LibDir() + file);
    ASSERT_FALSE(table.empty());
    for (const char *name : {"sleep", "fcntl", "sigaction", "sigemptyset", "sigaddset", "sigsuspend", "alarm",
                             "setsid", "sysconf"}) {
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
