# The rows of descriptor-table columns in the container file's listing
# (registered with the container layer below, hfa/internal/khfa_list_hook.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME dsc
    SOURCES dsc/src/kdsc_list_rows.cpp)
else()
  basalt_add_test(NAME basalt_dsc_list_rows_tests
    SOURCES dsc/tests/list_rows_test.cpp
    DEPS Spindle)
endif()
