# MIF designs and dictionaries: designs, the host layout rule, dictionaries
# with protected holders and the package dictionary, and the dictionary
# text encoder and decoder. The layer uses the core, the file layer and the
# pixel-type header (Kgda_BaseData), and the thread library's mutex cells.
set(MIF_SOURCES
  mif/src/kmif_design.cpp
  mif/src/kmif_dictionary.cpp
  mif/src/kmif_text.cpp)
if(BASALT_STAGE STREQUAL "sources")
  if(COMMAND basalt_layer)
    basalt_layer(NAME mif LOWER core fio gda_types SOURCES ${MIF_SOURCES} PUBLIC_INCLUDE mif/include)
  else()
    list(APPEND BASALT_SOURCES ${MIF_SOURCES})
    list(APPEND BASALT_PUBLIC_INCLUDE mif/include)
  endif()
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
