# Projections in files: the self-describing forms, the HFA projection and
# map-information nodes and the map information of a raster, over the
# tables of tests/data/projections.
if(LUMISCA_BUILD_TESTS)
  set(kprj_pfiles_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/projections)
  set(kprj_pfiles_env
      TLX_PROJECTIONS_PATH=${kprj_pfiles_data} OSTRA_PROJECTIONS_PATH=${kprj_pfiles_data}
      OSTRA_DATUMS_PATH=${kprj_pfiles_data}
      TLX_ETC_PATH=${CMAKE_SOURCE_DIR}/libs/basalt/core/init/etc OSTRA_ETC_PATH=${CMAKE_SOURCE_DIR}/libs/basalt/core/init/etc)
  kprj_add_test(NAME kprj_pfiles_tests
    SOURCES
      tests/forms_test.cpp
      tests/csforms_test.cpp
      tests/hfa_projection_test.cpp
      tests/mapinfo_test.cpp
    ENVIRONMENT ${kprj_pfiles_env})
endif()
# The 8-bit build's bridge to the wide build: only kPrj has it, and it loads
# libkPrjU.so from its own folder.
if(LUMISCA_BUILD_TESTS)
  lumisca_add_test(NAME kprj_bridge_tests SOURCES tests/bridge_test.cpp DEPS kPrj Basalt
                   PRIVATE_INCLUDE tests src ../basalt/core/tests
                   ENVIRONMENT ${kprj_pfiles_env}
                   # A fresh bridge is a second copy of libkPrj.so in the
                   # process: its globals repeat the first copy's by design.
                   "ASAN_OPTIONS=detect_odr_violation=0:detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0")
  add_dependencies(kprj_bridge_tests kPrjU)
endif()
set(kprj_fuzz_tables KPRJ_FUZZ_PROJECTIONS="${CMAKE_CURRENT_SOURCE_DIR}/tests/data/projections"
                     KPRJ_FUZZ_ETC="${CMAKE_SOURCE_DIR}/libs/basalt/core/init/etc")
lumisca_add_fuzzer(NAME fuzz_kprj_split
  SOURCES fuzz/split_fuzz.cpp
  DEPS kPrjU BasaltU
  DEFINITIONS ${kprj_fuzz_tables}
  CORPUS fuzz/split-corpus)
lumisca_add_fuzzer(NAME fuzz_kprj_elevation
  SOURCES fuzz/elevation_fuzz.cpp
  PRIVATE_INCLUDE src
  DEPS kPrjU BasaltU
  DEFINITIONS ${kprj_fuzz_tables}
  CORPUS fuzz/elevation-corpus)
