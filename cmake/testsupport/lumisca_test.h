// What every test program of the tree sets itself up with: a temporary
// folder of its own, an environment variable set for a scope, and the paths
// of its data and build folders. Header only; every test declared with
// lumisca_add_test sees it (the target lumisca_test_support).
//
// TempFolder never uses a fixed name: two programs, or the same program run
// twice at once, never share a folder, and the folder goes with everything
// in it when the object goes. EnvGuard puts back the variable as it was,
// set or unset, so a test leaves the process as it found it.
#ifndef LUMISCA_TEST_H
#define LUMISCA_TEST_H

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace lumisca_test {

// A fresh folder named <prefix>-XXXXXX under parent (by default the
// system's temporary folder: TMPDIR, else /tmp), mode 0700, removed with
// everything in it at the end. Throws std::runtime_error when it cannot be
// made, so a test never goes on in a folder it does not own.
class TempFolder {
 public:
  explicit TempFolder(const std::string &prefix = "lumisca-test", const std::string &parent = std::string()) {
    const std::filesystem::path base =
        parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(parent);
    std::string pattern = (base / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder " + pattern);
    m_path = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;

  const std::string &path() const { return m_path; }
  // The full path of name below the folder (nothing is made).
  std::string File(const std::string &name) const { return (std::filesystem::path(m_path) / name).string(); }
  // Writes bytes to a file below the folder, making its folders; the full
  // path.
  std::string Write(const std::string &relative, const std::string &bytes) const {
    const std::filesystem::path p = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // The bytes of a file below the folder (empty when it cannot be read).
  std::string Read(const std::string &relative) const {
    std::ifstream in(std::filesystem::path(m_path) / relative, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string m_path;
};

// Sets (or with nullptr removes) an environment variable and puts back its
// old state on exit.
class EnvGuard {
 public:
  EnvGuard(const std::string &name, const char *value) : m_name(name) {
    const char *old = std::getenv(name.c_str());
    m_had = old != nullptr;
    if (old) m_old = old;
    if (value) ::setenv(name.c_str(), value, 1);
    else ::unsetenv(name.c_str());
  }
  EnvGuard(const std::string &name, const std::string &value) : EnvGuard(name, value.c_str()) {}
  ~EnvGuard() {
    if (m_had) ::setenv(m_name.c_str(), m_old.c_str(), 1);
    else ::unsetenv(m_name.c_str());
  }
  EnvGuard(const EnvGuard &) = delete;
  EnvGuard &operator=(const EnvGuard &) = delete;

 private:
  std::string m_name, m_old;
  bool m_had = false;
};

#ifdef TEST_DATA_DIR
// A file or folder of the test's own data (its library's tests/data).
inline std::string DataPath(const std::string &relative = std::string()) {
  return relative.empty() ? std::string(TEST_DATA_DIR) : std::string(TEST_DATA_DIR) + "/" + relative;
}
#endif
#ifdef TEST_BINARY_DIR
// A path in the build folder of the test's library.
inline std::string BinaryPath(const std::string &relative = std::string()) {
  return relative.empty() ? std::string(TEST_BINARY_DIR) : std::string(TEST_BINARY_DIR) + "/" + relative;
}
#endif

}  // namespace lumisca_test

#endif
