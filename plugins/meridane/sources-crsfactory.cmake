# The CRS factory: CRSs from records and back, its transient and standard
# codes, its projection-library catalogue and its 8-bit face.
set(MERIDANE_CRSFACTORY_SOURCES
  src/CRSFactory.cpp
  src/CRSFactoryAscii.cpp
  src/CRSFactoryCatalogue.cpp
  src/CRSFactoryCodes.cpp)
