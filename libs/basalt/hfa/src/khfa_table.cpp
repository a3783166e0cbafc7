// Record tables over the flat block cache: table records, record
// structures, the master and field-definition tables, record I/O, field
// access, format strings and designs.
//
// Records are raw text of the build's character type; a record's byte
// length is its character length times sizeof(Ktxt_TChar). The master
// record is always 256 bytes, so the wide build stores only its first 128
// characters.
#include "khfa_table.h"
#include "ktxt_string.h"

#include "kerr_chain.h"
#include "kfio_fs.h"
#include "khfa_internal.h"
#include "khfa_toolkit_hook.h"
#include "kmsc.h"
#include "kthr.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace khfa_impl;

namespace {

using ktxt::TString;
using TChar = Ktxt_TChar;

// Ends each field but the last. khfa_TableRecordWrite turns every comma of a record into this
// character, and FindField splits on it, so a value cannot carry either character through a write
// and a read.
constexpr TChar kSeparator = 4;
constexpr int32_t kMasterRecordBytes = 256;
// Bytes read per field definition in StructureFromTable. That is 110 characters in the narrow
// build and 55 in the wide one, where a character takes two bytes.
constexpr int32_t kFieldRecordBytes = 110;
// Both limits count bytes of the design file. The line limit leaves out the newline but counts a
// carriage return before it.
constexpr size_t kLineBytes = 79;
constexpr size_t kWordBytes = 63;
// The largest field width taken from a design file or from the field table, itself included.
// khfa_ModifyRecordFieldByIndex also caps its format width here before narrowing it to int.
constexpr int32_t kMaxWidth = 1 << 16;
constexpr int64_t kMaxDesignFile = int64_t{1} << 24;

// Null until RegisterToolkitInit is called. ToolkitInit answers a null hook with a report, so
// creating a master table needs the registration first.
std::atomic<ToolkitInitFunction> gToolkitInit{nullptr};

// Strings made by kstr_Duplicate come from the toolkit heap, so they have to go back through
// kmsc_HeapFree and not through delete.
struct HeapText {
  void operator()(TChar *p) const { kmsc_HeapFree(p); }
};
using HeapString = std::unique_ptr<TChar, HeapText>;

// The toolkit formatter into a growing buffer.
TString Format(const TChar *format, ...) {
  // The sizes tried are 256, 1024, 4096 and so on, in characters. Any negative result counts as
  // "too small" and leads to another try.
  std::vector<TChar> buffer(256);
  for (;;) {
    va_list args;
    // A formatting call uses up the argument list, so every try has to start it afresh.
    va_start(args, format);
    const int n = ktxt_Text_vsprintf_s(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (n >= 0) return TString(buffer.data(), static_cast<size_t>(n));
    // The check comes after a failed try, so the last size tried is 2^26 characters. After that
    // the caller gets an empty string and no report.
    if (buffer.size() > (size_t{1} << 24)) return TString();
    buffer.resize(buffer.size() * 4);
  }
}

// The copy belongs to the caller, who frees it with kmsc_HeapFree. Callers have to check for null,
// which means out of memory.
TChar *Dup(const TString &s) { return kstr_Duplicate(s.c_str()); }

// ---- Record structures ----

void FreeFields(Khfa_TableRecordStructure &s) {
  // The callback is given the address of each stored field and frees the pointer it finds there.
  // This works because name is the first member of Khfa_TableField; moving it would free something
  // else.
  if (s.fields) kdlm_FreeListAndContents(s.fields, &kmsc_FreePtrFunc, nullptr);
  s.fields = nullptr;
  s.count = 0;
  s.length = 0;
}

// A structure without fields has no list at all, since AddField makes it on the first append. That
// case gives null here instead of a call on a null list.
const Khfa_TableField *FieldAt(const Khfa_TableRecordStructure &s, int32_t i) {
  return s.fields ? static_cast<const Khfa_TableField *>(kdlm_GetAddr(s.fields, i, nullptr)) : nullptr;
}

// Appends a field (the name copied); false when out of memory.
bool AddField(Khfa_TableRecordStructure &s, const TString &name, int32_t type, int32_t width) {
  // Making the list on demand lets a zeroed structure count as a valid empty one.
  if (!s.fields) s.fields = kdlm_InitList(sizeof(Khfa_TableField), 16, nullptr);
  if (!s.fields) return false;
  Khfa_TableField f{Dup(name), type, width};
  // The list stores the bytes of f, so on success the name pointer belongs to the list and
  // FreeFields releases it. When the append fails the name still belongs to this function and has
  // to be freed here.
  if (!f.name || kdlm_Add(s.fields, &f, nullptr) < 0) {
    kmsc_HeapFree(f.name);
    return false;
  }
  // The count rises only after the append worked, so it matches the list that FieldAt indexes.
  ++s.count;
  return true;
}

// A structure's length: the widths and one separator between fields.
void SetLength(Khfa_TableRecordStructure &s) {
  // For the master structure the sum is 26 + 8 + 8 + 8 + 194 = 244, and four separators make 248.
  // The sum runs in 64 bits and is clamped at the end, so many wide fields cannot wrap it to a
  // negative length.
  int64_t length = s.count > 0 ? s.count - 1 : 0;
  for (int32_t i = 0; i < s.count; ++i)
    if (const Khfa_TableField *f = FieldAt(s, i)) length += f->width;
  s.length = static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX));
}

bool CopyStructure(Khfa_TableRecordStructure &to, const Khfa_TableRecordStructure &from) {
  // The target is emptied before the source is read, so the two must be different structures. On
  // failure the target is left empty, not half filled.
  FreeFields(to);
  for (int32_t i = 0; i < from.count; ++i) {
    const Khfa_TableField *f = FieldAt(from, i);
    if (!f || !AddField(to, f->name ? f->name : KTXT_T(""), f->type, f->width)) {
      FreeFields(to);
      return false;
    }
  }
  // The length is worked out anew from the copied widths; the source's own length value is not
  // taken over.
  SetLength(to);
  return true;
}

