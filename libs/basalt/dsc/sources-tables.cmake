# Descriptor tables over any table format: the table and column records,
# their lifecycle, column data moved through generic arrays, descriptor
# stacks and the bin function of a table.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME dsc
    SOURCES
      dsc/src/kdsc_table.cpp
      dsc/src/kdsc_column_data.cpp
      dsc/src/kdsc_table_bins.cpp
    PRIVATE_INCLUDE dsc/src)
else()
  # An in-memory table format the tests load at run time (never linked).
  set(dsc_table_plugin_dir ${CMAKE_BINARY_DIR}/test-plugins/basalt_dsc_tables)
  # The second variant also adjusts its rows to a bin function itself.
  add_library(basalt_dsc_mem_format SHARED dsc/tests/plugins/mem_format.cpp)
  add_library(basalt_dsc_mem_adjust SHARED dsc/tests/plugins/mem_format.cpp)
  target_compile_definitions(basalt_dsc_mem_adjust PRIVATE MEM_ADJUST)
  foreach(t IN ITEMS basalt_dsc_mem_format basalt_dsc_mem_adjust)
    string(REPLACE "basalt_dsc_" "" name ${t})
    set_target_properties(${t} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
      LIBRARY_OUTPUT_DIRECTORY ${dsc_table_plugin_dir} CXX_VISIBILITY_PRESET hidden)
  endforeach()
  basalt_add_test(NAME basalt_dsc_table_tests
    SOURCES
      dsc/tests/table_test_support.h
      dsc/tests/table_test.cpp
      dsc/tests/table_bins_test.cpp
    DEPS Spindle
    ENVIRONMENT DSC_TEST_TABLE_FORMATS=${dsc_table_plugin_dir})
  add_dependencies(basalt_dsc_table_tests basalt_dsc_mem_format basalt_dsc_mem_adjust)
  add_dependencies(basalt_dsc_table_tests_a basalt_dsc_mem_format basalt_dsc_mem_adjust)
endif()
