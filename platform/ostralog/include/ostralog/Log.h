// Loggers of the Log library.
//
// A logger is a named handle ("Datumline.ImageCRSRegistryImplImpl"); names are
// dot-separated paths, and the configuration gives thresholds to name
// prefixes ("Datumline" covers every logger below it). A message is written
// when its level is at or above the logger's threshold, to every configured
// sink (standard error, files), one line per message:
//
//   2026-12-17T19:30:00.123Z WARNING Datumline.ImageCRSRegistryImplImpl: text
//
// Until Configure succeeds the threshold is LOGGING_WARNING and the one sink is
// standard error. The configuration file format is described in README.md.
//
// Thread use: every operation may be called from any thread. A message is
// written as one whole line; lines of concurrent writers never interleave.
// Reconfiguring while others log is safe: each message goes either by the
// old or by the new configuration.
#ifndef OSTRALOG_LOG_H
#define OSTRALOG_LOG_H

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "ostralog_export.h"

namespace OstraLog {

// Levels in increasing severity. LOGGING_OFF as a threshold silences a logger.
enum LOGGING_LEVEL {
  LOGGING_TRACE = 0,
  LOGGING_INFO = 1,
  LOGGING_WARNING = 2,
  LOGGING_ERROR = 3,
  LOGGING_FATAL = 4,
  LOGGING_OFF = 5,
};

// "TRACE", "INFO", "WARNING", "ERROR", "FATAL", "OFF"; "?" for other values.
OSTRALOG_API const char* LevelName(LOGGING_LEVEL level);

class OSTRALOG_API Log {
 public:
  // A logger under the given name (UTF-8, or UTF-16 converted to UTF-8).
  explicit Log(std::string_view name);
  explicit Log(std::u16string_view name);
  Log(const Log& other);
  Log& operator=(const Log& other);
  ~Log();

  const std::string& get_Name() const { return name_; }

  // True when a message of this level would be written. Cheap: callers ask
  // before they build a message.
  bool IsEnabled(LOGGING_LEVEL level) const;

  // Writes the text at the level when the level is enabled. Wide text is
  // UTF-16 and written as UTF-8; ill-formed units become U+FFFD.
  void Write(LOGGING_LEVEL level, std::string_view text) const;
  void Write(LOGGING_LEVEL level, std::u16string_view text) const;

  void LogTrace(std::string_view text) const { Write(LOGGING_TRACE, text); }
  void LogTrace(std::u16string_view text) const { Write(LOGGING_TRACE, text); }
  void LogInfo(std::string_view text) const { Write(LOGGING_INFO, text); }
  void LogInfo(std::u16string_view text) const { Write(LOGGING_INFO, text); }
  void LogWarning(std::string_view text) const { Write(LOGGING_WARNING, text); }
  void LogWarning(std::u16string_view text) const { Write(LOGGING_WARNING, text); }
  void LogError(std::string_view text) const { Write(LOGGING_ERROR, text); }
  void LogError(std::u16string_view text) const { Write(LOGGING_ERROR, text); }
  void LogFatal(std::string_view text) const { Write(LOGGING_FATAL, text); }
  void LogFatal(std::u16string_view text) const { Write(LOGGING_FATAL, text); }

  // Reads the configuration file at path (UTF-16 or UTF-8) and, when the
  // whole file is valid and every file sink opens, replaces the process's
  // configuration with it. On failure the configuration in force stays, the
  // reason ("<path>:<line>: <what>") goes to error when given, and the
  // answer is false. A missing file is a failure like any other.
  static bool Configure(std::u16string_view path);
  static bool Configure(std::u16string_view path, std::string& error);
  static bool Configure(std::string_view path, std::string& error);

  // Puts back the configuration in force before any Configure: threshold
  // LOGGING_WARNING, standard error only. Open log files are closed.
  static void ResetConfiguration();

 private:
  LOGGING_LEVEL Threshold() const;

  std::string name_;
  // Threshold cached with the configuration generation it was computed for;
  // recomputed when the configuration changes.
  mutable std::atomic<std::uint64_t> cached_ = 0;
};

}  // namespace OstraLog

#endif  // OSTRALOG_LOG_H
