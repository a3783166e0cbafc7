// Colours and colour libraries: the records, the index cache, the library
// file's grammar actions, and reading and writing library files.
#include "kclb.h"
#include "ktxt_string.h"

#include "kfio.h"
#include "kfio_fs.h"
#include "khst_internal.h"
#include "klex.h"
#include "klex_named_text.h"
#include "kstr.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

using T = Ktxt_TChar;
using ktxt::TString;

namespace {

void Clear(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
}

// Leaves report in the slot, or frees it when there is no slot.
void Give(Kerr_ErrorReport **err, Kerr_ErrorReport *report) {
  if (err) *err = report;
  else kerr_DeleteErrorReportEx(&report);
}

std::string ToUtf8(const T *text) {
  if (!text) return std::string();
  return ktxt::narrow(TString(text));
}

TString FromUtf8(const std::string &bytes) { return ktxt::twiden(bytes); }

// The search list of library files: TLX_ETC_PATH in the wide build, the
// older name in the 8-bit build, as for every search list of the toolkit.
const T *EtcVariable() { return BASALT_TEXT_WIDE ? KTXT_T("TLX_ETC_PATH") : KTXT_T("OSTRA_ETC_PATH"); }

void ResetCache(Kclb_ColorLibrary *library) {
  library->cachedColor = nullptr;
  library->cachedIndex = -1;
}

// Replaces *slot with a copy of name; false (and *slot unchanged) when the
// copy cannot be made.
bool ReplaceName(T **slot, const T *name) {
  T *copy = nullptr;
  if (name) {
    copy = kstr_Duplicate(name);
    if (!copy) return false;
  }
  kmsc_HeapFree(*slot);
  *slot = copy;
  return true;
}

// ---- The library file's grammar ----

enum Token : int32_t { NAME = 258, STRING, INTEGER, FLOAT, NUMBER, TITLE };

const Klex_Keyword kKeywords[] = {{TITLE, "title"}};

// Rules in grammar order.
enum Rule {
  kColorFile = 1,
  kColorFileError,
  kTitleNone,
  kTitle,
  kColorsNone,
  kColorsMore,
  kColor,
  kColorLong,
};

// The parse's local data: the library being built. It goes to the result
// when the file's top rule is reduced; a parse that ends any other way
// frees it.
struct ParseState {
  Kclb_ColorLibrary *library = nullptr;
  Kerr_ErrorReport *createFailure = nullptr;  // the library could not be made
  bool handedOver = false;
};

// A component read from the file: the integer over 255, not clamped.
double Component(double integer) { return integer / 255.0; }

}  // namespace

extern const Klex_TokenDefs kClbTokenDefs;
const Klex_TokenDefs kClbTokenDefs = {
    INTEGER, FLOAT, NAME, NUMBER, STRING, static_cast<int32_t>(sizeof kKeywords / sizeof kKeywords[0]), kKeywords};
extern const Klex_ParserTables kClbTables;

// Start action: the library, named by the path it is parsed from until a
// title line names it.
void *KclbLibraryInit(void *userArgument) {
  auto *state = new (std::nothrow) ParseState;
  if (!state) return nullptr;
  const auto *path = static_cast<const T *>(userArgument);
  state->library = kclb_ColorLibraryCreate(&state->createFailure);
  if (state->library && path) {
    state->library->fileName = kstr_Duplicate(path);
    state->library->name = kstr_Duplicate(path);
    if (!state->library->fileName || !state->library->name) {
      kclb_ColorLibraryDelete(state->library, nullptr);
      state->library = nullptr;
      state->createFailure =
          kerr_CreateErrorReport(KTXT_T("kclb_ColorLibraryCreate"), 1, 2, nullptr, KTXT_T("Cannot allocate memory"));
    }
  }
  return state;
}

