// Shared by the projection and map-information nodes of HFA files
// (internal to the library).
#pragma once

#include "kprj/kprj_init.h"

#include "khfa.h"

#include <string>

namespace kprj_hfa {

// The strict start-up on the context that opened the file: 1 "Toolkit has
// not been initialized", 2 "Error returned from kprj_Init".
Kprj_InitData *StartUp(Khfa_File *file, Kerr_ErrorReport **err, const Ktxt_TChar *function);

// One design a writer adds to the file's dictionary from the library's
// when the file lacks it by name.
struct DesignStep {
  const Ktxt_TChar *name;
  int32_t findNumber;
  int32_t addNumber;
  const Ktxt_TChar *addMessage;
};
// The steps in order, then own (the init record's design) under ownName.
bool AddDesigns(Khfa_File *file, const Kprj_InitData *init, const DesignStep *steps, int32_t count, KMIF_DESIGN *own,
                const Ktxt_TChar *ownName, int32_t ownNumber, const Ktxt_TChar *ownMessage, Kerr_ErrorReport **err,
                const Ktxt_TChar *function);

// Where a writer puts its node: over the node its probe just read (the
// current entry) when found, else under ownerPath, else back where saved
// stood. Frees saved either way. Reports 11 "Error returned from
// khfa_ObjectWrite" (no current entry), 10 "Error returned from
// khfa_EntryPositionSet".
struct WriteTarget {
  std::basic_string<Ktxt_TChar> path;
  bool havePath = false;
  int32_t placement = KHFA_WRITE_FIRST_CHILD;
  const Ktxt_TChar *Path() const { return havePath ? path.c_str() : nullptr; }
};
bool PlaceWrite(Khfa_File *file, const Ktxt_TChar *ownerPath, bool found, Khfa_EntryPosition *saved,
                WriteTarget &target, Kerr_ErrorReport **err, const Ktxt_TChar *function);

}  // namespace kprj_hfa
