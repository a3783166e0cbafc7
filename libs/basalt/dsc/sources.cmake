# Descriptor tables: table formats and their method sets, found at run
# time by library and export prefix and kept by the process-wide instance
# managers "DescriptorTables" and "BinFunctions"; the built-in format that
# keeps tables in container files, its column transport between files and
# the storage routines of bin functions.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME dsc
    LOWER core fio cfg gda_types kernels gda mif hfa
    SOURCES
      dsc/src/kdsc_methods.cpp
      dsc/src/kdsc_hfa.cpp
      dsc/src/kdsc_hfa_store.cpp
      dsc/src/kdsc_hfa_transport.cpp
    PUBLIC_INCLUDE dsc/include
    PRIVATE_DEPS ${CMAKE_DL_LIBS})
else()
  # Small table formats that the method-set tests load at run time (never
  # linked): each variant exports a different set of methods.
  set(dsc_plugin_dir ${CMAKE_BINARY_DIR}/test-plugins/basalt_dsc)
  set(dsc_plugins)
  foreach(spec IN ITEMS "readonly;FORMAT_READONLY" "bare;FORMAT_BARE" "narrow;FORMAT_FULL"
                        "threadsafe;FORMAT_FULL FORMAT_WIDE FORMAT_THREADSAFE"
                        "nodestroy;FORMAT_FULL FORMAT_NO_COLUMN_DESTROY" "nocreate;FORMAT_FULL FORMAT_NO_COLUMN_CREATE"
                        "notable;FORMAT_FULL FORMAT_NO_TABLE_DESTROY"
                        "noclose;FORMAT_READONLY FORMAT_NO_TABLE_CLOSE" "noread;FORMAT_READONLY FORMAT_NO_COLUMN_READ")
    list(GET spec 0 tag)
    list(GET spec 1 defs)
    separate_arguments(defs)
    set(t basalt_dsc_format_${tag})
    add_library(${t} SHARED dsc/tests/plugins/test_format.cpp)
    target_compile_definitions(${t} PRIVATE ${defs})
    set_target_properties(${t} PROPERTIES PREFIX "" OUTPUT_NAME fmt_${tag}
      LIBRARY_OUTPUT_DIRECTORY ${dsc_plugin_dir} CXX_VISIBILITY_PRESET hidden)
    list(APPEND dsc_plugins ${t})
  endforeach()
  basalt_add_test(NAME basalt_dsc_tests
    SOURCES
      dsc/tests/method_set_test.cpp
      dsc/tests/hfa_format_test.cpp
      dsc/tests/hfa_transport_test.cpp
    DEPS Spindle
    ENVIRONMENT DSC_TEST_FORMATS=${dsc_plugin_dir})
  add_dependencies(basalt_dsc_tests ${dsc_plugins})
  add_dependencies(basalt_dsc_tests_a ${dsc_plugins})
  lumisca_add_fuzzer(NAME fuzz_dsc_table
    SOURCES dsc/tests/fuzz/table_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS dsc/tests/data/table-corpus)
endif()