void KclbLibraryFinish(void *user) {
  auto *state = static_cast<ParseState *>(user);
  if (!state) return;
  if (!state->handedOver) kclb_ColorLibraryDelete(state->library, nullptr);
  kerr_DeleteErrorReportEx(&state->createFailure);
  delete state;
}

int KclbLibraryAction(const Klex_ParserTables *, void *user, int rule, Klex_Value *top, Klex_Value *, void **result,
                      Kerr_ErrorReport **report) {
  auto *state = static_cast<ParseState *>(user);
  // The texts reduced here belong to this action.
  auto takeText = [&](int k) {
    T *text = top[k].text;
    top[k].text = nullptr;
    return text;
  };
  auto noLibrary = [&]() {
    Kerr_ErrorReport *r = state ? state->createFailure : nullptr;
    if (state) state->createFailure = nullptr;
    *report =
        r ? r
          : kerr_CreateErrorReport(KTXT_T("kclb_ColorLibraryCreate"), 1, 2, nullptr, KTXT_T("Cannot allocate memory"));
    return KLEX_ERROR;
  };
  switch (rule) {
    case kColorFile:
      if (!state || !state->library) return noLibrary();
      *result = state->library;
      state->handedOver = true;
      break;
    case kColorFileError:
      if (state) {
        kclb_ColorLibraryDelete(state->library, nullptr);
        state->library = nullptr;
        state->handedOver = false;
      }
      *result = nullptr;
      break;
    case kTitle: {
      T *title = takeText(0);
      if (!state || !state->library) {
        kmsc_HeapFree(title);
        return noLibrary();
      }
      kmsc_HeapFree(state->library->name);
      state->library->name = title;
      break;
    }
    case kColor:
    case kColorLong: {
      const bool five = rule == kColorLong;
      T *name = takeText(five ? -5 : -3);
      if (!state || !state->library) {
        kmsc_HeapFree(name);
        return noLibrary();
      }
      const int first = five ? -4 : -2;
      Kerr_ErrorReport *r = nullptr;
      Kclb_Color *color = kclb_ColorCreate(name, Component(top[first].number), Component(top[first + 1].number),
                                           Component(top[first + 2].number), &r);
      kmsc_HeapFree(name);
      if (!color) {
        // The library goes with the parse, which ends with this report.
        *report = r;
        return KLEX_ERROR;
      }
      if (five) {
        color->extra = Component(top[-1].number);
        // An integer token holds a value of 32 bits; the count keeps its
        // low 16.
        color->extraCount = static_cast<uint16_t>(static_cast<uint32_t>(static_cast<int64_t>(top[0].number)));
      }
      kclb_ColorLibraryAddColor(state->library, color, nullptr);
      break;
    }
    default: break;
  }
  return KLEX_CONTINUE;
}

