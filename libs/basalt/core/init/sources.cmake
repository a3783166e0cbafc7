# The toolkit's top layer, above every other module: the toolkit context and
# start-up, environment and search paths, and the expression evaluator. They
# need the file and configuration layers (and later the data arrays and
# transforms), so they sit above them all.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(BISON REQUIRED)

# The evaluator's parser tables: Bison's tables of its grammar, converted
# by the configuration layer's basalt_klex_tables into a Klex_ParserTables
# record (kExpTables). The token codes are fixed in the grammar itself.
set(kexp_dir ${CMAKE_CURRENT_BINARY_DIR}/klex/kExpTables)
set(kexp_grammar ${CMAKE_CURRENT_LIST_DIR}/src/grammar/kexp_evaluate.y)
if(BASALT_STAGE STREQUAL "sources")
  add_custom_command(OUTPUT ${kexp_dir}/kexp_evaluate.tab.c
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kexp_dir}
    COMMAND ${BISON_EXECUTABLE} -t -o ${kexp_dir}/kexp_evaluate.tab.c ${kexp_grammar}
    DEPENDS ${kexp_grammar}
    COMMENT "Bison tables of the expression evaluator")
  add_custom_command(OUTPUT ${kexp_dir}/kexp_evaluate_tables.cpp
    COMMAND basalt_klex_tables ${kexp_dir}/kexp_evaluate.tab.c ${kexp_dir}/kexp_evaluate_tables.cpp
            kExpTables kExpTokenDefs KexpEvaluatorAction KexpEvaluatorInit -
    DEPENDS basalt_klex_tables ${kexp_dir}/kexp_evaluate.tab.c
    COMMENT "Parser tables kExpTables")
endif()

# The units file's parser tables (kcvt, units of measure).
include(${CMAKE_CURRENT_LIST_DIR}/../../cfg/klex_grammar.cmake)
set(basalt_units_etc ${CMAKE_CURRENT_LIST_DIR}/etc)
if(BASALT_STAGE STREQUAL "sources")
  basalt_klex_grammar(kcvt_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/grammar/kcvt_units.y
    TABLES kCvtTables TOKENDEFS kCvtTokenDefs ACTION KcvtUnitsAction INIT KcvtUnitsInit FINISH KcvtUnitsFinish)
  # The shipped units file, in the toolkit's etc folder.
  install(FILES ${basalt_units_etc}/units.dat DESTINATION etc)
endif()

