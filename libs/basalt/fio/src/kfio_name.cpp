// File-name tests: splitting a name into its parts, comparing names, and
// telling explicitly relative, portable and drive names. Pure functions.
#include "kfio_internal.h"

#include "kstr.h"

#include <cstring>

using T = Ktxt_TChar;

namespace {

void Append(T *&out, const T *from, const T *to) {
  while (from < to) *out++ = *from++;
}

}  // namespace

extern "C" {

void kfio_FileNameParse(const T *name, Kerr_ErrorReport **err, ...) {
  if (err) *err = nullptr;
  const T *end = name ? name + ktxt_Text_strlen(name) : nullptr;
  const T *slash = name ? ktxt_Text_strrchr(name, T('/')) : nullptr;
  const T *baseStart = slash ? slash + 1 : name;
  const T *dot = nullptr;
  for (const T *p = baseStart; p && p < end; ++p)
    if (*p == '.') dot = p;
  const T *extStart = dot ? dot : end;

  va_list args;
  va_start(args, err);
  for (;;) {
    const int flags = va_arg(args, int);
    if (flags == 0) break;
    T *buffer = va_arg(args, T *);
    if (!buffer) continue;
    T *out = buffer;
    if (name) {
      // The prefix part (flag 0x20) is always empty.
      if (flags & KFIO_NAME_DIRECTORY) Append(out, name, baseStart);
      if (flags & KFIO_NAME_BASE) Append(out, baseStart, extStart);
      if (flags & KFIO_NAME_EXTENSION) Append(out, extStart, end);
    }
    *out = 0;
  }
  va_end(args);
}

int kfio_FileNameEq(const T *a, const T *b) { return kstr_Eqic(a, b) ? 1 : 0; }

int kfio_PathNameIsRelative(const T *name) {
  if (!name || name[0] != '.') return 0;
  const T *p = name[1] == '.' ? name + 2 : name + 1;
  return *p == '/' || *p == '\\' ? 1 : 0;
}

int kfio_FileNameIsPortable(const T *name) {
  if (!name) return 0;
  static const char kAllowed[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789.-_";
  for (const T *p = name; *p; ++p) {
    const auto c = static_cast<unsigned>(*p);
    if (c > 127 || !std::strchr(kAllowed, static_cast<int>(c))) return 0;
  }
  return 1;
}

int kfio_FileNameExistsAsLogicalDrive(T *name, Kerr_ErrorReport **) {
  if (!name) return 0;
  kstr_ConvertPathNT(name);
  size_t n = ktxt_Text_strlen(name);
  if (n > 0 && name[n - 1] == '\\') name[--n] = 0;
  // This system has no logical drives: a name ending in ':' names none.
  return 0;
}

}  // extern "C"
