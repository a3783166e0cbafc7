# Statistics: the statistics records (ksta.h), the sparse value histograms
# (kahg.h) and the masks by excluded values (ksta_masks.h): the
# excluded-value tables and templates of the statistics accumulation and the
# area-of-interest masks by one ignored value. Counts in the sparse
# histograms' hash tables go through khsh.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    LOWER core fio gda_types kernels gda
    SOURCES
      sta/src/ksta_records.cpp
      sta/src/kahg_histogram.cpp
      sta/src/ksta_ignored_mask.cpp
      sta/src/ksta_aoi_ignored_mask.cpp
    PUBLIC_INCLUDE sta/include)
else()
  basalt_add_test(NAME basalt_sta_stats_tests
    SOURCES
      sta/tests/sta_test_support.h
      sta/tests/records_test.cpp
      sta/tests/kahg_test.cpp
      sta/tests/ignored_mask_test.cpp
      sta/tests/aoi_ignored_mask_test.cpp)
endif()
