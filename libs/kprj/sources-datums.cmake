# The datum data model (identities, spheroids, the abstract datum and its
# lists) and the ellipsoid datum with its parametric shifts.
set(KPRJ_DATUM_MODEL_SOURCES
  src/datums/Datum.cpp
  src/datums/EllipsoidDatum.cpp)
# Surface datums (shift surfaces over a chain of base datums); the datum
# catalogue that builds them lives in src/datums/DatumManager.cpp.
list(APPEND KPRJ_DATUM_MODEL_SOURCES src/datums/SurfaceDatum.cpp)
