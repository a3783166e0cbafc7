# The layering check: small sources compiled exactly as a file of a given
# layer is (its include folders, those of the layers it declared, its
# definitions). An upward include, or one of a layer not declared (kernels
# declares core and gda_types only), must fail with "file not found"; an
# include of a declared lower layer must compile, which shows the probes
# themselves work. Each probe is an object library outside the default
# build; its ctest entry builds it and checks the outcome.
#
#   probe name        layer  header included    expected
set(basalt_layer_probes
  "core_fio core kfio.h fails"
  "core_fio_private core kfio_internal.h fails"
  "core_cfg core kcfg.h fails"
  "core_init core kint.h fails"
  "fio_cfg fio kpmg.h fails"
  "fio_init fio kexp.h fails"
  "cfg_init cfg kint.h fails"
  "core_gda_types core kgda_types.h fails"
  "cfg_kernels cfg kgda_convert.h fails"
  "kernels_fio kernels kfio.h fails"
  "kernels_gda_types kernels kgda_types.h compiles"
  "fio_core fio kerr.h compiles"
  "cfg_fio cfg kfio_fs.h compiles"
  "init_cfg init kcfg.h compiles"
  "fga_mif fga kmif.h fails"
  "fga_store_mif fga_store kmif.h compiles"
  "sel_cvt sel kcvt.h fails"
  "sel_fio sel kfio.h compiles"
  "sel_expr_cvt sel_expr kcvt.h compiles")

set(probe_dir ${CMAKE_CURRENT_BINARY_DIR}/layer-probes)
foreach(row IN LISTS basalt_layer_probes)
  separate_arguments(probe UNIX_COMMAND "${row}")
  list(GET probe 0 name)
  list(GET probe 1 layer)
  list(GET probe 2 header)
  list(GET probe 3 expected)
  file(CONFIGURE OUTPUT ${probe_dir}/${name}.cpp CONTENT
"// Layering probe: a file of layer ${layer} that includes ${header} (${expected}).
#include \"${header}\"
int basalt_layer_probe_${name}() { return 0; }
" @ONLY)
  set(t basalt_layer_probe_${name})
  add_library(${t} OBJECT EXCLUDE_FROM_ALL ${probe_dir}/${name}.cpp)
  # Compiled like the layer's own files in the wide build.
  target_include_directories(${t} PRIVATE $<TARGET_PROPERTY:BasaltU_${layer},INCLUDE_DIRECTORIES>)
  target_compile_definitions(${t} PRIVATE $<TARGET_PROPERTY:BasaltU_${layer},COMPILE_DEFINITIONS>)
  add_dependencies(${t} BasaltU_${layer})
  add_test(NAME basalt_layers_${name}
    COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DTARGET=${t} -DHEADER=${header}
            -DEXPECTED=${expected} -P ${CMAKE_CURRENT_LIST_DIR}/check_probe.cmake)
  # The probes build in the shared build folder: one at a time.
  set_tests_properties(basalt_layers_${name} PROPERTIES LABELS "layers" RESOURCE_LOCK basalt_layer_probes
                       TIMEOUT 300)
endforeach()

# The README's layer table is the build's (lumisca_write_layer_table).
add_test(NAME basalt_layer_table
         COMMAND ${CMAKE_COMMAND} -DTABLE=${CMAKE_CURRENT_BINARY_DIR}/layers.md
                 -DREADME=${CMAKE_CURRENT_SOURCE_DIR}/README.md -P ${CMAKE_CURRENT_SOURCE_DIR}/tests/layers/layer_table.cmake)
set_tests_properties(basalt_layer_table PROPERTIES LABELS "layers")
