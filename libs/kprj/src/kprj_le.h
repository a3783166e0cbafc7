// Little-endian fields of the grid files: the toolkit's readers and
// writers (kle.h), under the name this library's grid readers use.
#ifndef KPRJ_LE_H
#define KPRJ_LE_H

#include "kle.h"

namespace kprj_le = kle;

#endif
