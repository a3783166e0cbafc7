# Pixel kernels: the pixel traits, the pixel converters and fillers, and
# kgda_NoOperation, the entry of every unsupported pixel type, and the kernel
# frame with the single- and multi-argument operator tables, the kernel
# names and the index sort.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME kernels
    LOWER core gda_types
    SOURCES kernels/src/kgda_convert.cpp
      kernels/src/kgda_nooperation.cpp
      kernels/src/kgda_sao.cpp
      kernels/src/kgda_kernel_names.cpp
      kernels/src/kgda_mao_add.cpp
      kernels/src/kgda_mao_sub.cpp
      kernels/src/kgda_mao_mul.cpp
      kernels/src/kgda_mao_div.cpp
      kernels/src/kgda_mao_rem.cpp
      kernels/src/kgda_mao_max.cpp
      kernels/src/kgda_mao_min.cpp
      kernels/src/kgda_mao_bits.cpp
      kernels/src/kgda_mao_compare.cpp
      kernels/src/kgda_mao_shape.cpp
      kernels/src/kgda_mao_names.cpp
      kernels/src/kgda_gpf_order.cpp
      kernels/src/kgda_conversions.cpp
      kernels/src/kgda_signal.cpp
      kernels/src/kgda_func.cpp
      kernels/src/kgda_gamma.cpp
    PUBLIC_INCLUDE kernels/include)
  # The run loops are written to vectorise; let the compiler weigh every
  # loop instead of only the trivially cheap ones (a GCC option; clang
  # already does), and let sqrt skip errno (a modulus is never negative).
  # Results stay bit-exact: no fast-math, no contraction.
  set_source_files_properties(kernels/src/kgda_convert.cpp kernels/src/kgda_sao.cpp
    kernels/src/kgda_mao_add.cpp kernels/src/kgda_mao_sub.cpp kernels/src/kgda_mao_mul.cpp
    kernels/src/kgda_mao_div.cpp kernels/src/kgda_mao_rem.cpp
    kernels/src/kgda_conversions.cpp kernels/src/kgda_signal.cpp
    kernels/src/kgda_mao_max.cpp kernels/src/kgda_mao_min.cpp kernels/src/kgda_mao_bits.cpp
    kernels/src/kgda_mao_compare.cpp kernels/src/kgda_mao_shape.cpp kernels/src/kgda_func.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU>:-fvect-cost-model=dynamic>;-fno-math-errno")
else()
  basalt_add_test(NAME basalt_kernels_tests
    SOURCES
      kernels/tests/convert_reference.h
      kernels/tests/convert_rules_test.cpp
      kernels/tests/convert_runs_test.cpp
      kernels/tests/convert_pixels_test.cpp
      kernels/tests/sao_test_support.h
      kernels/tests/kernel_frame_test.cpp
      kernels/tests/sao_tables_test.cpp
      kernels/tests/sao_rules_test.cpp
      kernels/tests/sao_dispatch_test.cpp
      kernels/tests/mao_test_support.h
      kernels/tests/mao_tables_test.cpp
      kernels/tests/mao_frame_test.cpp
      kernels/tests/mao_rules_test.cpp
      kernels/tests/mao_select_test.cpp
      kernels/tests/mao_pair_test_support.h
      kernels/tests/mao_pair_rules_test.cpp
      kernels/tests/mao_pair_tables_test.cpp
      kernels/tests/gpf_order_test.cpp
      kernels/tests/conversion_tables_test.cpp
      kernels/tests/conversion_rules_test.cpp
      kernels/tests/signal_test.cpp
      kernels/tests/func_test_support.h
      kernels/tests/func_values_test.cpp
      kernels/tests/func_tables_test.cpp)
endif()
