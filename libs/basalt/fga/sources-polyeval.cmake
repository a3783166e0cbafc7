# Polynomial evaluation over points, coordinate blocks and raster windows;
# least-squares fitting, choice of order, inversion and composition.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME fga
    LOWER core fio gda_types kernels gda
    SOURCES
      fga/src/kfga_polyeval.cpp
      fga/src/kfga_polyfit.cpp
    PUBLIC_INCLUDE fga/include
    PRIVATE_INCLUDE fga/src)
else()
  # Eigen is an oracle of the tests only.
  find_package(Eigen3 3.4 REQUIRED NO_MODULE)
  basalt_add_test(NAME basalt_fga_polyeval_tests
    SOURCES
      fga/tests/poly_test_support.h
      fga/tests/polyeval_test.cpp
      fga/tests/polyfit_test.cpp
    DEPS Eigen3::Eigen)
endif()
