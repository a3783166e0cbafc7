# Toolkit file layer.
if(BASALT_STAGE STREQUAL "sources")
  list(APPEND BASALT_SOURCES
    fio/src/kfio_log.cpp)
  list(APPEND BASALT_PUBLIC_INCLUDE fio/include)
  list(APPEND BASALT_PRIVATE_INCLUDE fio/src)
else()
  basalt_add_test(NAME basalt_fio_tests
    SOURCES fio/tests/log_channel_test.cpp)
endif()
