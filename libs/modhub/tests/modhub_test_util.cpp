/*
 * Puts copies of built plug-in libraries into temporary folders and observes what loading them
 * does. PluginSource picks where the copies come from, with the environment variable taking
 * precedence over the build folder. A MessageLog has to exist before the call it watches; its slot
 * fills the list under a mutex, and Count works on the copy that Messages takes under the same
 * lock.
 */
#include "modhub_test_util.h"

#include <ktxt.h>

#include <dlfcn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <filesystem>
#include <fstream>

namespace modhub_test {

std::u16string U16(const std::string &s) { return ktxt::widen(s); }
std::string U8(const std::u16string &s) { return ktxt::narrow(s); }

std::string PluginSource() {
  const char *dir = getenv("MODHUB_TEST_PLUGINS");
  return dir ? dir : std::string(LUMISCA_BUILD_DIR) + "/test-plugins/modhub";
}

TempFolder::TempFolder() : lumisca_test::TempFolder("modhub", TEST_BINARY_DIR) { chmod(path().c_str(), 0755); }

std::string TempFolder::AddPlugin(const std::string &kind, const std::string &name) {
  const std::string to = path() + "/" + (name.empty() ? kind + ".so" : name);
  std::filesystem::copy_file(PluginSource() + "/" + kind + ".so", to,
                             std::filesystem::copy_options::overwrite_existing);
  chmod(to.c_str(), 0755);
  return to;
}

MessageLog::MessageLog() {
  m_connection = KerrDispatcher::Connect(
      KerrDispatcher::ReportSlot([this](const KerrErrorReport &report, Kerr_ErrorReportingMode) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // One report can carry a chain of causes, and each link becomes its own entry, outermost
        // first.
        for (const Kerr_ErrorReport *r = report.get(); r; r = r->cause) {
          const std::string message = r->message ? U8(r->message) : "";
          const std::string function = r->function ? U8(r->function) : "";
          if (function.empty() && r->number == 0) m_messages.push_back(message);
          else
            m_messages.push_back(
                std::string(function).append("|").append(std::to_string(r->number)).append("|").append(message));
        }
      }));
}

std::vector<std::string> MessageLog::Messages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages;
}

int MessageLog::Count(const std::string &text) const {
  int n = 0;
  for (const auto &m : Messages()) n += m == text;
  return n;
}

bool IsLoaded(const std::string &path) {
  // RTLD_NOLOAD gives a handle only if the library is already mapped. That handle adds a
  // reference, so without dlclose the check itself would keep the library loaded.
  void *h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

}  // namespace modhub_test
