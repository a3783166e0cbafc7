// File-name verification: turning a name stored in a data file into one
// that exists now, and the detectors of directory-based data sets.
//
// Order of tries for a name that is not explicitly relative:
//   1. beside the base file (the base directory with the name's trailing
//      directories after the last directory the two share, then the base
//      directory itself);
//   2. the name as it is;
//   3. an answer given earlier for the same file name;
//   4. the directories where earlier names were found ("." last);
//   5. the caller's locate function (usually the user), whose answer is
//      remembered.
// The verification search list holds each directory once, so it does not
// grow with the number of calls; names longer than the buffers the service
// keeps are refused, never cut.
#include "kfio_fs_internal.h"

#include "LegacyHelperTemplate.h"
#include "kerr_chain.h"
#include "kstr.h"
#include "kthr.h"

#include <vector>

using T = Ktxt_TChar;
using namespace kfio_fs;

namespace {

constexpr size_t kNameLimit = 255;  // expanded names and the base directory

// Guarded by g_cell.
Kthr_Mutex g_cell = nullptr;
// Copied into g_verifyList at each verification. Clearing this list does not take back directories
// already copied; Reset does that.
_kfio_SearchList *g_defaultPaths = nullptr;
// Kept apart from g_baseDirectory because a base file name without a directory gives an empty but
// valid base.
bool g_haveBase = false;
TString g_baseDirectory;

// Guarded by the global thread-unsafe section.
_kfio_SearchList *g_verifyList = nullptr;
// g_names and g_replacements run in parallel: entry i of one belongs to entry i of the other. They
// are appended to together and freed together.
_kstr_StringList *g_names = nullptr;
_kstr_StringList *g_replacements = nullptr;

// The comparison is exact, so "/a" and "/a/" count as two directories. Callers adding a directory
// the user supplied normalise its separators first.
bool OnList(const _kfio_SearchList *list, const TString &path) {
  for (; list; list = list->next)
    if (list->path && path == list->path) return true;
  return false;
}

void AddDirectory(const TString &dir) {
  if (OnList(g_verifyList, dir)) return;
  _kfio_SearchList one{nullptr, const_cast<T *>(dir.c_str())};
  g_verifyList = kfio_CreateSLFromSL(g_verifyList, &one, nullptr);
}

TString WithoutDoubledSeparators(const TString &s) {
  // Removing separators can only shorten the text, so its own length plus a terminator is enough
  // room.
  std::vector<T> out(s.size() + 1);
  kstr_PathRemoveDuplicateSeparators(s.c_str(), out.data());
  return TString(out.data());
}

TString Part(const TString &name, int flags) {
  std::vector<T> out(name.size() + 1);
  kfio_FileNameParse(name.c_str(), nullptr, flags, out.data(), 0);
  return TString(out.data());
}

TString Internal(const TString &s) {
  TString out = s;
  for (T &c : out)
    if (c == '\\') c = '/';
  return out;
}

// A directory counts as existing too. When err is passed, look at the report before trusting the
// result.
bool Exists(const TString &path, Kerr_ErrorReport **err) {
  return kfio_FileNameExistAsFileOrDir(path.c_str(), err) != KFIO_PATH_MISSING;
}

// Each component keeps its leading slash: "/data/img" gives "/data" and "/img". Text before the
// first slash is dropped, and a trailing slash would yield a component "/", so the caller strips
// it beforehand.
std::vector<TString> Components(const TString &dir) {
  std::vector<TString> out;
  size_t slash = dir.find('/');
  while (slash != TString::npos) {
    const size_t next = dir.find('/', slash + 1);
    out.push_back(dir.substr(slash, next == TString::npos ? TString::npos : next - slash));
    slash = next;
  }
  return out;
}

// The base-relative check: a name under the base directory, or "".
TString CheckForBaseRelativeFile(const TString &name, const TString &baseDirectory, Kerr_ErrorReport **err) {
  const T *fn = KTXT_T("checkForBaseRelativeFile");
  const TString internal = Internal(name);
  // The "(:" suffix is not part of the name on disk. For "/a/x.img(:L1)" the lookups use x.img,
  // while the answer ends in x.img(:L1).
  const size_t node = internal.find(KTXT_T("(:"));
  const TString noNode = node == TString::npos ? internal : internal.substr(0, node);
  const TString fileWithExt = Part(noNode, KFIO_NAME_BASE | KFIO_NAME_EXTENSION);
  TString dir = Part(noNode, KFIO_NAME_DIRECTORY);
  const TString fullFileName = Part(internal, KFIO_NAME_BASE | KFIO_NAME_EXTENSION);  // keeps the node part
  Kerr_ErrorReport *r = nullptr;
  LegacyHelperTemplate<T> drive = kfnp_FileNameGet(baseDirectory.c_str(), KFNP_DRIVE, 0, &r);
  if (r) {
    *err = Report(fn, 1, r, KTXT_T("FileNameGet failed for %s"), baseDirectory.c_str());
    return TString();
  }
  TString base = baseDirectory;
  // Without this the last component would be a bare "/", which could pair up with the one from the
  // other path, and joined candidates would hold doubled slashes.
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  if (!base.empty() && base.back() == '/') base.pop_back();
  const std::vector<TString> nameParts = Components(dir), baseParts = Components(base);

  // False has two meanings: the candidate is missing, or the check failed and *err is set. The
  // caller in the loop therefore tests *err as well.
  auto answer = [&](const TString &candidate, TString *out) {
    const bool exists = Exists(candidate, &r);
    if (r) {
      *err = Report(fn, 2, r, KTXT_T("Failed to check for existence of %s"), candidate.c_str());
      return false;
    }
    if (!exists) return false;
    *out = Part(candidate, KFIO_NAME_DIRECTORY) + fullFileName;
    return true;
  };

  TString out;
  // Searches from the innermost directories outward. For /old/proj/img/a.img and base /new/proj,
  // "/img" has no partner, "/proj" matches "/proj", and the candidate is /new/proj + /img +
  // /a.img. The base supplies everything up to the shared directory, the name everything after it.
  for (size_t i = nameParts.size(); i-- > 0;) {
    for (size_t j = baseParts.size(); j-- > 0;) {
      if (!kstr_Eqic(nameParts[i].c_str(), baseParts[j].c_str())) continue;
      TString candidate = drive.GetData() ? TString(drive.GetData()) : TString();
      for (size_t k = 0; k <= j; ++k) candidate += baseParts[k];
      for (size_t k = i + 1; k < nameParts.size(); ++k) candidate += nameParts[k];
      candidate += KTXT_T("/") + fileWithExt;
      // A hit returns the answer, and a failed check returns an empty string with *err set. A
      // plain miss leaves both loops for the base directory itself.
      if (answer(candidate, &out) || *err) return out;
      goto plain;  // only the first shared pair counts
    }
  }
plain:
  if (answer(base + KTXT_T("/") + fileWithExt, &out)) return out;
  return TString();
}

// candidate with the node part of expanded (from its first '(') appended.
TString WithNode(const TString &expanded, const TString &candidate) {
  const size_t paren = expanded.find('(');
  return paren == TString::npos ? candidate : candidate + expanded.substr(paren);
}

// Forgets the search list and the remembered answers; default paths and the base directory stay.
// Each callback given is called once with null names, so it must accept them. What locate returns
// is freed and any reports are dropped. The caller must be in the thread-unsafe section.
void Reset(Kfio_VerifyFunction verify, Kfio_LocateFunction locate, void *data) {
  kfio_FreeSL(g_verifyList);
  g_verifyList = nullptr;
  kstr_StringListDelete(g_names, nullptr);
  kstr_StringListDelete(g_replacements, nullptr);
  g_names = g_replacements = nullptr;
  Kerr_ErrorReport *r = nullptr;
  if (verify) verify(nullptr, nullptr, &r);
  kerr_DeleteErrorReportEx(&r);
  if (locate) kmsc_HeapFree(locate(nullptr, nullptr, data, &r));
  kerr_DeleteErrorReportEx(&r);
}

// One suffix that exists with the wanted kind is enough, and reports are not passed on to the
// detector's caller.
int DetectorCheck(const T *path, int kind, std::initializer_list<const T *> suffixes) {
  std::vector<const T *> list(suffixes);
  return kfio_VectInfoFileExist(path, kind, static_cast<int>(list.size()), list.data(), nullptr);
}

// The remembered replacement of a file name, if verify accepts it: 1 with
// it in *accepted; 0 when none is taken (*rejected: one was refused); -1
// when verify reported (*r), the candidate in *accepted.
int RememberedReplacement(const TString &expanded, const TString &namePart, Kfio_VerifyFunction verify,
                          TString *accepted, bool *rejected, Kerr_ErrorReport **r) {
  // Entries are tried oldest first. A refusal does not end the loop, since the same file name may
  // have been remembered again later with another replacement.
  for (int32_t i = 0; i < g_names->count && i < g_replacements->count; ++i) {
    if (!kfnp_FileNameEquals(g_names->strings[i], namePart.c_str())) continue;
    const TString candidate = g_replacements->strings[i] ? g_replacements->strings[i] : KTXT_T("");
    if (verify) {
      // verify receives the full name including its node part, but a candidate without one.
      const int ok = verify(expanded.c_str(), candidate.c_str(), r);
      if (*r) {
        *accepted = candidate;
        return -1;
      }
      if (!ok) {
        *rejected = true;
        continue;
      }
    }
    *accepted = candidate;
    return 1;
  }
  return 0;
}

// The file found along the verify list (an absolute name by its own name
// and verified): as RememberedReplacement.
int SearchListReplacement(const TString &expanded, const TString &plain, const TString &namePart, bool relative,
                          Kfio_VerifyFunction verify, TString *accepted, Kerr_ErrorReport **r) {
  LegacyHelperTemplate<Kerr_ErrorReport> ignored;
  // A relative name is searched with its directories, an absolute one by file name alone:
  // /old/a/x.img is looked for as x.img in each listed directory.
  KtxtTextT<T> found(kfio_WhichRelative(g_verifyList, relative ? plain.c_str() : namePart.c_str(), ignored));
  if (!found.GetData()) return 0;
  const TString candidate = WithoutDoubledSeparators(found.GetData());
  // A relative name found along the list is taken without asking verify.
  if (!relative && verify) {
    const bool ok = verify(expanded.c_str(), candidate.c_str(), r) != 0;
    if (*r) {
      *accepted = candidate;
      return -1;
    }
    // The search is not resumed after a refusal; returning 0 lets the caller go on to locate.
    if (!ok) return 0;
  }
  *accepted = candidate;
  return 1;
}

// Asks locate for a name nothing else found, remembers its answer as the
// replacement of namePart and returns it (with the node part of expanded).
T *LocatedReplacement(const T *fn, const T *name, const TString &expanded, const TString &plain,
                      const TString &namePart, Kfio_LocateFunction locate, void *data, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *r = nullptr;
  // locate sees the current search list and the name without its node part. Its answer is owned by
  // this holder and freed on leaving unless released.
  KtxtTextT<T> answer(locate(g_verifyList, plain.c_str(), data, &r));
  if (r) {
    Give(err, ReportSeverity(fn, 3, 1, r, KTXT_T("Error locating %s\n"), expanded.c_str()));
    return nullptr;
  }
  // No answer from locate is an error with a report, unlike a null locate, for which
  // kfio_FileNameVerify returns null without one.
  if (!answer.GetData()) {
    Give(err, ReportSeverity(fn, 4, 1, nullptr, KTXT_T("No replacement specified for %s"), name));
    return nullptr;
  }
  // The skip marker goes back as it is and is not remembered, so the same name leads to another
  // question next time.
  if (kfnp_FileNameEquals(answer.GetData(), KFNP_FILE_SKIPPED)) return answer.Release();
  const TString given(answer.GetData());
  // Slashes are unified and doubled ones removed, so that one directory written in two ways does
  // not enter the search list twice.
  const TString dir = WithoutDoubledSeparators(Internal(Part(Internal(given), KFIO_NAME_DIRECTORY)));
  const TString rebuilt = dir + Part(Internal(given), KFIO_NAME_BASE | KFIO_NAME_EXTENSION);
  if (!rebuilt.empty()) {
    // Both lists grow in the same step to keep their indexes paired.
    g_names = kstr_StringListAppend(g_names, namePart.c_str(), nullptr);
    g_replacements = kstr_StringListAppend(g_replacements, rebuilt.c_str(), nullptr);
  }
  // Other files from the same directory can then be found without asking the user again.
  AddDirectory(dir);
  return Dup(WithNode(expanded, rebuilt));
}

}  // namespace

