// Another module's file climbing into lower's source folder.
#include "../../lower/src/lower_private.h"
int Climbs() { return LowerOwn(); }
