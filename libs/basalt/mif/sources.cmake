# MIF designs and dictionaries: designs, the host layout rule, dictionaries
# with protected holders and the package dictionary, and the dictionary
# text encoder and decoder. The layer uses the core, the file layer and the
# pixel-type header (Kgda_BaseData), and the thread library's mutex cells.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME mif
    LOWER core fio gda_types
    SOURCES
      mif/src/kmif_design.cpp
      mif/src/kmif_dictionary.cpp
      mif/src/kmif_text.cpp
    PUBLIC_INCLUDE mif/include)
else()
  basalt_add_test(NAME basalt_mif_tests
    SOURCES
      mif/tests/mif_test_support.h
      mif/tests/design_layout_test.cpp
      mif/tests/dictionary_test.cpp
      mif/tests/dictionary_text_test.cpp
    DEPS Spindle)
  lumisca_add_fuzzer(NAME fuzz_mif_dictionary_text
    SOURCES mif/tests/fuzz/dictionary_text_fuzz.cpp
    DEPS BasaltU
    CORPUS mif/tests/data/dictionary-text-corpus)
endif()