// The master table's fixed structure.
bool MasterStructure(Khfa_TableRecordStructure &s) {
  FreeFields(s);
  const struct {
    const TChar *name;
    int32_t type, width;
  } fields[] = {{KTXT_T("Name"), KHFA_FIELD_CHAR, 26},
                {KTXT_T("Type"), KHFA_FIELD_INT, 8},
                {KTXT_T("Indexed"), KHFA_FIELD_INT, 8},
                {KTXT_T("Reclen"), KHFA_FIELD_INT, 8},
                {KTXT_T("Format"), KHFA_FIELD_CHAR, 194}};
  for (const auto &f : fields)
    if (!AddField(s, f.name, f.type, f.width)) {
      FreeFields(s);
      return false;
    }
  SetLength(s);
  return true;
}

// The format string of a structure, "," between the items; NULL with a
// report. Built inside the thread-unsafe section.
TChar *FormatString(const Khfa_TableRecordStructure *s, Kerr_ErrorReport **err) {
  const TChar *src = KTXT_T("khfa_TableFormatStringCreate");
  if (!s) {
    Put(err, Make(src, 2206, 2, nullptr, KTXT_T("record pointer is NULL")));
    return nullptr;
  }
  // The section object covers everything down to the return, including the copy to the toolkit
  // heap.
  KthrMTUnsafeCode section;
  TString format;
  for (int32_t i = 0; i < s->count; ++i) {
    const Khfa_TableField *f = FieldAt(*s, i);
    if (!f) break;
    if (i) format += ',';
    switch (f->type) {
      // The doubled percent sign survives as one, so this builds a format and not a value. Width
      // 16 gives "%-16.10lg"; for widths below 6 the precision stops at 0, so width 4 gives
      // "%-4.0lg".
      case KHFA_FIELD_FLOAT: format += Format(KTXT_T("%%-%d.%dlg"), f->width, std::max(f->width - 6, 0)); break;
      case KHFA_FIELD_INT:
      case KHFA_FIELD_BOOL: format += Format(KTXT_T("%%-%dd"), f->width); break;
      // Character and date fields both end here, as does any unknown type. Width 26 gives "%-26s",
      // which pads short text but does not cut long text.
      default: format += Format(KTXT_T("%%-%ds"), f->width); break;
    }
  }
  TChar *copy = Dup(format);
  if (!copy) Put(err, Make(src, 2212, 2, nullptr, KTXT_T("Unable to allocate tableformat")));
  return copy;
}

// ---- Field access ----

// The start of field i of text and its length (to the next separator or
// the end); false when text has fewer fields.
bool FindField(const TChar *text, int32_t i, size_t &start, size_t &length) {
  // With S as the separator, "abScdS" has three fields: field 1 starts at 3 with length 2, and
  // field 2 starts at 6 with length 0. Asking for field 3 fails. An empty text still has field 0,
  // of length 0.
  if (!text || i < 0) return false;
  size_t at = 0;
  for (int32_t skipped = 0; skipped < i; ++skipped) {
    while (text[at] && text[at] != kSeparator) ++at;
    if (!text[at]) return false;
    ++at;
  }
  size_t end = at;
  while (text[end] && text[end] != kSeparator) ++end;
  start = at;
  length = end - at;
  return true;
}

Kerr_ErrorReport *MissingField(const TChar *src, int32_t i) {
  return Make(src, 1, 2, nullptr, KTXT_T("The record has no field %d"), i);
}

// Gives -1 for a missing table, name or field list as well as for an unknown name, so callers need
// one test. With duplicate names the first field wins.
int32_t FieldIndex(const Khfa_Table *t, const TChar *name) {
  if (!t || !name || !t->structure.fields) return -1;
  for (int32_t i = 0; i < t->structure.count; ++i) {
    const Khfa_TableField *f = FieldAt(t->structure, i);
    if (f && f->name && ktxt_Text_strcmp(f->name, name) == 0) return i;
  }
  return -1;
}

// Blanks and tabs may follow the number, as they do in a padded field: "12  " gives 12, while
// "12x" and an empty text are refused. The output may already be overwritten when the result is
// false.
bool ParseWhole(const TChar *value, int32_t &out) {
  if (!value) return false;
  TChar *end = nullptr;
  out = ktxt_Text_strtol(value, &end, 10);
  if (!end || end == value) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == 0;
}

// Follows the same rule as ParseWhole: at least one character must be consumed and nothing but
// blanks and tabs may follow.
bool ParseNumber(const TChar *value, double &out) {
  if (!value) return false;
  TChar *end = nullptr;
  out = ktxt_Text_strtod(value, &end);
  if (!end || end == value) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == 0;
}

// ---- Table names ----

bool NodePathSyntax(const TChar *name) {
  // The comma matters for a second reason: the name goes into the master record, where
  // khfa_TableRecordWrite would turn a comma into a field boundary.
  for (const TChar *p = name; *p; ++p)
    if (*p == '(' || *p == ')' || *p == ',' || *p == ':' || *p == '\\') return true;
  return false;
}

// Gives an empty string when the table, its cache or the node name is missing, so callers may pass
// a null table.
TString NodeName(const Khfa_Table *t) {
  if (t && t->cache && t->cache->nodeName) return t->cache->nodeName;
  return TString();
}

// ---- Design text files ----

std::string Narrow(const TChar *text) {
  // Design files are handled as bytes, so the name to look for has to be narrow text too. A null
  // name becomes an empty one, which ReadDesignFile matches with no line.
  const std::basic_string<TChar> s(text ? text : KTXT_T(""));
#if BASALT_TEXT_WIDE
  return ktxt::narrow(std::u16string(s));
#else
  return s;
#endif
}

// The carriage return counts as a blank, so files with CRLF line ends do not leave one stuck to
// the last word. A blank line gives an empty list.
std::vector<std::string> Words(const std::string &line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\r')) ++at;
    size_t end = at;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
    if (end > at) words.push_back(line.substr(at, end - at));
    at = end;
  }
  return words;
}

