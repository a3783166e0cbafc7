# The datum data model (identities, spheroids, the abstract datum and its
# lists) and the ellipsoid datum with its parametric shifts.
set(KPRJ_DATUM_MODEL_SOURCES
  src/Datum.cpp
  src/EllipsoidDatum.cpp)