namespace {

// ---- Writing ----

// A name the reader gives back as written: the scanner ends a string at a
// double quote and reads a backslash as an escape; a line break would cut
// the line form.
bool Writable(const T *name) {
  for (const T *p = name; p && *p; ++p)
    if (*p == '"' || *p == '\\' || *p == '\n' || *p == '\r') return false;
  return true;
}

// value * 255 truncated toward zero, when that is an integer the reader
// takes back (0 .. 2^31 - 1).
bool FileInteger(double value, int32_t *out) {
  const double scaled = value * 255.0;
  if (!(scaled > -1.0) || !(scaled < 2147483648.0)) return false;
  *out = khst_internal::ToInt32(scaled);
  return true;
}

Kerr_ErrorReport *WriteReport(int32_t number, Kerr_ErrorReport *cause, const T *format, const T *argument) {
  return kerr_CreateErrorReport(KTXT_T("kclb_ColorLibraryWrite"), number, 2, cause, format, argument);
}

// The file's text, or a report of what cannot be written.
Kerr_ErrorReport *FileText(const Kclb_ColorLibrary *library, std::string *text) {
  const T *title = library->name ? library->name : KTXT_T("");
  if (!Writable(title)) return WriteReport(2, nullptr, KTXT_T("Name %s cannot be written to a colour library"), title);
  *text = "title \"" + ToUtf8(title) + "\"\n\n";
  for (const Kclb_Color *c = library->first; c; c = c->next) {
    const T *name = c->name ? c->name : KTXT_T("");
    if (!Writable(name)) return WriteReport(2, nullptr, KTXT_T("Name %s cannot be written to a colour library"), name);
    int32_t v[4] = {0, 0, 0, 0};
    const bool five = c->extraCount > 1;
    if (!FileInteger(c->red, &v[0]) || !FileInteger(c->green, &v[1]) || !FileInteger(c->blue, &v[2]) ||
        (five && !FileInteger(c->extra, &v[3])))
      return WriteReport(5, nullptr, KTXT_T("Colour %s has a component that a file cannot hold"), name);
    *text +=
        "\"" + ToUtf8(name) + "\" " + std::to_string(v[0]) + " " + std::to_string(v[1]) + " " + std::to_string(v[2]);
    if (five) *text += " " + std::to_string(v[3]) + " " + std::to_string(c->extraCount);
    *text += "\n";
  }
  return nullptr;
}

// Writes bytes to a new file at path: every write checked, the file synced
// and closed. The report of the first failure, or NULL.
Kerr_ErrorReport *WriteFile(const T *path, const std::string &bytes) {
  Kerr_ErrorReport *r = nullptr;
  _kfio_FdRec *fd = kfio_Open(path, KTXT_T("w"), &r);
  if (!fd) return r;
  size_t done = 0;
  while (!r && done < bytes.size()) {
    const size_t part = std::min<size_t>(bytes.size() - done, size_t(1) << 30);
    const int32_t wrote = kfio_WriteSeq(fd, bytes.data() + done, static_cast<int32_t>(part), &r);
    if (!r && wrote != static_cast<int32_t>(part))
      r = kerr_CreateErrorReport(KTXT_T("kclb_ColorLibraryWrite"), 6, 2, nullptr, KTXT_T("Short write on %s"), path);
    done += part;
  }
  if (!r && kfio_FileFlush(fd, &r) != 0 && !r)
    r = kerr_CreateErrorReport(KTXT_T("kclb_ColorLibraryWrite"), 7, 2, nullptr, KTXT_T("Cannot sync %s"), path);
  Kerr_ErrorReport *closing = nullptr;
  if (kfio_Close(fd, &closing) != 0 && !r) r = closing;
  else kerr_DeleteErrorReportEx(&closing);
  return r;
}

}  // namespace

