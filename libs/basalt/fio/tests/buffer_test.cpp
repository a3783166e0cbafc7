// The buffered engine: spans, seeks inside and outside them, the adaptive
// size, short and direct reads, gathered and direct writes, write-out
// failures and closing.
#include "fio_test_support.h"

#include <random>

namespace fio_test {
namespace {

// Checks the buffered engine from three sides at once: what the calls return, what the record's
// span fields hold, and how many system calls a FaultSeam counts. A test seeds a scratch file,
// opens it, and makes the seam after the open so that set-up is not counted. Reads fill a span,
// seeks move within it or drop it, and writes leave it dirty until a flush, a close or a write too
// big for it. Contents are therefore compared with the file only after a close or a successful
// flush.
class KfioBuffer : public ScratchDir {
 protected:
  // EXPECT is used because a fatal gtest assertion cannot sit in a function that returns a value;
  // callers have to stop on a null record themselves.
  _kfio_FdRec *OpenWith(const std::string &name, const std::string &bytes, const char *mode = "r+") {
    WriteRaw(Path(name), bytes);
    Report err;
    _kfio_FdRec *fd = kfio_Open(TPath(name).c_str(), T(mode).c_str(), &err);
    EXPECT_NE(fd, nullptr) << err.Text();
    return fd;
  }
};

TEST_F(KfioBuffer, SeekInsideTheSpanNeedsNoSystemCall) {
  const std::string data = Pattern(1000);
  Handle h(OpenWith("f", data));
  ASSERT_NE(h.get(), nullptr);
  FaultSeam seam;
  char buf[100];
  ASSERT_EQ(kfio_ReadSeq(h.get(), buf, 100, nullptr), 100);
  // One refill takes in the whole 1000-byte file although 100 bytes were asked for.
  EXPECT_EQ(h->validBytes, 1000);
  EXPECT_EQ(h->bufferStart, 0);

  Report err;
  // 998 lies in the span 0 to 999, so the seek moves bufferOffset and leaves bufferStart alone.
  EXPECT_EQ(kfio_Seek(h.get(), 998, 0, &err), 998);
  EXPECT_EQ(h->bufferStart, 0);
  EXPECT_EQ(h->bufferOffset, 998);
  ASSERT_EQ(kfio_ReadSeq(h.get(), buf, 1, nullptr), 1);
  EXPECT_EQ(buf[0], data[998]);
  EXPECT_EQ(seam.Calls(Op::Pread), 2);  // the first refill only (its end-of-file probe included)

  // The last buffered byte counts as outside the span: the span goes and
  // the byte is read from the file again.
  EXPECT_EQ(kfio_Seek(h.get(), 999, 0, &err), 999);
  EXPECT_EQ(h->bufferStart, -1);
  ASSERT_EQ(kfio_ReadSeq(h.get(), buf, 1, nullptr), 1);
  EXPECT_GT(seam.Calls(Op::Pread), 2);
  EXPECT_EQ(buf[0], data[999]);
}

TEST_F(KfioBuffer, RandomSeeksShrinkTheBufferAndSequentialReadsGrowIt) {
  Handle h(OpenWith("big", Pattern(200000)));
  ASSERT_NE(h.get(), nullptr);
  FaultSeam seam;
  char buf[10];
  // The targets lie 20000 bytes apart, more than the largest buffer size seen here (16384), so
  // each seek after the first lands outside the span read before it.
  for (int32_t at : {20000, 40000, 60000}) {
    ASSERT_EQ(kfio_Seek(h.get(), at, 0, nullptr), at);
    ASSERT_EQ(kfio_ReadSeq(h.get(), buf, 10, nullptr), 10);
  }
  EXPECT_EQ(h->bufferSize, 8192);
  const int refillsBefore = seam.Calls(Op::Pread);
  std::vector<int> sizes;  // buffer size seen at each further refill
  // Small reads walk forward until three more refills have happened. They end near 60000 + 8192 +
  // 8192 + 16384 + 16384 = 109152, well inside the 200000 bytes, so no refill comes up short and
  // adds a probe to the count.
  while (seam.Calls(Op::Pread) - refillsBefore < 3) {
    const int before = seam.Calls(Op::Pread);
    ASSERT_EQ(kfio_ReadSeq(h.get(), buf, 10, nullptr), 10);
    if (seam.Calls(Op::Pread) != before) sizes.push_back(h->validBytes);
  }
  // The read at 60000 was the first refill at 8192; the third doubles it.
  EXPECT_EQ(sizes, (std::vector<int>{8192, 16384, 16384}));
  EXPECT_EQ(h->bufferSize, 16384);
}

TEST_F(KfioBuffer, ShortReadsSetEndOfFileAndOnlyReadSeqReportsThem) {
  const std::string data = Pattern(100);
  Handle h(OpenWith("short", data));
  ASSERT_NE(h.get(), nullptr);
  char buf[50];
  Report err;
  ASSERT_EQ(kfio_Seek(h.get(), 80, 0, &err), 80);
  // 100 - 80 leaves 20 bytes for a request of 50. The count is still returned; the shortage shows
  // in the end-of-file flag and the report.
  EXPECT_EQ(kfio_ReadSeq(h.get(), buf, 50, &err), 20);
  EXPECT_EQ(std::string(buf, 20), data.substr(80));
  EXPECT_EQ(kfio_Feof(h.get()), 1);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines(),
            std::vector<std::string>{"ReadSeq/8255: Read 20 bytes from " + Path("short") + ", 50 were requested."});

