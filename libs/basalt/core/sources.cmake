# Toolkit core, the bottom layer: errors, heap, text types, formatting, the
# string modules, containers, timers, localisation catalogues, progress
# meters and spreadsheet number formats.
if(BASALT_STAGE STREQUAL "sources")
  find_package(Qt6 REQUIRED COMPONENTS Core)
  basalt_layer(NAME core
    SOURCES
      core/src/kcore_hooks.cpp
      core/src/kconv.cpp
      core/src/kfmt.cpp
      core/src/kmsc_heap.cpp
      core/src/ktxt_convert.cpp
      core/src/ktxt_wrappers.cpp
      core/src/kstr_format.cpp
      core/src/kerr.cpp
      core/src/kerr_dispatcher.cpp
      core/src/kerr_exception.cpp
      core/src/krgx.cpp
      core/src/kstr_list.cpp
      core/src/kstr_list_holder.cpp
      core/src/kstr_util.cpp
      core/src/kstr_wild.cpp
      core/src/kstr_env.cpp
      core/src/kstr_path.cpp
      core/src/kstr_expand.cpp
      core/src/sha1.cpp
      core/src/sha1_engine.cpp
      core/src/kres.cpp
      core/src/kdbl.cpp
      core/src/kbuf.cpp
      core/src/kdlm.cpp
      core/src/khsh.cpp
      core/src/kmgc.cpp
      core/src/ktim.cpp
      core/src/kobject.cpp
      core/src/kproc.cpp
      core/src/karg.cpp
      core/src/kloc_catalogue.cpp
      core/src/ksingleton.cpp
      core/src/kmet_meter.cpp
      core/src/kmet_class.cpp
      core/src/knfm_format.cpp
      core/src/knfm_mgrs.cpp
    PUBLIC_INCLUDE core/include
    # The few core helpers the layers above use too (conversions, report
    # chains, the formatter, the start-up hooks); the rest of core/src is
    # the core's own.
    INTERNAL_INCLUDE core/internal
    PRIVATE_INCLUDE core/src
    PRIVATE_DEPS Qt6::Core)
  # The one formatter and scan engine, shared with libText. Public to the
  # layers above: the core's internal helpers (kconv.h, kfmt.h) include it.
  include(${CMAKE_CURRENT_LIST_DIR}/engine/engine.cmake)
  get_property(basalt_builds GLOBAL PROPERTY LUMISCA_PAIR_BASALT)
  foreach(build IN LISTS basalt_builds)
    target_link_libraries(${build}_core PUBLIC basalt_text_engine)
  endforeach()
else()
  # Stand-ins for the optional raster library that each build's wiring loads
  # from its own folder: they record history events for the argument tests.
  foreach(fake IN ITEMS "Rastrel;0" "Rastrelu;1")
    list(GET fake 0 fake_name)
    list(GET fake 1 fake_wide)
    add_library(basalt_test_fake_${fake_name} SHARED core/tests/raster/fake_raster.c)
    target_compile_definitions(basalt_test_fake_${fake_name} PRIVATE FAKE_RASTER_WIDE=${fake_wide})
    set_target_properties(basalt_test_fake_${fake_name} PROPERTIES OUTPUT_NAME ${fake_name})
  endforeach()
  basalt_add_test(NAME basalt_core_tests
    SOURCES
      core/tests/format_test.cpp
      core/tests/engine_cases_test.cpp
      core/tests/heap_test.cpp
      core/tests/text_test.cpp
      core/tests/error_report_test.cpp
      core/tests/exception_test.cpp
      core/tests/build_pair_test.cpp
      core/tests/string_list_test.cpp
      core/tests/string_util_test.cpp
      core/tests/path_test.cpp
      core/tests/sha1_resource_test.cpp
      core/src/sha1_engine.cpp
      core/tests/number_trace_test.cpp
      core/tests/container_test.cpp
      core/tests/hash_table_test.cpp
      core/tests/magic_test.cpp
      core/tests/little_endian_test.cpp
      core/tests/timer_test.cpp
      core/tests/object_process_test.cpp
      core/tests/arguments_test.cpp
      core/tests/singleton_test.cpp
    PRIVATE_INCLUDE core/src
    DEPS ${CMAKE_DL_LIBS})
  add_dependencies(basalt_core_tests basalt_test_fake_Rastrel)
  add_dependencies(basalt_core_tests_a basalt_test_fake_Rastrelu)
endif()
