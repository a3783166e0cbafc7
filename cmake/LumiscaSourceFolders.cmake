# A module's src/ folder is its own. lumisca_check_source_folders(), called
# once at the end of the top-level CMakeLists.txt, fails the configuration
# when a target has another module's source folder on its include path:
#
#   - the module of a source folder <m>/src (or of a folder inside it) is
#     <m>, e.g. libs/basalt/cfg for libs/basalt/cfg/src/prefs;
#   - a target is of module <m> when every one of its sources in the source
#     tree lies under <m> (a target with no such source: its CMakeLists'
#     folder); the tree's shared support under cmake/ (the fuzz replay
#     driver) does not count;
#   - a target's include path is its own INCLUDE_DIRECTORIES and the
#     INTERFACE_INCLUDE_DIRECTORIES of every target it links, however deep.
#
# So a layer that names a lower layer's src/ (as a PRIVATE_INCLUDE, or
# through the lower layer's INTERNAL_INCLUDE), or a test or fuzz harness of
# one module that names another's, is refused with the target and the
# folder. What another module needs goes into a narrow internal/ folder of
# the module that owns it (libs/basalt/core/internal, cfg/internal,
# libs/datumline/internal, plugins/meridane/internal, apps/lumisca/internal).
#
#   lumisca_check_source_folders([ALLOW <target>:<folder> ...])
#
# ALLOW names a target that may see one folder (relative to the source
# tree), each with its reason beside the call; an ALLOW whose target
# exists but does not need it fails too, so the list only shrinks. The
# tree's own call allows nothing.
#
# lumisca_check_relative_includes(ROOTS <folder>...) is the same rule for
# the quoted includes that climb out of their folder ("../../x/src/y.h"):
# it fails when such an include lands in another module's source folder.
# Both are run by the layer probes of cmake/tests.

# The module of a source folder, or "" when <dir> lies in no src/ folder of
# the source tree (or lies in the build tree).
function(_lumisca_source_folder_module out dir)
  set(${out} "" PARENT_SCOPE)
  cmake_path(NORMAL_PATH dir)
  string(REGEX REPLACE "/$" "" dir "${dir}")
  cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${dir}" NORMALIZE in_build)
  cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${dir}" NORMALIZE in_source)
  if(in_build OR NOT in_source)
    return()
  endif()
  # The last "src" component below the source tree names the module:
  # libs/kprj/src/engine -> libs/kprj.
  file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${dir}")
  if("/${rel}" MATCHES "^(.*)/src(/[^/]*)*$")
    set(${out} "${CMAKE_SOURCE_DIR}${CMAKE_MATCH_1}" PARENT_SCOPE)
  endif()
endfunction()

# Include folders as written in a target property: the build-tree side of
# $<BUILD_INTERFACE:...>; other generator expressions are left out (they
# name another target's folders, checked on that target).
function(_lumisca_plain_dirs out)
  set(dirs)
  foreach(d IN LISTS ARGN)
    if(d MATCHES "^\\$<BUILD_INTERFACE:(.*)>$")
      set(d "${CMAKE_MATCH_1}")
    endif()
    if(d MATCHES "\\$<" OR d STREQUAL "")
      continue()
    endif()
    list(APPEND dirs "${d}")
  endforeach()
  set(${out} ${dirs} PARENT_SCOPE)
endfunction()

# Every target of <dir> and the folders below it.
function(_lumisca_all_targets out dir)
  get_property(targets DIRECTORY "${dir}" PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY "${dir}" PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _lumisca_all_targets(more "${sub}")
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# The targets <target> links, however deep (names that are no target, such
# as -ldl, are left out; $<LINK_ONLY:x> is x).
function(_lumisca_linked_targets out target)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    get_target_property(type ${t} TYPE)
    set(links)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    get_target_property(interface_links ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS links interface_links)
      if(l MATCHES "^\\$<LINK_ONLY:(.*)>$")
        set(l "${CMAKE_MATCH_1}")
      endif()
      if(l MATCHES "^::@" OR l MATCHES "\\$<" OR NOT TARGET "${l}")
        continue()
      endif()
      get_target_property(aliased ${l} ALIASED_TARGET)
      if(aliased)
        set(l ${aliased})
      endif()
      if(NOT l IN_LIST seen AND NOT l STREQUAL target)
        list(APPEND seen ${l})
        list(APPEND todo ${l})
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Whether every source of <target> in the source tree lies under <module>.
function(_lumisca_target_of_module out target module)
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(own)
  foreach(s IN LISTS sources)
    if(s MATCHES "\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE "${s}")
      set(s "${source_dir}/${s}")
    endif()
    cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${s}" NORMALIZE in_build)
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR "${s}" NORMALIZE in_source)
    set(support "${CMAKE_SOURCE_DIR}/cmake")
    cmake_path(IS_PREFIX support "${s}" NORMALIZE in_support)
    if(in_source AND NOT in_build AND NOT in_support)
      list(APPEND own "${s}")
    endif()
  endforeach()
  if(NOT own)
    set(own "${source_dir}")
  endif()
  foreach(s IN LISTS own)
    cmake_path(IS_PREFIX module "${s}" NORMALIZE inside)
    if(NOT inside)
      set(${out} FALSE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} TRUE PARENT_SCOPE)
