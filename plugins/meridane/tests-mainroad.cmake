# The main road in one process: the finder loads a copy of the built module
# from a temporary TLX_HOME the test lays out, and PROJ is the reference of
# the transformed points. The test links no plug-in code of its own.
lumisca_add_test(NAME meridane_mainroad_tests
  SOURCES tests/mainroad_test.cpp
  PRIVATE_INCLUDE ../../libs/basalt/core/tests ../../libs/kprj/tests ../../libs/datumline/src
  DEPS Datumline Modhub kPrjU BasaltU PROJ::proj ${CMAKE_DL_LIBS}
  DEFINITIONS MERIDANE_MODULE="$<TARGET_FILE:Meridane>"
              PROJECT_LIBRARY_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
              UNITS_ETC="${meridane_units_etc}"
              TABLES_DIR="${CMAKE_SOURCE_DIR}/libs/kprj/data")
if(TARGET meridane_mainroad_tests)
  add_dependencies(meridane_mainroad_tests Meridane kPrj)
endif()
