// Taking file specifications apart and joining them. All work is done on
// std:: strings; results are copied into the caller's buffer within its size.
#include "kconv.h"
#include "kerr_chain.h"
#include "kstr.h"
#include "ktxt_string.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using ktxt::TString;
constexpr size_t npos = TString::npos;

namespace {

TString Str(const T *s) { return s ? TString(s) : TString(); }

TString Normalised(TString s) {
  for (auto &c : s)
    if (c == '\\') c = '/';
  return s;
}

// Copies at most size - 1 characters and always terminates.
void Put(const TString &s, T *buffer, size_t size) {
  if (!buffer || size == 0) return;
  const size_t n = s.size() < size - 1 ? s.size() : size - 1;
  std::memcpy(buffer, s.data(), n * sizeof(T));
  buffer[n] = 0;
}

bool IsDriveForm(const TString &s) { return s.size() >= 2 && s[1] == ':'; }

TString LocalFilename(const TString &spec) {
  const T *p = kstr_GetLocalFilename(spec.c_str());
  return p ? TString(p) : TString();
}

// Splits at the last slash before the "(:" marker, so slashes behind the marker stay in the
// result: "dir/a.b(:x/y" has the marker at 7 and the slash at 3 and gives "a.b(:x/y". A spec
// ending in '/' names no layer and gives "*".
TString LayerPart(const TString &spec) {
  if (spec.empty()) return {};
  if (spec.back() == '/') return TString(KTXT_T("*"));
  const size_t node = spec.find(KTXT_T("(:"));
  const size_t slash = spec.rfind(T('/'), node == npos ? npos : (node == 0 ? 0 : node - 1));
  if (slash == npos || (node == 0)) return spec;
  return spec.substr(slash + 1);
}

// Differs from LayerPart in searching back from the last '(' of any kind, and in giving an empty
// string rather than "*" for a trailing slash: "in/part(ab/c)" gives "part(ab/c)".
TString LayerPartSimple(const TString &spec) {
  if (spec.empty() || spec.back() == '/') return {};
  const size_t paren = spec.rfind(T('('));
  const size_t slash = spec.rfind(T('/'), paren == npos ? npos : (paren == 0 ? 0 : paren - 1));
  if (slash == npos || paren == 0) return spec;
  return spec.substr(slash + 1);
}

TString CutAt(TString s, const T *marker) {
  const size_t p = s.find(marker);
  if (p != npos) s.resize(p);
  return s;
}

TString NamePart(const TString &spec) { return CutAt(LayerPart(spec).substr(0, 255), KTXT_T("(:")); }

TString PathPart(const TString &spec) {
  const TString local = Normalised(LocalFilename(spec));
  const size_t slash = local.rfind(T('/'));
  if (slash == npos) return {};
  return local.substr(0, slash + 1);
}

// The result ends in '/', on failure too, because ParentOfCwd removes the last character
// unconditionally and Join appends names directly.
TString Cwd() {
  std::string buffer(4096, '\0');
  if (!getcwd(buffer.data(), buffer.size())) return TString(KTXT_T("/"));
  TString cwd = Normalised(basalt_impl::Convert<T, char>(buffer.c_str()));
  if (cwd.empty() || cwd.back() != '/') cwd += T('/');
  return cwd;
}

// The drive of the current directory ("C:"), or nothing on systems whose
// paths have no drives.
TString CurrentDrive() {
  const TString cwd = Cwd();
  return IsDriveForm(cwd) ? cwd.substr(0, 2) : TString();
}

// For "/a/b/" this is "/a/". At the root the string is empty once the slash is gone, and "/" is
// returned, so going up stops there.
TString ParentOfCwd() {
  TString cwd = Cwd();
  cwd.pop_back();  // trailing '/'
  const size_t slash = cwd.rfind(T('/'));
  return slash == npos ? TString(KTXT_T("/")) : cwd.substr(0, slash + 1);
}

bool StartsWith(const TString &s, const T *prefix) { return s.compare(0, basalt_impl::Length(prefix), prefix) == 0; }

// Builds a full path from baseText, then applies subText to it. The branches are tried in order
// and earlier tests shield later ones, so moving one changes the result. dotIsCwd makes a leading
// "." in the base mean the current directory; driveBeforeUnc puts the current drive in front of a
// base starting with "//" as well.
TString Join(const T *baseText, const T *subText, bool dotIsCwd, bool driveBeforeUnc, TString *server) {
  constexpr size_t kMax = 255;
  // A candidate above 255 characters is dropped and path keeps its previous value: an overlong
  // base leaves it empty, an overlong sub leaves the resolved base.
  auto apply = [&](TString &path, const TString &candidate) {
    if (candidate.size() <= kMax) path = candidate;
  };
  const TString baseSpec = Str(baseText);
  TString base = Normalised(LocalFilename(baseSpec));
  if (server) {
    T s[256] = {};
    if (kstr_GetServerPart(baseSpec.c_str(), s, 256)) *server = s;
  }
  const TString sub = Normalised(Str(subText));
  TString path;
  if (base.empty()) {
    apply(path, Cwd());
  } else if (base[0] == '$') {  // NOLINT(bugprone-branch-clone): the order decides
    apply(path, base);
  } else if (base[0] == '/') {
    if (!driveBeforeUnc && (StartsWith(base, KTXT_T("//")) || base == KTXT_T("/"))) apply(path, base);
    else apply(path, CurrentDrive() + base);
  } else if (dotIsCwd && (base == KTXT_T(".") || StartsWith(base, KTXT_T("./")))) {
    apply(path, Cwd() + (base.size() > 2 ? base.substr(2) : TString()));
  } else if (StartsWith(base, KTXT_T("../"))) {
    apply(path, ParentOfCwd() + base.substr(3));
  } else if (IsDriveForm(base) && base.size() > 2 && base[2] == '/') {
    apply(path, base);
  } else if (IsDriveForm(base)) {
    apply(path, Cwd() + base.substr(2));
  } else {
    apply(path, Cwd() + base);
  }

  if (sub.empty()) {
  } else if (StartsWith(sub, KTXT_T("//"))) {  // NOLINT(bugprone-branch-clone): the order decides
    apply(path, sub);
  } else if (sub[0] == '/') {
    apply(path, CurrentDrive() + sub);
  } else if (StartsWith(sub, KTXT_T("./"))) {
    apply(path, path + sub.substr(2));
  } else if (StartsWith(sub, KTXT_T("../"))) {
    // Going up takes two cuts: "/a/b/" loses its final slash, then everything after the next one,
    // leaving "/a/". Just one "../" is resolved; further ones in sub are copied as text.
    TString up = path;
    size_t slash = up.rfind(T('/'));
    if (slash != npos) up.resize(slash);
    slash = up.rfind(T('/'));
    up = slash != npos ? up.substr(0, slash + 1) : TString();
    apply(path, up + sub.substr(3));
  } else if (IsDriveForm(sub) && sub.size() > 2 && sub[2] == '/') {
    apply(path, sub);
  } else if (IsDriveForm(sub)) {
    apply(path, CurrentDrive() + KTXT_T("/") + sub.substr(2));
  } else {
    // No separator is added, so the base has to end in '/': "/a/" with "b" gives "/a/b", but "/a"
    // with "b" gives "/ab".
    apply(path, path + sub);
  }
  return path;
}

// Puts "@server|" in front when the base named a server. A path of size characters or more is left
// out whole, leaving just the prefix.
void JoinOut(const TString &path, const TString &server, T *dst, size_t size) {
  if (!dst || size == 0) return;
  const TString prefix = server.empty() ? TString() : KTXT_T("@") + server + KTXT_T("|");
  if (path.size() < size) Put(prefix + path, dst, size);
  else Put(prefix, dst, size);
}

}  // namespace

