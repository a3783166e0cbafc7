/*
 * Checks the logging library from the outside: a test writes configuration text to a temporary
 * folder, applies it, logs through Log or Message objects and reads the resulting log files back.
 * Most of the work goes through the fixture's Configure and Lines helpers, which agree on one
 * folder for the configuration and its sinks. The configuration in force belongs to the whole
 * process, so a test affects every logger in it, and the fixture has to reset it between tests.
 * The cases cover thresholds by logger name, line format, text encoding, rejected files and
 * writing from several threads.
 */
#include "ostralog/Log.h"

#include "lumisca_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ostralog/Exception.h"

namespace {

namespace fs = std::filesystem;

// "YYYY-MM-DDTHH:MM:SS.mmmZ"
bool IsTimestamp(const std::string& s) {
  const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (s.size() != shape.size()) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    // A 'd' in the shape stands for one digit and the other characters must match exactly. Only
    // the shape is checked, not the ranges, so "9999-99-99T99:99:99.999Z" passes.
    if (shape[i] == 'd' ? (s[i] < '0' || s[i] > '9') : s[i] != shape[i]) return false;
  }
  return true;
}

// Each test gets its own folder for configuration and log files, and the
// process's logging goes back to its defaults afterwards.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = std::make_unique<lumisca_test::TempFolder>("ostralog-test");
    dir_ = folder_->path();
  }
  void TearDown() override {
    // The reset comes before the folder is removed, so that no configuration in force still names
    // log files in a folder that is gone.
    OstraLog::Log::ResetConfiguration();
    folder_.reset();
  }

  std::string WriteConfig(const std::string& text, const std::string& name = "Logging.cfg") {
    std::string path = dir_ + "/" + name;
    // The stream is a temporary and closes at the end of this statement, so the text is in the
    // file before a caller passes the path on.
    std::ofstream(path) << text;
    return path;
  }

  // Rewrites Logging.cfg in the test's folder and applies it. The reason is handed back on success
  // as well as on failure, so a caller can compare it in either case.
  bool Configure(const std::string& text, std::string* error = nullptr) {
    std::string reason;
    const bool ok = OstraLog::Log::Configure(std::string_view(WriteConfig(text)), reason);
    if (error) *error = reason;
    return ok;
  }

  // Looks in the test's folder, which is also where a relative sink path such as "file out.log" is
  // expected to end up. A missing file gives an empty list.
  std::vector<std::string> Lines(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<lumisca_test::TempFolder> folder_;
  std::string dir_;
};

TEST_F(LogTest, DefaultsWriteWarningsAndAbove) {
  OstraLog::Log log("Any.Logger");
  EXPECT_FALSE(log.IsEnabled(OstraLog::LOGGING_TRACE));
  EXPECT_FALSE(log.IsEnabled(OstraLog::LOGGING_INFO));
  EXPECT_TRUE(log.IsEnabled(OstraLog::LOGGING_WARNING));
  EXPECT_TRUE(log.IsEnabled(OstraLog::LOGGING_FATAL));
  // LOGGING_OFF serves as a threshold, not as a level a message can have, so asking for it must
  // answer false.
  EXPECT_FALSE(log.IsEnabled(OstraLog::LOGGING_OFF));
}

TEST_F(LogTest, ThresholdsFollowTheLongestNamePrefix) {
  ASSERT_TRUE(
      Configure("# thresholds\n"
                "level = error\n"
                "level.Datumline = TRACE\n"
                "level.Datumline.Quiet = OFF\n"
                "sink = file out.log\n"));
  struct Case {
    const char* logger;
    OstraLog::LOGGING_LEVEL threshold;
  };
  const Case cases[] = {
      {"Datumline", OstraLog::LOGGING_TRACE},
      {"Datumline.ImageCRSRegistryImplImpl", OstraLog::LOGGING_TRACE},
      {"Datumline.Quiet", OstraLog::LOGGING_OFF},
      {"Datumline.Quiet.Inner", OstraLog::LOGGING_OFF},
      {"Datumline.QuietNot", OstraLog::LOGGING_TRACE},  // prefix ends at a dot only
      {"DatumlineX", OstraLog::LOGGING_ERROR},
      {"Other", OstraLog::LOGGING_ERROR},
      {"", OstraLog::LOGGING_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.logger);
    OstraLog::Log log(c.logger);
    // Tries each real level against the threshold by numeric order. With a threshold of
    // LOGGING_OFF the comparison is false for every level in the loop, which means the logger is
    // silent.
    for (int level = OstraLog::LOGGING_TRACE; level < OstraLog::LOGGING_OFF; ++level) {
      EXPECT_EQ(log.IsEnabled(static_cast<OstraLog::LOGGING_LEVEL>(level)), level >= c.threshold)
          << "level " << level;
    }
  }
}