endfunction()

function(lumisca_check_source_folders)
  cmake_parse_arguments(C "" "" "ALLOW" ${ARGN})
  set(allowed_unused ${C_ALLOW})
  _lumisca_all_targets(targets "${CMAKE_SOURCE_DIR}")
  # What each target gives its users, read once.
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "GLOBAL_TARGET")
      continue()
    endif()
    get_target_property(given ${t} INTERFACE_INCLUDE_DIRECTORIES)
    if(given)
      _lumisca_plain_dirs(given ${given})
      set(given_${t} ${given})
    endif()
  endforeach()
  set(refusals)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "UTILITY" OR type STREQUAL "GLOBAL_TARGET" OR type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(dirs ${t} INCLUDE_DIRECTORIES)
    if(NOT dirs)
      set(dirs)
    endif()
    _lumisca_plain_dirs(dirs ${dirs})
    set(from)
    foreach(d IN LISTS dirs)
      list(APPEND from "${t}")
    endforeach()
    _lumisca_linked_targets(linked ${t})
    foreach(l IN LISTS linked)
      foreach(d IN LISTS given_${l})
        list(APPEND dirs "${d}")
        list(APPEND from "${l}")
      endforeach()
    endforeach()
    list(LENGTH dirs count)
    if(count EQUAL 0)
      continue()
    endif()
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      list(GET dirs ${i} d)
      _lumisca_source_folder_module(module "${d}")
      if(NOT module)
        continue()
      endif()
      _lumisca_target_of_module(own ${t} "${module}")
      if(own)
        continue()
      endif()
      list(GET from ${i} giver)
      file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${d}")
      if("${t}:${shown}" IN_LIST C_ALLOW)
        list(REMOVE_ITEM allowed_unused "${t}:${shown}")
        continue()
      endif()
      file(RELATIVE_PATH module_shown "${CMAKE_SOURCE_DIR}" "${module}")
      set(how "")
      if(NOT giver STREQUAL t)
        set(how " (given by ${giver})")
      endif()
      string(APPEND refusals
        "  target ${t} has ${shown}${how} on its include path: that is a source folder of "
        "${module_shown}, private to it\n")
    endforeach()
  endforeach()
  foreach(a IN LISTS allowed_unused)
    # A target this configuration leaves out (LUMISCA_ONLY, no benchmarks)
    # says nothing.
    string(REGEX REPLACE ":.*$" "" allowed_target "${a}")
    if(TARGET "${allowed_target}")
      string(APPEND refusals "  ALLOW ${a} is needed by no target: drop it\n")
    endif()
  endforeach()
  if(refusals)
    message(FATAL_ERROR "Another module's source folder on an include path:\n${refusals}"
                        "Put what the module gives others in a narrow internal/ folder of its own "
                        "(an INTERNAL_INCLUDE of its layer) and include that instead.")
  endif()
endfunction()

function(lumisca_check_relative_includes)
  cmake_parse_arguments(R "" "" "ROOTS" ${ARGN})
  set(refusals)
  foreach(root IN LISTS R_ROOTS)
    if(NOT IS_ABSOLUTE "${root}")
      set(root "${CMAKE_SOURCE_DIR}/${root}")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false
      "${root}/*.c" "${root}/*.cc" "${root}/*.cpp" "${root}/*.h" "${root}/*.hpp" "${root}/*.inc")
    foreach(f IN LISTS files)
      file(STRINGS "${f}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\./")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*$" "\\1" included "${line}")
        get_filename_component(folder "${f}" DIRECTORY)
        set(target_file "${folder}/${included}")
        cmake_path(NORMAL_PATH target_file)
        get_filename_component(target_folder "${target_file}" DIRECTORY)
        _lumisca_source_folder_module(module "${target_folder}")
        if(NOT module)
          continue()
        endif()
        cmake_path(IS_PREFIX module "${f}" NORMALIZE inside)
        if(NOT inside)
          file(RELATIVE_PATH shown "${CMAKE_SOURCE_DIR}" "${f}")
          file(RELATIVE_PATH module_shown "${CMAKE_SOURCE_DIR}" "${module}")
          string(APPEND refusals "  ${shown} includes \"${included}\", in a source folder of ${module_shown}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
  if(refusals)
    message(FATAL_ERROR "Includes that climb into another module's source folder:\n${refusals}"
                        "Include the module's internal/ folder instead.")
  endif()
endfunction()
