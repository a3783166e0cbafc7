# The stored form of fga's records: the MIF design of Kfga_PolynomialPrivate.
# The matrices and polynomials (layer fga) sit below the MIF layer, so the
# part that needs designs is a layer of its own, fga_store, placed right
# above mif in BASALT_MODULES. It uses fga and mif and is used by nothing
# below them.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME fga_store
    LOWER core fio gda_types kernels gda fga mif
    SOURCES
      fga/store/src/kfga_polynomial_design.cpp
    PUBLIC_INCLUDE fga/store/include)
endif()
