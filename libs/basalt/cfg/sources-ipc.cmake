# Toolkit configuration layer: child processes, sockets, the run-time
# bindings of the projection engine and the spatial database client, and
# the serialised wrappers of the line-reading and time libraries.
#
# The binding wrappers are generated at build time from one table of entry
# names and shapes (cfg/tools/kawp_entries.txt) by cfg/tools/kawp_gen.py;
# the recording stand-in libraries under platform/pe and platform/sde are
# generated from the same table.
if(BASALT_STAGE STREQUAL "sources")
  list(APPEND BASALT_SOURCES
    cfg/src/kprc_process.cpp
    cfg/src/kskt_socket.cpp
    cfg/src/kskt_http.cpp)
  list(APPEND BASALT_PUBLIC_INCLUDE cfg/include)
  list(APPEND BASALT_PRIVATE_INCLUDE cfg/src)
else()
  basalt_add_test(NAME basalt_cfg_ipc_tests
    SOURCES
      cfg/tests/kprc_process_test.cpp
      cfg/tests/kskt_socket_test.cpp
      cfg/src/kskt_http.cpp
    DEPS Spindle)
  foreach(t IN ITEMS basalt_cfg_ipc_tests basalt_cfg_ipc_tests_a)
    target_include_directories(${t} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/cfg/src)
  endforeach()
endif()
