// Expansion of $NAME / ${NAME} references, path clean-up, and visual order.
#include "LegacyHelperTemplate.h"
#include "kconv.h"
#include "kerr_chain.h"
#include "kstr.h"
#include "kthr.h"
#include "ktxt_string.h"

#include <dlfcn.h>
#include <unicode/ubidi.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

// The cast to unsigned keeps a negative character value from reaching the classification call.
bool IsNameChar(T c) { return c == '_' || ktxt_Text_isalnum(static_cast<std::make_unsigned_t<T>>(c)); }

// "{NAME}" with NAME of letters, digits and '_' (possibly empty) at p.
bool BracedName(const T *p) {
  if (*p != '{') return false;
  ++p;
  while ((*p >= 'A' && *p <= 'Z') || (*p >= 'a' && *p <= 'z') || (*p >= '0' && *p <= '9') || *p == '_') ++p;
  return *p == '}';
}

Kerr_ErrorReport *Report(int number, Kerr_ErrorReport *cause, const T *format, const T *argument = nullptr) {
  return kerr_CreateErrorReport(KTXT_T("kstr_StringExpandInternal"), number, 2, cause, format, argument);
}

// Copies text and replaces each reference by its value; an unset variable or an empty "${}" leaves
// nothing behind. With recursive set, values are expanded in turn, and names holds the variables
// being expanded at this moment, outermost first. nullopt means that a variable led back to
// itself, with a report in *err if err is given.
std::optional<TString> Expand(const T *text, std::vector<TString> &names, bool recursive, Kerr_ErrorReport **err) {
  TString out;
  const T *p = text;
  while (*p) {
    if (*p == '$') {
      const T next = p[1];
      const bool braced = BracedName(p + 1);
      // Without braces a name must start with a letter or '_': "$1" is copied as it stands, while
      // "${1}" is a reference. An unclosed "${A" is also copied literally.
      if (braced || next == '_' || ktxt_Text_isalpha(static_cast<std::make_unsigned_t<T>>(next))) {
        const T *q = p + 1 + (braced ? 1 : 0);
        const T *start = q;
        while (*q && IsNameChar(*q)) ++q;
        const TString name(start, static_cast<size_t>(q - start));
        if (*q == '}') ++q;
        const KtxtTextT<T> owned(name.empty() ? nullptr : kstr_GetEnv(name.c_str()));
        if (const T *value = owned.GetData()) {
          if (!recursive) {
            out += value;
          } else if (std::find(names.begin(), names.end(), name) != names.end()) {
            if (err) *err = Report(3600, nullptr, KTXT_T("%s: Recursive variable expansion encountered"), text);
            return std::nullopt;
          } else {
            names.push_back(name);
            Kerr_ErrorReport *inner = nullptr;
            std::optional<TString> sub = Expand(value, names, true, err ? &inner : nullptr);
            // Removed before the result is checked, so names is balanced on success and on
            // failure.
            names.pop_back();
            if (!sub) {
              // Each level wraps the report of the level below, so the chain shows how deep the
              // cycle was found.
              if (err) *err = Report(3609, inner, KTXT_T("kstr_StringExpandInternal failed"));
              return std::nullopt;
            }
            out += *sub;
          }
        }
        p = q;
        continue;
      }
    }
    out += *p++;
  }
  return out;
}

// Backslashes are turned first, so that doubled ones collapse as well. The size check keeps a
// single '"' from counting as both the opening and the closing quote.
TString CleanPath(TString s) {
  for (auto &c : s)
    if (c == '\\') c = '/';
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
  const size_t begin = static_cast<size_t>(kstr_PathBegin(s.c_str()) - s.c_str());
  // Whatever kstr_PathBegin places before the path proper keeps its double slashes; only the tail
  // is reduced.
  TString head = s.substr(0, begin), tail = s.substr(begin);
  // The search resumes at the same position after each erase, so longer runs shrink fully: "a///b"
  // becomes "a//b" and then "a/b".
  for (size_t p = tail.find(KTXT_T("//")); p != TString::npos; p = tail.find(KTXT_T("//"), p)) tail.erase(p, 1);
  return head + tail;
}

// Expansion errors are dropped here; callers see only that there is no result.
std::optional<TString> PathExpandImpl(const T *path) {
  if (!path) return std::nullopt;
  std::vector<TString> names;
  Kerr_ErrorReport *err = nullptr;
  std::optional<TString> expanded = Expand(path, names, true, &err);
  kerr_DeleteErrorReportEx(&err);
  if (!expanded) return std::nullopt;
  return CleanPath(*expanded);
}

// ---- Visual order ----

using WideConverter = char16_t *(*)(const char16_t *);
using EightConverter = char *(*)(const char *);

// Puts text into display order with ICU's bidirectional algorithm. The paragraph direction comes
// from the first strongly directional character, left to right if there is none. When ICU fails,
// the text comes back unchanged.
std::u16string Reorder(const std::u16string &text) {
  if (text.empty()) return text;
  UErrorCode status = U_ZERO_ERROR;
  UBiDi *bidi = ubidi_open();
  if (!bidi) return text;
  ubidi_setPara(bidi, text.data(), static_cast<int32_t>(text.size()), UBIDI_DEFAULT_LTR, nullptr, &status);
  std::u16string out(text.size() * 2 + 1, u'\0');
  int32_t n = 0;
  if (U_SUCCESS(status))
    n = ubidi_writeReordered(bidi, out.data(), static_cast<int32_t>(out.size()), UBIDI_DO_MIRRORING, &status);
  // Closed before the status is looked at, so the object is released on the failure path too.
  ubidi_close(bidi);
  if (U_FAILURE(status)) return text;
  out.resize(static_cast<size_t>(n));
  return out;
}