// Reads the leading digits and ignores what follows them, so "26abc" gives 26. On failure the
// output is left untouched, which ReadDesignFile relies on for its default width.
bool ParseInt(const std::string &word, int32_t &out) {
  if (word.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (word[0] == '-' || word[0] == '+') {
    negative = word[0] == '-';
    i = 1;
  }
  if (i >= word.size()) return false;
  int64_t v = 0;
  for (; i < word.size(); ++i) {
    if (word[i] < '0' || word[i] > '9') break;
    v = v * 10 + (word[i] - '0');
    // Checking after each digit keeps the 64-bit value far from overflow however long the word is.
    // The limit applies before the sign, so -2147483647 is the lowest number accepted.
    if (v > INT32_MAX) return false;
  }
  // The index still standing at its start, 0 or 1 after a sign, means that there was no digit at
  // all.
  if (i == (negative || word[0] == '+' ? 1u : 0u)) return false;
  out = static_cast<int32_t>(negative ? -v : v);
  return true;
}

// Only the first argument is lowered, and only for ASCII letters, so the second has to be given in
// lower case.
bool EqualNoCase(const std::string &a, const char *b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

// Reads the design block; false with a report.
bool ReadDesignFile(const TChar *designName, const TChar *fileName, Khfa_TableRecordStructure &s,
                    Kerr_ErrorReport **err) {
  const TChar *src = KTXT_T("khfa_TableDesignCreateFromFile");
  Kerr_ErrorReport *sub = nullptr;
  if (!fileName || kfio_FileExists(fileName, &sub) <= 0) {
    // The report of the existence test is dropped, since the "not found" message below takes its
    // place.
    kerr_DeleteErrorReportEx(&sub);
    Put(err, Make(src, 0, 2, nullptr, KTXT_T("   file [%s] not found"), fileName ? fileName : KTXT_T("(null)")));
    return false;
  }
  _kfio_FdRec *fd = kfio_Open(fileName, KTXT_T("r"), &sub);
  if (!fd) {
    Put(err, Make(src, 0, 2, sub, KTXT_T("   error opening [%s]"), fileName));
    return false;
  }
  std::string text;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const int32_t got = kfio_ReadSeqX(fd, chunk.data(), static_cast<int32_t>(chunk.size()), &sub);
    if (sub || got <= 0) break;
    text.append(chunk.data(), static_cast<size_t>(got));
    // The size is tested after each 64 KiB chunk, so the text can pass the limit by at most one
    // chunk before reading stops. The test after the close then turns that into an error and not
    // into a cut-off design.
    if (static_cast<int64_t>(text.size()) > kMaxDesignFile) break;
  }
  kfio_Close(fd, nullptr);
  if (sub || static_cast<int64_t>(text.size()) > kMaxDesignFile) {
    Put(err, Make(src, 0, 2, sub, KTXT_T("   error opening [%s]"), fileName));
    return false;
  }
  std::vector<std::string> lines;
  // A last line without a newline is kept, and a newline at the very end adds no extra empty line.
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  const std::string wanted = Narrow(designName);
  auto tooLong = [&](size_t line) {
    Put(err, Make(src, 0, 2, nullptr, KTXT_T("   line %d of [%s] is longer than %d bytes"), static_cast<int>(line + 1),
                  fileName, static_cast<int>(kLineBytes)));
    return false;
  };
  auto badWord = [&](size_t line) {
    Put(err, Make(src, 0, 2, nullptr, KTXT_T("   line %d of [%s] holds a word longer than %d bytes"),
                  static_cast<int>(line + 1), fileName, static_cast<int>(kWordBytes)));
    return false;
  };
  // The value lines.size() stands for "not found". The header is the first line that holds the
  // design name anywhere in it, and the lines passed on the way have their length checked as well.
  size_t header = lines.size();
  for (size_t i = 0; i < lines.size() && header == lines.size(); ++i) {
    if (lines[i].size() > kLineBytes) return tooLong(i);
    if (!wanted.empty() && lines[i].find(wanted) != std::string::npos) header = i;
  }
  int32_t count = 0;
  if (header < lines.size()) {
    const std::vector<std::string> words = Words(lines[header]);
    // The second word of the header is the number of field lines that follow, as in "parts_design
    // 3". A missing or unreadable number counts as 0, which ends in the "error finding design"
    // report below.
    if (words.size() < 2 || !ParseInt(words[1], count)) count = 0;
    for (const std::string &w : words)
      if (w.size() > kWordBytes) return badWord(header);
  }
  // The name, type and width carry over from line to line: a line with
  // fewer than two words repeats the previous field, an unknown type word
  // keeps the previous type and width.
  std::string name;
  int32_t type = KHFA_FIELD_CHAR, width = 0;
  int64_t widths = 0;
  // The second condition stops the loop when the file ends before the announced count is reached;
  // the fields read up to then are used.
  for (int32_t k = 0; k < count && header + 1 + static_cast<size_t>(k) < lines.size(); ++k) {
    const size_t i = header + 1 + static_cast<size_t>(k);
    if (lines[i].size() > kLineBytes) return tooLong(i);
    const std::vector<std::string> words = Words(lines[i]);
    for (const std::string &w : words)
      if (w.size() > kWordBytes) return badWord(i);
    // A line of one word changes the name and keeps the type and width. A blank line keeps all
    // three.
    if (!words.empty()) name = words[0];
    if (words.size() >= 2) {
      // Starts from the previous width. The third word matters for "char" alone: "Name char 26"
      // sets 26 and "Name char" keeps the width of the line before, while the other types set a
      // fixed width.
      int32_t given = width;
      const bool hasWidth = words.size() >= 3 && ParseInt(words[2], given);
      if (EqualNoCase(words[1], "char")) {
        type = KHFA_FIELD_CHAR;
        if (hasWidth) width = given;
      } else if (EqualNoCase(words[1], "float")) {
        type = KHFA_FIELD_FLOAT;
        width = 16;
      } else if (EqualNoCase(words[1], "int")) {
        type = KHFA_FIELD_INT;
        width = 8;
      } else if (EqualNoCase(words[1], "bool")) {
        type = KHFA_FIELD_BOOL;
        width = 2;
      } else if (EqualNoCase(words[1], "datetime")) {
        type = KHFA_FIELD_DATETIME;
        width = 15;
      }
    }
    // Widths from 0 to 65536 pass. The check sits after the type handling, so it sees the width
    // that will really be stored.
    if (width < 0 || width > kMaxWidth) {
      Put(err, Make(src, 0, 2, nullptr, KTXT_T("   line %d of [%s] gives the width %d"), static_cast<int>(i + 1),
                    fileName, width));
      return false;
    }
    // On this and the earlier failures in the loop the fields added so far stay in s. The callers
    // release them, either with the structure or with the table being made.
    if (!AddField(s, ktxt::twiden(name), type, width)) {
      Put(err, Make(src, 0, 2, nullptr, KTXT_T("   out of memory")));
      return false;
    }
    widths += width;
  }
  // A zero total covers several cases at once: no header line, a count of zero or less, and fields
  // that all have width 0.
  if (widths == 0) {
    FreeFields(s);
    Put(err, Make(src, 0, 2, nullptr, KTXT_T("   error finding design [%s] in file [%s]"),
                  designName ? designName : KTXT_T("(null)"), fileName));
    return false;
  }
  SetLength(s);
  return true;
}

// ---- The field-definition table ----

bool StructureFromTable(Khfa_Table *t, int32_t mode, Kerr_ErrorReport **err) {
  const TChar *src = KTXT_T("khfa_TableDesignCreateFromTable");
  Kerr_ErrorReport *sub = nullptr;
  const TString node = NodeName(t);
  // The master table's layout is fixed in code, so it is not looked up in the field table.
  if (node == KTXT_T("master")) {
    if (!MasterStructure(t->structure)) {
      Put(err, Make(src, 0, 2, nullptr, KTXT_T("   out of memory")));
      return false;
    }
    return true;
  }
  // All tables of a file share one field table, the node "field". For a file named demo the text
  // is "demo(:field)".
  const TString text = Format(KTXT_T("%s(:field)"), t->file->fileName ? t->file->fileName : KTXT_T(""));
  Khfa_Cache *fields = khfa_CacheOpen(t->file, text.c_str(), mode, &sub);
  if (!fields) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("Error opening table [%s]"), text.c_str()));
    return false;
  }
  constexpr size_t kChars = kFieldRecordBytes / sizeof(TChar);
  // Stored records carry no terminator, so the buffer has one character more than a record and the
  // loop sets it to zero after each read.
  std::vector<TChar> record(kChars + 1, 0);
  bool ok = true;
  FreeFields(t->structure);
  // A read shorter than a whole record ends the loop, be it the end of the table or an error; the
  // check of sub after the loop tells the two apart.
  while (ok && khfa_CacheRead(fields, record.data(), kFieldRecordBytes, &sub) == kFieldRecordBytes) {
    record[kChars] = 0;
    // Passing t is fine while its structure is still empty, because the lookup by index works on
    // the record text alone.
    HeapString table(khfa_GetRecordFieldByIndex(t, 0, record.data(), &sub));
    if (!table) break;
    // Records of other tables are mixed in here. The stored name is padded with blanks, but the
    // lookup has trimmed them, so a plain comparison works.
    if (node != table.get()) continue;
    // Fields 3, 4 and 5 hold name, type and width. Each lookup runs only if the one before gave a
    // result, so the first failure's report is not cleared by a later call.
    HeapString name(khfa_GetRecordFieldByIndex(t, 3, record.data(), &sub));
    HeapString type(name ? khfa_GetRecordFieldByIndex(t, 4, record.data(), &sub) : nullptr);
    HeapString width(type ? khfa_GetRecordFieldByIndex(t, 5, record.data(), &sub) : nullptr);
    int32_t typeValue = 0, widthValue = 0;
    if (!width || !ParseWhole(type.get(), typeValue) || !ParseWhole(width.get(), widthValue) || widthValue < 0 ||
        widthValue > kMaxWidth) {
      ok = false;
      break;
    }
    if (!AddField(t->structure, name.get(), typeValue, widthValue)) ok = false;
  }
  khfa_CacheFree(fields, nullptr);
  int64_t widths = 0;
  for (int32_t i = 0; i < t->structure.count; ++i) widths += FieldAt(t->structure, i)->width;
  // A zero total also catches a table for which no definition was found. On failure the structure
  // is emptied, so the table does not keep part of its fields.
  if (!ok || sub || widths == 0) {
    FreeFields(t->structure);
    Put(err, Make(src, 0, 2, sub, KTXT_T("error retrieving field definitions for table [%s]"), node.c_str()));
    return false;
  }
  SetLength(t->structure);
  return true;
}

