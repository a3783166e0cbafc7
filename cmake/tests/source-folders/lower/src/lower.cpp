/*
 * Passes LowerOwn's 1 unchanged through LowerShared to LowerValue.
 */
#include "lower.h"
#include "lower_internal.h"
#include "lower_private.h"
int LowerOwn() { return 1; }
int LowerShared() { return LowerOwn(); }
int LowerValue() { return LowerShared(); }
