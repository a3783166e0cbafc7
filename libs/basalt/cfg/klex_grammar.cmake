# The grammar generator of the configuration layer, shared by its source
# lists (the text formats' grammars) and the tests (test grammars).
include_guard(GLOBAL)
find_package(BISON REQUIRED)

# The converter from Bison's parser tables to a Klex_ParserTables record.
if(NOT TARGET basalt_klex_tables)
  add_executable(basalt_klex_tables ${CMAKE_CURRENT_LIST_DIR}/tools/klex_tables.cpp)
  set_target_properties(basalt_klex_tables PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
endif()

# basalt_klex_grammar(<out-var> GRAMMAR <file.y> TABLES <symbol>
#                     TOKENDEFS <symbol> ACTION <function>
#                     [INIT <function>] [FINISH <function>])
#   Runs Bison on the grammar and converts its tables into a C++ source
#   defining `const Klex_ParserTables <TABLES>`; the source's path goes to
#   <out-var>. Bison's token header <name>.tab.h lies in the same folder,
#   returned in <out-var>_INCLUDE, for the grammar's token codes.
function(basalt_klex_grammar out)
  cmake_parse_arguments(G "" "GRAMMAR;TABLES;TOKENDEFS;ACTION;INIT;FINISH" "" ${ARGN})
  if(NOT G_GRAMMAR OR NOT G_TABLES OR NOT G_TOKENDEFS OR NOT G_ACTION)
    message(FATAL_ERROR "basalt_klex_grammar: GRAMMAR, TABLES, TOKENDEFS and ACTION are required")
  endif()
  get_filename_component(name ${G_GRAMMAR} NAME_WE)
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/klex/${G_TABLES})
  file(MAKE_DIRECTORY ${dir})
  if(NOT G_INIT)
    set(G_INIT -)
  endif()
  if(NOT G_FINISH)
    set(G_FINISH -)
  endif()
  add_custom_command(OUTPUT ${dir}/${name}.tab.c ${dir}/${name}.tab.h
    COMMAND ${BISON_EXECUTABLE} -t --defines=${dir}/${name}.tab.h -o ${dir}/${name}.tab.c ${G_GRAMMAR}
    DEPENDS ${G_GRAMMAR}
    COMMENT "Bison tables of ${name}")
  add_custom_command(OUTPUT ${dir}/${name}_tables.cpp
    COMMAND basalt_klex_tables ${dir}/${name}.tab.c ${dir}/${name}_tables.cpp
            ${G_TABLES} ${G_TOKENDEFS} ${G_ACTION} ${G_INIT} ${G_FINISH}
    DEPENDS basalt_klex_tables ${dir}/${name}.tab.c
    COMMENT "Parser tables ${G_TABLES}")
  set(${out} ${dir}/${name}_tables.cpp PARENT_SCOPE)
  set(${out}_INCLUDE ${dir} PARENT_SCOPE)
endfunction()
