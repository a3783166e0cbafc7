# The installed tree as a toolkit home. A host whose TLX_HOME is the install
# prefix finds the plug-in where the factory finder looks,
# $TLX_HOME/usr/lib/<archm>/DatumlineSystems/Meridane.so, and the 8-bit CRS
# library where the CRS factory loads it, $TLX_HOME/bin/<archm>/libkPrj.so:
# usr/lib/<archm> is a link to the install's lib/ (so the plug-in's RUNPATH
# $ORIGIN/.. names the folder of the project libraries), and bin/<archm>
# a link to lib/ as well (a link to the library file alone would make its
# $ORIGIN bin/<archm>, where its own libraries are not). The data files the
# plug-in reads stay under etc/ (units.dat, spheroid.tab, mapprojections.dat,
# sptable.tab, projection libraries and epsg.plb in etc/projections).
set(LUMISCA_TLX_ARCHM "linux64Release" CACHE STRING
    "The <archm> folder name of the installed toolkit home (TLX_ARCH followed by TLX_ARCH_MODE)")
install(CODE "
  set(home \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  file(MAKE_DIRECTORY \"\${home}/usr/lib\" \"\${home}/bin\")
  if(NOT EXISTS \"\${home}/usr/lib/${LUMISCA_TLX_ARCHM}\")
    file(CREATE_LINK ../../lib \"\${home}/usr/lib/${LUMISCA_TLX_ARCHM}\" SYMBOLIC)
  endif()
  if(NOT EXISTS \"\${home}/bin/${LUMISCA_TLX_ARCHM}\")
    file(CREATE_LINK ../lib \"\${home}/bin/${LUMISCA_TLX_ARCHM}\" SYMBOLIC)
  endif()
  message(STATUS \"Toolkit home view: \${home}/usr/lib/${LUMISCA_TLX_ARCHM} -> lib\")
")
