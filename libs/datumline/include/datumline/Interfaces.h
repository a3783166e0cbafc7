// Every referencing interface: the binary contract between Datumline, the
// CRS plug-in and hosts. Objects cross it as boost::shared_ptr to an
// interface; an empty pointer means none; every base interface is a virtual
// base, so kind tests are dynamic casts of shared pointers.
#ifndef DATUMLINE_INTERFACES_H
#define DATUMLINE_INTERFACES_H

#include "BasicTypes.h"
#include "CRS.h"
#include "CoordinateSystems.h"
#include "Datums.h"
#include "Factories.h"
#include "IdentifiedObject.h"
#include "Java.h"
#include "Metadata.h"
#include "Operations.h"
#include "SpatialSchema.h"
#include "Units.h"

#endif
