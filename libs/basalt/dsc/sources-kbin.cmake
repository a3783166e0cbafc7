# The registration of the bin-function operations with the bin kernels
# below (kernels/internal/kgda_bin_services.h).
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME dsc
    SOURCES dsc/src/kdsc_bin_kernel_services.cpp)
endif()