// Frees what the table owns besides its caches and nulls each pointer. The file pointer is left
// alone, because a table may share it with the master table.
void FreeTableParts(Khfa_Table *t) {
  kmsc_HeapFree(t->name);
  t->name = nullptr;
  kmsc_HeapFree(t->format);
  t->format = nullptr;
  kmif_DesignDestroy(t->design);
  t->design = nullptr;
  FreeFields(t->structure);
}

// A table being made by create or open: until released, its parts, its
// cache record and the table itself are freed.
struct PartTableDeleter {
  // The parts go first because they are reached through p. The file is not closed here;
  // khfa_TableCreate does that itself when it opened the file and then fails to make the cache.
  void operator()(Khfa_Table *p) const {
    FreeTableParts(p);
    khfa_CacheFree(p->cache, nullptr);
    kmsc_HeapFree(p);
  }
};
using PartTable = std::unique_ptr<Khfa_Table, PartTableDeleter>;

}  // namespace

namespace khfa_impl {

void RegisterToolkitInit(ToolkitInitFunction function) { gToolkitInit.store(function); }

void *ToolkitInit(Kerr_ErrorReport **err) {
  // The hook is loaded once, so the test and the call use the same pointer even if another thread
  // registers a new function in between.
  const ToolkitInitFunction f = gToolkitInit.load();
  if (!f) {
    Put(err, Make(KTXT_T("khfa_Init"), 1, 2, nullptr, KTXT_T("Toolkit has not been initialized")));
    return nullptr;
  }
  return f(err);
}

}  // namespace khfa_impl

extern "C" {

// Takes the address of a pointer, not the pointer to free. FreeFields passes it as the callback
// for field lists, and the slot is cleared after the free.
BASALT_API void kmsc_FreePtrFunc(void *pointer) {
  if (!pointer) return;
  void **slot = static_cast<void **>(pointer);
  if (*slot) kmsc_HeapFree(*slot);
  *slot = nullptr;
}

BASALT_API Khfa_Table *khfa_TableNew(Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  auto *t = static_cast<Khfa_Table *>(kmsc_HeapMalloc(sizeof(Khfa_Table)));
  // The zeroed state lets FreeTableParts run on a table that was filled only partly. Out of memory
  // gives null without a report, so callers make their own.
  if (t) std::memset(t, 0, sizeof *t);
  return t;
}

// Releases the cache record alone. The name, format, design and fields are released by
// khfa_TableClose.
BASALT_API void khfa_TableFree(Khfa_Table *table, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!table) return;
  khfa_CacheFree(table->cache, nullptr);
  table->cache = nullptr;
}

