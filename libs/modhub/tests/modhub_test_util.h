// Helpers of Modhub's tests: a fresh folder of copied test plug-ins, the
// messages Modhub logs, and whether a library is loaded.
#ifndef MODHUB_TEST_UTIL_H
#define MODHUB_TEST_UTIL_H

#include <KerrException.h>
#include "lumisca_test.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace modhub_test {

std::u16string U16(const std::string &s);
std::string U8(const std::u16string &s);

// The folder of the built test plug-ins.
std::string PluginSource();

// A new folder (mode 0755) under the test's build folder; removed when the
// object ends.
class TempFolder : public lumisca_test::TempFolder {
 public:
  TempFolder();
  // Copies the test plug-in <kind>.so in as <name> (default "<kind>.so").
  std::string AddPlugin(const std::string &kind, const std::string &name = "");
};

// Collects every report dispatched while it lives, as "message" for bare
// messages and "function|number|message" for reports of a frame.
class MessageLog {
 public:
  MessageLog();
  std::vector<std::string> Messages() const;
  int Count(const std::string &text) const;

 private:
  mutable std::mutex m_mutex;
  std::vector<std::string> m_messages;
  KerrDispatcher::Connection m_connection;
};

// True when the library at path is mapped in this process.
bool IsLoaded(const std::string &path);

}  // namespace modhub_test

#endif
