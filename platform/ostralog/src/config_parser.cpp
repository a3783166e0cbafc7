/*
 * Turns logging configuration text into thresholds and sinks, and finds the threshold for a logger
 * name. ParseConfigFile reads the whole file and hands it to ParseConfigText, which goes line by
 * line, fills a local ParsedConfig and moves it to the caller only after the last line has passed.
 * The first bad line ends the parse, so on failure the caller's object is unchanged.
 */
#include "config_parser.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace OstraLog::detail {

namespace {

// Returns a view into s, so the text behind it must outlive the result. Counting '\r' as a blank
// lets files with CRLF line ends parse.
std::string_view Trim(std::string_view s) {
  const char* blanks = " \t\r";
  const size_t first = s.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const size_t last = s.find_last_not_of(blanks);
  return s.substr(first, last - first + 1);
}

// Folds ASCII letters by hand, which keeps the result independent of the locale.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

bool ParseLevel(std::string_view text, LOGGING_LEVEL& level) {
  static constexpr LOGGING_LEVEL kLevels[] = {LOGGING_TRACE, LOGGING_INFO,  LOGGING_WARNING,
                                              LOGGING_ERROR, LOGGING_FATAL, LOGGING_OFF};
  for (LOGGING_LEVEL candidate : kLevels) {
    if (EqualsNoCase(text, LevelName(candidate))) {
      level = candidate;
      return true;
    }
  }
  return false;
}

// A logger-name prefix: dot-separated, non-empty segments without blanks.
bool ValidPrefix(std::string_view name) {
  if (name.empty() || name.front() == '.' || name.back() == '.') return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == ' ' || c == '\t' || c == '=') return false;
    // Two dots in a row would make an empty segment, as in "A..B".
    if (c == '.' && i + 1 < name.size() && name[i + 1] == '.') return false;
  }
  return true;
}

}  // namespace

// With "A" at ERROR and "A.B" at INFO, "A.B.C" gets INFO, "A.Bx" gets ERROR because no '.' follows
// "A.B" in it, and "C" gets the root level. File order does not matter, since a longer match
// replaces a shorter one.
LOGGING_LEVEL ParsedConfig::ThresholdFor(std::string_view name) const {
  LOGGING_LEVEL best = rootLevel;
  size_t bestLength = 0;
  for (const auto& [prefix, level] : prefixLevels) {
    if (prefix.size() <= bestLength || name.size() < prefix.size()) continue;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    if (name.size() > prefix.size() && name[prefix.size()] != '.') continue;
    best = level;
    bestLength = prefix.size();
  }
  return best;
}

bool ParseConfigText(std::string_view text, const std::string& source, const std::string& folder,
                     ParsedConfig& out, std::string& error) {
  ParsedConfig config;
  // Needed because rootLevel starts as LOGGING_WARNING, which looks the same as a file that sets
  // that level.
  bool rootSeen = false;
  int lineNumber = 0;
  auto fail = [&](const std::string& what) {
    error = source + ":" + std::to_string(lineNumber) + ": " + what;
    return false;
  };
  while (!text.empty()) {
    ++lineNumber;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline. That case is handled apart because npos + 1 wraps to 0,
    // which would keep the same text and loop forever.
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

    line = Trim(line);
    if (line.empty() || line.front() == '#') continue;
    // Splits at the first '=', so a sink path may itself contain one.
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) return fail("expected \"key = value\"");
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));

    if (key == "level") {
      if (rootSeen) return fail("\"level\" given twice");
      if (!ParseLevel(value, config.rootLevel))
        return fail("unknown level \"" + std::string(value) + "\"");
      rootSeen = true;
    } else if (key.starts_with("level.")) {
      const std::string_view prefix = key.substr(6);
      if (!ValidPrefix(prefix)) return fail("bad logger name \"" + std::string(prefix) + "\"");
      for (const auto& seen : config.prefixLevels) {
        if (seen.first == prefix) return fail("\"" + std::string(key) + "\" given twice");
      }
      // Stays unset until ParseLevel succeeds; the failure branch returns before it is read.
      LOGGING_LEVEL level;
      if (!ParseLevel(value, level)) return fail("unknown level \"" + std::string(value) + "\"");
      config.prefixLevels.emplace_back(std::string(prefix), level);
    } else if (key == "sink") {
      SinkSpec sink;
      sink.line = lineNumber;
      if (value == "stderr") {
        sink.kind = SinkSpec::kStandardError;
      } else if (value.starts_with("file ")) {
        const std::string_view path = Trim(value.substr(5));
        if (path.empty()) return fail("file sink without a path");
        sink.kind = SinkSpec::kFile;
        // With folder "/etc/app", "logs/a.log" becomes "/etc/app/logs/a.log".
        sink.path = path.front() == '/' ? std::string(path) : folder + "/" + std::string(path);
      } else {
        return fail("unknown sink \"" + std::string(value) + "\"");
      }
      config.sinks.push_back(std::move(sink));
    } else {
      return fail("unknown key \"" + std::string(key) + "\"");
    }
  }
  out = std::move(config);
  return true;
}

bool ParseConfigFile(const std::string& path, ParsedConfig& out, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = path + ": cannot read: " + std::strerror(errno);
    return false;
  }
  std::ostringstream content;
  // For an empty file this sets failbit on content, not on in, so the parse goes on with empty
  // text and yields the defaults.
  content << in.rdbuf();
  if (in.bad()) {
    error = path + ": cannot read";
    return false;
  }
  const size_t slash = path.rfind('/');
  // "" for a file in the root folder: the join below then gives "/name".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  return ParseConfigText(content.str(), path, folder, out, error);
}

}  // namespace OstraLog::detail
