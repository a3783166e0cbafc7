/* The build's text as a std:: string: the one name for it across the
 * toolkit and the libraries built on it, ktxt::TString (std::u16string in
 * BasaltU, std::string in Basalt). A file brings it in with
 * "using ktxt::TString;" instead of spelling the type again. */
#ifndef BASALT_KTXT_STRING_H
#define BASALT_KTXT_STRING_H

#include "ktxt.h"

#ifdef __cplusplus
#include <string>

namespace ktxt {
using TString = std::basic_string<Ktxt_TChar>;
}  // namespace ktxt
#endif

#endif
