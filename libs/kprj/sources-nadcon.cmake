# NADCON grid files and grid datum shifts, and the two-dimensional grid
# surfaces over NADCON and NTv2 files.
set(KPRJ_NADCON_SOURCES
  src/shifts/kprj_nadcon.cpp
  src/shifts/kprj_datumshiftgrid.cpp
  src/surfaces/GsbGridSurface.cpp
  src/surfaces/NadconGridSurface.cpp)
