# MIF designs and dictionaries: designs, the host layout rule, dictionaries
# with protected holders and the package dictionary, and the dictionary
# text encoder and decoder. The layer uses the core, the file layer and the
# pixel-type header (Kgda_BaseData), the data arrays (pixel-type tables,
# base data copies), the pixel converters (printing values), and the thread
# library's mutex cells and keys. Record conversion between host and file
# form, object utilities, self-describing objects and the design printer.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME mif
    LOWER core fio gda_types kernels gda
    SOURCES
      mif/src/kmif_design.cpp
      mif/src/kmif_dictionary.cpp
      mif/src/kmif_text.cpp
      mif/src/kmif_convert.cpp
      mif/src/kmif_object.cpp
      mif/src/kmif_print.cpp
      mif/src/kmif_property_map.cpp
    PUBLIC_INCLUDE mif/include)
else()
  basalt_add_test(NAME basalt_mif_tests
    SOURCES
      mif/tests/mif_test_support.h
      mif/tests/design_layout_test.cpp
      mif/tests/dictionary_test.cpp
      mif/tests/dictionary_text_test.cpp
      mif/tests/record_conversion_test.cpp
      mif/tests/object_utilities_test.cpp
      mif/tests/design_print_test.cpp
      mif/tests/property_map_test.cpp
    DEPS Spindle)
  lumisca_add_fuzzer(NAME fuzz_mif_dictionary_text
    SOURCES mif/tests/fuzz/dictionary_text_fuzz.cpp
    DEPS BasaltU
    CORPUS mif/tests/data/dictionary-text-corpus)
  lumisca_add_fuzzer(NAME fuzz_mif_self_describing
    SOURCES mif/tests/fuzz/self_describing_fuzz.cpp
    DEPS BasaltU
    CORPUS mif/tests/data/self-describing-corpus)
  lumisca_add_fuzzer(NAME fuzz_mif_property_map
    SOURCES mif/tests/fuzz/property_map_fuzz.cpp
    DEPS BasaltU
    CORPUS mif/tests/data/property-map-corpus)
endif()
