// Reading of the logging configuration file (format in README.md). Internal.
#ifndef OSTRALOG_CONFIG_PARSER_H
#define OSTRALOG_CONFIG_PARSER_H

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ostralog/Log.h"

namespace OstraLog::detail {

struct SinkSpec {
  enum Kind { kStandardError, kFile };
  Kind kind = kStandardError;
  std::string path;  // kFile: absolute, or made absolute against the file's folder
  int line = 0;      // where the sink was declared, for error messages
};

struct ParsedConfig {
  LOGGING_LEVEL rootLevel = LOGGING_WARNING;
  // Thresholds by logger-name prefix, in file order.
  std::vector<std::pair<std::string, LOGGING_LEVEL>> prefixLevels;
  std::vector<SinkSpec> sinks;

  // The threshold of the longest prefix that covers name (equal to it, or
  // followed in it by a '.'), else the root level.
  LOGGING_LEVEL ThresholdFor(std::string_view name) const;
};

// Parses configuration text; folder resolves relative file paths and
// source names the text in error messages ("<source>:<line>: <what>").
bool ParseConfigText(std::string_view text, const std::string& source, const std::string& folder,
                     ParsedConfig& out, std::string& error);

// Reads and parses the file at path.
bool ParseConfigFile(const std::string& path, ParsedConfig& out, std::string& error);

}  // namespace OstraLog::detail

#endif  // OSTRALOG_CONFIG_PARSER_H
