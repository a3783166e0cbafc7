# Tests of the CRS factory, in their own executable: its code tables are
# process-wide. The instance's projection path is tests/data/factory; the
# catalogue tests make their own folders. TLX_HOME is a folder made here
# whose etc is the toolkit's shipped etc (units.dat) and whose bin/$TLX_ARCHM
# is the build's library folder, where the 8-bit CRS
# library lies; the engine-kind projections come from the projection
# engine stand-in.
set(meridane_factory_home ${CMAKE_CURRENT_BINARY_DIR}/crsfactory_home)
file(MAKE_DIRECTORY ${meridane_factory_home}/bin)
file(CREATE_LINK ${CMAKE_LIBRARY_OUTPUT_DIRECTORY} ${meridane_factory_home}/bin/linux64Release SYMBOLIC)
file(CREATE_LINK ${meridane_units_etc} ${meridane_factory_home}/etc SYMBOLIC)
set(meridane_factory_data ${CMAKE_CURRENT_SOURCE_DIR}/tests/data/factory)
set(meridane_factory_env
    TLX_HOME=${meridane_factory_home} TLX_ARCH=linux64 TLX_ARCH_MODE=Release TLX_ARCHM=linux64Release
    OSTRA_PROJECTION_PATH=${meridane_factory_data} TLX_PROJECTION_PATH=${meridane_factory_data}
    TLX_PROJECTIONS_PATH=${meridane_tables} OSTRA_PROJECTIONS_PATH=${meridane_tables}
    OSTRA_DATUMS_PATH=${meridane_tables}
    TLX_ETC_PATH=${meridane_units_etc} OSTRA_ETC_PATH=${meridane_units_etc})
if(TARGET pe)
  list(APPEND meridane_factory_env TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>)
endif()
lumisca_add_test(NAME meridane_crsfactory_tests
  SOURCES
    tests/crsfactory_test.cpp
    tests/crsfactory_codes_test.cpp
    tests/crsfactory_catalogue_test.cpp
    tests/crsfactory_ascii_test.cpp
    tests/crsfactory_threads_test.cpp
    tests/fake_crs_factory.cpp
  PRIVATE_INCLUDE src tests ../../libs/basalt/core/tests ../../libs/datumline/tests
  DEPS meridane_objects ${CMAKE_DL_LIBS}
  ENVIRONMENT ${meridane_factory_env})
# A host's first call into the catalogue, each case in a child process in
# which nothing made the factory before.
lumisca_add_test(NAME meridane_firstcall_tests
  SOURCES tests/first_call_test.cpp
  PRIVATE_INCLUDE src tests
  DEPS meridane_objects
  ENVIRONMENT ${meridane_factory_env})
# Both load the 8-bit CRS library and the engine at run time.
foreach(t IN ITEMS meridane_crsfactory_tests meridane_firstcall_tests)
  if(TARGET ${t})
    add_dependencies(${t} kPrj)
    if(TARGET pe)
      add_dependencies(${t} pe)
    endif()
  endif()
endforeach()