BASALT_API Khfa_TableRecordStructure *khfa_TableRecordStructureCreate(Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  auto *s = static_cast<Khfa_TableRecordStructure *>(kmsc_HeapMalloc(sizeof(Khfa_TableRecordStructure)));
  // All zero means an empty structure: no list, no fields, length 0. As with khfa_TableNew,
  // failure gives null without a report.
  if (s) std::memset(s, 0, sizeof *s);
  return s;
}

BASALT_API void khfa_TableRecordStructureFree(Khfa_TableRecordStructure *structure, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!structure) return;
  FreeFields(*structure);
  kmsc_HeapFree(structure);
}

// Works in two ways. Without a master it opens the file and makes the master table itself; with
// one it makes a table in the master's file and takes the fields from the structure, or else from
// the design file. Both ways end by writing a record to the master table. The type and indexed
// values go into that record and have no other effect here.
BASALT_API Khfa_Table *khfa_TableCreate(const Ktxt_TChar *fileName, Khfa_Table *master, const Ktxt_TChar *tableName,
                                        const Khfa_TableRecordStructure *structure, int32_t type, int32_t indexed,
                                        const Ktxt_TChar *designFile, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const TChar *src = KTXT_T("khfa_TableCreate");
  Kerr_ErrorReport *sub = nullptr;
  if (!khfa_CacheInit(&sub)) {
    Put(err, Make(src, 3, 2, sub, KTXT_T("Error creating table cache")));
    return nullptr;
  }
  if (!fileName) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Name not provided!")));
    return nullptr;
  }
  if (master && (!tableName || !*tableName)) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Table Name not provided!")));
    return nullptr;
  }
  // The name is formatted into a file-node text and parsed back: node-path
  // syntax in it would select another file or node.
  if (master && NodePathSyntax(tableName)) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Table name [%s] holds node-path syntax"), tableName));
    return nullptr;
  }
  if (master && !master->cache) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("The master table is not open")));
    return nullptr;
  }
  // From here on an early return frees the table and its parts, so the failure paths need not do
  // it one by one.
  PartTable t(khfa_TableNew(nullptr));
  if (!t) {
    Put(err, Make(src, 2, 2, nullptr, KTXT_T("   Out of memory!")));
    return nullptr;
  }
  void *init = nullptr;
  TString text;
  bool ownFile = false;
  if (master) {
    // The file stays the property of the master, which is why ownFile remains false and no failure
    // path closes it.
    t->file = master->file;
    text = Format(KTXT_T("%s(:%s)"), fileName, tableName);
    // The structure comes first, so that a table without one leaves no node.
    if (structure) {
      if (!CopyStructure(t->structure, *structure)) {
        Put(err, Make(src, 4, 2, nullptr, KTXT_T("error copying record field definition")));
        return nullptr;
      }
    } else if (designFile) {
      // A table named parts takes its fields from the design "parts_design".
      const TString designName = Format(KTXT_T("%s_design"), tableName);
      if (!ReadDesignFile(designName.c_str(), designFile, t->structure, &sub)) {
        Put(err, Make(src, 4, 2, sub, KTXT_T("Error creating design from file")));
        return nullptr;
      }
    } else {
      Put(err,
          Make(src, 4, 2, nullptr, KTXT_T("Table [%s] has neither a record structure nor a design file"), tableName));
      return nullptr;
    }
  } else {
    init = ToolkitInit(&sub);
    if (!init || !khfa_Init(init, &sub)) {
      Put(err, Make(src, 3, 2, sub, KTXT_T("Error creating table cache")));
      return nullptr;
    }
    t->file = khfa_CacheFileOpen(fileName, init, &sub);
    if (!t->file) {
      Put(err, Make(src, 3, 2, sub, KTXT_T("Error creating table cache")));
      return nullptr;
    }
    // Marks the file as opened by this call, so that it gets closed again if the cache cannot be
    // made.
    ownFile = true;
    text = Format(KTXT_T("%s(:master)"), fileName);
    if (!MasterStructure(t->structure)) {
      khfa_CacheFileClose(t->file, nullptr);
      Put(err, Make(src, 2, 2, nullptr, KTXT_T("Error creating Master Record!")));
      return nullptr;
    }
  }
  t->cache = khfa_CacheCreate(t->file, text.c_str(), init, &sub);
  if (!t->cache) {
    if (ownFile) khfa_CacheFileClose(t->file, nullptr);
    Put(err, Make(src, 3, 2, sub, KTXT_T("Error creating table cache")));
    return nullptr;
  }
  // The name is the node name as the cache parsed it from the text, not the argument; a master
  // table gets its name this way too.
  t->name = Dup(NodeName(t.get()));
  TChar *format = FormatString(&t->structure, &sub);
  if (!t->name || !format) {
    kerr_DeleteErrorReportEx(&sub);
    kmsc_HeapFree(format);
    Put(err, Make(src, 2, 2, nullptr, KTXT_T("   Out of memory!")));
    return nullptr;
  }
  // None of the item formats holds a comma of its own, so each comma here stands between two
  // items. Text produced with the finished format therefore has its separators in place.
  for (TChar *p = format; *p; ++p)
    if (*p == ',') *p = kSeparator;
  t->format = format;

  // The master record: name, type, indexed, record length and a blank
  // format field; 256 bytes of it are stored.
  TString record = Format(KTXT_T("%-26s"), t->name) + kSeparator + Format(KTXT_T("%-8d"), type) + kSeparator +
                   Format(KTXT_T("%-8d"), indexed) + kSeparator + Format(KTXT_T("%-8d"), t->structure.length) +
                   kSeparator + Format(KTXT_T("%-202s"), KTXT_T(""));
  // The pieces add up to 26 + 8 + 8 + 8 + 202 characters plus 4 separators, 256 in all. The resize
  // can lengthen the record but not cut it, so the write below has its 256 bytes to read even if a
  // Format call came back empty.
  record.resize(std::max(record.size(), kMasterRecordBytes / sizeof(TChar)), ' ');
  // The master table is its own registry, so a new file's master table starts with a record about
  // itself.
  Khfa_Table *registry = master ? master : t.get();
  int32_t written = kMasterRecordBytes;
  khfa_TableRecordWrite(registry, -1, record.data(), kMasterRecordBytes, &written, &sub);
  // A failed write leaves a report, yet the table is still returned. A caller has to look at the
  // report as well as at the pointer.
  if (sub || written < kMasterRecordBytes) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("Error storing table name")));
  }
  return t.release();
}

