// Steps shared by the preference manager's files (not exported).
#ifndef BASALT_KPMG_INTERNAL_H
#define BASALT_KPMG_INTERNAL_H

#include "kerr_chain.h"
#include "kpmg.h"

#include <cstdarg>
#include <cstdint>
#include <vector>

namespace kpmg_internal {

// A report of the build's text type; fmt is a toolkit format.
#define KPMG_REPORT(err, fn, num, sev, cause, ...)                                      \
  do {                                                                                  \
    if (err) *(err) = kerr_CreateErrorReport(KTXT_T(fn), num, sev, cause, __VA_ARGS__); \
  } while (0)

// Empties the caller's report slot: the one helper of kerr_chain.h.
inline constexpr auto &ClearSlot = basalt_impl::Clear;

// Puts a value of the given kind into the parameter at the level.
void ParameterValuePut(Kpmg_Parameter *parameter, int32_t kind, Kpmg_Value *value, int32_t level,
                       Kerr_ErrorReport **err);
void ParameterFree(Kpmg_Parameter *parameter);
Kpmg_Parameter *ParameterCopy(const Kpmg_Parameter *parameter);
void CategoryFree(Kpmg_Category *category);
// Appends a node; false with a printed report.
bool CallbackListInsert(Kpmg_CallbackNode **list, int32_t id, Kpmg_CallbackFunction function, void *data);
// Packs r, g, b (truncated) as ((r*256|g)*256|b)*256|255 in 32 bits.
uint32_t PackRgb(double r, double g, double b);
uint32_t WithAlpha(uint32_t packed, double alpha);

// The words of an implementation-method list read from args: id, value, ...
// and the closing 0 id.
std::vector<intptr_t> MethodWords(va_list args);

// The process id every record carries.
int32_t ProcessId();

}  // namespace kpmg_internal

#endif
