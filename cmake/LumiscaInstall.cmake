# Installation: every shared library of the build into lib/, every plug-in
# into its folder under lib/ (lib/translators, ...), in the build tree's own
# layout, so that the RUNPATHs the targets are built with ($ORIGIN,
# $ORIGIN/.., $ORIGIN/../lib) hold in the install tree too. Test and
# benchmark fixtures (targets defined under tests/, bench/ or fuzz/ folders,
# named *test*, or built outside lib/ or into lib/test*, lib/bench*) stay in
# the build tree. Programs and data files are installed by their own folders.

function(_lumisca_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    _lumisca_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(lumisca_install_libraries)
  _lumisca_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "SHARED_LIBRARY" AND NOT type STREQUAL "MODULE_LIBRARY")
      continue()
    endif()
    get_target_property(src ${t} SOURCE_DIR)
    file(RELATIVE_PATH rel_src ${CMAKE_SOURCE_DIR} ${src})
    string(TOLOWER "${t}" lower)
    if(rel_src MATCHES "(^|/)(tests|bench|fuzz)(/|$)" OR lower MATCHES "test")
      continue()
    endif()
    # Deliverables are built into lib/ or a folder under it; libraries built
    # elsewhere (test plug-ins of the loader tests, ...) and the test and
    # benchmark folders under lib/ are fixtures.
    set(dest lib)
    get_target_property(outdir ${t} LIBRARY_OUTPUT_DIRECTORY)
    if(outdir)
      file(RELATIVE_PATH dest ${CMAKE_BINARY_DIR} ${outdir})
    endif()
    if(NOT dest MATCHES "^lib(/|$)" OR dest MATCHES "^lib/(test|bench)")
      continue()
    endif()
    install(TARGETS ${t} LIBRARY DESTINATION ${dest})
  endforeach()
endfunction()
