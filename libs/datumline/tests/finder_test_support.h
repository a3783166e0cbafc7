// Helpers of the finder, creator and registry tests.
//
// The finder's registries are process-wide and only grow, so every test of
// discovery runs its scenario in a child process (InChild) that starts with
// nothing discovered; the parent never runs discovery itself.
#ifndef DATUMLINE_TEST_FINDER_SUPPORT_H
#define DATUMLINE_TEST_FINDER_SUPPORT_H

#include "lumisca_test.h"

#include <functional>
#include <string>
#include <vector>

namespace finder_test {

// Runs body in a forked child and expects it to end without a test failure
// (the child's failures are printed by the child). With exitNormally the
// child ends through exit(), so static destructors and the leak checker run.
void InChild(const std::function<void()> &body, bool exitNormally = false);

// A fresh TLX_HOME (mode 0700) with the plug-in folder
// usr/lib/<archm>/DatumlineSystems (mode 0755); removed when it ends.
class PluginHome {
 public:
  explicit PluginHome(const std::string &archm = "linux64Release");
  const std::string &home() const { return m_home; }
  const std::string &folder() const { return m_folder; }
  // Copies the built test plug-in <kind>.so in as <name>; returns its path.
  std::string Add(const std::string &kind, const std::string &name);
  // Sets TLX_HOME and TLX_ARCHM to this home (the child's environment).
  void Use() const;

 private:
  lumisca_test::TempFolder m_temp{"datumline-test"};
  std::string m_home, m_archm, m_folder;
};

// The counters of a copied test plug-in: 0 and false while it is not loaded.
bool IsLoaded(const std::string &path);
int Creations(const std::string &path, const char *id);
int LiveObjects(const std::string &path);

// Sends the Log library's messages at and above level (for loggers under
// "Datumline") to a file while it lives; Lines gives what was written, each
// as "LEVEL logger: text" without the time.
class LogCapture {
 public:
  explicit LogCapture(const std::string &datumlineLevel);
  ~LogCapture();
  std::vector<std::string> Lines() const;

 private:
  lumisca_test::TempFolder m_temp{"datumline-test"};
  std::string m_folder, m_file;
};

std::string U8(const std::u16string &text);

}  // namespace finder_test

#endif