BASALT_API Khfa_Table *khfa_TableOpen(Khfa_File *file, const Ktxt_TChar *tableText, int32_t mode,
                                      Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const TChar *src = KTXT_T("khfa_TableOpen");
  Kerr_ErrorReport *sub = nullptr;
  if (!tableText || !*tableText) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("   Table Name not provided!")));
    return nullptr;
  }
  PartTable t(khfa_TableNew(nullptr));
  if (!t) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("   Out of Memory!")));
    return nullptr;
  }
  t->file = file;
  t->cache = khfa_CacheOpen(file, tableText, mode, &sub);
  if (!t->cache) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("Error opening table [%s]"), tableText));
    return nullptr;
  }
  // Here the name is the whole text the table was opened with, while khfa_TableCreate stores the
  // node name.
  t->name = kstr_Duplicate(tableText);
  if (!t->name) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("   Out of Memory!")));
    return nullptr;
  }
  // The cache has to be open before this step, because the node name that selects the definitions
  // is read from it.
  if (!StructureFromTable(t.get(), mode, &sub)) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("Error retrieving record definitions")));
    return nullptr;
  }
  TChar *format = FormatString(&t->structure, &sub);
  if (!format) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("   Out of Memory!")));
    return nullptr;
  }
  for (TChar *p = format; *p; ++p)
    if (*p == ',') *p = kSeparator;
  t->format = format;
  // Puts the position at the first byte, so that the first khfa_TableRecordNext returns record 0.
  khfa_CacheSeek(t->cache, 0, 0, nullptr);
  return t.release();
}

// Frees the parts and closes both caches, but the table structure itself stays allocated with its
// pointers nulled. The file stays open.
BASALT_API void khfa_TableClose(Khfa_Table *table, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!table) return;
  Kerr_ErrorReport *sub = nullptr;
  FreeTableParts(table);
  for (Khfa_Cache **c : {&table->cache, &table->secondCache}) {
    if (!*c) continue;
    khfa_CacheClose(*c, &sub);
    if (sub) {
      // A failed close leaves the record: free it, keep the first report.
      khfa_CacheFree(*c, nullptr);
      // One report can be handed back, so a second failure's report is deleted to avoid a leak;
      // the same happens when the caller passed no err.
      if (err && !*err) *err = sub;
      else kerr_DeleteErrorReportEx(&sub);
      sub = nullptr;
    }
    *c = nullptr;
  }
}

BASALT_API void khfa_TableRecordSeek(Khfa_Table *table, int32_t k, int32_t length, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  // The length is in bytes, so record 3 of length 110 starts at 330. The product is taken in 64
  // bits: record 100000 of length 30000 gives 3000000000, which is refused instead of wrapping.
  const int64_t at = static_cast<int64_t>(k) * length;
  if (!table || !table->cache || at < 0 || at > INT32_MAX ||
      !khfa_CacheSeek(table->cache, static_cast<int32_t>(at), 0, nullptr))
    Put(err, Make(KTXT_T("khfa_TableRecordSeek"), 1, 2, nullptr, KTXT_T("Error seeking record [%d]"), k));
}

BASALT_API int32_t khfa_TableRecordNext(Khfa_Table *table, void *buffer, int32_t count, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  Kerr_ErrorReport *sub = nullptr;
  if (!table || !table->cache || !buffer) {
    Put(err, Make(KTXT_T("khfa_TableRecordNext"), 1, 2, nullptr, KTXT_T("Error reading record")));
    return 0;
  }
  // Reads from the current position, so calls in a row walk through the table as long as count is
  // the record length. The number of bytes is returned even when there is a report.
  const int32_t n = khfa_CacheRead(table->cache, buffer, count, &sub);
  if (sub) Put(err, Make(KTXT_T("khfa_TableRecordNext"), 1, 2, sub, KTXT_T("Error reading record")));
  return n;
}

BASALT_API int32_t khfa_TableRecordRead(Khfa_Table *table, int32_t k, void *buffer, int32_t length,
                                        Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const TChar *src = KTXT_T("khfa_TableRecordRead");
  Kerr_ErrorReport *sub = nullptr;
  // The seek also checks the table and its cache, so once it has passed without a report the read
  // below can use table->cache.
  khfa_TableRecordSeek(table, k, length, &sub);
  if (sub) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("Error seeking record [%d]"), k));
    return 0;
  }
  // A null buffer is noticed after the seek, so the position has moved although the call reports
  // an error.
  const int32_t n = buffer ? khfa_CacheRead(table->cache, buffer, length, &sub) : 0;
  if (sub || !buffer) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("Error reading record [%d]"), k));
    return 0;
  }
  return n;
}

