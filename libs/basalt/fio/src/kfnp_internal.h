// The name grammar's building blocks, shared by the grammar, the
// conversions and the file-node lists.
#pragma once

#include "kfnp.h"
#include "ktxt_string.h"

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

namespace kfnp_impl {

using ktxt::TString;

// Not a control character (bit 0x80 of the low byte, or printable).
bool IsLegal(Ktxt_TChar c);
// A letter and a colon at the very start.
bool HasDrive(const TString &s);

// The element count of a file name; with strict, the nine characters
// \ : ? * < > | " are refused as well ('/' and the drive colon are
// structure). *badPosition is the first refused position, or -1.
int ScanFileName(const Ktxt_TChar *name, bool strict, int32_t *badPosition);

// A name taken apart: drive, root, elements with the separator run that
// follows each (the last element's run is empty).
struct Shape {
  TString drive;
  TString root;
  std::vector<TString> elements;
  std::vector<TString> runs;
};
Shape ParseShape(const TString &s, Ktxt_TChar separator, bool drive, bool protection);
void SplitBaseExt(const TString &element, TString *base, TString *ext);

// Removes one backslash before each protected character.
TString Strip(const TString &s);
// Puts a backslash before each character of set.
TString Enclose(const TString &s, const Ktxt_TChar *set);

// 0 good, 1 a broken run of bits, 2 no bit.
int CheckMask(int mask, const int *bits, int nbits);
int ClampGet(int count, int total);
int ClampSet(int count, int total);

// Part selection and replacement in the file-name mask numbering; nodes
// makes the last element one node (no extension).
TString GetParts(const Shape &s, int mask, int count, bool nodes);
TString SetParts(const Shape &name, const Shape *data, int mask, int count, Ktxt_TChar separator, bool nodes);

// A severity-2 report.
Kerr_ErrorReport *Report(const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *format,
                         ...);

// The counts of the two grammars; *err receives the parse report.
int NodeCount(const Ktxt_TChar *path, Kerr_ErrorReport **err);
int FileNameCount(const Ktxt_TChar *name, Kerr_ErrorReport **err);

}  // namespace kfnp_impl
