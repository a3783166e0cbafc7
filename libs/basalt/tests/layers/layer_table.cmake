# Compares the layer table of README.md (the lines between the two
# "layer table" markers) with the one the build wrote from the layers'
# declarations (TABLE), and fails when they differ. With -DUPDATE=ON it
# writes the build's table into README.md instead:
#   cmake -DTABLE=build/libs/basalt/layers.md -DREADME=libs/basalt/README.md \
#         -DUPDATE=ON -P libs/basalt/tests/layers/layer_table.cmake
if(NOT TABLE OR NOT README)
  message(FATAL_ERROR "layer_table.cmake: TABLE and README are required")
endif()
set(begin "<!-- layer table: generated from the build, see tests/layers/layer_table.cmake -->\n")
set(end "<!-- end of layer table -->")
file(READ "${TABLE}" table)
file(READ "${README}" readme)
string(FIND "${readme}" "${begin}" at)
string(FIND "${readme}" "${end}" stop)
if(at LESS 0 OR stop LESS at)
  message(FATAL_ERROR "${README}: no layer table markers")
endif()
string(LENGTH "${begin}" begin_length)
math(EXPR first "${at} + ${begin_length}")
math(EXPR length "${stop} - ${first}")
string(SUBSTRING "${readme}" ${first} ${length} written)
if(written STREQUAL table)
  return()
endif()
if(UPDATE)
  string(SUBSTRING "${readme}" 0 ${first} head)
  string(SUBSTRING "${readme}" ${stop} -1 tail)
  file(WRITE "${README}" "${head}${table}${tail}")
  message(STATUS "${README}: layer table updated")
  return()
endif()
message(FATAL_ERROR "The layer table of ${README} differs from the layers the build declares.\n"
                    "README:\n${written}\nbuild (${TABLE}):\n${table}\n"
                    "Update it with: cmake -DTABLE=${TABLE} -DREADME=${README} -DUPDATE=ON -P ${CMAKE_CURRENT_LIST_FILE}")
