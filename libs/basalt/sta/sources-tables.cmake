# Colour, contrast and class-name tables and histograms kept as columns of
# a layer's descriptor table.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    SOURCES
      sta/src/ksta_tables.cpp
      sta/src/ksta_histogram_column.cpp)
else()
  basalt_add_test(NAME basalt_sta_tables_tests
    SOURCES
      sta/tests/tables_test.cpp
      sta/tests/histogram_column_test.cpp)
endif()
