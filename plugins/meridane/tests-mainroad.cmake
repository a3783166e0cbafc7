# The main road in one process: the finder loads a copy of the built module
# from a temporary TLX_HOME the test lays out, and PROJ is the reference of
# the transformed points. The test links no plug-in code of its own.
lumisca_add_test(NAME meridane_mainroad_tests
  SOURCES tests/mainroad_test.cpp
  PRIVATE_INCLUDE ../../libs/basalt/core/tests ../../libs/kprj/tests ../../libs/datumline/internal
  DEPS Datumline Modhub kPrjU BasaltU PROJ::proj ${CMAKE_DL_LIBS}
  DEFINITIONS MERIDANE_MODULE="$<TARGET_FILE:Meridane>"
              PROJECT_LIBRARY_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
              UNITS_ETC="${meridane_units_etc}"
              TABLES_DIR="${CMAKE_SOURCE_DIR}/libs/kprj/data")
if(TARGET meridane_mainroad_tests)
  add_dependencies(meridane_mainroad_tests Meridane kPrj)
endif()

# A host program's first point through the plug-in on a home without NADCON
# grids prints nothing: the test runs tests/host/quiet_host.cpp (linked with
# what a host links) in a process of its own and checks its output.
if(LUMISCA_BUILD_TESTS)
  add_executable(meridane_quiet_host tests/host/quiet_host.cpp)
  target_link_libraries(meridane_quiet_host PRIVATE Datumline Modhub BasaltU)
  target_include_directories(meridane_quiet_host PRIVATE ../../libs/basalt/core/init/include)
  set_target_properties(meridane_quiet_host PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
  # The same host asking for codes the catalogue cannot serve.
  add_executable(meridane_refusing_host tests/host/refusing_host.cpp)
  target_link_libraries(meridane_refusing_host PRIVATE Datumline Modhub BasaltU)
  target_include_directories(meridane_refusing_host PRIVATE ../../libs/basalt/core/init/include)
  set_target_properties(meridane_refusing_host PROPERTIES INSTALL_RPATH "$ORIGIN/../lib")
endif()
lumisca_add_test(NAME meridane_quiet_host_tests
  SOURCES tests/quiet_host_test.cpp
  PRIVATE_INCLUDE ../../libs/basalt/core/tests
  DEPS BasaltU
  DEFINITIONS MERIDANE_MODULE="$<TARGET_FILE:Meridane>"
              QUIET_HOST="$<TARGET_FILE:meridane_quiet_host>"
              REFUSING_HOST="$<TARGET_FILE:meridane_refusing_host>"
              PE_LIBRARY="$<TARGET_FILE:pe>"
              PROJECT_LIBRARY_DIR="${CMAKE_LIBRARY_OUTPUT_DIRECTORY}"
              UNITS_ETC="${meridane_units_etc}"
              TABLES_DIR="${CMAKE_SOURCE_DIR}/libs/kprj/data")
if(TARGET meridane_quiet_host_tests)
  add_dependencies(meridane_quiet_host_tests Meridane meridane_quiet_host meridane_refusing_host kPrj pe)
endif()
