// The text type of the library's build: char16_t in kPrjU, UTF-8 char in
// kPrj, the same as the toolkit build it links (BasaltU or Basalt).
#ifndef KPRJ_TEXT_H
#define KPRJ_TEXT_H

#include "LegacyHelperTemplate.h"
#include "kprj_build.h"
#include "ktxt.h"
#include "ktxt_string.h"

#include <string>

#if KPRJ_TEXT_WIDE != BASALT_TEXT_WIDE
#error "kPrjU links BasaltU and kPrj links Basalt: the text builds must agree"
#endif

// The build's text as a std:: string (the toolkit's one name for it).
using KprjString = ktxt::TString;
// One owned toolkit-heap string of the build's text type.
using KprjText = KtxtTextT<Ktxt_TChar>;

#endif
