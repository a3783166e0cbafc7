# NADCON grid files and grid datum shifts over small grid files the tests
# write, with PROJ's hgridshift on an NTv2 twin of each grid as the
# reference; the fuzz target of the directory and the lookup.
if(LUMISCA_BUILD_TESTS)
  kprj_add_test(NAME kprj_nadcon_tests
    SOURCES
      tests/nadcon_grid_test.cpp
      tests/grid_surface_test.cpp
    DEPS PROJ::proj)
endif()
lumisca_add_fuzzer(NAME fuzz_kprj_nadcon
  SOURCES fuzz/nadcon_fuzz.cpp
  DEPS kPrjU BasaltU
  CORPUS fuzz/nadcon-corpus)
