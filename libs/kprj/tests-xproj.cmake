# Tests of the external projections. The fixtures are a projection program
# (8-bit, over kPrj for the MIF form of the parameters) and four projection
# libraries: wide ("xlibWide.so"), 8-bit ("libxlibNarrow.so"), one without
# the quit entry and one without kprj_XProjectionIsUnicode. The tests copy
# them into folders of their own and enable those.
if(LUMISCA_BUILD_TESTS)
  set(kprj_xproj_fixtures ${CMAKE_CURRENT_BINARY_DIR}/xproj-fixtures)
  add_executable(kprj_fixture_xprogram tests/plugins/fixture_xprogram.cpp)
  target_link_libraries(kprj_fixture_xprogram PRIVATE kPrj Basalt)
  # The tests copy the fixtures elsewhere, so they find the libraries by
  # absolute build paths rather than $ORIGIN.
  set_target_properties(kprj_fixture_xprogram PROPERTIES OUTPUT_NAME xfixture BUILD_WITH_INSTALL_RPATH OFF
                        RUNTIME_OUTPUT_DIRECTORY ${kprj_xproj_fixtures})
  set(kprj_xproj_fixture_targets kprj_fixture_xprogram)
  foreach(form IN ITEMS "xlibWide;;kPrjU;1;2" "xlibNarrow;lib;kPrj;1;1" "xlibNoQuit;;kPrjU;0;2"
                        "xlibNoWidth;;kPrj;1;0")
    list(GET form 0 name)
    list(GET form 1 prefix)
    list(GET form 2 build)
    list(GET form 3 quit)
    list(GET form 4 unicode)
    add_library(kprj_fixture_${name} MODULE tests/plugins/fixture_xlibrary.cpp)
    target_link_libraries(kprj_fixture_${name} PRIVATE ${build})
    target_compile_definitions(kprj_fixture_${name} PRIVATE FIXTURE_HAS_QUIT=${quit} FIXTURE_IS_UNICODE=${unicode})
    set_target_properties(kprj_fixture_${name} PROPERTIES PREFIX "${prefix}" OUTPUT_NAME ${name}
                          LIBRARY_OUTPUT_DIRECTORY ${kprj_xproj_fixtures} CXX_VISIBILITY_PRESET hidden
                          BUILD_WITH_INSTALL_RPATH OFF)
    list(APPEND kprj_xproj_fixture_targets kprj_fixture_${name})
  endforeach()
  set(kprj_xproj_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/startup)
  kprj_add_test(NAME kprj_xproj_tests
    SOURCES
      tests/xproj_wire_test.cpp
      tests/xproj_program_test.cpp
      tests/xproj_library_test.cpp
      src/external/kprj_xwire.cpp
    DEPS ${CMAKE_DL_LIBS}
    ENVIRONMENT KPRJ_XPROJ_FIXTURES=${kprj_xproj_fixtures}
                TLX_PROJECTIONS_PATH=${kprj_xproj_data} OSTRA_PROJECTIONS_PATH=${kprj_xproj_data}
                OSTRA_DATUMS_PATH=${kprj_xproj_data}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc})
  add_dependencies(kprj_xproj_tests ${kprj_xproj_fixture_targets})
  add_dependencies(kprj_xproj_tests_a ${kprj_xproj_fixture_targets})
endif()

lumisca_add_fuzzer(NAME fuzz_kprj_xproj_replies
  SOURCES fuzz/xproj_replies_fuzz.cpp src/external/kprj_xwire.cpp
  PRIVATE_INCLUDE src
  DEPS kPrjU BasaltU
  CORPUS fuzz/xproj-corpus)
