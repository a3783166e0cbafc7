# The datum data model (identities, spheroids, the abstract datum and its
# lists).
set(KPRJ_DATUM_MODEL_SOURCES
  src/Datum.cpp)
