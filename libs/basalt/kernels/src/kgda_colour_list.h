// The colour operator tables of this module, in lists:
//   X(Name, code, rule)
// Name gives the table kgda_<Name> and its accessor kmsc_AddressOf_kgda_<Name>;
// code is the operator code. KGDA_COLOUR_TABLES are the tables of the colour
// frame (six arguments, checked by kgda_ThrICtofOpCheck), generated in
// kgda_colour.cpp; KGDA_CYMK_TABLES hold one kernel set in three tables
// (kgda_colour_cymk.cpp); KGDA_IHS_TABLES are the conversions of the
// general-pixel-function frame (kgda_colour_ihs.cpp). The tests hold the
// lists against the dispatcher's codes and checks.
#ifndef BASALT_KGDA_COLOUR_LIST_H
#define BASALT_KGDA_COLOUR_LIST_H

#define KGDA_COLOUR_TABLES(X)         \
  X(GpfInten, 81, IntenRule)          \
  X(GpfHue, 82, HueRule)              \
  X(GpfSatur, 83, SaturRule)          \
  X(GpfRed, 84, RedRule)              \
  X(GpfGreen, 85, GreenRule)          \
  X(GpfBlue, 86, BlueRule)            \
  X(GpfHSVtoRed, 110, HsvRedRule)     \
  X(GpfHSVtoGreen, 111, HsvGreenRule) \
  X(GpfHSVtoBlue, 112, HsvBlueRule)

#define KGDA_CYMK_TABLES(X) \
  X(GpfCYMKtoRed, 113, _)   \
  X(GpfCYMKtoGreen, 114, _) \
  X(GpfCYMKtoBlue, 115, _)

#define KGDA_IHS_TABLES(X)          \
  X(GpfRgbToIhs, 100, RgbToIhsRule) \
  X(GpfIhsToRgb, 101, IhsToRgbRule)

#endif