extern "C" {

void kstr_ConvertPath(T *path) {
  for (; path && *path; ++path)
    if (*path == '\\') *path = '/';
}

void kstr_ConvertPathNT(T *path) {
  for (; path && *path; ++path)
    if (*path == '/') *path = '\\';
}

// Returns a pointer into path, just behind the first colon or, for a doubled leading separator, at
// the separator that ends the server name: "C:/a" and "//srv/a" both give "/a". Without either
// form the path itself is returned.
T *kstr_PathBegin(const T *path) {
  if (!path || !path[0] || !path[1]) return const_cast<T *>(path);
  if (const T *colon = ktxt_Text_strchr(path, ':')) return const_cast<T *>(colon + 1);
  const bool unc = (path[0] == '\\' && path[1] == '\\') || (path[0] == '/' && path[1] == '/');
  if (unc) {
    const T *p = path + 2;
    while (*p && *p != '/' && *p != '\\') ++p;
    return const_cast<T *>(p);
  }
  return const_cast<T *>(path);
}

T *kstr_GetLocalFilename(const T *spec) {
  if (!spec) return nullptr;
  if (spec[0] == '/' || (spec[0] && spec[1] == ':')) return const_cast<T *>(spec);
  const T *colon = ktxt_Text_strchr(spec, ':');
  if (!colon) return const_cast<T *>(spec);
  const T *paren = ktxt_Text_strchr(spec, '(');
  // A colon behind a parenthesis belongs to a "(:" marker, not to a protocol.
  if (paren && paren < colon) return const_cast<T *>(spec);
  // A protocol form: skip "://" and the server.
  const T *p = colon;
  for (int i = 0; i < 3 && *p; ++i) ++p;
  for (; *p; ++p)
    if (*p == '/' || *p == '\\') return const_cast<T *>(p);
  return const_cast<T *>(spec);
}

T *kstr_GetProtocolPart(const T *spec, T *buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  if (!spec || (spec[0] && spec[1] == ':')) return nullptr;
  const T *colon = ktxt_Text_strchr(spec, ':');
  if (!colon || !buffer || size == 0) return nullptr;
  Put(TString(spec, static_cast<size_t>(colon - spec)), buffer, size);
  return buffer;
}

T *kstr_GetServerPart(const T *spec, T *buffer, size_t size) {
  if (buffer && size) buffer[0] = 0;
  if (!spec || !buffer || size == 0) return nullptr;
  const TString s(spec);
  const size_t scheme = s.find(KTXT_T("://"));
  if (scheme == npos || scheme < 2 || s.find(T(':')) != scheme) return nullptr;
  const size_t start = scheme + 3;
  size_t end = start;
  while (end < s.size() && s[end] != ':' && s[end] != '/' && s[end] != '\\') ++end;
  if (end == start) return nullptr;
  Put(s.substr(start, end - start), buffer, size);
  return buffer;
}

Kmsc_Boolean kstr_IsDir(const T *name) {
  if (!name || !*name) return KMSC_FALSE;
  // Names in this form are reported as directories without asking the file system, even if nothing
  // exists there.
  if (name[0] == '/' && name[1] == '/') return KMSC_TRUE;
  struct stat st {};
  const std::string path = basalt_impl::Convert<char>(name);
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? KMSC_TRUE : KMSC_FALSE;
}

Kmsc_Boolean kstr_IsFile(const T *name) {
  if (!name || !*name) return KMSC_FALSE;
  struct stat st {};
  const std::string path = basalt_impl::Convert<char>(name);
  return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) ? KMSC_TRUE : KMSC_FALSE;
}

