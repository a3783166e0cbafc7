# The hierarchical file container: the file frame (tag, header, root entry,
# dictionary), the per-thread open-file list, record access and the 32-bit
# free space. Records are converted by the MIF layer; files go through the
# file layer.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME hfa
    LOWER core fio cfg gda_types kernels gda mif
    SOURCES
      hfa/src/khfa_file.cpp
      hfa/src/khfa_free.cpp
      hfa/src/khfa_entry.cpp
      hfa/src/khfa_object.cpp
      hfa/src/khfa_space64.cpp
      hfa/src/khfa_cache.cpp
    PUBLIC_INCLUDE hfa/include)
else()
  basalt_add_test(NAME basalt_hfa_tests
    SOURCES
      hfa/tests/hfa_checker.h
      hfa/tests/hfa_test_support.h
      hfa/tests/file_frame_test.cpp
      hfa/tests/free_space_test.cpp
      hfa/tests/entry_tree_test.cpp
      hfa/tests/entry_write_test.cpp
      hfa/tests/object_test.cpp
      hfa/tests/space64_test.cpp
      hfa/tests/cache_test.cpp
    DEPS Spindle)
  lumisca_add_fuzzer(NAME fuzz_hfa_open
    SOURCES hfa/tests/fuzz/open_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz
    DEPS BasaltU
    CORPUS hfa/tests/data/open-corpus)
endif()
