# Toolkit configuration layer: dynamic loading, DLL classes and instance
# managers, the scanner and table-driven parser, environment defaults.
if(BASALT_STAGE STREQUAL "sources")
  list(APPEND BASALT_SOURCES
    cfg/src/kcfg_searchlist_stopgap.cpp
    cfg/src/kdll_library.cpp
    cfg/src/kdll_class.cpp)
  list(APPEND BASALT_PUBLIC_INCLUDE cfg/include)
  list(APPEND BASALT_PRIVATE_INCLUDE cfg/src)
  list(APPEND BASALT_PRIVATE_DEPS ${CMAKE_DL_LIBS})
else()
  # Small libraries that the loader tests open, bind and close. They are
  # loaded at run time only, never linked.
  set(cfg_plugin_dir ${CMAKE_BINARY_DIR}/test-plugins/basalt_cfg)
  set(cfg_plugins)
  foreach(spec IN ITEMS "alpha;alpha;a" "beta;libbeta;a" "gamma;gamma;b" "rastrelu;rastrelu;r" "Rastrel;Rastrel;r")
    list(GET spec 0 tag)
    list(GET spec 1 file)
    list(GET spec 2 folder)
    set(t basalt_cfg_plugin_${tag})
    add_library(${t} SHARED cfg/tests/plugins/test_plugin.c)
    target_compile_definitions(${t} PRIVATE PLUGIN_TAG="${tag}")
    set_target_properties(${t} PROPERTIES PREFIX "" OUTPUT_NAME ${file}
      LIBRARY_OUTPUT_DIRECTORY ${cfg_plugin_dir}/${folder})
    list(APPEND cfg_plugins ${t})
  endforeach()

  basalt_add_test(NAME basalt_cfg_tests
    SOURCES
      cfg/tests/library_test.cpp
      cfg/tests/class_test.cpp
    DEPS Spindle ${CMAKE_DL_LIBS}
    ENVIRONMENT CFG_TEST_PLUGINS=${cfg_plugin_dir})
  target_include_directories(basalt_cfg_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cfg/src)
  target_include_directories(basalt_cfg_tests_a PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cfg/src)
  add_dependencies(basalt_cfg_tests ${cfg_plugins})
  add_dependencies(basalt_cfg_tests_a ${cfg_plugins})
endif()
