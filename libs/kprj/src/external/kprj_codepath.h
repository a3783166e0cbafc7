// Where outside code may be loaded or started from. A shift-surface plug-in,
// a projection library or a projection program runs with the rights of the
// host, so the library takes it only from an absolute path (a relative one
// would let the current directory decide which code runs), never from a
// path that the loader would expand further, and never from a folder or a
// file that every user may write to.
#pragma once

#include <string>

namespace kprj_codepath {

enum class Verdict {
  Safe,
  NotAbsolute,     // the path does not start at the root
  HoldsReference,  // the path holds a '$' that the loader would expand
  Unexaminable,    // stat failed
  NotFolder,       // a folder element names something else
  WritableByAll,   // mode has the write bit for others
};

struct Finding {
  Verdict verdict = Verdict::Safe;
  bool aboutFolder = false;  // the verdict is about the folder, not the file
  explicit operator bool() const { return verdict == Verdict::Safe; }
};

// The folder itself (UTF-8 path): absolute, a folder, not writable by all.
Finding CheckFolder(const std::string &folder);
// A file to load or start (UTF-8 path): absolute, without '$', its folder
// passes CheckFolder, and the file is not writable by all.
Finding CheckFile(const std::string &path);

}  // namespace kprj_codepath
