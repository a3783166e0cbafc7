# Colour, contrast and class-name tables and histograms kept as columns of
# a layer's descriptor table; the statistics designs and the scalar
# statistics node of a layer's file.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    SOURCES
      sta/src/ksta_tables.cpp
      sta/src/ksta_histogram_column.cpp
      sta/src/ksta_store.cpp)
else()
  basalt_add_test(NAME basalt_sta_tables_tests
    SOURCES
      sta/tests/sta_file_support.h
      sta/tests/tables_test.cpp
      sta/tests/histogram_column_test.cpp
      sta/tests/store_test.cpp
      sta/tests/store_roundtrip_test.cpp
      sta/tests/file_copy_test.cpp)
  lumisca_add_fuzzer(NAME fuzz_sta_store
    SOURCES sta/tests/fuzz/store_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS sta/tests/data/store-corpus)
endif()