extern "C" {

// ---- Colours ----

Kclb_Color *kclb_ColorCreate(const T *name, double red, double green, double blue, Kerr_ErrorReport **err) {
  Clear(err);
  auto *c = static_cast<Kclb_Color *>(kmsc_HeapMalloc(sizeof(Kclb_Color)));
  if (c && name) {
    c->name = kstr_Duplicate(name);
    if (!c->name) {
      kmsc_HeapFree(c);
      c = nullptr;
    }
  }
  if (!c) {
    Give(err, kerr_CreateErrorReport(KTXT_T("kclb_ColorCreate"), 1, 2, nullptr, KTXT_T("Cannot allocate memory")));
    return nullptr;
  }
  c->red = red;
  c->green = green;
  c->blue = blue;
  c->extra = 1.0;
  c->extraCount = 1;
  return c;
}

Kclb_Color *kclb_ColorCopy(const Kclb_Color *color) {
  if (!color) return nullptr;
  auto *c = static_cast<Kclb_Color *>(kmsc_HeapMalloc(sizeof(Kclb_Color)));
  if (!c) return nullptr;
  *c = *color;
  c->next = nullptr;
  c->prev = nullptr;
  c->name = nullptr;
  if (color->name) {
    c->name = kstr_Duplicate(color->name);
    if (!c->name) {
      kmsc_HeapFree(c);
      return nullptr;
    }
  }
  return c;
}

void kclb_ColorDelete(Kclb_Color *color, Kerr_ErrorReport **err) {
  Clear(err);
  if (!color) return;
  kmsc_HeapFree(color->name);
  kmsc_HeapFree(color);
}

void kclb_ColorRename(Kclb_Color *color, const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (color) ReplaceName(&color->name, name);
}

void kclb_ColorNameSet(Kclb_Color *color, const T *name, Kerr_ErrorReport **err) { kclb_ColorRename(color, name, err); }

// ---- Libraries ----

Kclb_ColorLibrary *kclb_ColorLibraryCreate(Kerr_ErrorReport **err) {
  Clear(err);
  auto *library = static_cast<Kclb_ColorLibrary *>(kmsc_HeapMalloc(sizeof(Kclb_ColorLibrary)));
  if (!library) {
    Give(err,
         kerr_CreateErrorReport(KTXT_T("kclb_ColorLibraryCreate"), 1, 2, nullptr, KTXT_T("Cannot allocate memory")));
    return nullptr;
  }
  library->cachedIndex = -1;
  return library;
}

void kclb_ColorLibraryRename(Kclb_ColorLibrary *library, const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (library) ReplaceName(&library->name, name);
}

void kclb_ColorLibraryAddColor(Kclb_ColorLibrary *library, Kclb_Color *color, Kerr_ErrorReport **err) {
  Clear(err);
  if (!library || !color) return;
  color->next = nullptr;
  color->prev = library->last;
  if (library->last) library->last->next = color;
  else library->first = color;
  library->last = color;
  ++library->count;
  library->reserved2 = nullptr;
  ResetCache(library);
}

Kclb_Color *kclb_ColorLibraryFindColor(Kclb_ColorLibrary *library, const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (!library || !name) return nullptr;
  for (Kclb_Color *c = library->first; c; c = c->next)
    if (c->name && ktxt_Text_strcmp(c->name, name) == 0) return c;
  return nullptr;
}

Kclb_Color *kclb_ColorLibraryFindColorByIndex(Kclb_ColorLibrary *library, int32_t index, Kerr_ErrorReport **err) {
  Clear(err);
  if (!library) return nullptr;
  if (index == library->cachedIndex) return library->cachedColor;
  Kclb_Color *c = library->first;
  int32_t at = 0;
  if (library->cachedColor && library->cachedIndex >= 0 && library->cachedIndex < index) {
    c = library->cachedColor;
    at = library->cachedIndex;
  }
  if (index < 0) c = nullptr;
  while (c && at < index) {
    c = c->next;
    ++at;
  }
  library->cachedColor = c;
  library->cachedIndex = c ? index : -1;
  return c;
}

Kclb_ColorLibrary *kclb_ColorLibraryDeleteColor(Kclb_ColorLibrary *library, const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  Kclb_Color *c = kclb_ColorLibraryFindColor(library, name, nullptr);
  if (!c) return library;
  if (c->prev) c->prev->next = c->next;
  else library->first = c->next;
  if (c->next) c->next->prev = c->prev;
  else library->last = c->prev;
  --library->count;
  ResetCache(library);
  kclb_ColorDelete(c, nullptr);
  return library;
}

void kclb_ColorLibraryDelete(Kclb_ColorLibrary *library, Kerr_ErrorReport **err) {
  Clear(err);
  if (!library) return;
  for (Kclb_Color *c = library->first; c;) {
    Kclb_Color *next = c->next;
    kclb_ColorDelete(c, nullptr);
    c = next;
  }
  kmsc_HeapFree(library->fileName);
  kmsc_HeapFree(library->name);
  kmsc_HeapFree(library);
}

void kclb_ColorLibraryClose(Kclb_ColorLibrary *, Kerr_ErrorReport **err) { Clear(err); }

// ---- Library files ----

Kclb_ColorLibrary *kclb_Parse(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kclb_Parse");
  if (!path) {
    Give(err, kerr_CreateErrorReport(fn, 1, 2, nullptr, KTXT_T("Cannot read %s"), KTXT_T("(null)")));
    return nullptr;
  }
  // Read whole and decoded from UTF-8, so that names keep their characters
  // in the wide build; reports still name the file and its line.
  std::ifstream in(ToUtf8(path), std::ios::binary);
  if (!in) {
    Give(err, kerr_CreateErrorReport(fn, 1, 2, nullptr, KTXT_T("Cannot read %s"), path));
    return nullptr;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    Give(err, kerr_CreateErrorReport(fn, 1, 2, nullptr, KTXT_T("Cannot read %s"), path));
    return nullptr;
  }
  const TString text = FromUtf8(bytes);
  const klex_internal::NamedText named{text.c_str(), path};
  Kerr_ErrorReport *r = nullptr;
  auto *library =
      static_cast<Kclb_ColorLibrary *>(klex_Parse(&kClbTables, const_cast<T *>(path), klex_internal::NamedTextScanner(),
                                                  KLEX_SOURCE_TEXT, &named, nullptr, nullptr, &r));
  if (r || !library) {
    kclb_ColorLibraryDelete(library, nullptr);
    Give(err, kerr_CreateErrorReport(fn, 2, 2, r, KTXT_T("Error returned from klex_Parse")));
    return nullptr;
  }
  return library;
}

Kclb_ColorLibrary *kclb_ColorLibraryOpen(const T *fileName, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kclb_ColorLibraryOpen");
  Kerr_ErrorReport *r = nullptr;
  _kfio_SearchList *list = kfio_CreateSLFromEnv(nullptr, EtcVariable(), KTXT_T(".;./etc"), &r);
  if (r) {
    kfio_FreeSL(list);
    Give(err, kerr_CreateErrorReport(fn, 1, 2, r, KTXT_T("Error creating search list")));
    return nullptr;
  }
  T *found = fileName ? kfio_Which(list, fileName, &r) : nullptr;
  kfio_FreeSL(list);
  if (!found) {
    Give(err, kerr_CreateErrorReport(fn, 2, 2, r, KTXT_T("Cannot find colour library %s"),
                                     fileName ? fileName : KTXT_T("(null)")));
    return nullptr;
  }
  Kclb_ColorLibrary *library = kclb_Parse(found, &r);
  if (!library || r) {
    kclb_ColorLibraryDelete(library, nullptr);
    Give(err, kerr_CreateErrorReport(fn, 3, 2, r, KTXT_T("Error parsing colour library %s"), found));
    kmsc_HeapFree(found);
    return nullptr;
  }
  kmsc_HeapFree(found);
  return library;
}

void kclb_ColorLibraryWrite(const Kclb_ColorLibrary *library, const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  if (!library || !path || !*path) {
    Give(err, WriteReport(1, nullptr, KTXT_T("Bad argument"), nullptr));
    return;
  }
  std::string text;
  if (Kerr_ErrorReport *refused = FileText(library, &text)) {
    Give(err, refused);
    return;
  }
  // Written beside the file, then renamed into place: the old file stays
  // whole until the new one is complete.
  TString templ = TString(path) + KTXT_T(".XXXXXX");
  T *temporary = kfio_MakeTemp(templ.data());
  if (!temporary) {
    Give(err, WriteReport(3, nullptr, KTXT_T("No temporary name beside %s"), path));
    return;
  }
  Kerr_ErrorReport *r = WriteFile(temporary, text);
  if (!r) kfio_FileNameChange(temporary, path, 1, &r);
  if (r) {
    kfio_Funlink(temporary);
    Give(err, WriteReport(4, r, KTXT_T("Error writing %s"), path));
  }
}

}  // extern "C"