  // A seek clears the end-of-file flag, so the same short read can be repeated through ReadSeqX,
  // which sets the flag but makes no report.
  kfio_Seek(h.get(), 80, 0, &err);
  EXPECT_EQ(kfio_Feof(h.get()), 0);
  EXPECT_EQ(kfio_ReadSeqX(h.get(), buf, 50, &err), 20);
  EXPECT_EQ(kfio_Feof(h.get()), 1);
  EXPECT_FALSE(err);
  EXPECT_EQ(kfio_ReadDirect(h.get(), 10, buf, 5, &err), 5);
  EXPECT_EQ(std::string(buf, 5), data.substr(10, 5));
  // The result counts bytes (4 * 10), not items as C's fread does. Getting 40 also shows that the
  // direct read at 10 moved the position back from the end of the file, where nothing was left.
  EXPECT_EQ(kfio_Fread(buf, 4, 10, h.get()), 40);
  EXPECT_EQ(kfio_Fread(nullptr, 4, 10, h.get()), 0);
}

TEST_F(KfioBuffer, LargeReadsGoStraightIntoTheCallersMemory) {
  const std::string data = Pattern(30000);
  Handle h(OpenWith("direct", data));
  ASSERT_NE(h.get(), nullptr);
  FaultSeam seam;
  std::string buf(20000, '\0');
  ASSERT_EQ(kfio_ReadSeq(h.get(), buf.data(), 20000, nullptr), 20000);
  EXPECT_EQ(buf, data.substr(0, 20000));
  // One call for 20000 bytes, with no refill before or after it; the position advances although no
  // span exists.
  EXPECT_EQ(seam.Calls(Op::Pread), 1);
  EXPECT_EQ(h->bufferStart, -1);
  EXPECT_EQ(kfio_Tell(h.get(), nullptr), 20000);
}

TEST_F(KfioBuffer, WritesThatDoNotFitBypassTheBuffer) {
  Handle h(OpenWith("w", "", "w"));
  ASSERT_NE(h.get(), nullptr);
  FaultSeam seam;
  // 10 + 16380 is 16390, 6 more than a 16384-byte buffer holds, so the second write cannot join
  // the first.
  const std::string a = Pattern(10, 1), b = Pattern(16380, 2);
  EXPECT_EQ(kfio_WriteSeq(h.get(), a.data(), 10, nullptr), 10);
  EXPECT_EQ(seam.Calls(Op::Pwrite), 0);
  EXPECT_EQ(h->dirty, 1);
  EXPECT_EQ(kfio_WriteSeq(h.get(), b.data(), 16380, nullptr), 16380);
  EXPECT_EQ(seam.Calls(Op::Pwrite), 2);  // the gathered 10 bytes, then the 16380 directly
  EXPECT_EQ(h->bufferStart, -1);
  EXPECT_EQ(h.Close(), 0);
  EXPECT_EQ(ReadRaw(Path("w")), a + b);

  Report err;
  Handle h2(OpenWith("w2", "", "w"));
  // A null source writes nothing and is reported under the name kfio_FileWriteSequential.
  EXPECT_EQ(kfio_WriteSeq(h2.get(), nullptr, 1, &err), 0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0], "kfio_FileWriteSequential/8390: Invalid attempt to write NULL buffer.");
}

