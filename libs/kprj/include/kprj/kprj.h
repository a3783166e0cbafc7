/* The function interface of the coordinate reference system library:
 * records, designs, grid files and projection math. */
#ifndef KPRJ_H
#define KPRJ_H

#include "kprj/kprj_designs.h"
#include "kprj/kprj_grids.h"
#include "kprj/kprj_math.h"
#include "kprj/kprj_nadcon.h"
#include "kprj/kprj_records.h"

#endif
