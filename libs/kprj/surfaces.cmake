# Multiple-regression, constant and vector shift surfaces, added to both builds of the library, and their tests.
set(KPRJ_SURFACE_SOURCES
  src/MultiRegressionSurface.cpp
  src/ConstantSurface.cpp
  src/VectorSurface.cpp)
target_sources(kPrjU PRIVATE ${KPRJ_SURFACE_SOURCES})
target_sources(kPrj PRIVATE ${KPRJ_SURFACE_SOURCES})

if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_surface_kinds_tests
    SOURCES
      tests/regression_surface_test.cpp
      tests/constant_surface_test.cpp)

endif()
