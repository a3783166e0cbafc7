# Toolkit configuration layer: dynamic loading, DLL classes and instance
# managers, the scanner and table-driven parser, environment defaults.
include(${CMAKE_CURRENT_LIST_DIR}/klex_grammar.cmake)

if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME cfg
    LOWER core fio
    SOURCES
      cfg/src/loader/kdll_paths.cpp
      cfg/src/loader/kdll_library.cpp
      cfg/src/loader/kdll_class.cpp
      cfg/src/scanner/klex_scanner.cpp
      cfg/src/scanner/klex_parse.cpp
      cfg/src/loader/kplg_env.cpp
      cfg/src/loader/kdll_instance.cpp
      cfg/src/loader/kdll_config.cpp
      cfg/src/loader/kdll_kcfg_store.cpp
    PUBLIC_INCLUDE cfg/include
    # What the layers above may see of the scanner and the database (the
    # named-text scanner the colour libraries read through); the rest of
    # cfg/src is the configuration layer's own.
    INTERNAL_INCLUDE cfg/internal
    PRIVATE_INCLUDE cfg/src
    PRIVATE_DEPS ${CMAKE_DL_LIBS})
else()
  # Small libraries that the loader tests open, bind and close. They are
  # loaded at run time only, never linked.
  set(cfg_plugin_dir ${CMAKE_BINARY_DIR}/test-plugins/basalt_cfg)
  set(cfg_plugins)
  foreach(spec IN ITEMS "alpha;alpha;a" "beta;libbeta;a" "gamma;gamma;b" "rastrelu;rastrelu;r" "Rastrel;Rastrel;r")
    list(GET spec 0 tag)
    list(GET spec 1 file)
    list(GET spec 2 folder)
    set(t basalt_cfg_plugin_${tag})
    add_library(${t} SHARED cfg/tests/plugins/test_plugin.c)
    target_compile_definitions(${t} PRIVATE PLUGIN_TAG="${tag}")
    set_target_properties(${t} PROPERTIES PREFIX "" OUTPUT_NAME ${file}
      LIBRARY_OUTPUT_DIRECTORY ${cfg_plugin_dir}/${folder})
    list(APPEND cfg_plugins ${t})
  endforeach()

  basalt_klex_grammar(calc_tables GRAMMAR ${CMAKE_CURRENT_SOURCE_DIR}/cfg/tests/data/calc.y
    TABLES kCalcTables TOKENDEFS kCalcTokens ACTION CalcAction INIT CalcInit FINISH CalcFinish)
  basalt_klex_grammar(token_tables GRAMMAR ${CMAKE_CURRENT_SOURCE_DIR}/cfg/tests/data/tokens.y
    TABLES kTokenTables TOKENDEFS kTokenDefs ACTION TokenAction)
  basalt_add_test(NAME basalt_cfg_tests
    SOURCES
      cfg/tests/library_test.cpp
      cfg/tests/class_test.cpp
      cfg/tests/scanner_test.cpp
      cfg/tests/parse_test.cpp
      cfg/tests/env_defaults_test.cpp
      cfg/tests/instance_manager_test.cpp
      ${calc_tables}
      ${token_tables}
    DEPS Spindle ${CMAKE_DL_LIBS}
    ENVIRONMENT CFG_TEST_PLUGINS=${cfg_plugin_dir})
  foreach(t IN ITEMS basalt_cfg_tests basalt_cfg_tests_a)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cfg/src ${CMAKE_CURRENT_SOURCE_DIR}/cfg/internal
                               ${calc_tables_INCLUDE} ${token_tables_INCLUDE})
  endforeach()
  lumisca_add_fuzzer(NAME fuzz_klex
    SOURCES cfg/tests/fuzz/klex_fuzz.cpp ${token_tables}
    DEPS BasaltU
    CORPUS cfg/tests/data/klex-corpus)
  target_include_directories(fuzz_klex PRIVATE ${token_tables_INCLUDE})
  lumisca_add_fuzzer(NAME fuzz_kdll_links
    SOURCES cfg/tests/fuzz/dlk_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS cfg/tests/data/dlk-corpus)
  add_dependencies(basalt_cfg_tests ${cfg_plugins})
  add_dependencies(basalt_cfg_tests_a ${cfg_plugins})
endif()
