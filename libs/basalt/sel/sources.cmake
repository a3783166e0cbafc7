# Row selections: a bit per table row, the queries, edits and the selection
# file. They need only the core's lists and the file layer. The selection
# language is the layer sel/expr, above the toolkit's top (core/init),
# since numbers with units need the units of measure.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sel
    LOWER core fio
    SOURCES sel/src/ksel_selection.cpp
    PUBLIC_INCLUDE sel/include)
else()
  basalt_add_test(NAME basalt_sel_tests
    SOURCES sel/tests/selection_test.cpp)
  lumisca_add_fuzzer(NAME fuzz_ksel_file
    SOURCES sel/tests/fuzz/selection_file_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS sel/tests/data/selection-corpus)
endif()
