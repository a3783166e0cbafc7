// A module's test may climb into its own source folder.
#include "../src/lower_private.h"
int main() { return LowerOwn() == 1 ? 0 : 1; }
