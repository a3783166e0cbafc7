/* The layer stacking operator: the layers of several argument stacks laid
 * one after another into one destination stack.
 *
 * The accessor takes nothing, does nothing else and returns the address of
 * the constant operator table (the kernel-table shape of
 * kgda_kernel_types.h). The operator has no operator code and no argument
 * check: callers hand the table to kgda_BaseDataStackFunction. Its four
 * object-type rows are one row whose entries u1 to c128 hold its one kernel,
 * kgda_MaoStackBaseDataFunc (kgda_FindNameFor_Mao names it); the string
 * entry holds kgda_NoOperation.
 *
 * The kernel: with argument 0 of p layers and argument 1 of q layers,
 * destination layers 0 to p - 1 receive argument 0, layers p to p + q - 1
 * argument 1, and so on; later destination layers keep their content. An
 * argument whose layer 0 has the object type of the destination's layer 0 is
 * copied element for element (the copy operator, kmsc_AddressOf_kgda_SaoCopy);
 * any other argument fills each of its destination layers with the first
 * element of its corresponding layer (the fill operator,
 * kmsc_AddressOf_kgda_SaoFill). Elements move unconverted. With a mask, only
 * positions whose mask byte is non-zero are written. Each argument is handed
 * to the copy or fill kernel in an argument list of its own (with the
 * caller's mask): the caller's list is never changed, so it may be shared
 * between threads.
 *
 * Reports (severity 2) under "kgda_MaoStackBaseData", in this order, the
 * first three before anything is written:
 *   4 "The data size is not matched between the input and output data": a
 *     missing stack or layer, an argument stack without layers, a copied
 *     argument layer of another size than its destination layer, a filled
 *     argument layer without elements;
 *   1 "no space left!": the argument layers outnumber the destination's
 *     layers, the destination has no layers, or the working stack cannot be
 *     made (then the cause is the stack creator's report);
 *   3 "The data type is not matched between the input and output data": a
 *     written destination layer or an argument layer of another pixel type
 *     than the destination's layer 0;
 *   1 "error from kgda_SaoCopy" or "error from kgda_SaoFill": that kernel
 *     failed (its report is the cause); the layers of earlier arguments keep
 *     their new content, later arguments are not stacked. */
#ifndef BASALT_KGDA_MAO_STACK_H
#define BASALT_KGDA_MAO_STACK_H

#include "kgda_kernel_types.h"

#ifdef __cplusplus
extern "C" {
#endif

BASALT_API const Kgda_KernelTable *kmsc_AddressOf_kgda_MaoStackBaseData(void);

#ifdef __cplusplus
}
#endif

#endif
