# The pixel-type layer: Kgda_PixelType, Kgda_ObjectType, the base-data
# record (kgda_types.h), and the stacks, argument lists, kernel-table shape
# and operator codes (kgda_kernel_types.h), header-only, shared by the pixel
# kernels and the data arrays. It
# sits under kernels/ in the layer order (see ../../README.md).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME gda_types HEADER_ONLY
    LOWER core
    PUBLIC_INCLUDE gda/types)
else()
  basalt_add_test(NAME basalt_gda_types_tests
    SOURCES gda/tests/kgda_types_test.cpp)
endif()