T *kstr_GetCwd(T *buffer, int n) {
  if (buffer && n > 0) Put(Cwd(), buffer, static_cast<size_t>(n));
  return buffer;
}

void kstr_GetPathPart(const T *spec, T *buffer, size_t size) {
  const TString part = PathPart(Str(spec));
  Put(part.size() < size ? part : TString(), buffer, size);
}

// Gives the name without directory, parenthesised tail or last extension: "dir/a.b.c(x)" gives
// "a.b.c" and then "a.b". A '(' counts only when it stands after the last slash.
void kstr_GetRootPart(const T *spec, T *buffer, size_t size) {
  const TString s = Normalised(Str(spec));
  const size_t slash = s.rfind(T('/'));
  const size_t paren = s.rfind(T('('));
  const size_t from = slash == npos ? 0 : slash + 1;
  TString root = (paren != npos && (slash == npos || paren > slash)) ? s.substr(from, paren - from) : s.substr(from);
  if (size && root.size() > size - 1) root.resize(size - 1);
  const size_t dot = root.rfind(T('.'));
  if (dot != npos) root.resize(dot);
  Put(root, buffer, size);
}

void kstr_GetLayerPart(const T *spec, T *buffer, size_t size) { Put(LayerPart(Str(spec)), buffer, size); }

void kstr_GetLayerPartSimple(const T *spec, T *buffer, size_t size) { Put(LayerPartSimple(Str(spec)), buffer, size); }

void kstr_GetNamePart(const T *spec, T *buffer, size_t size) {
  Put(CutAt(LayerPart(Str(spec)), KTXT_T("(:")), buffer, size);
}

void kstr_GetNamePartSimple(const T *spec, T *buffer, size_t size) {
  TString s = LayerPartSimple(Str(spec));
  const size_t paren = s.rfind(T('('));
  if (paren != npos) s.resize(paren);
  Put(s, buffer, size);
}

void kstr_GetNonNodePart(const T *spec, T *buffer, size_t size) {
  Put(CutAt(Normalised(LocalFilename(Str(spec))), KTXT_T("(:")), buffer, size);
}

