// Helpers of the context tests: temporary folder trees and build text.
#pragma once

#include "test_support.h"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace context_test {

using basalt_test::TString;

inline TString T(const std::string &s) {
#if BASALT_TEXT_WIDE
  return ktxt::widen(s);
#else
  return s;
#endif
}

// A fresh folder tree under the system's temporary folder, removed at the
// end.
class TempTree : public basalt_test::TempFolder {
 public:
  TempTree() : TempFolder("basalt-context"), m_root(path()) {}

  const std::filesystem::path &Root() const { return m_root; }
  std::filesystem::path Path(const std::string &relative) const { return m_root / relative; }
  // Copies a file into the tree, creating its folders.
  void Copy(const std::filesystem::path &from, const std::string &to) const {
    std::filesystem::create_directories(Path(to).parent_path());
    std::filesystem::copy_file(from, Path(to), std::filesystem::copy_options::overwrite_existing);
  }

 private:
  std::filesystem::path m_root;
};

}  // namespace context_test