BASALT_API void khfa_TableRecordWrite(Khfa_Table *table, int32_t k, Ktxt_TChar *text, int32_t count, int32_t *io,
                                      Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const TChar *src = KTXT_T("khfa_TableRecordWrite");
  Kerr_ErrorReport *sub = nullptr;
  // The io argument has two roles: on entry it gives the record length used to find record k, on
  // return the bytes written. It must be set even for an append, where its entry value is not
  // used.
  if (!table || !table->cache || !text || !io || count < 0) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Error seeking record [%d]"), k));
    return;
  }
  Khfa_Cache *c = table->cache;
  void *at = nullptr;
  if (k == -1) {
    // An append goes to the end of the table, unless the cache shows neither a position nor any
    // bytes; then it starts at 0.
    at = c->position || c->byteCount ? khfa_CacheSeek(c, 0, 2, nullptr) : khfa_CacheSeek(c, 0, 0, nullptr);
  } else {
    // The place depends on the record length in io and not on count, so a shorter piece can be
    // written at the start of a record. With k = 2 and a length of 256 the write starts at 512. A
    // position out of range leaves at null and ends in the seek report.
    const int64_t position = static_cast<int64_t>(k) * *io;
    if (position >= 0 && position <= INT32_MAX) at = khfa_CacheSeek(c, static_cast<int32_t>(position), 0, nullptr);
  }
  if (!at) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("Error seeking record [%d]"), k));
    return;
  }
  const size_t chars = static_cast<size_t>(count) / sizeof(TChar);
  // This changes the caller's own buffer, so the text must be writable. A comma inside a value
  // becomes a field boundary too.
  for (size_t i = 0; i < chars; ++i)
    if (text[i] == ',') text[i] = kSeparator;
  *io = khfa_CacheWrite(c, text, count, &sub);
  // Writing zero bytes counts as a failure even when the cache gave no report.
  if (sub || *io == 0) Put(err, Make(src, 1, 2, sub, KTXT_T("Error writing record [%d]"), k));
}

BASALT_API Ktxt_TChar *khfa_GetRecordFieldByIndex(Khfa_Table *table, int32_t i, const Ktxt_TChar *text,
                                                  Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)table;
  size_t start = 0, length = 0;
  if (!FindField(text, i, start, length)) {
    Put(err, MissingField(KTXT_T("khfa_GetRecordFieldByIndex"), i));
    return nullptr;
  }
  // The caller gets a heap copy without the padding. An empty field gives an empty string, while
  // null means a missing field or no memory.
  TString field(text + start, length);
  while (!field.empty() && field.back() == ' ') field.pop_back();
  // The four letters mark a field without a value. They count wherever they stand in the field, so
  // "NULLABLE" also comes back empty.
  if (field.find(KTXT_T("NULL")) != TString::npos) field.clear();
  TChar *copy = Dup(field);
  if (!copy) Put(err, Make(KTXT_T("khfa_GetRecordFieldByIndex"), 1, 2, nullptr, KTXT_T("   Out of Memory!")));
  return copy;
}

BASALT_API Ktxt_TChar *khfa_GetRecordFieldByName(Khfa_Table *table, const Ktxt_TChar *name, const Ktxt_TChar *text,
                                                 Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const int32_t i = FieldIndex(table, name);
  // An unknown name gives null without a report; a field that the record text lacks gives null
  // with one.
  return i < 0 ? nullptr : khfa_GetRecordFieldByIndex(table, i, text, err);
}

BASALT_API void khfa_ModifyRecordFieldByIndex(Khfa_Table *table, Ktxt_TChar *text, int32_t i, int32_t type,
                                              const Ktxt_TChar *value, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)table;
  const TChar *src = KTXT_T("khfa_ModifyRecordFieldByIndex");
  size_t start = 0, width = 0;
  // The width is what the record text itself has between its separators, not what the table's
  // structure says. The record therefore has to be laid out at full width before its fields can be
  // changed.
  if (!FindField(text, i, start, width)) {
    Put(err, MissingField(src, i));
    return;
  }
  const int w = static_cast<int>(std::min<size_t>(width, kMaxWidth));
  TString formatted;
  switch (type) {
    case KHFA_FIELD_CHAR:
    case KHFA_FIELD_DATETIME:
      // The inner call builds the format and the outer one applies it. At width 8 the format is
      // "%-8.8s", so "abcdefghij" is cut to "abcdefgh" and shorter text is padded, which wipes out
      // the old value. A null value blanks the field.
      formatted = Format(Format(KTXT_T("%%-%d.%ds"), w, w).c_str(), value ? value : KTXT_T(""));
      break;
    case KHFA_FIELD_FLOAT: {
      double number = 0;
      if (!ParseNumber(value, number)) {
        Put(err, Make(src, 1, 2, nullptr, KTXT_T("[%s] is not a number"), value ? value : KTXT_T("(null)")));
        return;
      }
      // Width 16 gives ten significant digits, which leaves room for sign, point and exponent.
      formatted = Format(Format(KTXT_T("%%-%d.%dlg"), w, std::max(w - 6, 0)).c_str(), number);
      break;
    }
    case KHFA_FIELD_INT:
    case KHFA_FIELD_BOOL: {
      int32_t number = 0;
      // Checked before anything is written, so a value that is no whole number leaves the record
      // as it was.
      if (!ParseWhole(value, number)) {
        Put(err, Make(src, 1, 2, nullptr, KTXT_T("[%s] is not a whole number"), value ? value : KTXT_T("(null)")));
        return;
      }
      formatted = Format(Format(KTXT_T("%%-%dld"), w).c_str(), number);
      break;
    }
    // An unknown type leaves the formatted text empty, so the record stays unchanged and no report
    // is made.
    default: break;
  }
  // A format width pads numbers but does not cut them. At width 8 the value 123456789 takes nine
  // characters and is refused, since copying it would run over the next separator.
  if (formatted.size() > width) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("[%s] does not fit field %d of width %d"), formatted.c_str(), i, w));
    return;
  }
  // Copies the characters without a terminator, so the separator and the fields after this one
  // stay in place.
  std::copy(formatted.begin(), formatted.end(), text + start);
}

BASALT_API void khfa_ModifyRecordFieldByName(Khfa_Table *table, Ktxt_TChar *text, const Ktxt_TChar *name,
                                             const Ktxt_TChar *value, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const TChar *src = KTXT_T("khfa_ModifyRecordFieldByName");
  Kerr_ErrorReport *sub = nullptr;
  const int32_t i = FieldIndex(table, name);
  if (i < 0) {
    Put(err, Make(src, 1, 2, nullptr, KTXT_T("   field [%s] not found!"), name ? name : KTXT_T("(null)")));
    return;
  }
  // The field came from FieldIndex on the same structure, so FieldAt finds it again. The structure
  // supplies the type here; the width still comes from the text.
  khfa_ModifyRecordFieldByIndex(table, text, i, FieldAt(table->structure, i)->type, value, &sub);
  if (sub) Put(err, Make(src, 1, 2, sub, KTXT_T("Error modifying record")));
}

