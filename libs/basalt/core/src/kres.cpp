/*
 * Finds a string by id, first match winning, and hands back a duplicate; a null module or a null
 * entry text counts as not found.
 */
#include "kres.h"

#include "kstr.h"

#include <cerrno>

extern "C" void kres_LoadString(const Kres_StringTable *module, unsigned int id, char16_t **text,
                                Kerr_ErrorReport **err) {
  kerr_Init(err);
  const char16_t *found = nullptr;
  for (size_t i = 0; module && i < module->count; ++i) {
    if (module->entries[i].id == id) {
      found = module->entries[i].text;
      break;
    }
  }
  if (!found) {
    // Set before the report is built, since kstr_ErrnoString() supplies its text.
    errno = ENOENT;
    if (err) *err = kerr_CreateErrorReport(KTXT_T("kres_LoadString"), 1, 2, nullptr, KTXT_T("%s"), kstr_ErrnoString());
    found = u"";
  }
  if (text) *text = kstr_DuplicateU(found);
}
