// The plug-in module: it loads with every dependency found through its
// RUNPATH, and exports the classes hosts may call and nothing internal.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Loads the built plug-in with dlopen and looks up a table of mangled names in it, so the test
// sees what a host that loads the module can reach. One guard object owns the handle for the whole
// test and each lookup goes through it; type information symbols stand for classes, function
// symbols for entry points. A name counts as exported when its lookup gives a non-null address.
class Module {
 public:
  // RTLD_NOW resolves the undefined functions at load, so a missing one fails here and not at a
  // later call. RTLD_LOCAL keeps the module's symbols out of the global scope.
  Module() : m_handle(::dlopen(LUMISCA_BUILD_DIR "/lib/DatumlineSystems/Meridane.so", RTLD_NOW | RTLD_LOCAL)) {}
  ~Module() {
    if (m_handle) ::dlclose(m_handle);
  }
  void *handle() const { return m_handle; }

 private:
  void *m_handle;
};

}  // namespace

TEST(MeridaneModule, LoadsAndExportsItsPublicClassesOnly) {
  const Module module;
  // A null handle must end the test here: to dlsym it can mean the default search order of the
  // whole process.
  ASSERT_NE(module.handle(), nullptr) << ::dlerror();
  struct Symbol {
    const char *name;
    bool exported;
  } symbols[] = {
      {"_ZTIN4kprj25CoordinateReferenceSystemE", true},
      {"_ZN4kprj25CoordinateReferenceSystem17getImplementationEPN3iso11referencing3crs25CoordinateReferenceSystemE",
       true},
      {"_ZTIN4kprj13EllipsoidalCSE", true},
      {"_ZTIN4kprj4UnitE", true},
      {"_ZTIN4kprj13UnitConverterE", true},
      {"_ZTIN4kprj5UnitsE", true},
      {"_ZNK4kprj5Units14getLinearUnitsB5cxx11Ev", true},
      {"_ZTIN4kprj17ProjectionLibraryE", true},
      {"_ZTIN4kprj8ImageCRSE", true},
      {"_ZN4kprj14CreateImageCRSERKNSt7__cxx1112basic_stringIDsSt11char_traitsIDsESaIDsEEE", true},
      {"_ZN4kprj17ProjectionLibrary6CreateERKNSt7__cxx1112basic_stringIDsSt11char_traitsIDsESaIDsEEES8_", true},
      {"_ZTIN4kprj20AuthorityCodeFactoryE", true},
      {"_ZN4kprj20AuthorityCodeFactory18getCreationFormulaERKNSt7__cxx1112basic_stringIDsSt11char_traitsIDsESaIDsEEE",
       true},
      {"_ZTIN4kprj17EnumAuthorityCodeE", true},
      {"_ZN4kprj17EnumAuthorityCode4nextEv", true},
      {"_ZTIN4kprj12DatumFactoryE", true},
      // Internal: the seam to the CRS factory, and the classes hosts reach
      // only through interfaces.
      {"_ZN4kprj6detail25InstallCRSFactoryServicesEN5boost10shared_ptrINS0_18CRSFactoryServicesEEE", false},
      {"_ZTIN4kprj9EllipsoidE", false},
      {"_ZTIN4kprj10IdentifierE", false},
      {"_ZTIN4kprj13GeographicCRSE", false},
      {"_ZTIN4kprj12ProjectedCRSE", false},
      {"_ZTIN4kprj13GeodeticDatumE", false},
      {"_ZTIN4kprj17CategoryContainerE", false},
      {"_ZTIN4kprj10CRSAbsPartE", false},
  };
  for (const Symbol &s : symbols) {
    SCOPED_TRACE(s.name);
    // A lookup through a handle also searches the libraries the module depends on, so a false row
    // requires that none of them exports the name either.
    EXPECT_EQ(::dlsym(module.handle(), s.name) != nullptr, s.exported);
  }
}
