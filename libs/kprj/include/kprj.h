/* The function interface of the coordinate reference system library:
 * records, designs, grid files and projection math. */
#ifndef KPRJ_H
#define KPRJ_H

#include "kprj_designs.h"
#include "kprj_grids.h"
#include "kprj_math.h"
#include "kprj_nadcon.h"
#include "kprj_records.h"

#endif
