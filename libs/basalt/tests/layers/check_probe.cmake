# Builds one layering probe (see layers.cmake) and checks the outcome:
#   cmake -DBUILD_DIR=<build folder> -DTARGET=<probe> -DHEADER=<header>
#         -DEXPECTED=fails|compiles -P check_probe.cmake
# "fails" passes only when the compiler could not find HEADER, so a probe
# broken for another reason does not count as a layering failure.
foreach(var IN ITEMS BUILD_DIR TARGET HEADER EXPECTED)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "check_probe.cmake: ${var} is required")
  endif()
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${TARGET}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REPLACE "." "\\." header_rx "${HEADER}")
if(EXPECTED STREQUAL "compiles")
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${TARGET}: including ${HEADER} should compile, but the build failed:\n${out}")
  endif()
  message(STATUS "${TARGET}: ${HEADER} is reachable, as declared")
elseif(EXPECTED STREQUAL "fails")
  if(result EQUAL 0)
    message(FATAL_ERROR "${TARGET}: including ${HEADER} compiled, but it belongs to a layer above or undeclared")
  endif()
  if(NOT out MATCHES "${header_rx}[:'\"]? *(: fatal error: )?.*(No such file or directory|file not found)")
    message(FATAL_ERROR "${TARGET}: the build failed for another reason than the missing ${HEADER}:\n${out}")
  endif()
  message(STATUS "${TARGET}: ${HEADER} is out of reach, as the layers require")
else()
  message(FATAL_ERROR "check_probe.cmake: EXPECTED must be 'fails' or 'compiles'")
endif()
