# The generated EPSG projection library (data/epsg.plb): read by the
# library's reader over the generated spheroid table, its items checked
# against PROJ's definitions of their codes. The items of the numbers the
# projection engine serves need the engine (the stand-in over PROJ).
if(LUMISCA_BUILD_TESTS)
  set(kprj_crsdata_plb_engine)
  if(TARGET pe)
    set(kprj_crsdata_plb_engine TLX_PE_LIB=$<TARGET_FILE:pe> PE_LIB=$<TARGET_FILE:pe>)
  endif()
  kprj_add_test(NAME kprj_crsdata_plb_tests
    SOURCES tests/crsdata_plb_test.cpp
    DEPS PROJ::proj
    DEFINITIONS KPRJ_CRSDATA_FILES="${kprj_crsdata_files}"
    ENVIRONMENT TLX_PROJECTIONS_PATH=${kprj_crsdata_path} OSTRA_PROJECTIONS_PATH=${kprj_crsdata_path}
                OSTRA_DATUMS_PATH=${kprj_crsdata_files}
                TLX_ETC_PATH=${kprj_units_etc} OSTRA_ETC_PATH=${kprj_units_etc}
                ${kprj_crsdata_plb_engine})
  if(TARGET pe)
    foreach(t IN ITEMS kprj_crsdata_plb_tests kprj_crsdata_plb_tests_a)
      if(TARGET ${t})
        add_dependencies(${t} pe)
      endif()
    endforeach()
  endif()
endif()