TEST_F(KfioBuffer, WriteAfterReadLandsAtTheLogicalPosition) {
  Handle h(OpenWith("rw", "abcdefghij"));
  ASSERT_NE(h.get(), nullptr);
  char buf[3];
  ASSERT_EQ(kfio_ReadSeq(h.get(), buf, 3, nullptr), 3);
  // The first read buffered more than the 3 bytes handed out, so the write must go to offset 3,
  // not to where the file was read up to. XY replaces "de", the next read starts at 5 with "fg",
  // and the direct write replaces "j" at 9.
  EXPECT_EQ(kfio_WriteSeq(h.get(), "XY", 2, nullptr), 2);
  EXPECT_EQ(kfio_ReadSeq(h.get(), buf, 2, nullptr), 2);
  EXPECT_EQ(std::string(buf, 2), "fg");
  EXPECT_EQ(kfio_WriteDirect(h.get(), 9, "Z", 1, nullptr), 1);
  EXPECT_EQ(h.Close(), 0);
  EXPECT_EQ(ReadRaw(Path("rw")), "abcXYfghiZ");
}

// Reads, writes and seeks of sizes around the buffer's, checked against a
// copy of the file kept in memory.
TEST_F(KfioBuffer, MixedAccessAcrossSpanBoundariesMatchesAModel) {
  std::string model = Pattern(60000, 7);
  Handle h(OpenWith("mixed", model));
  ASSERT_NE(h.get(), nullptr);
  // The fixed seed gives the same sequence on every run, so a failing step can be replayed.
  std::mt19937 rng(12345);
  // Sizes just below, at and above powers of two hit the span's edges; 40000 is larger than the
  // buffer.
  const int sizes[] = {1, 7, 2047, 2048, 4096, 8191, 16383, 16384, 16385, 40000};
  // Kept by the test alone and never read back from the handle, so that the two can disagree.
  int64_t pos = 0;
  for (int step = 0; step < 400; ++step) {
    SCOPED_TRACE(step);
    const int op = static_cast<int>(rng() % 4);
    const int size = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
    if (op == 0) {
      // Reaches up to 99 bytes past the end, so that a write can start beyond it.
      pos = static_cast<int64_t>(rng() % (model.size() + 100));
      ASSERT_EQ(kfio_Seek(h.get(), static_cast<int32_t>(pos), 0, nullptr), pos);
    } else if (op == 1) {
      std::string buf(static_cast<size_t>(size), '\0');
      const int32_t n = kfio_ReadSeqX(h.get(), buf.data(), size, nullptr);
      // With 60000 bytes and the position at 59000, a request for 16384 yields 1000.
      const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(size, static_cast<int64_t>(model.size()) - pos));
      ASSERT_EQ(n, expected);
      ASSERT_EQ(buf.substr(0, static_cast<size_t>(n)), model.substr(static_cast<size_t>(pos), static_cast<size_t>(n)));
      pos += n;
    } else if (op == 2) {
      const std::string bytes = Pattern(static_cast<size_t>(size), static_cast<unsigned>(step));
      ASSERT_EQ(kfio_WriteSeq(h.get(), bytes.data(), size, nullptr), size);
      // A write past the end leaves a gap that reads as zeros: from 60000 to 60050 the model gains
      // 50 of them.
      if (pos > static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(pos), '\0');
      // The count replaced stops at the end of the model while all the bytes go in: 2047 bytes at
      // 59990 of 60000 replace 10 and grow the model to 62037.
      model.replace(static_cast<size_t>(pos), std::min(bytes.size(), model.size() - static_cast<size_t>(pos)), bytes);
      pos += size;
    } else {
      const int c = kfio_Fgetc(h.get(), nullptr);
      if (pos < static_cast<int64_t>(model.size())) {
        ASSERT_EQ(c, static_cast<unsigned char>(model[static_cast<size_t>(pos)]));
        // The byte goes back so that '#' overwrites it instead of the one after it; the three
        // calls together advance by one.
        ASSERT_EQ(kfio_Ungetc(c, h.get(), nullptr), c);
        ASSERT_EQ(kfio_Fputc('#', h.get()), '#');
        model[static_cast<size_t>(pos)] = '#';
        ++pos;
      } else {
        ASSERT_EQ(c, -1);
      }
    }
    ASSERT_EQ(kfio_ftello(h.get()), pos);
  }
  ASSERT_EQ(h.Close(), 0);
  // Comparing to a bool keeps a mismatch from printing both contents in full.
  EXPECT_TRUE(ReadRaw(Path("mixed")) == model);
}

