# Configures the source-folders fixture with one CASE, in a fresh folder,
# and checks the outcome: EXPECTED "passes", or "fails" with the output
# matching MESSAGE (a regular expression).
#   cmake -DFIXTURE=... -DWORK=... -DCASE=... -DEXPECTED=... [-DMESSAGE=...]
#         -DLUMISCA_CMAKE_DIR=... -DGENERATOR=... -P check_source_folders.cmake
set(dir "${WORK}/${CASE}")
file(REMOVE_RECURSE "${dir}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -S "${FIXTURE}" -B "${dir}" -G "${GENERATOR}" "-DCASE=${CASE}"
          "-DLUMISCA_CMAKE_DIR=${LUMISCA_CMAKE_DIR}"
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
# The message wraps its lines; compare it as one line.
string(REGEX REPLACE "[ \t\r\n]+" " " flat "${all}")
# What went wrong, if anything.
set(wrong "")
if(NOT EXPECTED MATCHES "^(passes|fails)$")
  set(wrong "EXPECTED is passes or fails, not '${EXPECTED}'")
elseif((result EQUAL 0) AND (EXPECTED STREQUAL "fails"))
  set(wrong "the configuration should fail and passed")
elseif(NOT (result EQUAL 0) AND (EXPECTED STREQUAL "passes"))
  set(wrong "the configuration should pass and failed")
elseif(EXPECTED STREQUAL "fails" AND NOT flat MATCHES "${MESSAGE}")
  set(wrong "the configuration failed without the message '${MESSAGE}'")
elseif(EXPECTED STREQUAL "passes" AND flat MATCHES "source folder")
  set(wrong "the configuration passed but reported a source folder")
endif()
if(wrong)
  message(FATAL_ERROR "case ${CASE}: ${wrong}:\n${all}")
endif()
file(REMOVE_RECURSE "${dir}")
