// Process-wide logging state: the configuration in force (thresholds by
// logger-name prefix and the sinks) and the writers.
//
// The configuration is an immutable object shared by pointer; Configure
// builds a complete new one (opening its files) and swaps it in under the
// state mutex, so a message is routed either wholly by the old or wholly by
// the new configuration, and a failed Configure changes nothing. Each
// configuration change bumps a generation counter, which lets a logger
// cache its threshold and ask the state only after a change.
#include "ostralog/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <unicode/ustring.h>

#include "config_parser.h"

namespace OstraLog {

namespace {

// One output. The file descriptor is owned unless it is standard error.
class Sink {
 public:
  Sink(int fd, bool owned) : fd_(fd), owned_(owned) {}
  Sink(const Sink&) = delete;
  Sink& operator=(const Sink&) = delete;
  ~Sink() {
    if (owned_) ::close(fd_);
  }

  // Writes the whole line with as few system calls as the descriptor
  // allows; the mutex keeps lines of concurrent writers apart.
  void WriteLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      ssize_t n = ::write(fd_, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        return;  // a log line that cannot be written is dropped
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }

 private:
  std::mutex mutex_;
  int fd_;
  bool owned_;
};

struct Configuration {
  detail::ParsedConfig rules;
  std::vector<std::shared_ptr<Sink>> sinks;
};

struct State {
  std::mutex mutex;
  std::shared_ptr<const Configuration> config;
  std::atomic<std::uint64_t> generation{1};
  std::shared_ptr<Sink> standardError = std::make_shared<Sink>(STDERR_FILENO, false);
};

std::shared_ptr<const Configuration> DefaultConfiguration(const State& state) {
  auto config = std::make_shared<Configuration>();
  config->rules.rootLevel = LOGGING_WARNING;
  config->sinks.push_back(state.standardError);
  return config;
}

State& GetState() {
  // Never destroyed: objects with static storage may log while the
  // process exits.
  static State* state = [] {
    auto* s = new State;
    s->config = DefaultConfiguration(*s);
    return s;
  }();
  return *state;
}

std::shared_ptr<const Configuration> CurrentConfiguration() {
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.config;
}

void Install(std::shared_ptr<const Configuration> config) {
  State& state = GetState();
  std::shared_ptr<const Configuration> old;
  {
    std::lock_guard<std::mutex> lock(state.mutex);
    old = std::move(state.config);
    state.config = std::move(config);
    state.generation.fetch_add(1, std::memory_order_release);
  }
  // old (and the files only it held) is released here, outside the lock.
}

std::string ToUtf8(std::u16string_view text) {
  if (text.empty()) return {};
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed = 0;
  const auto* src = reinterpret_cast<const UChar*>(text.data());
  const auto srcLength = static_cast<int32_t>(text.size());
  u_strToUTF8WithSub(nullptr, 0, &needed, src, srcLength, 0xFFFD, nullptr, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return {};
  std::string out(static_cast<size_t>(needed), '\0');
  status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), needed, &needed, src, srcLength, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return {};
  out.resize(static_cast<size_t>(needed));
  return out;
}

std::string Timestamp() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000));
  return buffer;
}

bool ConfigureFrom(const std::string& path, std::string* error) {
  std::string reason;
  detail::ParsedConfig rules;
  if (!detail::ParseConfigFile(path, rules, reason)) {
    if (error) *error = reason;
    return false;
  }
  State& state = GetState();
  auto config = std::make_shared<Configuration>();
  for (const detail::SinkSpec& spec : rules.sinks) {
    if (spec.kind == detail::SinkSpec::kStandardError) {
      config->sinks.push_back(state.standardError);
      continue;
    }
    int fd = ::open(spec.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (error) {
        *error = path + ":" + std::to_string(spec.line) + ": cannot open log file \"" + spec.path +
                 "\": " + std::strerror(errno);
      }
      return false;  // the sinks opened so far close with config
    }
    config->sinks.push_back(std::make_shared<Sink>(fd, true));
  }
  if (rules.sinks.empty()) config->sinks.push_back(state.standardError);
  config->rules = std::move(rules);
  Install(std::move(config));
  return true;
}

}  // namespace

const char* LevelName(LOGGING_LEVEL level) {
  switch (level) {
    case LOGGING_TRACE: return "TRACE";
    case LOGGING_INFO: return "INFO";
    case LOGGING_WARNING: return "WARNING";
    case LOGGING_ERROR: return "ERROR";
    case LOGGING_FATAL: return "FATAL";
    case LOGGING_OFF: return "OFF";
  }
  return "?";
}

Log::Log(std::string_view name) : name_(name) {}
Log::Log(std::u16string_view name) : name_(ToUtf8(name)) {}
Log::Log(const Log& other) : name_(other.name_) {}
Log& Log::operator=(const Log& other) {
  if (this != &other) {
    name_ = other.name_;
    cached_.store(0, std::memory_order_relaxed);
  }
  return *this;
}
Log::~Log() = default;

// cached_ holds (generation << 3) | threshold; 0 means nothing cached yet,
// since generations start at 1.
LOGGING_LEVEL Log::Threshold() const {
  State& state = GetState();
  const std::uint64_t generation = state.generation.load(std::memory_order_acquire);
  const std::uint64_t cached = cached_.load(std::memory_order_relaxed);
  if ((cached >> 3) == generation) return static_cast<LOGGING_LEVEL>(cached & 7);
  const LOGGING_LEVEL level = CurrentConfiguration()->rules.ThresholdFor(name_);
  cached_.store((generation << 3) | static_cast<std::uint64_t>(level), std::memory_order_relaxed);
  return level;
}

bool Log::IsEnabled(LOGGING_LEVEL level) const {
  if (level < LOGGING_TRACE || level >= LOGGING_OFF) return false;
  return level >= Threshold();
}

void Log::Write(LOGGING_LEVEL level, std::string_view text) const {
  if (level < LOGGING_TRACE || level >= LOGGING_OFF) return;
  std::shared_ptr<const Configuration> config = CurrentConfiguration();
  if (level < config->rules.ThresholdFor(name_)) return;
  std::string line = Timestamp();
  line += ' ';
  line += LevelName(level);
  line += ' ';
  line += name_;
  line += ": ";
  line += text;
  line += '\n';
  for (const auto& sink : config->sinks) sink->WriteLine(line);
}

void Log::Write(LOGGING_LEVEL level, std::u16string_view text) const {
  if (!IsEnabled(level)) return;
  Write(level, std::string_view(ToUtf8(text)));
}

bool Log::Configure(std::u16string_view path) {
  std::string error;
  return Configure(path, error);
}

bool Log::Configure(std::u16string_view path, std::string& error) {
  return ConfigureFrom(ToUtf8(path), &error);
}

bool Log::Configure(std::string_view path, std::string& error) {
  return ConfigureFrom(std::string(path), &error);
}

void Log::ResetConfiguration() { Install(DefaultConfiguration(GetState())); }

}  // namespace OstraLog