// Returns a heap string that belongs to the caller, unlike BuiltInEight.
char16_t *BuiltInWide(const char16_t *text) {
  if (!text) return nullptr;
  return basalt_impl::HeapDup(Reorder(text));
}

thread_local std::string t_eightBuffer;

// Returns the thread's own buffer: the caller must not free it, and the next call on the same
// thread overwrites it.
char *BuiltInEight(const char *text) {
  if (!text) return nullptr;
  const std::string out = basalt_impl::Utf16ToUtf8(Reorder(basalt_impl::Utf8ToUtf16(text, std::strlen(text))));
  // The buffer grows in steps of 256 bytes and lives as long as the thread.
  const size_t room = (out.size() / 256 + 1) * 256;
  // The rounding leaves room for the terminator: 255 bytes of text need 256, while 256 bytes of
  // text already take 512.
  if (t_eightBuffer.size() < room) t_eightBuffer.resize(room);
  std::memcpy(t_eightBuffer.data(), out.c_str(), out.size() + 1);
  return t_eightBuffer.data();
}

// The outside converter named by the variable, when it names an absolute
// path of a library that has the entry; NULL otherwise.
void *OutsideEntry(const T *variable, const char *entry) {
  T *library = kstr_GetEnv(variable);
  if (!library) return nullptr;
  const std::string path = basalt_impl::Convert<char>(library);
  kmsc_HeapFree(library);
  if (path.empty() || path[0] != '/') return nullptr;  // never searched for along a path
  // The handle is never closed, since the entry found in the library stays in use for the rest of
  // the process.
  void *handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  return handle ? dlsym(handle, entry) : nullptr;
}

const T *LangVariable() { return BASALT_TEXT_WIDE ? KTXT_T("TLX_LOCAL_LANG_DLL") : KTXT_T("OSTRA_LOCAL_LANG_DLL"); }

}  // namespace

extern "C" {

// Expands one level only: a '$' inside a variable's value is copied, not followed. The result is a
// heap string for the caller to free.
T *kstr_StringExpand(const T *text, Kerr_ErrorReport **err) {
  kerr_Init(err);
  if (!text) return nullptr;
  std::vector<TString> names;
  Kerr_ErrorReport *inner = nullptr;
  std::optional<TString> out = Expand(text, names, false, &inner);
  if (!out) {
    Kerr_ErrorReport *r =
        kerr_CreateErrorReport(KTXT_T("kstr_StringExpand"), 3686, 2, inner, KTXT_T("kstr_StringExpandInternal failed"));
    if (err) *err = r;
    else kerr_DeleteErrorReportEx(&r);
    return nullptr;
  }
  return basalt_impl::HeapDup(*out);
}

// size counts characters, terminator included; a longer result is cut, so "/a/bc" with size 4
// gives "/a/". Without a buffer the result is a heap string, and NULL on failure. With a buffer a
// failed expansion gives an empty text, and the returned pointer is still the buffer.
T *kstr_PathExpand(const T *path, T *buffer, size_t size) {
  // No path gives no result, with or without a buffer; the buffer is emptied
  // so a caller that ignores the result does not read an old text.
  if (!path) {
    if (buffer && size > 0) buffer[0] = 0;
    return nullptr;
  }
  std::optional<TString> out = PathExpandImpl(path);
  if (!buffer) return out ? basalt_impl::HeapDup(*out) : nullptr;
  if (size == 0) return buffer;
  const TString text = out ? *out : TString();
  const size_t n = std::min(text.size(), size - 1);
  std::memcpy(buffer, text.data(), n * sizeof(T));
  buffer[n] = 0;
  return buffer;
}

char16_t *kstr_TranslateTextToVisualUC(const char16_t *text) {
  KthrMTUnsafeCode unsafe;
  // Chosen once, at the first call; later changes of the variable have no effect.
  static WideConverter converter = [] {
    void *entry = OutsideEntry(LangVariable(), "ConvertTextToVisualOrderUC");
    return entry ? reinterpret_cast<WideConverter>(entry) : &BuiltInWide;
  }();
  return converter(text);
}

char16_t *kstr_TranslateTextToVisual(const char16_t *text) { return kstr_TranslateTextToVisualUC(text); }

char *kstr_TranslateTextToVisualU8(const char *text) {
  KthrMTUnsafeCode unsafe;
  static EightConverter converter = [] {
    void *entry = OutsideEntry(LangVariable(), "ConvertTextToVisualOrder");
    return entry ? reinterpret_cast<EightConverter>(entry) : &BuiltInEight;
  }();
  return converter(text);
}

}  // extern "C"

// A failed expansion and an empty path both give an empty string.
std::basic_string<T> kstr_PathExpand(const std::basic_string<T> &path) {
  std::optional<TString> out = PathExpandImpl(path.c_str());
  return out ? *out : TString();
}
