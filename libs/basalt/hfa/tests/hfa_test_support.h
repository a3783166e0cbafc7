// Helpers of the container tests: text literals, report owners, a temporary
// folder with file names in the build's text type, and a handle owner.
#pragma once

#include "hfa_checker.h"
#include "khfa.h"
#include "kmsc.h"
#include "kstr.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hfa_test {

using basalt_test::Narrow;
using basalt_test::TString;

inline TString T(const std::string &s) { return ktxt::twiden(s); }

// Owns the chain a call leaves in its slot.
using Report = basalt_test::ReportHolder;

// The init record stand-in: seven zero words.
inline void *Init() {
  static intptr_t words[7] = {};
  return words;
}

class Folder {
 public:
  std::string Path(const std::string &name) const { return m_folder.path() + "/" + name; }
  TString Name(const std::string &name) const { return T(Path(name)); }
  std::string Read(const std::string &name) const { return m_folder.Read(name); }
  void Write(const std::string &name, const std::string &bytes) const { m_folder.Write(name, bytes); }

 private:
  basalt_test::TempFolder m_folder{"hfa-test"};
};

// Creates a file and closes it; its bytes.
inline std::string NewFileBytes(const Folder &folder, const std::string &name) {
  Report r;
  Khfa_File *f = khfa_FileCreate(folder.Name(name).c_str(), Init(), &r);
  EXPECT_NE(f, nullptr) << r.Joined();
  EXPECT_EQ(khfa_FileClose(f, &r), 0) << r.Joined();
  return folder.Read(name);
}

// Creates a file, closes it and opens it again for update; null on failure,
// with the chain in r.
inline Khfa_File *NewOpenFile(const Folder &folder, const std::string &name, Report &r) {
  NewFileBytes(folder, name);
  return khfa_FileOpen(folder.Name(name).c_str(), T("r+b").c_str(), Init(), &r);
}

inline std::string Problems(const hfa_check::Image &im) {
  std::string all;
  for (const auto &p : im.problems) all += p + "\n";
  return all;
}

// The checker's findings on a file of the folder (empty when clean).
inline std::string CheckFile(const Folder &folder, const std::string &name) {
  return Problems(hfa_check::Check(folder.Read(name)));
}

// The current entry's node path.
inline std::string CurrentPath(Khfa_File *f) {
  Ktxt_TChar *p = khfa_CurrentEntryPath(f, nullptr);
  const std::string s = Narrow(p);
  kmsc_HeapFree(p);
  return s;
}

// The names of the current entry's children, in link order (the current
// entry stays current).
inline std::vector<std::string> ChildNames(Khfa_File *f) {
  std::vector<std::string> names;
  Khfa_EntryPosition *saved = khfa_EntryPositionGet(f, nullptr);
  for (Khfa_Entry *e = khfa_EntrySeek(f, 5, nullptr, nullptr); e; e = khfa_EntrySeek(f, 1, nullptr, nullptr))
    names.push_back(Narrow(e->name));
  khfa_EntryPositionSet(f, saved, nullptr);
  khfa_EntryPositionFree(&saved, nullptr);
  return names;
}

// Seeks an absolute path; the entry's position, 0 when missing.
inline uint32_t PositionOf(Khfa_File *f, const std::string &path) {
  Report r;
  return khfa_EntrySeek(f, 8, T(path).c_str(), &r) ? f->currentPosition : 0;
}

// Writes an entry; false (with the chain added to the failure) on failure.
inline bool WriteEntry(Khfa_File *f, int32_t placement, const std::string &name, const std::string &type) {
  Report r;
  const TString n = T(name), t = T(type);
  Khfa_Entry *e = khfa_EntryWrite(f, placement, n.c_str(), t.c_str(), &r);
  EXPECT_NE(e, nullptr) << name << ": " << r.Joined();
  return e != nullptr;
}

}  // namespace hfa_test
