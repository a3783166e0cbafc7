# The projection sweep of the generated epsg.plb through the plug-in's
# authority translation and CRS factories, in both text builds, with PROJ
# as the oracle (the check is libs/codemill/tests/epsg_sweep.h). The home
# is the CRS factory tests' (the 8-bit CRS library under bin/$TLX_ARCHM);
# tables and library are the generated ones of libs/kprj/data.
set(meridane_crsdata ${CMAKE_SOURCE_DIR}/libs/kprj/data)
set(meridane_sweep_env ${meridane_factory_env})
list(FILTER meridane_sweep_env EXCLUDE REGEX "^(TLX|OSTRA)_PROJECTIONS?_PATH=|^OSTRA_DATUMS_PATH=")
list(APPEND meridane_sweep_env TLX_PROJECTIONS_PATH=${meridane_crsdata} OSTRA_PROJECTIONS_PATH=${meridane_crsdata}
            OSTRA_DATUMS_PATH=${meridane_crsdata} OSTRA_PROJECTION_PATH=${meridane_crsdata}
            TLX_PROJECTION_PATH=${meridane_crsdata})
lumisca_add_test(NAME meridane_epsg_sweep_tests
  SOURCES tests/epsg_sweep_test.cpp
  PRIVATE_INCLUDE src tests ../../libs/basalt/core/tests ../../libs/datumline/tests ../../libs/codemill/tests
  DEPS meridane_objects PROJ::proj ${CMAKE_DL_LIBS}
  DEFINITIONS CRSDATA_FILES="${meridane_crsdata}" UNITS_ETC="${meridane_units_etc}"
              FACTORY_HOME="${meridane_factory_home}" PE_LIBRARY="$<$<TARGET_EXISTS:pe>:$<TARGET_FILE:pe>>"
  ENVIRONMENT ${meridane_sweep_env})
if(TARGET meridane_epsg_sweep_tests)
  add_dependencies(meridane_epsg_sweep_tests kPrj)
  if(TARGET pe)
    add_dependencies(meridane_epsg_sweep_tests pe)
  endif()
endif()
