# Toolkit configuration layer: typed preferences (definition files, the
# default store, access through the replaceable implementation), the
# configuration database with its files and change lists, and the wiring
# of the two text builds.
include(${CMAKE_CURRENT_LIST_DIR}/klex_grammar.cmake)

if(BASALT_STAGE STREQUAL "sources")
  # The three text formats' grammars, each read through klex_Parse with
  # tables of its own.
  basalt_klex_grammar(kcfg_config_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/prefs/kcfg_config.y
    TABLES kCfgTables TOKENDEFS kCfgTokenDefs ACTION KcfgConfigAction
    INIT kcfg_LocalDataAlloc FINISH kcfg_LocalDataFree)
  basalt_klex_grammar(kpmg_pdf_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/prefs/kpmg_pdf.y
    TABLES kPdfTables TOKENDEFS kPdfTokenDefs ACTION KpmgPdfAction
    INIT C:kpmg_LocalDataAlloc FINISH C:kpmg_LocalDataFree)
  basalt_klex_grammar(kprf_store_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/prefs/kprf_store.y
    TABLES kStoreTables TOKENDEFS kStoreTokenDefs ACTION KprfStoreAction
    INIT kprf_LocalDataAlloc FINISH kprf_LocalDataFree)
  basalt_layer(NAME cfg
    LOWER core fio
    SOURCES
      cfg/src/prefs/kpmg_lang.cpp
      cfg/src/prefs/kpmg_category.cpp
      cfg/src/prefs/kpmg_pdf.cpp
      cfg/src/prefs/kprf_store.cpp
      cfg/src/prefs/kpmg_access.cpp
      cfg/src/prefs/kcfg_db.cpp
      cfg/src/prefs/kcfg_db_files.cpp
      cfg/src/loader/kint_wiring.cpp
      ${kcfg_config_tables}
      ${kpmg_pdf_tables}
      ${kprf_store_tables}
    PUBLIC_INCLUDE cfg/include
    PRIVATE_INCLUDE cfg/src
    # The registry stand-in (platform/registry) keeps the registry keys that
    # the preference path may name; it depends on no Basalt layer.
    PRIVATE_DEPS Registry)
else()
  basalt_add_test(NAME basalt_cfg_prefs_tests
    SOURCES
      cfg/tests/kpmg_definitions_test.cpp
      cfg/tests/kprf_store_test.cpp
      cfg/tests/kprf_registry_test.cpp
      cfg/tests/kcfg_database_test.cpp
      cfg/tests/kint_wiring_test.cpp
      cfg/tests/text_formats_test.cpp
    DEPS Spindle Registry)
  foreach(t IN ITEMS basalt_cfg_prefs_tests basalt_cfg_prefs_tests_a)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cfg/src ${CMAKE_CURRENT_SOURCE_DIR}/cfg/internal)
  endforeach()
  lumisca_add_fuzzer(NAME fuzz_prefs
    SOURCES cfg/tests/fuzz/prefs_fuzz.cpp
    DEPS BasaltU
    CORPUS cfg/tests/data/prefs-corpus)
  lumisca_add_fuzzer(NAME fuzz_kpmg_pdf_file
    SOURCES cfg/tests/fuzz/pdf_file_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS cfg/tests/data/pdf-file-corpus)
  lumisca_add_fuzzer(NAME fuzz_prefs_import
    SOURCES cfg/tests/fuzz/prefs_import_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU Registry
    CORPUS cfg/tests/data/prefs-import-corpus)
endif()
