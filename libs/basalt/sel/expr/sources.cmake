# Selection expressions: criteria compiled into stack code and run row by
# row into selections. The layer sits above core/init: numbers with units
# take their factors from the units of measure (kcvt), which live in the
# toolkit's top layer; it also uses the configuration layer's parser
# (klex) and the selections (sel).
include(${CMAKE_CURRENT_LIST_DIR}/../../cfg/klex_grammar.cmake)
if(BASALT_STAGE STREQUAL "sources")
  basalt_klex_grammar(ksel_tables GRAMMAR ${CMAKE_CURRENT_LIST_DIR}/src/grammar/ksel_criteria.y
    TABLES kSelTables TOKENDEFS kSelTokenDefs ACTION KselCriteriaAction INIT KselCriteriaInit
    FINISH KselCriteriaFinish)
  basalt_declared_layers(below)
  basalt_layer(NAME sel_expr
    LOWER ${below}
    SOURCES
      sel/expr/src/ksel_code_parse.cpp
      sel/expr/src/ksel_code_run.cpp
      ${ksel_tables}
    PUBLIC_INCLUDE sel/expr/include
    PRIVATE_INCLUDE sel/expr/src)
else()
  # A small units file of its own, with a unit that has an offset.
  set(ksel_units_etc ${CMAKE_CURRENT_LIST_DIR}/tests/data/units)
  # Dates are local times: the tests run in UTC.
  basalt_add_test(NAME basalt_sel_expr_tests
    SOURCES sel/expr/tests/criteria_test.cpp
    ENVIRONMENT TZ=UTC TLX_ETC_PATH=${ksel_units_etc} OSTRA_ETC_PATH=${ksel_units_etc})
  lumisca_add_fuzzer(NAME fuzz_ksel_criteria
    SOURCES sel/expr/tests/fuzz/criteria_fuzz.cpp
    DEPS BasaltU
    CORPUS sel/expr/tests/data/criteria-corpus)
endif()
