// The two text builds export the same kprj_ names under their own version
// nodes; this executable links one build and reaches the other by loading
// it.
#include "build_pair_support.h"
#include "kprj/kprj.h"
#include "kprj_test_support.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

using basalt_test::LibraryDirOf;
using basalt_test::RunCommand;

#if KPRJ_TEXT_WIDE
using SiblingChar = char;
#define SIBLING_T(s) s
#else
using SiblingChar = char16_t;
#define SIBLING_T(s) u##s
#endif

// The sibling's functions are reached through cast pointers, so no compiler checks this layout: it
// must stay the count followed by the data pointer that kprj_CharStrCreate fills.
struct SiblingCharStr {
  int32_t count;
  SiblingChar *data;
};

// The address of a function this program links leads to the folder its library was loaded from.
// Callers append a file name with no separator between.
std::string LibDir() { return LibraryDirOf(reinterpret_cast<const void *>(&kprj_CharStrCreate)); }

}  // namespace

TEST(KprjBuildPair, EachCallerReachesItsOwnBuild) {
  // RTLD_LOCAL keeps the sibling's names out of the global scope, which the RTLD_DEFAULT lookup at
  // the end of this test relies on. RTLD_NOW makes an unresolved symbol fail here and not at a
  // later call.
  void *sibling = dlopen((LibDir() + KPRJ_SIBLING_LIBRARY_FILE).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  ASSERT_NE(sibling, nullptr) << dlerror();
  using Create = void (*)(const SiblingChar *, SiblingCharStr *, void *);
  using Free = void (*)(SiblingCharStr *);
  // Both builds export this name, so the lookup asks for the sibling's version node as well.
  auto siblingCreate = reinterpret_cast<Create>(dlvsym(sibling, "kprj_CharStrCreate", KPRJ_SIBLING_VERSION_NODE));
  auto siblingFree = reinterpret_cast<Free>(dlvsym(sibling, "kprj_CharStrFree", KPRJ_SIBLING_VERSION_NODE));
  ASSERT_NE(siblingCreate, nullptr) << dlerror();
  ASSERT_NE(siblingFree, nullptr);
  SiblingCharStr other{0, nullptr};
  siblingCreate(SIBLING_T("NAD83  \n"), &other, nullptr);
  // The two spaces and the newline are dropped: five characters remain, and the terminating null
  // makes 6.
  EXPECT_EQ(other.count, 6);
  EXPECT_EQ(std::basic_string<SiblingChar>(other.data), SIBLING_T("NAD83"));
  siblingFree(&other);

  Kprj_CharStr own{0, nullptr};
  kprj_CharStrCreate(KTXT_T("NAD83  \n"), &own, nullptr);
  EXPECT_EQ(own.count, 6);
  kprj_CharStrFree(&own);

  // Math has no text: the same numbers from both builds, through their own
  // entries.
  using Adjl = double (*)(double, void *);
  auto siblingAdjl = reinterpret_cast<Adjl>(dlvsym(sibling, "kprj_Adjl", KPRJ_SIBLING_VERSION_NODE));
  ASSERT_NE(siblingAdjl, nullptr);
  // Without this check the next line could be comparing one function with itself.
  EXPECT_NE(reinterpret_cast<void *>(siblingAdjl), reinterpret_cast<void *>(&kprj_Adjl));
  EXPECT_EQ(siblingAdjl(4.0, nullptr), kprj_Adjl(4.0, nullptr));

  // The sibling must not offer the name under this build's node, while the global scope must.
  EXPECT_EQ(dlvsym(sibling, "kprj_CharStrCreate", KPRJ_VERSION_NODE), nullptr);
  EXPECT_NE(dlvsym(RTLD_DEFAULT, "kprj_CharStrCreate", KPRJ_VERSION_NODE), nullptr);
}

TEST(KprjBuildPair, ExportsCarryTheVersionNodeAndNoInternals) {
  // -W keeps readelf from cutting long lines, which would break the searches for whole names
  // below.
  const std::string own = RunCommand(std::string(READELF_PROGRAM) + " --dyn-syms -W " + LibDir() + KPRJ_LIBRARY_FILE);
  const std::string node = KPRJ_VERSION_NODE;
  for (const char *name : {"kprj_CharStrCreate", "kprj_ProParametersCopy", "kprj_DatumDuplicate",
                           "kprj_ShiftSurfaceDuplicate", "kprj_InitDictionaryCreate", "Kprj_MapProjection842_Design",
                           "kprj_Phi4", "kprj_GCTPProParams2Radians", "kprj_DatumGridFileOpen"}) {
    SCOPED_TRACE(name);
    // Two at signs mark the default version of a defined symbol, the one a plain link against the
    // name binds to.
    EXPECT_NE(own.find(std::string(name) + "@@" + node), std::string::npos);
  }
  // The shared grid file table is internal.
  EXPECT_EQ(own.find("datafileOpen"), std::string::npos);
  EXPECT_EQ(own.find("datafileClose"), std::string::npos);
}
