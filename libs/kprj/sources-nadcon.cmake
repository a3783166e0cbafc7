# NADCON grid files and grid datum shifts.
set(KPRJ_NADCON_SOURCES
  src/kprj_nadcon.cpp
  src/kprj_datumshiftgrid.cpp)