# The definitions of the preferences the toolkit reads (its heap, the year
# window, the file preferences), which the default preference store loads
# at start-up from <home>/defaults: in the install tree, and in the build
# tree's defaults folder for a host whose home is the build tree.
set(basalt_defaults ${CMAKE_CURRENT_LIST_DIR}/defaults)
if(BASALT_STAGE STREQUAL "sources")
  file(GLOB basalt_definitions CONFIGURE_DEPENDS ${basalt_defaults}/*.pdf)
  install(FILES ${basalt_definitions} DESTINATION defaults)
  file(COPY ${basalt_definitions} DESTINATION ${CMAKE_BINARY_DIR}/defaults)
endif()

if(BASALT_STAGE STREQUAL "sources")
  # Above every layer declared before it.
  basalt_declared_layers(below)
  basalt_layer(NAME init
    LOWER ${below}
    SOURCES
      core/init/src/kexp_evaluate.cpp
      core/init/src/kenv_paths.cpp
      core/init/src/kint_context.cpp
      core/init/src/kcvt.cpp
      core/init/src/kint_hfa_hook.cpp
      ${kexp_dir}/kexp_evaluate_tables.cpp
      ${kcvt_tables}
    PUBLIC_INCLUDE core/init/include
    PRIVATE_INCLUDE core/init/src)
else()
  # Test catalogues compiled from the .ts sources with lrelease.
  find_program(BASALT_LRELEASE lrelease HINTS /usr/lib/qt6/bin REQUIRED)
  set(context_data ${CMAKE_CURRENT_BINARY_DIR}/context-data)
  set(context_catalogues)
  foreach(name IN ITEMS viewer_neutral viewer_local_a viewer_local_b)
    add_custom_command(OUTPUT ${context_data}/${name}.qm
      COMMAND ${CMAKE_COMMAND} -E make_directory ${context_data}
      COMMAND ${BASALT_LRELEASE} -silent ${CMAKE_CURRENT_SOURCE_DIR}/core/tests/data/context/${name}.ts
              -qm ${context_data}/${name}.qm
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/core/tests/data/context/${name}.ts
      COMMENT "Test catalogue ${name}")
    list(APPEND context_catalogues ${context_data}/${name}.qm)
  endforeach()
  add_custom_target(basalt_context_catalogues DEPENDS ${context_catalogues})

  basalt_add_test(NAME basalt_context_tests
    SOURCES
      core/tests/catalogue_test.cpp
      core/tests/meter_test.cpp
      core/tests/number_format_test.cpp
      core/tests/evaluator_test.cpp
    DEPS Qt6::Core
    ENVIRONMENT CONTEXT_TEST_DATA=${context_data} TLX_ETC_PATH=${basalt_units_etc}
                OSTRA_ETC_PATH=${basalt_units_etc})
  # Units of measure: the shipped units file and crafted ones.
  basalt_add_test(NAME basalt_units_tests
    SOURCES core/tests/units_test.cpp
    ENVIRONMENT TLX_ETC_PATH=${basalt_units_etc} OSTRA_ETC_PATH=${basalt_units_etc})
  # Every unit of the shipped file and of the test copies against PROJ's
  # unit tables (proj.db) as the oracle.
  find_package(PROJ QUIET)
  if(TARGET PROJ::proj)
    basalt_add_test(NAME basalt_units_published_tests
      SOURCES core/tests/units_published_test.cpp
      DEPS PROJ::proj
      ENVIRONMENT TLX_ETC_PATH=${basalt_units_etc} OSTRA_ETC_PATH=${basalt_units_etc})
    foreach(t IN ITEMS basalt_units_published_tests basalt_units_published_tests_a)
      target_compile_definitions(${t} PRIVATE
        BASALT_UNITS_SHIPPED="${basalt_units_etc}/units.dat"
        BASALT_UNITS_CATALOGUE_COPY="${PROJECT_SOURCE_DIR}/plugins/meridane/tests/data/catalogue/home/etc/units.dat"
        BASALT_UNITS_SELECTION_COPY="${CMAKE_CURRENT_SOURCE_DIR}/sel/expr/tests/data/units/units.dat")
    endforeach()
  endif()
  # The process's shared readings of unit files.
  basalt_add_test(NAME basalt_units_shared_tests
    SOURCES core/tests/units_shared_test.cpp
    ENVIRONMENT TLX_ETC_PATH=${basalt_units_etc} OSTRA_ETC_PATH=${basalt_units_etc})
  foreach(t IN ITEMS basalt_units_shared_tests basalt_units_shared_tests_a)
    target_compile_definitions(${t} PRIVATE BASALT_UNITS_SHIPPED="${basalt_units_etc}/units.dat")
  endforeach()
  # The first lookups of a process: a process of their own.
  basalt_add_test(NAME basalt_units_start_tests
    SOURCES core/tests/units_start_test.cpp
    ENVIRONMENT TLX_ETC_PATH=${basalt_units_etc} OSTRA_ETC_PATH=${basalt_units_etc})
  basalt_add_test(NAME basalt_units_worker_start_tests
    SOURCES core/tests/units_worker_start_test.cpp
    ENVIRONMENT TLX_ETC_PATH=${basalt_units_etc} OSTRA_ETC_PATH=${basalt_units_etc})
  # Lookup through the projection engine's recording stand-in, loaded at
  # run time only (left out of a narrowed build without it).
  if(TARGET pe_recording)
    basalt_add_test(NAME basalt_units_engine_tests
      SOURCES core/tests/units_engine_test.cpp
      DEPS ${CMAKE_DL_LIBS}
      ENVIRONMENT TLX_ETC_PATH=${basalt_units_etc} OSTRA_ETC_PATH=${basalt_units_etc}
                  TLX_PE_LIB=$<TARGET_FILE:pe_recording> PE_LIB=$<TARGET_FILE:pe_recording>)
    foreach(t IN ITEMS basalt_units_engine_tests basalt_units_engine_tests_a)
      target_compile_definitions(${t} PRIVATE PE_STANDIN="$<TARGET_FILE:pe_recording>")
      add_dependencies(${t} pe_recording)
    endforeach()
  endif()
  lumisca_add_fuzzer(NAME fuzz_units
    SOURCES core/tests/fuzz/units_fuzz.cpp
    DEPS BasaltU
    CORPUS core/tests/data/units-corpus)
  lumisca_add_fuzzer(NAME fuzz_karg
    SOURCES core/tests/fuzz/karg_fuzz.cpp
    DEPS BasaltU
    CORPUS core/tests/data/karg-corpus)
  # The start-up runs once per process and changes its environment: its
  # tests have a process of their own.
  basalt_add_test(NAME basalt_startup_tests
    SOURCES core/tests/startup_test.cpp)
  # A host start with the installed tree, in both builds: the build is
  # installed into a temporary prefix and a host of each build starts the
  # toolkit there with its global data and personal folders set.
  foreach(variant IN ITEMS "basalt_host_start;BasaltU" "basalt_host_start_a;Basalt")
    list(GET variant 0 host)
    list(GET variant 1 build)
    lumisca_add_executable(NAME ${host} SOURCES core/tests/host_start.cpp DEPS ${build})
  endforeach()
  add_test(NAME basalt_installed_start
    COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/../tests/installed_start_test.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR}
            $<TARGET_FILE:basalt_host_start> $<TARGET_FILE:basalt_host_start_a>)
  set_tests_properties(basalt_installed_start PROPERTIES TIMEOUT 300 LABELS "unit;install")
  add_dependencies(basalt_context_tests basalt_context_catalogues)
  add_dependencies(basalt_context_tests_a basalt_context_catalogues)
endif()
