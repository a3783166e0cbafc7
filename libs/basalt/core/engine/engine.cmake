# The toolkit's one printf formatter and one scanf engine (both text types)
# as a small static library, linked privately by both Basalt builds and by
# libText. Included by each of them; the guard makes it one target.
include_guard(GLOBAL)
find_package(ICU REQUIRED COMPONENTS uc)

set(_engine_dir ${CMAKE_CURRENT_LIST_DIR})
add_library(basalt_text_engine STATIC
  ${_engine_dir}/src/format_engine.cpp
  ${_engine_dir}/src/scan_engine.cpp
  ${_engine_dir}/src/utf.cpp)
target_include_directories(basalt_text_engine PUBLIC ${_engine_dir}/include)
target_link_libraries(basalt_text_engine PRIVATE ICU::uc)
# Linked into shared libraries; hidden, so no build exports it.
set_target_properties(basalt_text_engine PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
