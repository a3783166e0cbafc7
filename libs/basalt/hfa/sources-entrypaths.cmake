# Tests of the entry tree's bookkeeping on the paths that every writer and
# reader takes: restoring saved and recorded paths of every written form,
# forgetting removed paths, and the entry cache against the file.
if(NOT BASALT_STAGE STREQUAL "sources")
  basalt_add_test(NAME basalt_hfa_entry_paths_tests
    SOURCES
      hfa/tests/hfa_checker.h
      hfa/tests/hfa_test_support.h
      hfa/tests/entry_paths_test.cpp
    DEPS Spindle)
endif()
