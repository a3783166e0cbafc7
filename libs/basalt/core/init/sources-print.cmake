# The report printer of the toolkit context and the dispatcher's default
# slot: texts beyond the printer's plain copy and stack buffer, and slots
# connected, dropped and thrown through around the direct call.
if(BASALT_STAGE STREQUAL "tests")
  basalt_add_test(NAME basalt_report_print_tests
    SOURCES core/tests/report_print_test.cpp)
endif()
