# Toolkit file layer, above the core: file handles, formatted output and the
# log channel, file-system services, mapped files, the synchronous I/O calls
# and the debugging trace.
if(BASALT_STAGE STREQUAL "sources")
  basalt_layer(NAME fio
    LOWER core
    SOURCES
    fio/src/kfio_os.cpp
    fio/src/kfio_open.cpp
    fio/src/kfio_raw.cpp
    fio/src/kfio_writebehind.cpp
    fio/src/kfio_buffer.cpp
    fio/src/kfio_char.cpp
    fio/src/kfio_stream.cpp
    fio/src/kfio_scan.cpp
    fio/src/kfio_query.cpp
    fio/src/kfio_name.cpp
    fio/src/kfio_log.cpp
    fio/src/kfnp_grammar.cpp
    fio/src/kfnp_nodelist.cpp
    fio/src/kfnp_convert.cpp
    fio/src/kfio_fsops.cpp
    fio/src/kfio_searchlist.cpp
    fio/src/kfio_verify.cpp
    fio/src/kfio_dirscan.cpp
    fio/src/kfio_statcache.cpp
    fio/src/kfio_copy.cpp
    fio/src/kfio_volume.cpp
    fio/src/kfio_mmap.cpp
    fio/src/kaio.cpp
    fio/src/ktrace.cpp
    PUBLIC_INCLUDE fio/include
    # The scan engine's header serves the configuration layer's wrappers;
    # the rest of fio/src is the file layer's own.
    INTERNAL_INCLUDE fio/internal
    PRIVATE_INCLUDE fio/src)
else()
  basalt_add_test(NAME basalt_fio_tests
    SOURCES
      fio/tests/log_channel_test.cpp
      fio/tests/open_test.cpp
      fio/tests/buffer_test.cpp
      fio/tests/writebehind_test.cpp
      fio/tests/retry_test.cpp
      fio/tests/stream_test.cpp
      fio/tests/char_test.cpp
      fio/tests/format_scan_test.cpp
      fio/tests/name_query_test.cpp
      fio/tests/name_grammar_test.cpp
      fio/tests/fsops_test.cpp
      fio/tests/searchlist_test.cpp
      fio/tests/dirscan_test.cpp
      fio/tests/mmap_test.cpp
      fio/tests/copy_volume_test.cpp)
  lumisca_add_fuzzer(NAME fuzz_kfnp
    SOURCES fio/tests/fuzz/kfnp_fuzz.cpp
    DEPS BasaltU
    CORPUS fio/tests/data/kfnp-corpus)
  lumisca_add_fuzzer(NAME fuzz_trace_control
    SOURCES fio/tests/fuzz/trace_control_fuzz.cpp
    PRIVATE_INCLUDE core/tests/fuzz core/internal
    DEPS BasaltU basalt_text_engine
    CORPUS fio/tests/data/trace-control-corpus)
endif()
