// Object and observer bases; process information and the POSIX stand-ins.
#include "kobject.h"
#include "kproc.h"
#include "test_support.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using basalt_test::Narrow;

namespace {

TEST(ObjectBaseTest, TypeTitleAndPrivateData) {
  ostra::common::ObjectBase object(u"Raster");
  EXPECT_EQ(object.GetObjectTypeW(), u"Raster");
  EXPECT_EQ(object.GetObjectTitleW(), u"");
  object.SetObjectTitle(u"t\u00e9");
  EXPECT_EQ(object.GetObjectTitleW(), u"t\u00e9");
  EXPECT_EQ(std::u16string(ostra::common::IObject::GetDragFormat()), u"ZmlDragObject");
  int released = 0;
  // The deleter counts the releases. It gets a void pointer and has to cast it back to int before
  // the delete.
  object.SetPrivateData(std::shared_ptr<void>(new int(1), [&](void *p) {
    ++released;
    delete static_cast<int *>(p);
  }));
  {
    // The getter shares ownership instead of lending a pointer, so the count is 2. The block ends
    // this share, which leaves the object's own as the last one to release.
    std::shared_ptr<void> copy = object.GetPrivateData();
    EXPECT_EQ(copy.use_count(), 2);
  }
  object.SetPrivateData(nullptr);
  EXPECT_EQ(released, 1);
}

// All recorders write to one log that they do not own, so the log shows the order between
// observers as well as the calls.
struct Recorder : kObserver {
  std::vector<std::string> *log;
  std::string name;
  bool detachSelf = false;
  Recorder(std::vector<std::string> *l, std::string n) : log(l), name(std::move(n)) {}
  void update(Subject *subject, const Ktxt_TChar *text) override {
    log->push_back(name + ":" + Narrow(text));
    // Detaching here changes the subject's list while Notify is still going through it.
    if (detachSelf) subject->DetachObserver(this);
  }
  void SubjectDeleted(Subject *) override { log->push_back(name + " saw the end"); }
};

// It counts instead of logging, which keeps it out of the log comparisons, and it leaves
// SubjectDeleted to the base.
struct Quiet : kObserver {
  int updates = 0;
  void update(Subject *, const Ktxt_TChar *) override { ++updates; }
};

TEST(SubjectTest, NotificationsDetachmentAndDeath) {
  std::vector<std::string> log;
  Recorder a(&log, "a"), b(&log, "b");
  Quiet quiet;
  {
    Subject subject;
    subject.Notify(KTXT_T("nobody"));
    subject.AttachObserver(&a);
    // Attaching twice is not filtered: the observer is told twice. The single detach below removes
    // both entries, since "x" later reaches it once.
    subject.AttachObserver(&a);
    subject.Notify(KTXT_T("twice"));
    EXPECT_EQ(log, (std::vector<std::string>{"a:twice", "a:twice"}));
    subject.DetachObserver(&a);
    log.clear();
    subject.AttachObserver(&b);
    subject.AttachObserver(&a);
    subject.AttachObserver(&quiet);
    // b leaves during the first notification. a, next in the list, must still get "x", and b must
    // miss "y".
    b.detachSelf = true;
    subject.Notify(KTXT_T("x"));
    subject.Notify(KTXT_T("y"));
    EXPECT_EQ(log, (std::vector<std::string>{"b:x", "a:x", "a:y"}));
    EXPECT_EQ(quiet.updates, 2);
    // Attached again, b now stands behind a, which is why a sees the end first. The observers are
    // declared outside the block so that they outlive the subject.
    subject.AttachObserver(&b);
    log.clear();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"a saw the end", "b saw the end"}));
}

TEST(ProcessInfoTest, AddressSpaceSums) {
  const uint64_t used = ProcessInfo::CurrentMemoryUsage();
  const uint64_t available = ProcessInfo::AvailableMemory();
  EXPECT_GT(used, 0u);
  // 2^47 bytes is the usual user address space on 64-bit x86, so used and available together must
  // stay within it.
  EXPECT_LE(used + available, uint64_t(1) << 47);
}

TEST(PosixStandIns, SleepTakesMilliseconds) {
  const auto start = std::chrono::steady_clock::now();
  kmsc_Sleep(30);
  // Only the lower bound is checked, because a sleep may last longer on a busy machine.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

// Points the state folder at a place of its own so that the tests do not write to the user's real
// log.
class UnsupportedLog : public ::testing::Test {
 protected:
  void SetUp() override {
    const char *old = std::getenv("XDG_STATE_HOME");
    m_had = old != nullptr;
    // The text is copied because the setenv below may invalidate the pointer. m_had tells an unset
    // variable from an empty one, so TearDown can restore either state.
    if (old) m_old = old;
    // The process id and the u or a suffix keep parallel runs and the two text builds apart.
    m_dir = std::string(TEST_BINARY_DIR) + "/state_" + std::to_string(getpid()) + (BASALT_TEXT_WIDE ? "u" : "a");
    setenv("XDG_STATE_HOME", m_dir.c_str(), 1);
  }
  void TearDown() override {
    if (m_had) setenv("XDG_STATE_HOME", m_old.c_str(), 1);
    else unsetenv("XDG_STATE_HOME");
    // A folder can be removed only when empty, so the order is file, inner folder, outer folder.
    // The last step uses std::remove because one test makes m_dir a plain file.
    std::remove((m_dir + "/lumisca/klib_calls.log").c_str());
    rmdir((m_dir + "/lumisca").c_str());
    std::remove(m_dir.c_str());
  }
  bool m_had = false;
  std::string m_old, m_dir;
};

TEST_F(UnsupportedLog, EachCallAppendsToTheUsersLog) {
  // SetUp creates no folder, so the first call has to make the whole path. The second must add to
  // the file and not replace it.
  EXPECT_EQ(kmsc_UnsupportedFunctionLog(KTXT_T("fcntl")), 0);
  EXPECT_EQ(kmsc_UnsupportedFunctionLog(KTXT_T("setsid")), 0);
  std::ifstream in(m_dir + "/lumisca/klib_calls.log");
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all,
            "ERROR ** This function is not part of MSC library:\nfunc: fcntl,\n"
            "ERROR ** This function is not part of MSC library:\nfunc: setsid,\n");
}

TEST_F(UnsupportedLog, UnwritableFolderGoesToStandardError) {
  // A plain file in the folder's place makes creating the log below it fail whatever rights the
  // user has.
  std::ofstream(m_dir) << "a file, not a folder";
  basalt_test::LogRecorder log;
  EXPECT_EQ(kmsc_UnsupportedFunctionLog(KTXT_T("setsid")), 0);
  // The function name is on the second line, after the heading. With fewer lines, at() throws and
  // the test fails without reading past the end.
  EXPECT_EQ(log.Lines().at(1), "func: setsid,");
}

}  // namespace