BASALT_API KMIF_DESIGN *khfa_TableDesignCreate(KMIF_DICTIONARY *dictionary, const Ktxt_TChar *name,
                                               const Khfa_TableRecordStructure *structure, int32_t unused,
                                               Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)unused;
  const TChar *src = KTXT_T("khfa_TableDesignCreate");
  Kerr_ErrorReport *sub = nullptr;
  if (!name || !structure) {
    Put(err, Make(src, 0, 2, nullptr, KTXT_T("Out of Memory")));
    return nullptr;
  }
  std::vector<Kmif_ItemRow> rows;
  for (int32_t i = 0; i < structure->count; ++i) {
    const Khfa_TableField *f = FieldAt(*structure, i);
    if (!f || !f->name) continue;
    // Character is the default, so date fields enter the design as characters. The field widths
    // are not passed on.
    int32_t code = KMIF_CHAR;
    if (f->type == KHFA_FIELD_FLOAT) code = KMIF_FLOAT;
    else if (f->type == KHFA_FIELD_INT) code = KMIF_LONG;
    else if (f->type == KHFA_FIELD_BOOL) code = KMIF_BIT1;
    // The row borrows the name from the structure, which has to stay alive until the design has
    // been made.
    rows.push_back({code, f->name, 1, 0, nullptr});
  }
  KMIF_DESIGN *design = kmif_DesignCreateFromTable(nullptr, name, rows.data(), static_cast<int32_t>(rows.size()), &sub);
  if (!design) {
    Put(err, Make(src, 0, 2, sub, KTXT_T("Out of Memory")));
    return nullptr;
  }
  // Without a dictionary the caller owns the new design. With one, the local design is destroyed
  // whether or not adding it worked, and the caller gets the dictionary's own pointer instead.
  if (!dictionary) return design;
  KMIF_DESIGN *kept = kmif_AddDesignToDictionary(dictionary, design, &sub);
  kmif_DesignDestroy(design);
  if (!kept) Put(err, Make(src, 0, 2, sub, KTXT_T("Out of Memory")));
  return kept;
}

BASALT_API Khfa_TableRecordStructure *khfa_TableDesignCreateFromFile(const Ktxt_TChar *designName,
                                                                     const Ktxt_TChar *fileName,
                                                                     Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  Khfa_TableRecordStructure *s = khfa_TableRecordStructureCreate(nullptr);
  if (!s) {
    Put(err, Make(KTXT_T("khfa_TableDesignCreateFromFile"), 0, 2, nullptr, KTXT_T("   out of memory")));
    return nullptr;
  }
  // The structure may hold some fields when reading fails, so it is freed as a whole.
  if (!ReadDesignFile(designName, fileName, *s, err)) {
    khfa_TableRecordStructureFree(s, nullptr);
    return nullptr;
  }
  return s;
}

BASALT_API Khfa_TableRecordStructure *khfa_TableRecordLoad(Khfa_File *file, Khfa_Table *table, int32_t unused,
                                                           Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)unused;
  const TChar *src = KTXT_T("khfa_TableRecordLoad");
  Kerr_ErrorReport *sub = nullptr;
  const TString designName = Format(KTXT_T("%s_design"), NodeName(table).c_str());
  const KMIF_DESIGN *found =
      file && file->dictionary ? kmif_DictionarySearchByName(file->dictionary, designName.c_str(), &sub) : nullptr;
  // The search report is dropped, because a failed search is answered with the "could not find
  // design" report below.
  kerr_DeleteErrorReportEx(&sub);
  if (!found || !table) {
    Put(err, Make(src, 0, 2, nullptr, KTXT_T("   could not find design [%s]"), designName.c_str()));
    return nullptr;
  }
  // The table gets its own copy, since FreeTableParts destroys table->design and must not take the
  // dictionary's design with it. The old design is replaced only once the copy exists, so a failed
  // copy leaves the table as it was.
  KMIF_DESIGN *copy = kmif_DesignCopy(found, &sub);
  if (!copy) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("   Out of Memory!")));
    return nullptr;
  }
  kmif_DesignDestroy(table->design);
  table->design = copy;
  // An object of the design at the current entry's data, when it has any.
  const Khfa_Entry &e = *file->currentEntry;
  if (e.data && e.dataSize > 0) {
    // The object serves as a trial: the entry's data is read into it by way of the design and it
    // is then freed. A nonzero result ends the call with a report, but the table keeps the new
    // design.
    void *object = kmif_NewObject(copy, &sub);
    if (!object || khfa_FileHostDataRead(file, e.data, copy, e.dataSize, object, &sub) != 0) {
      if (object) kmif_FreeObject(&object, copy, nullptr);
      Put(err, Make(src, 2, 2, sub, KTXT_T("Error converting design!")));
      return nullptr;
    }
    kmif_FreeObject(&object, copy, nullptr);
  }
  Khfa_TableRecordStructure *s = khfa_TableRecordStructureCreate(nullptr);
  if (!s) {
    Put(err, Make(src, 2, 2, nullptr, KTXT_T("Out of Memory!")));
    return nullptr;
  }
  for (const KMIF_ITEM *item = copy->items; item; item = item->next) {
    int32_t type = KHFA_FIELD_CHAR;
    // The mask leaves the bits that tell the basic type. Types without a field type of their own
    // become character fields.
    switch (item->type & KMIF_TYPE_MASK) {
      case KMIF_BIT1: type = KHFA_FIELD_BOOL; break;
      case KMIF_LONG: type = KHFA_FIELD_INT; break;
      case KMIF_FLOAT: type = KHFA_FIELD_FLOAT; break;
      case KMIF_TIME: type = KHFA_FIELD_DATETIME; break;
      default: break;
    }
    // Fields made from a design get width 0, so the result gives names, types and order but no
    // layout.
    if (!AddField(*s, item->name ? item->name : KTXT_T(""), type, 0)) {
      khfa_TableRecordStructureFree(s, nullptr);
      Put(err, Make(src, 2, 2, nullptr, KTXT_T("Out of Memory!")));
      return nullptr;
    }
  }
  // SetLength is not used here, because it would count the separators alone: three fields of width
  // 0 would give a length of 2.
  s->length = 0;
  return s;
}

}  // extern "C"
