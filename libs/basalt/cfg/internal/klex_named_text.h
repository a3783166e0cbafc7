// A text read in place of a file, for the layers above the scanner that
// read a file whole themselves (the colour libraries): the built-in
// scanner over such a text names the file in the positions of its reports
// instead of "<input buffer>". The rest of the scanner's state is its own
// (klex_internal.h in the scanner's folder).
#ifndef BASALT_CFG_KLEX_NAMED_TEXT_H
#define BASALT_CFG_KLEX_NAMED_TEXT_H

#include "klex.h"

namespace klex_internal {

struct NamedText {
  const Ktxt_TChar *text;
  const Ktxt_TChar *name;
};
// The built-in scanner whose source of kind KLEX_SOURCE_TEXT is a NamedText.
const Klex_ScannerOps *NamedTextScanner();

}  // namespace klex_internal

#endif
