# Display tables: the colour libraries. So far the colour model's two
# conversions, kclb_RgbToIhs and kclb_IhsToRgb, over the pixel kernels'
# scalar model (kernels/colour/kgda_colour_model.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME sta
    LOWER core gda_types kernels
    SOURCES sta/src/kclb_ihs.cpp
    PUBLIC_INCLUDE sta/include)
else()
  basalt_add_test(NAME basalt_sta_tests
    SOURCES sta/tests/ihs_test.cpp)
endif()
