/*
 * Adds lower's two results, 1 + 1, so UpperValue returns 2.
 */
#include "lower.h"
#include "lower_internal.h"
int UpperValue() { return LowerValue() + LowerShared(); }