void kstr_GetExtPart(const T *spec, T *buffer, size_t size) {
  const TString local = LocalFilename(Str(spec));
  const size_t dot = local.rfind(T('.'));
  TString ext;
  if (dot != npos && dot + 1 < local.size() && local.find_first_of(KTXT_T("/\\"), dot) == npos)
    ext = local.substr(dot + 1);
  Put(ext, buffer, size);
}

void kstr_GetBestFitParts(const T *spec, T *buffer, size_t size) {
  if (!buffer || size == 0) return;
  const TString whole = Str(spec);
  const size_t limit = size >= 1 ? size - 1 : 0;
  // Strictly below size - 1: with size 10 a spec of 8 characters is written whole, one of 9 falls
  // back to the layer part. The name part comes last and may be truncated by Put.
  if (whole.size() < limit) return Put(whole, buffer, size);
  const TString layer = LayerPart(whole).substr(0, 254);
  if (layer.size() < limit) return Put(layer, buffer, size);
  const TString name = CutAt(layer, KTXT_T("(:"));
  Put(name, buffer, size);
}

// Returns a new string the caller owns, or null for an empty argument. "dir/a.x" with prefix "p"
// gives "dir/p-a.x"; a "(:" tail and a server are not carried over. A name that already starts
// with the prefix, dash or not, gives an unchanged duplicate of the whole spec.
T *kstr_FileNamePrefixSet(const T *spec, const T *prefix) {
  if (!spec || !*spec || !prefix || !*prefix) return nullptr;
  const TString s(spec);
  const TString name = NamePart(s);
  if (StartsWith(name, prefix)) return kstr_Duplicate(spec);
  return kstr_Sprintf(nullptr, KTXT_T("%s%s-%s"), nullptr, PathPart(s).c_str(), prefix, name.c_str());
}

// Elements keep their slash, and text after the last slash is left out: "/a/b/c" gives "/", "a/"
// and "b/".
T **kstr_GetPathList(const T *path) {
  const TString s = Normalised(Str(path));
  std::vector<TString> parts;
  size_t from = 0;
  for (size_t slash = s.find(T('/')); slash != npos; slash = s.find(T('/'), from)) {
    parts.push_back(s.substr(from, slash - from + 1));
    from = slash + 1;
  }
  auto **list = static_cast<T **>(kmsc_HeapMalloc(sizeof(T *) * (parts.size() + 1)));
  if (!list) return nullptr;
  for (size_t i = 0; i < parts.size(); ++i) list[i] = basalt_impl::HeapDup(parts[i]);
  return list;
}

void kstr_FreePathList(T **list) {
  if (!list) return;
  for (T **p = list; *p; ++p) kmsc_HeapFree(*p);
  kmsc_HeapFree(list);
}

// Keeps a leading run of slashes as exactly two and shortens later runs to one: "///a//b" gives
// "//a/b". No size is passed, so dst must have room for src and its terminator; it may be src
// itself, because the result is built separately first.
void kstr_PathRemoveDuplicateSeparators(const T *src, T *dst) {
  if (!dst) return;
  if (!src) {
    dst[0] = 0;
    return;
  }
  const TString s(src);
  TString out;
  size_t i = 0;
  if (StartsWith(s, KTXT_T("//"))) {
    out = KTXT_T("//");
    while (i < s.size() && s[i] == '/') ++i;
  }
  for (; i < s.size(); ++i) {
    if (s[i] == '/' && !out.empty() && out.back() == '/' && !(out.size() == 2 && out == KTXT_T("//") && i < 2))
      continue;
    out += s[i];
  }
  std::memcpy(dst, out.c_str(), (out.size() + 1) * sizeof(T));
}

void kstr_AddRelativeSubPath(const T *base, const T *sub, T *dst, size_t size, Kerr_ErrorReport **err) {
  kerr_Init(err);
  TString server;
  // A leading "." means the current directory here, and a "//" base stays without a drive;
  // kstr_AddSubPath passes the opposite choices.
  const TString path = Join(base, sub, true, false, &server);
  JoinOut(path, server, dst, size);
}

void kstr_AddSubPath(const T *base, const T *sub, T *dst, size_t size) {
  TString server;
  const TString path = Join(base, sub, false, true, &server);
  JoinOut(path, server, dst, size);
}

}  // extern "C"

void kstr_ConvertPathNT(std::basic_string<T> &path) {
  for (auto &c : path)
    if (c == '/') c = '\\';
}