TEST_F(KfioBuffer, AFailedWriteOutKeepsTheBufferForTheNextFlush) {
  Handle h(OpenWith("keep", "", "w"));
  ASSERT_NE(h.get(), nullptr);
  const std::string bytes = Pattern(5000);
  ASSERT_EQ(kfio_WriteSeq(h.get(), bytes.data(), 5000, nullptr), 5000);
  // The position is now 100 while 5000 bytes are valid; the flush has to write the whole span, not
  // just the part before the position.
  kfio_Seek(h.get(), 100, 0, nullptr);  // inside the span
  {
    // The seam ends with this block, so the second flush reaches the real file.
    FaultSeam seam;
    seam.Fail(Op::Pwrite, 1, EIO);
    Report err;
    EXPECT_EQ(kfio_FileFlush(h.get(), &err), 1);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Lines()[0],
              "kfio_FileFlush/8611: Unable to flush buffer for " + Path("keep") + " before flushing file.");
    EXPECT_EQ(err.Lines()[1], "kfio_BufferFlush/8773: Unable to write buffer to " + Path("keep") + " for flush.");
    EXPECT_EQ(h->dirty, 1);
    EXPECT_EQ(h->validBytes, 5000);
    EXPECT_EQ(h->position, 100);
  }
  Report err;
  EXPECT_EQ(kfio_FileFlush(h.get(), &err), 0) << err.Text();
  EXPECT_EQ(ReadRaw(Path("keep")), bytes);
  EXPECT_EQ(kfio_Tell(h.get(), nullptr), 100);
}

TEST_F(KfioBuffer, CloseReportsAFinalFlushThatFailed) {
  const std::string path = Path("lost");
  // A plain pointer, because kfio_Close frees the record even when it returns -1; nothing may use
  // fd after that call.
  _kfio_FdRec *fd = OpenWith("lost", "", "w");
  ASSERT_NE(fd, nullptr);
  ASSERT_EQ(kfio_WriteSeq(fd, "data", 4, nullptr), 4);
  FaultSeam seam;
  // Stays in force to the end of the test and so fails the close of the second file too.
  seam.FailAlways(Op::Pwrite, EIO);
  Report err;
  EXPECT_EQ(kfio_Close(fd, &err), -1);
  EXPECT_EQ(seam.Calls(Op::Close), 1);  // closed and freed all the same
  const std::vector<std::string> lines = err.Lines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "kfio_Close/7534: Could not flush " + path + " before closing.");
  EXPECT_EQ(lines[1], "kfio_Flush/8739: Flush failed on " + path);
  // rfind from position 0 matches at the start only, so the text after this prefix is left open.
  // The last line holds the innermost cause.
  EXPECT_EQ(lines.back().rfind("kfio_Win32FileIO/8015: File I/O operation failed: only 0 of 4 bytes processed.", 0),
            0u);

  // Without a slot the report is printed.
  _kfio_FdRec *fd2 = kfio_Open(TPath("lost2").c_str(), KTXT_T("w"), nullptr);
  ASSERT_NE(fd2, nullptr);
  ASSERT_EQ(kfio_WriteSeq(fd2, "data", 4, nullptr), 4);
  basalt_test::LogRecorder log;
  EXPECT_EQ(kfio_Close(fd2, nullptr), -1);
  EXPECT_NE(log.Joined().find("Could not flush " + Path("lost2") + " before closing."), std::string::npos)
      << log.Joined();
}

TEST_F(KfioBuffer, InvalidHandlesAreReportedNotTouched) {
  Report err;
  char buf[4];
  EXPECT_EQ(kfio_ReadSeq(nullptr, buf, 4, &err), 0);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Lines()[0], "ReadSeq/1: Invalid file handle");
  // The standard output handle is refused for a sequential write, yet flushing it below succeeds.
  EXPECT_EQ(kfio_WriteSeq(KFIO_STDOUT, "x", 1, &err), 0);
  EXPECT_TRUE(err);
  // Closing null counts as success without a report, whereas flushing null answers 1.
  EXPECT_EQ(kfio_Close(nullptr, &err), 0);
  EXPECT_FALSE(err);
  EXPECT_EQ(kfio_FileFlush(nullptr, &err), 1);
  EXPECT_EQ(kfio_FileFlush(KFIO_STDOUT, &err), 0);
}

}  // namespace
}  // namespace fio_test
