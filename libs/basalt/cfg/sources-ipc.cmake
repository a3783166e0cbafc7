# Toolkit configuration layer: child processes, sockets, the run-time
# bindings of the projection engine and the spatial database client, and
# the serialised wrappers of the line-reading and time libraries.
#
# The binding wrappers are generated at build time from one table of entry
# names and shapes (cfg/tools/kawp_entries.txt) by cfg/tools/kawp_gen.py;
# the recording stand-in libraries under platform/pe and platform/sde are
# generated from the same table.
set(KAWP_TABLE ${CMAKE_CURRENT_SOURCE_DIR}/cfg/tools/kawp_entries.txt)
set(KAWP_GENERATOR ${CMAKE_CURRENT_SOURCE_DIR}/cfg/tools/kawp_gen.py)
set(KAWP_GENERATED ${CMAKE_CURRENT_BINARY_DIR}/generated-kawp)

if(BASALT_STAGE STREQUAL "sources")
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_custom_command(
    OUTPUT ${KAWP_GENERATED}/kawp_entries.h ${KAWP_GENERATED}/kawp_entries_internal.h
           ${KAWP_GENERATED}/kawp_wrappers.cpp
    COMMAND Python3::Interpreter ${KAWP_GENERATOR} wrappers ${KAWP_TABLE} ${KAWP_GENERATED}
    DEPENDS ${KAWP_GENERATOR} ${KAWP_TABLE}
    COMMENT "Generating the run-time binding wrappers"
    VERBATIM)
  basalt_layer(NAME cfg
    LOWER core fio
    SOURCES
      cfg/src/ipc/kprc_process.cpp
      cfg/src/ipc/kskt_socket.cpp
      cfg/src/ipc/kskt_http.cpp
      cfg/src/bindings/kawp_binding.cpp
      cfg/src/bindings/kawp_pe_special.cpp
      cfg/src/bindings/kawp_serial.cpp
      ${KAWP_GENERATED}/kawp_entries.h
      ${KAWP_GENERATED}/kawp_entries_internal.h
      ${KAWP_GENERATED}/kawp_wrappers.cpp
    # The generated declarations are part of the public interface.
    PUBLIC_INCLUDE cfg/include ${KAWP_GENERATED}
    PRIVATE_INCLUDE cfg/src)
else()
  basalt_add_test(NAME basalt_cfg_ipc_tests
    SOURCES
      cfg/tests/kprc_process_test.cpp
      cfg/tests/kskt_socket_test.cpp
      cfg/src/ipc/kskt_http.cpp
      cfg/tests/kawp_serial_test.cpp
    DEPS Spindle)
  foreach(t IN ITEMS basalt_cfg_ipc_tests basalt_cfg_ipc_tests_a)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cfg/src ${CMAKE_CURRENT_SOURCE_DIR}/cfg/internal)
  endforeach()

  # The bindings are tested through the recording stand-ins, loaded at run
  # time only. Without them (a narrowed build) the binding tests are left out.
  if(TARGET pe_recording AND TARGET pe_recording_old AND TARGET sde)
    basalt_add_test(NAME basalt_cfg_kawp_tests
      SOURCES cfg/tests/kawp_binding_test.cpp
      DEPS Spindle ${CMAKE_DL_LIBS})
    foreach(t IN ITEMS basalt_cfg_kawp_tests basalt_cfg_kawp_tests_a)
      target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cfg/src ${CMAKE_CURRENT_SOURCE_DIR}/cfg/internal)
      target_compile_definitions(${t} PRIVATE
        PE_STANDIN="$<TARGET_FILE:pe_recording>" PE_OLD_STANDIN="$<TARGET_FILE:pe_recording_old>" SDE_STANDIN="$<TARGET_FILE:sde>")
      add_dependencies(${t} pe_recording pe_recording_old sde)
    endforeach()
  endif()
endif()