// Five calls must leave three lines: the trace message is below INFO, and a message written at
// LOGGING_OFF is dropped.
TEST_F(LogTest, FileSinkGetsOneFormattedLinePerEnabledMessage) {
  ASSERT_TRUE(Configure("level = INFO\nsink = file out.log\n"));
  OstraLog::Log log(u"Datumline.Registry");
  log.LogTrace("hidden");
  log.LogInfo("plain text");
  log.LogWarning(u"wide \u00e9 \U0001F600");
  // A surrogate without its partner has no UTF-8 form, so the replacement character U+FFFD, bytes
  // EF BF BD, is expected in its place.
  log.LogError(std::u16string(1, char16_t(0xD800)));  // unpaired surrogate
  log.Write(OstraLog::LOGGING_OFF, "never");

  const std::vector<std::string> lines = Lines("out.log");
  ASSERT_EQ(lines.size(), 3u);
  const std::pair<const char*, std::string> expected[] = {
      {"INFO", "plain text"},
      {"WARNING", "wide \xC3\xA9 \xF0\x9F\x98\x80"},
      {"ERROR", "\xEF\xBF\xBD"},
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    // The timestamp takes the first 24 characters; the rest of the line, starting with a space, is
    // compared in full below.
    ASSERT_TRUE(IsTimestamp(lines[i].substr(0, 24)));
    EXPECT_EQ(lines[i].substr(24),
              std::string(" ") + expected[i].first + " Datumline.Registry: " + expected[i].second);
  }
  struct stat info {};
  ASSERT_EQ(stat((dir_ + "/out.log").c_str(), &info), 0);
  // The mask drops the file type bits. The log file must be readable and writable by its owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(LogTest, SeveralSinksEachGetTheLine) {
  // One relative and one absolute path, both in the same folder. No level is given, so the default
  // threshold applies and an error passes it.
  ASSERT_TRUE(Configure("sink = file a.log\nsink = file " + dir_ + "/b.log\n"));
  OstraLog::Log("X").LogError("both");
  ASSERT_EQ(Lines("a.log").size(), 1u);
  ASSERT_EQ(Lines("b.log").size(), 1u);
  // The comparison includes the timestamp, so both sinks must receive the same formatted line.
  EXPECT_EQ(Lines("a.log")[0], Lines("b.log")[0]);
}

TEST_F(LogTest, ReconfiguringChangesExistingLoggers) {
  // The logger is created before the configuration changes, so it must not hold on to the
  // threshold it first saw.
  OstraLog::Log log("Cached");
  EXPECT_FALSE(log.IsEnabled(OstraLog::LOGGING_TRACE));
  ASSERT_TRUE(Configure("level = TRACE\nsink = file out.log\n"));
  EXPECT_TRUE(log.IsEnabled(OstraLog::LOGGING_TRACE));
  OstraLog::Log::ResetConfiguration();
  EXPECT_FALSE(log.IsEnabled(OstraLog::LOGGING_TRACE));
}

