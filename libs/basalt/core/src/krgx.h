// The regular-expression layer behind extended wildcards, over ICU regex.
// Patterns use the syntax that the wildcard translation produces (anchors,
// classes, groups with * + ?, alternation, escapes).
#pragma once

#include "ktxt.h"

struct Krgx_RE;

// NULL when the pattern does not compile.
Krgx_RE *krgx_RECreate(const Ktxt_TChar *pattern);
// 1 when the expression matches somewhere in text.
int krgx_REMatch(Krgx_RE *re, const Ktxt_TChar *text);
void krgx_REDestroy(Krgx_RE *re);
