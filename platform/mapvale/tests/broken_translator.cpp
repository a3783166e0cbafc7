// A plug-in in the translator folder that lacks the translator entry points:
// the engine must skip it without harm.
#include "mapvale/translator.h"

MVL_TRANSLATOR_EXPORT int TranslatorGetFileAttrs(DatasetHeader *, const char *) { return 0; }
