# Tests over small libraries the tests write themselves, with the query
# and spheroid tables of tests/data; units of measure from the toolkit's
# shipped units.dat.
if(LUMISCA_BUILD_TESTS)
  set(codemill_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data)
  set(codemill_units_etc ${CMAKE_SOURCE_DIR}/libs/basalt/core/init/etc)
  lumisca_add_test(NAME codemill_tests
    SOURCES
      tests/translator_test.cpp
      tests/functions_test.cpp
    PRIVATE_INCLUDE tests ../kprj/tests ../basalt/core/tests
    DEPS Codemill kPrjU BasaltU
    ENVIRONMENT TLX_PROJECTIONS_PATH=${codemill_data} OSTRA_DATUMS_PATH=${codemill_data}
                TLX_ETC_PATH=${codemill_units_etc} OSTRA_ETC_PATH=${codemill_units_etc})
endif()

# The generated epsg.plb against PROJ's EPSG database, when the file is
# there. Its tables: the generated spheroid and State Plane tables with a
# query table; epsg.plb itself is found along OSTRA_PROJECTION_PATH.
set(CODEMILL_EPSG_PLB ${CMAKE_SOURCE_DIR}/libs/kprj/data/epsg.plb CACHE FILEPATH
    "The EPSG projection library the whole-file tests check")
if(LUMISCA_BUILD_TESTS AND EXISTS ${CODEMILL_EPSG_PLB})
  find_package(PROJ REQUIRED)
  set(codemill_epsg_tables ${CMAKE_CURRENT_BINARY_DIR}/epsg-tables)
  set(kprj_generated ${CMAKE_SOURCE_DIR}/libs/kprj/data)
  if(EXISTS ${kprj_generated}/mapprojections.dat)
    set(codemill_queries ${kprj_generated}/mapprojections.dat)
  else()
    set(codemill_queries ${CMAKE_SOURCE_DIR}/libs/kprj/tests/data/stateplane/mapprojections.dat)
  endif()
  configure_file(${codemill_queries} ${codemill_epsg_tables}/mapprojections.dat COPYONLY)
  configure_file(${kprj_generated}/spheroid.tab ${codemill_epsg_tables}/spheroid.tab COPYONLY)
  configure_file(${kprj_generated}/sptable.tab ${codemill_epsg_tables}/sptable.tab COPYONLY)
  get_filename_component(codemill_epsg_folder ${CODEMILL_EPSG_PLB} DIRECTORY)
  # The items of the numbers the projection engine serves need the engine.
  set(codemill_epsg_engine)
  if(TARGET pe)
    set(codemill_epsg_engine TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>)
  endif()
  lumisca_add_test(NAME codemill_epsg_tests
    SOURCES tests/epsg_file_test.cpp
    PRIVATE_INCLUDE tests ../kprj/tests ../basalt/core/tests
    DEPS Codemill kPrjU BasaltU PROJ::proj
    DEFINITIONS EPSG_PLB="${CODEMILL_EPSG_PLB}"
    ENVIRONMENT TLX_PROJECTIONS_PATH=${codemill_epsg_tables} OSTRA_DATUMS_PATH=${codemill_epsg_tables}
                OSTRA_PROJECTION_PATH=${codemill_epsg_folder}
                TLX_ETC_PATH=${codemill_units_etc} OSTRA_ETC_PATH=${codemill_units_etc}
                ${codemill_epsg_engine})
  if(TARGET pe)
    add_dependencies(codemill_epsg_tests pe)
  endif()
  # The projection sweep: coverage of PROJ's systems (the generator's report
  # names each one left out, the README each method it cannot express) and
  # the translated systems projected against PROJ.
  lumisca_add_test(NAME codemill_epsg_sweep_tests
    SOURCES tests/epsg_sweep_test.cpp
    PRIVATE_INCLUDE tests ../kprj/tests ../basalt/core/tests
    DEPS Codemill kPrjU BasaltU PROJ::proj
    DEFINITIONS EPSG_PLB="${CODEMILL_EPSG_PLB}" CRSDATA_REPORT="${kprj_generated}/crsdata-report.txt"
                ROOT_README="${CMAKE_SOURCE_DIR}/README.md" EPSG_TABLES="${codemill_epsg_tables}"
                EPSG_FOLDER="${codemill_epsg_folder}" UNITS_ETC="${codemill_units_etc}"
                PE_LIBRARY="$<$<TARGET_EXISTS:pe>:$<TARGET_FILE:pe>>"
    ENVIRONMENT TLX_PROJECTIONS_PATH=${codemill_epsg_tables} OSTRA_DATUMS_PATH=${codemill_epsg_tables}
                OSTRA_PROJECTION_PATH=${codemill_epsg_folder}
                TLX_ETC_PATH=${codemill_units_etc} OSTRA_ETC_PATH=${codemill_units_etc}
                ${codemill_epsg_engine})
  if(TARGET pe)
    add_dependencies(codemill_epsg_sweep_tests pe)
  endif()
else()
  message(STATUS "codemill_epsg_tests: skipped, ${CODEMILL_EPSG_PLB} is not there")
endif()
