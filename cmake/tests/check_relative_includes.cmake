# The tree's quoted includes that climb out of their folder ("../") must
# not land in another module's source folder.
#   cmake -DSOURCE_ROOT=<tree> -DBUILD_ROOT=<build folder> -P check_relative_includes.cmake
set(CMAKE_SOURCE_DIR "${SOURCE_ROOT}")
set(CMAKE_BINARY_DIR "${BUILD_ROOT}")
include(${CMAKE_CURRENT_LIST_DIR}/../LumiscaSourceFolders.cmake)
lumisca_check_relative_includes(ROOTS apps bench libs platform plugins)
