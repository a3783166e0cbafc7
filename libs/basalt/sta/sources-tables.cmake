# Colour, contrast and class-name tables kept as columns of a layer's
# descriptor table.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    SOURCES sta/src/ksta_tables.cpp)
else()
  basalt_add_test(NAME basalt_sta_tables_tests
    SOURCES sta/tests/tables_test.cpp)
endif()
