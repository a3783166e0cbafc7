# Multiple-regression, constant, vector and plug-in (external) shift
# surfaces, added to both builds of the library, and their tests.
set(KPRJ_SURFACE_SOURCES
  src/surfaces/MultiRegressionSurface.cpp
  src/surfaces/ConstantSurface.cpp
  src/surfaces/VectorSurface.cpp
  src/surfaces/ShiftSurfaceInstance.cpp
  src/surfaces/ExternalSurface.cpp)
target_sources(kPrjU PRIVATE ${KPRJ_SURFACE_SOURCES})
target_sources(kPrj PRIVATE ${KPRJ_SURFACE_SOURCES})

if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_surface_kinds_tests
    SOURCES
      tests/regression_surface_test.cpp
      tests/constant_surface_test.cpp)

  # Fixture shift-surface plug-ins, one source in three forms: UTF-16 with
  # every entry ("X.so"), UTF-8 without the optional datum-name entries
  # ("libX.so") and one lacking the required InstanceMemoryFree. They sit in
  # a folder of their own that the tests put on the datum search path.
  set(kprj_surface_plugins ${CMAKE_CURRENT_BINARY_DIR}/surface-plugins)
  foreach(form IN ITEMS "KprjTestWide;;1;1;1" "KprjTestNarrow;lib;0;0;1" "KprjTestIncomplete;;1;1;0")
    list(GET form 0 name)
    list(GET form 1 prefix)
    list(GET form 2 wide)
    list(GET form 3 names)
    list(GET form 4 memoryFree)
    add_library(kprj_fixture_${name} MODULE tests/plugins/fixture_surface_plugin.cpp)
    target_include_directories(kprj_fixture_${name} PRIVATE include)
    target_compile_definitions(kprj_fixture_${name} PRIVATE FIXTURE_WIDE=${wide} FIXTURE_DATUM_NAMES=${names}
                               FIXTURE_MEMORY_FREE=${memoryFree})
    set_target_properties(kprj_fixture_${name} PROPERTIES PREFIX "${prefix}" OUTPUT_NAME ${name}
                          LIBRARY_OUTPUT_DIRECTORY ${kprj_surface_plugins} CXX_VISIBILITY_PRESET hidden)
    list(APPEND kprj_surface_fixtures kprj_fixture_${name})
  endforeach()
  kprj_add_test(NAME kprj_surface_plugin_tests
    SOURCES tests/external_surface_test.cpp
    DEPS ${CMAKE_DL_LIBS}
    ENVIRONMENT KPRJ_SURFACE_PLUGINS=${kprj_surface_plugins})
  add_dependencies(kprj_surface_plugin_tests ${kprj_surface_fixtures})
  add_dependencies(kprj_surface_plugin_tests_a ${kprj_surface_fixtures})
endif()
