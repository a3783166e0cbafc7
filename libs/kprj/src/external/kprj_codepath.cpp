/*
 * Tests a path rule by rule and returns the first one it breaks; a default Finding means that it
 * passed. CheckFile puts the parent folder through CheckFolder before it examines the file, so a
 * folder's finding wins and keeps aboutFolder true.
 */
#include "kprj_codepath.h"

#include <sys/stat.h>

namespace kprj_codepath {

namespace {

Finding Verdicts(Verdict v, bool folder) {
  Finding f;
  f.verdict = v;
  f.aboutFolder = folder;
  return f;
}

}  // namespace

Finding CheckFolder(const std::string &folder) {
  if (folder.empty() || folder[0] != '/') return Verdicts(Verdict::NotAbsolute, true);
  if (folder.find('$') != std::string::npos) return Verdicts(Verdict::HoldsReference, true);
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return Verdicts(Verdict::Unexaminable, true);
  if (!S_ISDIR(st.st_mode)) return Verdicts(Verdict::NotFolder, true);
  if (st.st_mode & S_IWOTH) return Verdicts(Verdict::WritableByAll, true);
  return {};
}

Finding CheckFile(const std::string &path) {
  if (path.empty() || path[0] != '/') return Verdicts(Verdict::NotAbsolute, false);
  if (path.find('$') != std::string::npos) return Verdicts(Verdict::HoldsReference, false);
  const size_t slash = path.find_last_of('/');
  // For "/tool" the slash is at 0 and the folder is "/"; an empty string would be refused as not
  // absolute.
  const Finding folder = CheckFolder(path.substr(0, slash == 0 ? 1 : slash));
  if (!folder) return folder;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return Verdicts(Verdict::Unexaminable, false);
  if (st.st_mode & S_IWOTH) return Verdicts(Verdict::WritableByAll, false);
  return {};
}

}  // namespace kprj_codepath
