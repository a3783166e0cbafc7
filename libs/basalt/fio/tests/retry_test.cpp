// Network failures in the middle of reads, writes, flushes and seeks: the
// file is reopened under the same handle and the operation finishes with
// exactly the bytes a clean run gives; other failures are reported.
#include "fio_test_support.h"

namespace fio_test {
namespace {

class KfioRetry : public ScratchDir {};

TEST_F(KfioRetry, ReadBrokenMidwayIsCompletedAfterOneReopen) {
  const std::string data = Pattern(100000);
  WriteRaw(Path("r"), data);
  Handle h(kfio_Open(TPath("r").c_str(), KTXT_T("rb"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  std::string head(1000, '\0');
  ASSERT_EQ(kfio_ReadSeq(h.get(), head.data(), 1000, nullptr), 1000);  // leaves a read span
  FaultSeam seam;
  seam.Short(Op::Pread, 1, 7000);      // the direct read moves 7000 bytes...
  seam.Fail(Op::Pread, 2, ENETRESET);  // ...then the connection drops
  std::string rest(60000, '\0');
  Report err;
  ASSERT_EQ(kfio_ReadSeq(h.get(), rest.data(), 60000, &err), 60000) << err.Text();
  EXPECT_FALSE(err);
  EXPECT_TRUE(head + rest == data.substr(0, 61000));
  EXPECT_EQ(h->reopenCount, 1);
  EXPECT_EQ(seam.sleeps, std::vector<int>{20});
  EXPECT_EQ(kfio_ftello(h.get()), 61000);
  // Reading goes on from the right place on the fresh descriptor.
  std::string more(100, '\0');
  ASSERT_EQ(kfio_ReadSeq(h.get(), more.data(), 100, nullptr), 100);
  EXPECT_TRUE(more == data.substr(61000, 100));
}

TEST_F(KfioRetry, WriteBrokenMidwayLeavesTheBytesOfACleanRun) {
  const std::string data = Pattern(50000, 3);
  WriteRaw(Path("w"), Pattern(70000, 9));
  const std::string expected = Pattern(70000, 9).replace(1000, 50000, data);
  Handle h(kfio_Open(TPath("w").c_str(), KTXT_T("r+"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  ASSERT_EQ(kfio_Seek(h.get(), 1000, 0, nullptr), 1000);
  FaultSeam seam;
  seam.Short(Op::Pwrite, 1, 12345);
  seam.Fail(Op::Pwrite, 2, ECONNRESET);
  Report err;
  ASSERT_EQ(kfio_WriteSeq(h.get(), data.data(), 50000, &err), 50000) << err.Text();
  EXPECT_EQ(h->reopenCount, 1);
  EXPECT_EQ(kfio_ftello(h.get()), 51000);
  ASSERT_EQ(h.Close(), 0);
  EXPECT_TRUE(ReadRaw(Path("w")) == expected);
}

// The buffer is written out from its start while the logical position
// stands elsewhere in it: the retried write must resume inside the span.
TEST_F(KfioRetry, BufferWriteOutBrokenMidwayResumesInsideTheSpan) {
  const std::string data = Pattern(16000, 4);
  Handle h(kfio_Open(TPath("f").c_str(), KTXT_T("w"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  for (size_t i = 0; i < data.size(); i += 100) ASSERT_EQ(kfio_WriteSeq(h.get(), data.data() + i, 100, nullptr), 100);
  ASSERT_EQ(kfio_Seek(h.get(), 5, 0, nullptr), 5);  // inside the span: logical 5, span from 0
  FaultSeam seam;
  seam.Short(Op::Pwrite, 1, 7000);
  seam.Fail(Op::Pwrite, 2, ENETDOWN);
  seam.Fail(Op::Fsync, 1, ESTALE);  // and the sync fails once too
  Report err;
  EXPECT_EQ(kfio_FileFlush(h.get(), &err), 0) << err.Text();
  EXPECT_EQ(h->reopenCount, 2);
  EXPECT_EQ(seam.Calls(Op::Fsync), 2);
  EXPECT_EQ(kfio_ftello(h.get()), 5);
  EXPECT_TRUE(ReadRaw(Path("f")) == data);
  // A reopened "w" handle was reopened as "r+": nothing was truncated.
  ASSERT_EQ(h.Close(), 0);
  EXPECT_TRUE(ReadRaw(Path("f")) == data);
}

TEST_F(KfioRetry, ReopenOfAWriteHandleKeepsContentsAndPosition) {
  Handle h(kfio_Open(TPath("keep").c_str(), KTXT_T("W+"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  ASSERT_EQ(kfio_WriteSeq(h.get(), "0123456789", 10, nullptr), 10);
  ASSERT_EQ(kfio_FileFlush(h.get(), nullptr), 0);  // a reopen drops the buffer unwritten
  ASSERT_EQ(kfio_Seek(h.get(), 3, 0, nullptr), 3);
  FaultSeam seam;
  Report err;
  ASSERT_EQ(kfio_Win32Reopen(h.get(), &err), 0) << err.Text();
  ASSERT_FALSE(seam.openFlags.empty());
  EXPECT_EQ(seam.openFlags.back() & O_TRUNC, 0);  // reopened as "r+"
  EXPECT_EQ(h->reopenCount, 1);
  EXPECT_EQ(kfio_ftello(h.get()), 3);
  EXPECT_EQ(h->validity, h->osHandle);
  char buf[4] = {};
  ASSERT_EQ(kfio_ReadSeq(h.get(), buf, 3, &err), 3) << err.Text();
  EXPECT_EQ(std::string(buf), "345");
  EXPECT_EQ(ReadRaw(Path("keep")), "0123456789");
}

TEST_F(KfioRetry, RetriesAreBoundedAndBackOff) {
  WriteRaw(Path("dead"), Pattern(50000));
  Handle h(kfio_Open(TPath("dead").c_str(), KTXT_T("r"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  FaultSeam seam;
  seam.FailAlways(Op::Pread, EHOSTDOWN);
  std::string buf(20000, '\0');
  Report err;
  EXPECT_EQ(kfio_ReadSeq(h.get(), buf.data(), 20000, &err), 0);
  EXPECT_EQ(seam.sleeps, (std::vector<int>{20, 40, 80, 160, 320, 640}));
  EXPECT_EQ(h->reopenCount, 6);
  const std::vector<std::string> lines = err.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ReadSeq/8164: Error trying to read 20000 bytes from " + Path("dead") + "\n");
  EXPECT_EQ(
      lines[1].rfind("kfio_Win32FileIO/8015: File I/O operation failed: only 0 of 20000 bytes processed.\n Error no. " +
                         std::to_string(EHOSTDOWN) + ": ",
                     0),
      0u)
      << lines[1];
}

TEST_F(KfioRetry, AFailedReopenEndsTheRetry) {
  WriteRaw(Path("gone"), Pattern(50000));
  Handle h(kfio_Open(TPath("gone").c_str(), KTXT_T("r"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  FaultSeam seam;
  seam.Fail(Op::Pread, 1, ENETUNREACH);
  seam.Fail(Op::Open, 1, ENOENT);
  std::string buf(20000, '\0');
  Report err;
  EXPECT_EQ(kfio_ReadSeq(h.get(), buf.data(), 20000, &err), 0);
  const std::vector<std::string> lines = err.Lines();
  ASSERT_EQ(lines.size(), 4u) << err.Text();
  EXPECT_EQ(lines[1], "kfio_Win32FileIO/7998: Unable to reopen file " + Path("gone") + " to retry Read after failure " +
                          std::to_string(ENETUNREACH) + ":  only 0 of 20000 bytes processed.");
  EXPECT_EQ(lines[2], "kfio_Win32Reopen/8297: Unable to reopen " + Path("gone"));
  EXPECT_EQ(lines[3].rfind("kfio_Open/1: Error opening file", 0), 0u);
  EXPECT_EQ(h->reopenCount, 0);
  // The handle still works on its old descriptor.
  EXPECT_EQ(kfio_ReadSeq(h.get(), buf.data(), 10, nullptr), 10);
}

TEST_F(KfioRetry, WriteOnAReadOnlyHandleIsReportedAsSuch) {
  WriteRaw(Path("ro"), "x");
  Handle h(kfio_Open(TPath("ro").c_str(), KTXT_T("r"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  const std::string bytes = Pattern(20000);
  Report err;
  EXPECT_EQ(kfio_WriteSeq(h.get(), bytes.data(), 20000, &err), 0);
  ASSERT_EQ(err.Lines().size(), 2u);
  EXPECT_EQ(err.Lines()[1],
            "kfio_Win32FileIO/7971: File I/O operation failed: Unable to write to Read-Only file:\n " + Path("ro"));
  // Syncing a handle opened only for reading is not a failure...
  {
    FaultSeam seam;
    seam.Fail(Op::Fsync, 1, EBADF);
    EXPECT_EQ(kfio_FileFlush(h.get(), &err), 0);
    EXPECT_FALSE(err);
  }
  // ...but bytes gathered in its buffer that cannot be written are lost,
  // and that is reported up to the close.
  EXPECT_EQ(kfio_WriteSeq(h.get(), "abc", 3, &err), 3);
  EXPECT_EQ(kfio_FileFlush(h.get(), &err), 1);
  EXPECT_TRUE(err);
  EXPECT_EQ(kfio_Close(h.fd, &err), -1);
  h.fd = nullptr;
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0], "kfio_Close/7534: Could not flush " + Path("ro") + " before closing.");
  EXPECT_EQ(ReadRaw(Path("ro")), "x");
}

int g_questions = 0;
unsigned g_questionFlags = 0;
std::string g_question;
int RecordQuestion(const Ktxt_TChar *text, unsigned flags) {
  ++g_questions;
  g_questionFlags = flags;
  g_question = Narrow(text);
  return KFIO_ANSWER_OK;
}

TEST_F(KfioRetry, AFileTooLargeToExtendAsksOnceThenReports) {
  Handle h(kfio_Open(TPath("huge").c_str(), KTXT_T("w"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  kfio_SetQueryFunction(&RecordQuestion);
  g_questions = 0;
  FaultSeam seam;
  seam.FailAlways(Op::Pwrite, EFBIG);
  const std::string bytes = Pattern(20000);
  Report err;
  EXPECT_EQ(kfio_WriteSeq(h.get(), bytes.data(), 20000, &err), 0);
  kfio_SetQueryFunction(nullptr);
  EXPECT_EQ(g_questions, 1);
  EXPECT_EQ(g_questionFlags, 17u);
  EXPECT_EQ(g_question.rfind(
                "Insufficient system resources for extending " + Path("huge") + "\n. The file may be too large", 0),
            0u);
  ASSERT_EQ(err.Lines().size(), 2u);
  EXPECT_EQ(err.Lines()[1].rfind("kfio_Win32FileIO/8015: ", 0), 0u);
  EXPECT_TRUE(seam.sleeps.empty());
}

TEST_F(KfioRetry, SeeksRetryNetworkFailuresButThe64BitSeekNotAStaleName) {
  WriteRaw(Path("s"), Pattern(100));
  Handle h(kfio_Open(TPath("s").c_str(), KTXT_T("r"), nullptr));
  ASSERT_NE(h.get(), nullptr);
  {
    FaultSeam seam;
    seam.Fail(Op::Lseek, 1, ESTALE);
    EXPECT_EQ(kfio_fseeko(h.get(), -10, 2), -1);
    EXPECT_EQ(h->reopenCount, 0);
  }
  {
    FaultSeam seam;
    seam.Fail(Op::Lseek, 1, ENETRESET);
    EXPECT_EQ(kfio_fseeko(h.get(), -10, 2), 0);
    EXPECT_EQ(h->reopenCount, 1);
    EXPECT_EQ(kfio_ftello(h.get()), 90);
  }
  {
    FaultSeam seam;
    seam.Fail(Op::Lseek, 1, ESTALE);  // the 32-bit seek retries it
    Report err;
    EXPECT_EQ(kfio_Seek(h.get(), -20, 2, &err), 80) << err.Text();
    EXPECT_EQ(h->reopenCount, 2);
    seam.Fail(Op::Lseek, 1, EINVAL);
    EXPECT_EQ(kfio_Seek(h.get(), -1000, 2, &err), 0);
    ASSERT_EQ(err.Lines().size(), 2u);
    EXPECT_EQ(err.Lines()[0], "kfio_Seek/7813: Unable to perform seek on " + Path("s"));
    EXPECT_EQ(
        err.Lines()[1].rfind("kfio_Win32Seek/7669: Unable to seek to byte offset -1000 in " + Path("s") + "\n", 0), 0u);
    EXPECT_EQ(kfio_ftello(h.get()), 80);  // a failed seek moves nothing
    // Seeks from the start or the current place ask the system nothing;
    // one before the start fails.
    const int before = seam.Calls(Op::Lseek);
    EXPECT_EQ(kfio_Seek(h.get(), 30, 0, &err), 30);
    EXPECT_EQ(kfio_Seek(h.get(), -5, 1, &err), 25);
    EXPECT_EQ(seam.Calls(Op::Lseek), before);
    EXPECT_EQ(kfio_Seek(h.get(), -30, 1, &err), 0);
    EXPECT_TRUE(err);
    EXPECT_EQ(kfio_ftello(h.get()), 25);
  }
}

}  // namespace
}  // namespace fio_test
