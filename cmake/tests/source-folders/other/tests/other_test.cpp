/*
 * Exits 0 when LowerOwn, included by bare name, returns 1.
 */
#include "lower_private.h"
int main() { return LowerOwn() == 1 ? 0 : 1; }
