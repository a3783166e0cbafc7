# Coordinate operations and math transforms.
set(MERIDANE_TRANSFORM_SOURCES
  src/CoordinateOperations.cpp
  src/MathTransforms.cpp)
