// The file-name and node-path grammar: parsing into parts, getting and
// setting parts by mask and count.
//
// A file name is modelled as drive, root and a list of elements, each
// element with the run of separators that follows it (the last has none).
// A node path is the same shape with ':' as separator, no drive, and the
// last node taking the place of base and extension. One pair of routines
// (GetParts, SetParts) serves both, so that the two grammars cannot drift
// apart; the differences are in the Shape they are given.
#include "kfnp_internal.h"

#include "kerr_chain.h"

#include <algorithm>
#include <array>

using T = Ktxt_TChar;
using kfnp_impl::TString;

namespace kfnp_impl {

// Any character with bit 0x80 set is accepted without asking, so the bytes of multi-byte text
// pass. The table answers for values below 128; wider values without that bit, such as 0x100, are
// asked one by one.
bool IsLegal(T c) {
  const auto u = static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(c));
  if (u & 0x80u) return true;
  // The seven-bit answers, asked once: names are checked a character at a
  // time on every conversion.
  static const std::array<bool, 128> printable = [] {
    std::array<bool, 128> t{};
    for (int i = 0; i < 128; ++i) t[static_cast<size_t>(i)] = ktxt_Text_isprint(i) != 0;
    return t;
  }();
  return u < 128 ? printable[u] : ktxt_Text_isprint(static_cast<int>(u)) != 0;
}

// Consulted only by the strict scan, which has already passed over '/' and the drive, so the ':'
// of "c:" is not refused but a later one is.
static bool IsStrictInvalid(T c) {
  switch (c) {
    case '\\':
    case ':':
    case '?':
    case '*':
    case '<':
    case '>':
    case '|':
    case '"': return true;
    default: return false;
  }
}

static bool IsAsciiLetter(T c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool HasDrive(const TString &s) { return s.size() >= 2 && IsAsciiLetter(s[0]) && s[1] == ':'; }

// Checks the characters and counts the elements in one call. The count agrees with the number of
// elements ParseShape makes for the same name: "c:/a//b" gives 2, "a/" gives 2 because an empty
// element follows the last separator, and "/" gives 1. An empty string also gives 1, so callers
// that refuse it test for it first. On a bad character the count is 0 and the position includes
// the drive.
int ScanFileName(const T *name, bool strict, int32_t *badPosition) {
  *badPosition = -1;
  if (!name) return 0;
  const TString s(name);
  size_t i = HasDrive(s) ? 2 : 0;
  for (size_t k = i; k < s.size(); ++k) {
    const T c = s[k];
    if (c == '/') continue;
    if (!IsLegal(c) || (strict && IsStrictInvalid(c))) {
      *badPosition = static_cast<int32_t>(k);
      return 0;
    }
  }
  while (i < s.size() && s[i] == '/') ++i;
  // The root run has been passed, so it adds nothing; from here each run of separators, however
  // long, starts one more element.
  int count = 1;
  while (i < s.size()) {
    if (s[i] == '/') {
      ++count;
      while (i < s.size() && s[i] == '/') ++i;
    } else {
      ++i;
    }
  }
  return count;
}

// The extension keeps its dot, so base and extension put together give the element back:
// "a.tar.gz" splits into "a.tar" and ".gz", and ".profile" into an empty base and ".profile".
void SplitBaseExt(const TString &element, TString *base, TString *ext) {
  // Without this case the last dot would be taken as an extension, and "." would split into an
  // empty base and ".".
  if (element == KTXT_T(".") || element == KTXT_T("..")) {
    *base = element;
    ext->clear();
    return;
  }
  const size_t dot = element.rfind('.');
  if (dot == TString::npos) {
    *base = element;
    ext->clear();
  } else {
    *base = element.substr(0, dot);
    *ext = element.substr(dot);
  }
}

// Loses nothing: drive, root, and each element followed by its run give the input back exactly.
// Elements and runs have the same length, which is at least 1, and the last run is empty.
// "c:/a//b" gives drive "c:", root "/", elements "a" and "b", runs "//" and "". The other routines
// index on the strength of this.
Shape ParseShape(const TString &s, T separator, bool drive, bool protection) {
  Shape shape;
  size_t i = 0;
  if (drive && HasDrive(s)) {
    shape.drive = s.substr(0, 2);
    i = 2;
  }
  while (i < s.size() && s[i] == separator) shape.root.push_back(s[i++]);
  TString text;
  for (;;) {
    // The last element is stored even when empty, so "a/" has the elements "a" and "", and "/" has
    // one empty element.
    if (i >= s.size()) {
      shape.elements.push_back(text);
      shape.runs.push_back(TString());
      break;
    }
    const T c = s[i];
    // A protected character is copied together with its backslash, so a protected separator
    // doesn't end the element: "a\:b:c" gives "a\:b" and "c". A backslash at the very end has
    // nothing to protect and is taken as text.
    if (protection && c == '\\' && i + 1 < s.size()) {
      text.push_back(c);
      text.push_back(s[i + 1]);
      i += 2;
    } else if (c == separator) {
      TString run;
      while (i < s.size() && s[i] == separator) run.push_back(s[i++]);
      shape.elements.push_back(text);
      shape.runs.push_back(run);
      text.clear();
    } else {
      text.push_back(c);
      ++i;
    }
  }
  return shape;
}

// Takes off one level of protection, undoing what Enclose added for separators and backslashes:
// "a\:b" becomes "a:b". A lone backslash at the end stays.
TString Strip(const TString &s) {
  TString out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) ++i;
    out.push_back(s[i]);
  }
  return out;
}

