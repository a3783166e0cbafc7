/*
 * Declares LowerOwn, the function at the bottom of lower's chain.
 */
#pragma once
int LowerOwn();
