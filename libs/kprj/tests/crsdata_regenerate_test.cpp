// The CRS data generator: a fresh run reproduces the checked-in files of
// data/ byte for byte when the installed sources are the versions those
// files name; a run that cannot read its sources or write its output
// fails and leaves no file behind.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// A fresh folder under the temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "kprj-crsdata-XXXXXX").string();
    if (::mkdtemp(pattern.data())) m_path = pattern;
  }
  TempFolder(const TempFolder &) = delete;
  TempFolder &operator=(const TempFolder &) = delete;
  ~TempFolder() {
    std::error_code ec;
    if (!m_path.empty()) fs::remove_all(m_path, ec);
  }
  const std::string &path() const { return m_path; }

 private:
  std::string m_path;
};

std::string Read(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The header lines naming the sources and their versions.
std::string SourceLines(const std::string &text) {
  std::istringstream lines(text);
  std::string line, sources;
  while (std::getline(lines, line) && !line.empty() && (line[0] == '#' || line[0] == '/'))
    if (line.find("proj-data ") != std::string::npos || line.find(" database proj.db") != std::string::npos)
      sources += line + "\n";
  return sources;
}

// The generator's exit status with the given arguments.
int RunGenerator(const std::string &arguments) {
  const std::string command = std::string("'") + KPRJ_CRSDATA_TOOL + "' " + arguments + " > /dev/null 2>&1";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::set<std::string> Names(const fs::path &folder) {
  std::set<std::string> names;
  for (const auto &entry : fs::directory_iterator(folder)) names.insert(entry.path().filename().string());
  return names;
}

// One run of the generator for the whole suite (a run takes half a minute:
// the engine's predefined projected systems are made one by one).
class CrsDataGenerator : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_fresh = new TempFolder;
    s_status = RunGenerator("--out '" + s_fresh->path() + "'");
  }
  static void TearDownTestSuite() {
    delete s_fresh;
    s_fresh = nullptr;
  }
  static TempFolder *s_fresh;
  static int s_status;
};
TempFolder *CrsDataGenerator::s_fresh = nullptr;
int CrsDataGenerator::s_status = -1;

}  // namespace

TEST_F(CrsDataGenerator, FreshRunEqualsTheCheckedInFiles) {
  const TempFolder &out = *s_fresh;
  ASSERT_FALSE(out.path().empty());
  ASSERT_EQ(s_status, 0);
  const fs::path checkedIn = KPRJ_CRSDATA_FILES;
  const std::set<std::string> names = Names(checkedIn);
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(Names(out.path()), names);
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string fresh = Read(fs::path(out.path()) / name), kept = Read(checkedIn / name);
    const std::string freshSources = SourceLines(fresh), keptSources = SourceLines(kept);
    ASSERT_FALSE(keptSources.empty()) << "no sources named in the header";
    if (freshSources != keptSources)
      GTEST_SKIP() << "the installed sources differ from those of the checked-in files:\n"
                   << freshSources << "against\n"
                   << keptSources;
    EXPECT_TRUE(fresh == kept) << "regenerated " << name << " differs from the checked-in file";
  }
}

// Two runs give the same bytes (nothing of the time, the folder or the
// order of a hash reaches the output).
TEST_F(CrsDataGenerator, RunsAreRepeatable) {
  const TempFolder &first = *s_fresh;
  TempFolder second;
  ASSERT_EQ(s_status, 0);
  ASSERT_EQ(RunGenerator("--out '" + second.path() + "'"), 0);
  const std::set<std::string> names = Names(first.path());
  EXPECT_EQ(Names(second.path()), names);
  for (const std::string &name : names)
    EXPECT_TRUE(Read(fs::path(first.path()) / name) == Read(fs::path(second.path()) / name)) << name;
}

TEST_F(CrsDataGenerator, FailuresLeaveNoFiles) {
  TempFolder out;
  const std::string o = "--out '" + out.path() + "'";
  struct Case {
    const char *what;
    std::string arguments;
    int status;
  } cases[] = {
      {"no output folder", "", 2},
      {"unknown argument", o + " --colour", 2},
      {"argument without its value", o + " --database", 2},
      {"zone files not there", o + " --proj-data '" + out.path() + "/none'", 1},
      {"database not there", o + " --database '" + out.path() + "/none.db'", 1},
      {"database not a database", o + " --database '" + KPRJ_CRSDATA_FILES + "/sptable.tab'", 1},
      {"output folder not there", "--out '" + out.path() + "/none'", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RunGenerator(c.arguments), c.status);
    EXPECT_TRUE(Names(out.path()).empty());
  }
}