// Puts a backslash before each character found in the set. The backslash must itself be in the set
// for Strip to give the original back, as it is in kfnp_NodePathSet.
TString Enclose(const TString &s, const T *set) {
  TString out;
  for (T c : s) {
    if (ktxt_Text_strchr(set, c)) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// 0 for a good mask, 1 for a broken run, 2 for no bit at all.
int CheckMask(int mask, const int *bits, int nbits) {
  // The bits are tested in the order of the table, which is the order of the parts in a name.
  // Drive with directories (1 + 4) is broken, because root between them is off. Bits outside the
  // table go unnoticed here, so callers test for those themselves.
  bool started = false, ended = false;
  for (int b = 0; b < nbits; ++b) {
    const bool on = (mask & bits[b]) != 0;
    if (on && ended) return 1;
    if (on) started = true;
    if (!on && started) ended = true;
  }
  return started ? 0 : 2;
}

// Index of an existing element, from 0 to total - 1, for a total of at least 1. Negative counts
// run from the end: with 3 elements, -1 gives 2, -5 gives 0, and 7 gives 2.
int ClampGet(int count, int total) {
  int n = count < 0 ? count + total : count;
  if (n > total - 1) n = total - 1;
  return n < 0 ? 0 : n;
}

// Unlike ClampGet this lets the total itself through, meaning the place after the last element:
// with 3 elements, 3 stays 3 and so appends, while -1 gives 2.
int ClampSet(int count, int total) {
  int n = count < 0 ? count + total : count;
  if (n > total) n = total;
  return n < 0 ? 0 : n;
}

namespace {

// Elements from up to but not including to, each with the run after it. For "a/b/c", 0 to 2 gives
// "a/b/", so the text ends in a separator unless the last element is included.
TString Joined(const Shape &s, size_t from, size_t to) {
  TString out;
  for (size_t k = from; k < to && k < s.elements.size(); ++k) out += s.elements[k] + s.runs[k];
  return out;
}

}  // namespace

// Mask bits are given in the file-name numbering (drive 1 ... extension 16).
TString GetParts(const Shape &s, int mask, int count, bool nodes) {
  // The count means different things by mask. With root but no base it is the number of
  // directories to take from the front; with base but no root it is the first directory to take;
  // with both or neither all directories are taken and it is ignored; without directories it picks
  // the element. For "/a/b/c.d" and count 1, root with directories gives "/a/", and directories
  // with base gives "b/c".
  const int e = static_cast<int>(s.elements.size());
  const int n = ClampGet(count, e);
  const bool dirs = mask & KFNP_DIRECTORIES, root = mask & KFNP_ROOT, base = mask & KFNP_BASE;
  TString out;
  if (mask & KFNP_DRIVE) out += s.drive;
  if (root) out += s.root;
  size_t atHand;
  if (dirs) {
    const size_t last = static_cast<size_t>(e - 1);
    if (root && !base) out += Joined(s, 0, std::min<size_t>(static_cast<size_t>(n), last));
    else if (base && !root) out += Joined(s, static_cast<size_t>(n), last);
    else out += Joined(s, 0, last);
    // Once directories are asked for, the base and extension can only come from the last element.
    atHand = last;
  } else {
    atHand = static_cast<size_t>(n);
  }
  TString b, x;
  if (nodes) {
    b = s.elements[atHand];
  } else {
    SplitBaseExt(s.elements[atHand], &b, &x);
  }
  if (base) out += b;
  if (mask & KFNP_EXTENSION) out += x;
  return out;
}

// Builds the new name from left to right, taking each part from data when its bit is set and from
// name when it is not. A null data stands for a shape with no parts at all, so the parts in the
// mask are removed.
TString SetParts(const Shape &name, const Shape *data, int mask, int count, T separator, bool nodes) {
  const int e = static_cast<int>(name.elements.size());
  const int n = ClampSet(count, e);
  const bool drive = mask & KFNP_DRIVE, root = mask & KFNP_ROOT, dirs = mask & KFNP_DIRECTORIES,
             base = mask & KFNP_BASE, ext = mask & KFNP_EXTENSION;
  const Shape empty;
  const Shape &d = data ? *data : empty;
  const int f = static_cast<int>(d.elements.size());
  TString out;
  // Adds a separator only where text is already there and doesn't end in one. This keeps a
  // rootless result rootless and avoids doubling a separator that came with the data.
  auto separatorRule = [&] {
    if (!out.empty() && out.back() != separator) out.push_back(separator);
  };
  out += drive ? d.drive : name.drive;
  out += root ? d.root : name.root;

  size_t atHand;
  if (dirs) {
    if (!drive && !d.drive.empty()) out += d.drive;  // written as ordinary text
    // With directories and base but no root, the name's first n elements are kept and the data
    // follows them.
    if (base && !root) out += Joined(name, 0, static_cast<size_t>(n));
    separatorRule();
    // When the base is set too, the data's last element is the new last name and not a directory;
    // otherwise all its elements are directories. Setting only the directories of "/a/b.c" to
    // "x/y" gives "/x/y/b.c", and "x/" gives "/x/b.c", its empty last element adding nothing.
    const int written = base ? f - 1 : f;
    for (int k = 0; k < written; ++k) {
      out += d.elements[static_cast<size_t>(k)];
      if (k + 1 < written)
        out += d.runs[static_cast<size_t>(k)].empty() ? TString(1, separator) : d.runs[static_cast<size_t>(k)];
    }
    separatorRule();
    if (root && !base) atHand = static_cast<size_t>(n);  // the name's later elements are not skipped
    else atHand = static_cast<size_t>(e - 1);
  } else {
    out += Joined(name, 0, static_cast<size_t>(n));
    separatorRule();
    atHand = static_cast<size_t>(n);
  }

  TString nameBase, nameExt;
  // When n equals the element count, the new part goes after the last element and there is no old
  // base or extension to keep.
  if (atHand < name.elements.size()) {
    if (nodes) nameBase = name.elements[atHand];
    else SplitBaseExt(name.elements[atHand], &nameBase, &nameExt);
  }
  // Base and extension come from the data's last element only; its earlier elements are used just
  // when directories are in the mask.
  TString dataElement = f > 0 ? d.elements[static_cast<size_t>(f - 1)] : TString();
  TString dataBase, dataExt;
  if (nodes) dataBase = dataElement;
  else SplitBaseExt(dataElement, &dataBase, &dataExt);

  // With base alone the data's whole last element is the new base and the old extension follows:
  // "x.y" set on "a.b" gives "x.y.b". With the extension too, the element is split and replaces
  // both parts. For the extension alone the data must bring its dot: ".c" on "a.b" gives "a.c".
  if (base) out += ext ? dataBase : dataElement;
  else out += nameBase;
  out += ext ? dataExt : nameExt;

  // Without directories in the mask only one element changes, and those after it are put back with
  // their separators: element 0 of "a/b" set to "x" gives "x/b".
  if (!dirs)
    for (size_t k = atHand + 1; k < name.elements.size(); ++k) out += name.runs[k - 1] + name.elements[k];
  return out;
}

Kerr_ErrorReport *Report(const T *function, int32_t number, Kerr_ErrorReport *cause, const T *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(function, number, 2, cause, format, args);
  va_end(args);
  return r;
}

// Checks a node path and counts its nodes. Null gives 0 without a report, an empty path gives 0
// with one. The err pointer is written without a test, so it must not be null, and callers start
// it as null to tell success from failure.
int NodeCount(const T *path, Kerr_ErrorReport **err) {
  if (!path) return 0;
  const T *fn = KTXT_T("NodePathParse");
  if (!*path) {
    *err = Report(fn, 2164, nullptr, KTXT_T("Parse error; <NodePath> is NULL"));
    return 0;
  }
  int count = 1;
  size_t i = 0;
  // The first character is handled apart because a leading ':' is the root and must not count as a
  // separator: ":a:b" and "a:b" both have 2 nodes, ":" has 1.
  if (path[0] == '\\') {
    i = 1;
    if (!path[1]) {
      *err = Report(fn, 2201, nullptr, KTXT_T("Parse error; <NodePath> should not end with protection"));
      return 0;
    }
    if (!IsLegal(path[1])) {
      *err = Report(fn, 2207, nullptr, KTXT_T("Parse error; character %ld is illegal"), int32_t(1));
      return 0;
    }
    i = 2;
  } else if (path[0] != ':' && !IsLegal(path[0])) {
    *err = Report(fn, 2170, nullptr, KTXT_T("Parse error; character %ld is illegal"), int32_t(0));
    return 0;
  } else {
    i = 1;
  }
  for (; path[i]; ++i) {
    const T c = path[i];
    if (c == ':') {
      ++count;
    } else if (c == '\\') {
      if (!path[i + 1]) {
        *err = Report(fn, 2201, nullptr, KTXT_T("Parse error; <NodePath> should not end with protection"));
        return 0;
      }
      if (!IsLegal(path[i + 1])) {
        *err = Report(fn, 2207, nullptr, KTXT_T("Parse error; character %ld is illegal"), int32_t(i + 1));
        return 0;
      }
      // Steps over the protected character, so that a protected ':' isn't counted: "a\:b" is one
      // node.
      ++i;
    } else if (!IsLegal(c)) {
      *err = Report(fn, 2189, nullptr, KTXT_T("Parse error; character %ld is illegal"), int32_t(i));
      return 0;
    }
  }
  return count;
}

// The scan is not strict, so wildcards and stray colons pass. As in NodeCount, null is a silent 0,
// an empty name is an error, and err must not be null.
int FileNameCount(const T *name, Kerr_ErrorReport **err) {
  if (!name) return 0;
  if (!*name) {
    *err = Report(KTXT_T("FileNameParse"), 3159, nullptr, KTXT_T("Parse error; <FileName> is NULL"));
    return 0;
  }
  int32_t bad = -1;
  const int count = ScanFileName(name, false, &bad);
  if (bad >= 0) {
    *err = Report(KTXT_T("FileNameParse"), 3155, nullptr, KTXT_T("Parse error; character %ld is illegal"), bad);
    return 0;
  }
  return count;
}

}  // namespace kfnp_impl

using namespace kfnp_impl;

namespace {

// CheckMask relies on this order, from the left end of a name to the right. The callers pass the
// table lengths as plain 5 and 3, so a new entry means changing those calls as well.
const int kFileBits[] = {KFNP_DRIVE, KFNP_ROOT, KFNP_DIRECTORIES, KFNP_BASE, KFNP_EXTENSION};
const int kNodeBits[] = {KFNP_NODE_ROOT, KFNP_NODES, KFNP_LAST_NODE};

// Node masks in the file-name numbering: root 0x40 -> 2, nodes 0x80 -> 4,
// last node 0x100 -> 8.
int NodeToFileMask(int mask) {
  // No node bit maps to the extension, so SetParts writes the data's last node whole and never
  // looks for a dot in it.
  return ((mask & KFNP_NODE_ROOT) ? KFNP_ROOT : 0) | ((mask & KFNP_NODES) ? KFNP_DIRECTORIES : 0) |
         ((mask & KFNP_LAST_NODE) ? KFNP_BASE : 0);
}

using basalt_impl::Clear;
using basalt_impl::Give;

T *Dup(const TString &s) { return basalt_impl::HeapDup(s); }

// For the getters that have no err argument: a failure is wrapped in the caller's message, printed
// and freed here, and the caller sees only null.
T *PrintedPart(const T *name, int mask, int count, const T *message, int32_t number) {
  Kerr_ErrorReport *err = nullptr;
  T *r = kfnp_FileNameGet(name, mask, count, &err);
  if (err) {
    err = Report(KTXT_T("kfnp_FileNameGet"), number, err, message);
    PrintAndFree(&err);
  }
  return r;
}

}  // namespace

extern "C" {

int kfnp_FileNameLength(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  const int n = FileNameCount(name, &r);
  if (r) Give(err, r);
  return n;
}

T *kfnp_FileNameGet(const T *name, int mask, int count, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_FileNameGet");
  if (!name) {
    Give(err, Report(fn, 2402, nullptr, KTXT_T("Args")));
    return nullptr;
  }
  const int check = CheckMask(mask, kFileBits, 5);
  // The test for unknown bits has to come before the one for an empty mask: a mask of 32 hits
  // nothing in the table and would otherwise be reported as having no options.
  if (check == 1 || (mask & ~31)) {
    Give(err, Report(fn, 2412, nullptr, KTXT_T("Invalid (non-consecutive) options")));
    return nullptr;
  }
  if (check == 2) {
    Give(err, Report(fn, 2416, nullptr, KTXT_T("No options specified in options mask")));
    return nullptr;
  }
  Kerr_ErrorReport *r = nullptr;
  // Called only for its checks; the count is dropped. GetParts therefore sees a non-empty name
  // with legal characters.
  FileNameCount(name, &r);
  if (r) {
    Give(err, Report(fn, 2419, r, KTXT_T("FileNameParse failed")));
    return nullptr;
  }
  // A part the name doesn't have comes back as an empty string, not as null: the drive of "/a" is
  // "".
  T *out = Dup(GetParts(ParseShape(name, '/', true, false), mask, count, false));
  if (!out) Give(err, Report(fn, 2426, nullptr, KTXT_T("No memory")));
  return out;
}

T *kfnp_FileNameSet(const T *name, const T *data, int mask, int count, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_FileNameSet");
  if (!name || !data) {
    Give(err, Report(fn, 2759, nullptr, KTXT_T("Invalid input Args")));
    return nullptr;
  }
  const int check = CheckMask(mask, kFileBits, 5);
  if (check == 1 || (mask & ~31)) {
    Give(err, Report(fn, 2769, nullptr, KTXT_T("Invalid (non-consecutive) options")));
    return nullptr;
  }
  if (check == 2) {
    Give(err, Report(fn, 2773, nullptr, KTXT_T("No options specified in options mask")));
    return nullptr;
  }
  Kerr_ErrorReport *r = nullptr;
  FileNameCount(name, &r);
  if (r) {
    Give(err, Report(fn, 2776, r, KTXT_T("FileNameParse failed")));
    return nullptr;
  }
  const TString dataText(data);
  Shape dataShape;
  bool haveData = true;
  // The drive alone needs no parsing. Empty data removes the drive, and of longer data only the
  // first two characters count, so "d:/x" sets "d:".
  if (mask == KFNP_DRIVE) {
    if (!dataText.empty() && !HasDrive(dataText)) {
      Give(err, Report(fn, 2784, nullptr, KTXT_T("Bad drive specification")));
      return nullptr;
    }
    dataShape.drive = dataText.substr(0, std::min<size_t>(2, dataText.size()));
  } else if (dataText.empty()) {
    // Empty data has a meaning for two kinds of mask. For the root alone it removes the root, so
    // "/a/b" becomes "a/b". With directories it stands for "./", so setting just the directories
    // of "/a/b.c" gives "/./b.c". The remaining masks need some text.
    if (mask == KFNP_ROOT) {
      haveData = false;
    } else if (mask & KFNP_DIRECTORIES) {
      dataShape = ParseShape(KTXT_T("./"), '/', true, false);
    } else {
      Give(err, Report(fn, 2808, nullptr, KTXT_T("data must not be the NULL string")));
      return nullptr;
    }
  } else {
    FileNameCount(data, &r);
    if (r) {
      Give(err, Report(fn, 2816, r, KTXT_T("FileNameParse failed")));
      return nullptr;
    }
    dataShape = ParseShape(dataText, '/', true, false);
  }
  const Shape nameShape = ParseShape(name, '/', true, false);
  T *out = Dup(SetParts(nameShape, haveData ? &dataShape : nullptr, mask, count, '/', false));
  if (!out) Give(err, Report(fn, 2830, nullptr, KTXT_T("No memory")));
  return out;
}

T *kfnp_FileNameAddName(const T *name, const T *element, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  // The length is one past the last index, which ClampSet lets through as an append: "/a/b" with
  // "c.d" gives "/a/b/c.d", and "/a/" with "c.d" gives "/a/c.d". Only the last element of a longer
  // addition is used. A null name gives 0 without a report here and is refused by
  // kfnp_FileNameSet.
  const int n = kfnp_FileNameLength(name, &r);
  if (r) {
    Give(err, r);
    return nullptr;
  }
  return kfnp_FileNameSet(name, element, KFNP_BASE | KFNP_EXTENSION, n, err);
}

T *kfnp_FileNameGetDrivePart(const T *name) {
  return PrintedPart(name, KFNP_DRIVE, 0, KTXT_T("kfnp_FileNameGetDrivePart fail"), 647);
}
T *kfnp_FileNameGetPathPart(const T *name) {
  // Count -1 clamps to the index of the last element, which is also the number of directories, so
  // all of them are taken: "c:/a/b.c" gives "c:/a/".
  return PrintedPart(name, KFNP_DRIVE | KFNP_ROOT | KFNP_DIRECTORIES, -1, KTXT_T("kfnp_FileNameGet function failed"),
                     617);
}
T *kfnp_FileNameGetNamePart(const T *name) {
  return PrintedPart(name, KFNP_BASE | KFNP_EXTENSION, -1, KTXT_T("kfnp_FileNameGetNamePart fail"), 586);
}
T *kfnp_FileNameGetBasePart(const T *name) {
  // An empty name would fail the parse in kfnp_FileNameGet and print a report, so it is answered
  // here with an empty string.
  if (name && !*name) return kstr_Duplicate(KTXT_T(""));
  return PrintedPart(name, KFNP_BASE, -1, KTXT_T("kfnp_FileNameGetBasePart failed"), 489);
}
T *kfnp_FileNameGetExtPart(const T *name) {
  T *part = kfnp_FileNameGetNamePart(name);
  if (!part) return nullptr;
  T *ext = PrintedPart(part, KFNP_EXTENSION, -1, KTXT_T("kfnp_FileNameGetExtPart fail"), 527);
  // The name part is a temporary copy owned here; it is freed only after the extension has been
  // copied out of it.
  kmsc_HeapFree(part);
  return ext;
}

int kfnp_NodePathLength(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  const int n = NodeCount(path, &r);
  if (r) Give(err, Report(KTXT_T("kfnp_NodePathLength"), 2128, r, KTXT_T("NodePathParse failed")));
  return r ? 0 : n;
}

T *kfnp_NodePathGet(const T *path, int mask, int count, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_NodePathGet");
  if (!path) {
    Give(err, Report(fn, 1713, nullptr, KTXT_T("Args")));
    return nullptr;
  }
  const int check = CheckMask(mask, kNodeBits, 3);
  if (check == 1 || (mask & ~0x1c0)) {
    Give(err, Report(fn, 1721, nullptr, KTXT_T("Invalid (non-consecutive) options")));
    return nullptr;
  }
  if (check == 2) {
    Give(err, Report(fn, 1725, nullptr, KTXT_T("No options specified in options mask")));
    return nullptr;
  }
  Kerr_ErrorReport *r = nullptr;
  NodeCount(path, &r);
  if (r) {
    Give(err, Report(fn, 1728, r, KTXT_T("NodePathParse failed")));
    return nullptr;
  }
  TString out = GetParts(ParseShape(path, ':', false, true), NodeToFileMask(mask), count, true);
  // A last node asked for alone is returned as a bare name, without protection. Results that can
  // hold several nodes keep their backslashes so that they can be parsed again: from "a:b\:c" with
  // count -1 the last node is "b:c", but nodes with last node and count 0 give "a:b\:c".
  if (mask == KFNP_LAST_NODE) out = Strip(out);
  T *result = Dup(out);
  if (!result) Give(err, Report(fn, 1810, nullptr, KTXT_T("No memory")));
  return result;
}

T *kfnp_NodePathSet(const T *path, const T *data, int mask, int count, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_NodePathSet");
  if (!path || !data) {
    Give(err, Report(fn, 1937, nullptr, KTXT_T("Args")));
    return nullptr;
  }
  const int check = CheckMask(mask, kNodeBits, 3);
  if (check == 1 || (mask & ~0x1c0)) {
    Give(err, Report(fn, 1945, nullptr, KTXT_T("Invalid (non-consecutive) options")));
    return nullptr;
  }
  if (check == 2) {
    Give(err, Report(fn, 1949, nullptr, KTXT_T("No options specified in options mask")));
    return nullptr;
  }
  Kerr_ErrorReport *r = nullptr;
  NodeCount(path, &r);
  if (r) {
    Give(err, Report(fn, 1952, r, KTXT_T("NodePathParse failed")));
    return nullptr;
  }
  Shape dataShape;
  // The counterpart of the strip in kfnp_NodePathGet: for the last node alone the data is a bare
  // name, so "b:c" is protected to "b\:c" and stays one node. It isn't parsed and may be empty.
  // With other masks the data is a path whose protection must already be in place.
  if (mask == KFNP_LAST_NODE) {
    dataShape.elements.push_back(Enclose(data, KTXT_T(":\\")));
    dataShape.runs.push_back(TString());
  } else {
    NodeCount(data, &r);
    if (r) {
      Give(err, Report(fn, 1952, r, KTXT_T("NodePathParse failed")));
      return nullptr;
    }
    dataShape = ParseShape(data, ':', false, true);
  }
  Shape pathShape = ParseShape(path, ':', false, true);
  T *result = Dup(SetParts(pathShape, &dataShape, NodeToFileMask(mask), count, ':', true));
  if (!result) Give(err, Report(fn, 1966, nullptr, KTXT_T("No memory")));
  return result;
}

const T *kfnp_NodePathRoot(void) { return KTXT_T(":"); }

// Returns the path without its last node by rebuilding it node by node: ":a:b:c" gives ":a:b",
// "a:b" gives "a", and a single rootless node gives an empty string. A null path passes the length
// call as 0 and is reported when the root is read.
T *kfnp_NodePathPath(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfnp_NodePathPath");
  Kerr_ErrorReport *r = nullptr;
  const int n = kfnp_NodePathLength(path, &r);
  if (r) {
    Give(err, Report(fn, 2276, r, KTXT_T("kfnp_NodePathLength failed")));
    return nullptr;
  }
  T *root = kfnp_NodePathGet(path, KFNP_NODE_ROOT, 0, &r);
  if (r) {
    Give(err, Report(fn, 2279, r, KTXT_T("kfnp_NodePathGet failed")));
    return nullptr;
  }
  const bool plainRoot = root && TString(root) == KTXT_T(":");
  kmsc_HeapFree(root);
  // The rebuild always starts from ":", whose one empty node is replaced in the first round. A
  // root the path didn't have is taken off again at the end.
  T *result = kstr_Duplicate(KTXT_T(":"));
  if (!result) {
    Give(err, Report(fn, 2282, nullptr, KTXT_T("No memory")));
    return nullptr;
  }
  // Stops before the last node. In round i the result holds i nodes, so setting at i appends; only
  // round 0 replaces, filling the empty node. Reading strips the protection and setting puts it
  // back, so a node such as "b\:c" stays one node.
  for (int i = 0; i + 1 < n; ++i) {
    T *node = kfnp_NodePathGet(path, KFNP_LAST_NODE, i, &r);
    if (r) {
      kmsc_HeapFree(result);
      Give(err, Report(fn, 2287, r, KTXT_T("kfnp_NodePathGet failed")));
      return nullptr;
    }
    T *next = kfnp_NodePathSet(result, node, KFNP_LAST_NODE, i, &r);
    // Both are finished with whether or not the set worked, so they are freed before the error is
    // looked at and the failure branch has nothing left to free.
    kmsc_HeapFree(node);
    kmsc_HeapFree(result);
    if (r) {
      Give(err, Report(fn, 2290, r, KTXT_T("kfnp_NodePathSet failed")));
      return nullptr;
    }
    result = next;
  }
  if (!plainRoot) {
    // Asking for nodes and last node together leaves out just the root and keeps the protection in
    // place.
    T *rootless = kfnp_NodePathGet(result, KFNP_NODES | KFNP_LAST_NODE, 0, &r);
    kmsc_HeapFree(result);
    if (r) {
      Give(err, Report(fn, 2302, r, KTXT_T("kfnp_NodePathGet failed")));
      return nullptr;
    }
    result = rootless;
  }
  return result;
}

// Splits at the last ':' and drops it, except that a leading one stays as the path: "a:b" gives
// "a" and "b", ":a" gives ":" and "a", and "a" gives an empty path. A null name gives two empty
// strings. The caller releases the record with kfnp_FreeNodeName.
Kfnp_NodeName *kfnp_NodeNameParse(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  auto *rec = static_cast<Kfnp_NodeName *>(kmsc_HeapMalloc(sizeof(Kfnp_NodeName)));
  TString path, last;
  if (name) {
    const TString s(name);
    const size_t colon = s.rfind(':');
    if (colon == TString::npos) {
      last = s;
    } else {
      path = colon == 0 ? TString(KTXT_T(":")) : s.substr(0, colon);
      last = s.substr(colon + 1);
    }
  }
  if (rec) {
    // Both fields are filled before either is tested, so the cleanup below never frees a pointer
    // that was not set.
    rec->path = Dup(path);
    rec->name = Dup(last);
  }
  if (!rec || !rec->path || !rec->name) {
    if (rec) {
      kmsc_HeapFree(rec->path);
      kmsc_HeapFree(rec->name);
      kmsc_HeapFree(rec);
    }
    Give(err,
         kerr_CreateErrorReport(KTXT_T("kfnp_NodeNameParse"), 1, 1, nullptr, KTXT_T("Error allocating node name")));
    return nullptr;
  }
  return rec;
}

// The two strings belong to the record and go before it, as their pointers are read from it. Null
// is accepted and does nothing.
void kfnp_FreeNodeName(Kfnp_NodeName *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (!name) return;
  kmsc_HeapFree(name->path);
  kmsc_HeapFree(name->name);
  kmsc_HeapFree(name);
}

}  // extern "C"