TEST_F(LogTest, BadFilesAreRejectedAndTheConfigurationInForceStays) {
  ASSERT_TRUE(Configure("level = TRACE\nsink = file kept.log\n"));
  struct Case {
    const char* name;
    std::string text;
    std::string error;  // expected after "<path>:"
  };
  const Case cases[] = {
      {"no equals sign", "level TRACE\n", "1: expected \"key = value\""},
      {"unknown key", "\n# c\ncolour = red\n", "3: unknown key \"colour\""},
      {"unknown level", "level = LOUD\n", "1: unknown level \"LOUD\""},
      {"empty level", "level.A =\n", "1: unknown level \"\""},
      {"root level twice", "level = INFO\nlevel = ERROR\n", "2: \"level\" given twice"},
      {"prefix twice", "level.A = INFO\nlevel.A = ERROR\n", "2: \"level.A\" given twice"},
      {"bad logger name", "level.A..B = INFO\n", "1: bad logger name \"A..B\""},
      {"unknown sink", "sink = syslog\n", "1: unknown sink \"syslog\""},
      {"file without path", "sink = file   \n", "1: unknown sink \"file\""},
      {"unopenable file", "level = OFF\nsink = file missing/dir/x.log\n",
       "2: cannot open log file \"" + dir_ + "/missing/dir/x.log\": No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string error;
    EXPECT_FALSE(Configure(c.text, &error));
    EXPECT_EQ(error, dir_ + "/Logging.cfg:" + c.error);
  }
  std::string error;
  EXPECT_FALSE(OstraLog::Log::Configure(std::string_view(dir_ + "/absent.cfg"), error));
  // A file that cannot be read has no line to blame, so the message carries the path alone.
  EXPECT_EQ(error, dir_ + "/absent.cfg: cannot read: No such file or directory");
  EXPECT_FALSE(OstraLog::Log::Configure(std::u16string_view(u"/nonexistent/Logging.cfg")));

  OstraLog::Log log("Still");
  EXPECT_TRUE(log.IsEnabled(OstraLog::LOGGING_TRACE));
  log.LogTrace("after the failures");
  // Exactly one line shows that the first sink is still open for writing and that the rejected
  // files added nothing to it.
  ASSERT_EQ(Lines("kept.log").size(), 1u);
}

TEST_F(LogTest, MessageLogWritesUnderTheLibraryLogger) {
  // The root is off and only the library's own logger is open, so a line can appear only if
  // Message logs under the name OstraLog.
  ASSERT_TRUE(Configure("level = OFF\nlevel.OstraLog = ERROR\nsink = file out.log\n"));
  OstraLog::Message message("m.cpp", "M::run");
  message.Log(17, "went wrong");
  EXPECT_EQ(message.get_LineNum(), 17);
  EXPECT_STREQ(message.get_What(), "went wrong");
  const std::vector<std::string> lines = Lines("out.log");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(" ERROR OstraLog: M::run: went wrong"), std::string::npos) << lines[0];
}

TEST_F(LogTest, ConcurrentWritersNeverInterleaveLines) {
  ASSERT_TRUE(Configure("level = INFO\nsink = file out.log\n"));
  constexpr int kThreads = 8;
  constexpr int kLines = 200;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      OstraLog::Log log("Thread" + std::to_string(t));
      // Each thread repeats its own letter 100 times, so a line mixed from two threads shows up as
      // a wrong length or a second letter.
      const std::string payload(100, static_cast<char>('a' + t));
      for (int i = 0; i < kLines; ++i) log.LogInfo(payload);
    });
  }
  // Reconfigure to the same file while they write: every message still
  // lands whole, by one configuration or the other.
  std::string reason;
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(OstraLog::Log::Configure(std::string_view(dir_ + "/Logging.cfg"), reason));
  }
  for (auto& thread : threads) thread.join();

  const std::vector<std::string> lines = Lines("out.log");
  // 8 threads with 200 lines each must give 1,600 lines, with none lost or doubled while the
  // configuration is swapped.
  ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
  for (const std::string& line : lines) {
    // The colons inside the timestamp are not followed by a space, so the first match is the one
    // after the logger name.
    const size_t colon = line.find(": ");
    ASSERT_NE(colon, std::string::npos) << line;
    const std::string payload = line.substr(colon + 2);
    ASSERT_EQ(payload.size(), 100u) << line;
    ASSERT_EQ(payload.find_first_not_of(payload[0]), std::string::npos) << line;
  }
}

}  // namespace