extern "C" {

// Returns a new string the caller frees with kmsc_HeapFree, or null. A null name resets the stored
// state. Null without a report also means nothing was found and no locate was given. The
// thread-unsafe section is held throughout, also while the callbacks run.
T *kfio_FileNameVerify(const T *name, Kfio_VerifyFunction verify, Kfio_LocateFunction locate, void *data,
                       Kerr_ErrorReport **err) {
  Clear(err);
  const T *fn = KTXT_T("kfio_FileNameVerify");
  KthrMTUnsafeCode unsafe;
  if (!name) {
    Reset(verify, locate, data);
    return nullptr;
  }
  if (!g_names) g_names = kstr_StringListCreate(0, nullptr);
  if (!g_replacements) g_replacements = kstr_StringListCreate(0, nullptr);
  TString baseDirectory;
  bool haveBase;
  {
    // g_cell is held just long enough to copy the base and the default paths, so setters do not
    // wait for disk checks or the user. It is taken inside the thread-unsafe section; code needing
    // both must keep that order.
    KthrMutex lock(&g_cell);
    for (const _kfio_SearchList *d = g_defaultPaths; d; d = d->next) AddDirectory(d->path ? d->path : KTXT_T(""));
    haveBase = g_haveBase;
    baseDirectory = g_baseDirectory;
  }
  // Removing "." and adding it again moves it behind directories learned since the last call.
  g_verifyList = kfio_SLRemovePath(g_verifyList, KTXT_T("."), nullptr);
  AddDirectory(KTXT_T("."));

  const TString expanded = Expand(name);
  // The limit applies after expansion and includes the node part: 255 characters pass, 256 are
  // refused.
  if (expanded.size() > kNameLimit) {
    Give(err, ReportSeverity(fn, 5, 1, nullptr, KTXT_T("File name too long: %s\n"), expanded.c_str()));
    return nullptr;
  }
  const size_t nodeAt = expanded.find(KTXT_T("(:"));
  const TString noNode = nodeAt == TString::npos ? expanded : expanded.substr(0, nodeAt);
  // Three forms are used from here: expanded, with its node part, for callbacks and answers;
  // plain, with single forward slashes, for lookups; and namePart as the key for remembered
  // answers.
  const TString plain = WithoutDoubledSeparators(Internal(noNode));
  const TString namePart = Part(plain, KFIO_NAME_BASE | KFIO_NAME_EXTENSION);
  const bool relative = kfio_PathNameIsRelative(plain.c_str()) != 0;
  Kerr_ErrorReport *r = nullptr;

  if (!relative) {
    if (haveBase) {
      // The base directory is tried before the stored path, so a data set copied together with its
      // base file finds the copies even while the old files still exist. verify is not consulted
      // here, nor for a name that exists as it is.
      const TString found = CheckForBaseRelativeFile(expanded, baseDirectory, &r);
      if (r) {
        Give(err, ReportSeverity(fn, 1, 1, r, KTXT_T("Error checking %s\n"), plain.c_str()));
        return nullptr;
      }
      if (!found.empty()) return Dup(found);
    }
    if (Exists(plain, nullptr)) {
      AddDirectory(Part(plain, KFIO_NAME_DIRECTORY));
      return Dup(expanded);
    }
  }

  TString accepted;
  bool rejectedRemembered = false;
  int took = RememberedReplacement(expanded, namePart, verify, &accepted, &rejectedRemembered, &r);
  // If verify refused a remembered answer and accepted no other, the search list is skipped and
  // locate is asked directly.
  if (took == 0 && !rejectedRemembered)
    took = SearchListReplacement(expanded, plain, namePart, relative, verify, &accepted, &r);
  if (took < 0) {
    // accepted holds the candidate that was being verified when the report arose, not an accepted
    // name.
    Give(err, ReportSeverity(fn, 2, 1, r, KTXT_T("Error verifying %s\n"), accepted.c_str()));
    return nullptr;
  }
  if (took > 0) {
    AddDirectory(WithoutDoubledSeparators(Internal(Part(accepted, KFIO_NAME_DIRECTORY))));
    return Dup(WithNode(expanded, accepted));
  }
  if (!locate) return nullptr;
  return LocatedReplacement(fn, name, expanded, plain, namePart, locate, data, err);
}

// Returns 1 when *name was replaced. 0 covers an unchanged name, a failure and a reset, so callers
// need err to tell them apart.
int kfio_FileNameCorrect(T **name, Kfio_VerifyFunction verify, Kfio_LocateFunction locate, void *data,
                         Kerr_ErrorReport **err) {
  Clear(err);
  if (!name) {
    kfio_FileNameVerify(nullptr, verify, locate, data, nullptr);
    return 0;
  }
  Kerr_ErrorReport *r = nullptr;
  // A null *name reaches kfio_FileNameVerify as a reset request: the remembered state is dropped
  // and the call ends in the report below.
  KtxtTextT<T> verified(kfio_FileNameVerify(*name, verify, locate, data, &r));
  if (!verified.GetData() || r) {
    Give(err, ReportSeverity(KTXT_T("kfio_FileNameCorrect"), 1, 1, r, KTXT_T("Could not correct filename %s\n"),
                             *name ? *name : KTXT_T("(null)")));
    return 0;
  }
  if (kfnp_FileNameEquals(verified.GetData(), *name)) return 0;
  // *name must come from the toolkit heap, because it is freed here. Release then passes ownership
  // to the caller, so the holder does not free the new string.
  kmsc_HeapFree(*name);
  *name = verified.Release();
  return 1;
}

// Null empties the list; other text is added to what is there. A report from parsing the text is
// dropped and does not reach err.
void kfio_FileNameVerifyAddDefaultPath(const T *text, Kerr_ErrorReport **err) {
  Clear(err);
  KthrMutex lock(&g_cell);
  if (!text) {
    kfio_FreeSL(g_defaultPaths);
    g_defaultPaths = nullptr;
    return;
  }
  Kerr_ErrorReport *r = nullptr;
  g_defaultPaths = kfio_CreateSLFromString(g_defaultPaths, text, &r);
  kerr_DeleteErrorReportEx(&r);
}

void kfio_FileNameVerifySetBaseFileName(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  KthrMutex lock(&g_cell);
  if (!name) {
    g_haveBase = false;
    g_baseDirectory.clear();
    return;
  }
  const TString dir = Part(Internal(name), KFIO_NAME_DIRECTORY);
  // A directory that is too long is refused with a report, and the previous base stays in force.
  if (dir.size() > kNameLimit) {
    Give(err, Report(KTXT_T("kfio_FileNameVerifySetBaseFileName"), 1, nullptr,
                     KTXT_T("Failed to parse base file name %s"), name));
    return;
  }
  g_baseDirectory = dir;
  g_haveBase = true;
}

// Returns 1 at the first suffix whose path exists with the wanted kind: 0 for something that is
// not a directory, 1 for a directory. Other kinds match nothing.
int kfio_VectInfoFileExist(const T *path, int kind, int count, const T *const *suffixes, Kerr_ErrorReport **err) {
  Clear(err);
  if (!path || !*path || ktxt_Text_strlen(path) > 256 || !suffixes) return 0;
  TString base = Expand(path);
  // The detectors' suffixes begin with a slash, so "/d/" must become "/d" to give "/d/tic".
  if (!base.empty() && base.back() == '/') base.pop_back();
  for (int i = 0; i < count; ++i) {
    const TString candidate = base + (suffixes[i] ? suffixes[i] : KTXT_T(""));
    if (candidate.size() > 256) continue;  // refused, never cut
    Kfio_FindData data;
    Kfio_FindState *find = kfio_LongPathFindFirstFile(candidate.c_str(), &data);
    if (!find) continue;
    kfio_FindClose(find);
    const bool directory = (data.attributes & KFIO_FILE_ATTRIBUTE_DIRECTORY) != 0;
    if ((kind == 0 && !directory) || (kind == 1 && directory)) return 1;
  }
  return 0;
}

int kfio_FileIsArcCover(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  return DetectorCheck(path, 0,
                       {KTXT_T("/tic"), KTXT_T("/dbltic"), KTXT_T("/tic.dbf"), KTXT_T("/dbltic.dbf"),
                        KTXT_T("/tic.adf"), KTXT_T("/dbltic.adf")});
}
int kfio_FileIsArcGrid(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  return DetectorCheck(
      path, 0,
      {KTXT_T("/hdr"), KTXT_T("/vat"), KTXT_T("/sta"), KTXT_T("/hdr.adf"), KTXT_T("/sta.adf"), KTXT_T("/vat.adf")});
}
// Kind 1 asks for a directory, so an ordinary file named info does not make a workspace.
int kfio_FileIsArcWorkSpace(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  return DetectorCheck(path, 1, {KTXT_T("/info")});
}
int kfio_FileIsVpfCoverage(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  return DetectorCheck(
      path, 0, {KTXT_T("/cnd"), KTXT_T("/edg"), KTXT_T("/end"), KTXT_T("/fac"), KTXT_T("/rng"), KTXT_T("/txt")});
}
int kfio_FileIsInfoDataBase(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  return DetectorCheck(path, 0, {KTXT_T("/arcdr9"), KTXT_T("/arc.dir")});
}
int kfio_FileIsGridStack7x(const T *path, Kerr_ErrorReport **err) {
  Clear(err);
  return DetectorCheck(path, 0, {KTXT_T("/stk.adf")});
}

// Returns the expanded name for a file or a directory, to be freed by the caller. A failed check
// is printed and gives null, with nothing handed to err.
T *kfio_CDFileExists(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  Kerr_ErrorReport *r = nullptr;
  const int kind = kfio_FileNameExistAsFileOrDir(name, &r);
  if (r) {
    Kerr_ErrorReport *copy = kerr_ErrorReportDuplicate(r);
    kerr_DeleteErrorReportEx(&r);
    PrintAndFree(ReportSeverity(KTXT_T("kfio_CDFileExists"), 1, 0, copy, KTXT_T("Error checking for file existence")),
                 copy);
    return nullptr;
  }
  return kind != KFIO_PATH_MISSING ? Dup(Expand(name)) : nullptr;
}

// The list holds the name as given; it is neither expanded nor checked for existence.
_kstr_StringList *kfio_CDFileNamesCreate(const T *name, Kerr_ErrorReport **err) {
  Clear(err);
  if (!name) return nullptr;
  Kerr_ErrorReport *r = nullptr;
  _kstr_StringList *list = kstr_StringListAppendUniq(nullptr, name, &r);
  if (r) {
    kstr_StringListDelete(list, nullptr);
    Give(err, Report(KTXT_T("kfio_CDFileNamesCreate"), 1, r, KTXT_T("Error in kstr_StringListAppendUniq")));
    return nullptr;
  }
  return list;
}

}  // extern "C"
