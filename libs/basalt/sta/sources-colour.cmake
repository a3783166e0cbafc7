# Colour libraries and level slices (kclb.h), colour table files (kclr.h)
# and the numeric text tables they read (ASCIITable.h). Library files are
# read through the configuration layer's parser (its scanner of named texts,
# cfg/internal/klex_named_text.h) with the grammar below; the slices run the pixel
# kernels' IHS conversion and lookup operator and the histogram matching.
include(${CMAKE_CURRENT_LIST_DIR}/../cfg/klex_grammar.cmake)
if(BASALT_STAGE STREQUAL "sources")
  basalt_klex_grammar(kclb_library_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/grammar/kclb_library.y
    TABLES kClbTables TOKENDEFS kClbTokenDefs ACTION KclbLibraryAction
    INIT KclbLibraryInit FINISH KclbLibraryFinish)
  basalt_layer(NAME sta
    LOWER core fio cfg gda_types kernels gda
    SOURCES
      sta/src/kclb_library.cpp
      sta/src/kclb_slice.cpp
      sta/src/kclr_table.cpp
      ${kclb_library_tables}
    PUBLIC_INCLUDE sta/include)
else()
  basalt_add_test(NAME basalt_sta_colour_tests
    SOURCES
      sta/tests/sta_test_support.h
      sta/tests/colour_library_test.cpp
      sta/tests/level_slice_test.cpp
      sta/tests/clr_table_test.cpp)
  lumisca_add_fuzzer(NAME fuzz_colour_library
    SOURCES sta/tests/fuzz/colour_library_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS sta/tests/data/colour-library-corpus)
  lumisca_add_fuzzer(NAME fuzz_clr_table
    SOURCES sta/tests/fuzz/clr_table_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS sta/tests/data/clr-corpus)
endif()
