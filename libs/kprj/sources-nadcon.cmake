# NADCON grid files and grid datum shifts, and the two-dimensional grid
# surfaces over NADCON and NTv2 files.
set(KPRJ_NADCON_SOURCES
  src/kprj_nadcon.cpp
  src/kprj_datumshiftgrid.cpp
  src/GsbGridSurface.cpp
  src/NadconGridSurface.cpp)
