// The write-behind store of a handle: small writes close together go out as
// one write, reads and sizes see the stored bytes, the file ends up with
// the same bytes as without the store, and a failed write-out is reported
// and keeps the bytes.
#include "fio_test_support.h"
#include "kfio_fs.h"

#include <random>

namespace fio_test {
namespace {

class KfioWriteBehind : public ScratchDir {
 protected:
  _kfio_FdRec *OpenWith(const std::string &name, const std::string &bytes, const char *mode = "r+") {
    WriteRaw(Path(name), bytes);
    Report err;
    _kfio_FdRec *fd = kfio_Open(TPath(name).c_str(), T(mode).c_str(), &err);
    EXPECT_NE(fd, nullptr) << err.Text();
    return fd;
  }
};

// Record after record, each with a link patched into the record before it,
// as a writer that builds a linked file does.
void WriteLinkedRecords(_kfio_FdRec *fd, std::string &model, int count) {
  for (int i = 0; i < count; ++i) {
    const int64_t at = static_cast<int64_t>(model.size());
    const std::string record = Pattern(100, static_cast<unsigned>(i + 1));
    ASSERT_EQ(kfio_Seek(fd, static_cast<int32_t>(at), 0, nullptr), at);
    ASSERT_EQ(kfio_WriteSeq(fd, record.data(), 100, nullptr), 100);
    model += record;
    if (i > 0) {
      const std::string link = "L" + std::to_string(i % 1000);
      ASSERT_EQ(kfio_Seek(fd, static_cast<int32_t>(at - 100), 0, nullptr), at - 100);
      ASSERT_EQ(kfio_WriteSeq(fd, link.data(), static_cast<int32_t>(link.size()), nullptr),
                static_cast<int32_t>(link.size()));
      model.replace(static_cast<size_t>(at - 100), link.size(), link);
    }
  }
}

TEST_F(KfioWriteBehind, SmallWritesCloseTogetherGoOutAsOneWrite) {
  std::string plainModel, storedModel;
  Handle plain(OpenWith("plain", "", "w+"));
  Handle stored(OpenWith("stored", "", "w+"));
  ASSERT_NE(plain.get(), nullptr);
  ASSERT_NE(stored.get(), nullptr);
  Report err;
  ASSERT_EQ(kfio_WriteBehindSet(stored.get(), 1 << 20, &err), 0) << err.Text();
  int plainWrites = 0;
  {
    FaultSeam seam;
    WriteLinkedRecords(plain.get(), plainModel, 500);
    ASSERT_EQ(kfio_FileFlush(plain.get(), &err), 0) << err.Text();
    plainWrites = seam.Calls(Op::Pwrite);
  }
  FaultSeam seam;
  WriteLinkedRecords(stored.get(), storedModel, 500);
  EXPECT_EQ(seam.Calls(Op::Pwrite), 0);
  // Sizes and reads see what is stored.
  kfio_BufferFlush(stored.get(), nullptr);
  EXPECT_EQ(seam.Calls(Op::Pwrite), 0);
  EXPECT_EQ(kfio_FileSizeExtendedGetByHandle(stored.get()), 50000);
  char back[100];
  ASSERT_EQ(kfio_ReadDirect(stored.get(), 4900, back, 100, nullptr), 100);
  EXPECT_EQ(std::string(back, 100), storedModel.substr(4900, 100));
  EXPECT_EQ(seam.Calls(Op::Pread), 0);
  ASSERT_EQ(kfio_FileFlush(stored.get(), &err), 0) << err.Text();
  EXPECT_EQ(seam.Calls(Op::Pwrite), 1);
  EXPECT_GT(plainWrites, 500);
  EXPECT_EQ(storedModel, plainModel);
  EXPECT_TRUE(ReadRaw(Path("stored")) == storedModel);
  EXPECT_TRUE(ReadRaw(Path("plain")) == plainModel);
}

// A block reserved by writing its far end first: past the end of the file
// the gap is stored as zeros; inside the file the bytes between stay.
TEST_F(KfioWriteBehind, AWritePastTheRunKeepsWhatTheGapHolds) {
  struct Case {
    size_t initial;
    int pwritesBeforeFlush;  // inside the file: the run goes out, the middle goes straight
  };
  for (const Case c : {Case{0, 0}, Case{60000, 2}}) {
    SCOPED_TRACE(c.initial);
    std::string model = Pattern(c.initial, 5);
    Handle h(OpenWith("gap", model, "r+"));
    ASSERT_NE(h.get(), nullptr);
    Report err;
    ASSERT_EQ(kfio_WriteBehindSet(h.get(), 1 << 20, &err), 0) << err.Text();
    FaultSeam seam;
    const std::string head = Pattern(100, 8), tail = Pattern(4, 9), middle = Pattern(1900, 10);
    auto put = [&](int32_t at, const std::string &bytes) {
      ASSERT_EQ(kfio_Seek(h.get(), at, 0, nullptr), at);
      ASSERT_EQ(kfio_WriteSeq(h.get(), bytes.data(), static_cast<int32_t>(bytes.size()), nullptr),
                static_cast<int32_t>(bytes.size()));
      kfio_BufferFlush(h.get(), nullptr);
      if (model.size() < at + bytes.size()) model.resize(at + bytes.size(), '\0');
      model.replace(static_cast<size_t>(at), bytes.size(), bytes);
    };
    put(0, head);
    put(4000, tail);
    // Before the middle is written, the gap reads as the file says.
    char gap[8];
    ASSERT_EQ(kfio_ReadDirect(h.get(), 3000, gap, 8, nullptr), 8);
    EXPECT_EQ(std::string(gap, 8), model.substr(3000, 8));
    put(100, middle);
    EXPECT_EQ(seam.Calls(Op::Pwrite), c.pwritesBeforeFlush);
    ASSERT_EQ(h.Close(), 0);
    EXPECT_TRUE(ReadRaw(Path("gap")) == model);
  }
}

// Random seeks (from the start and from the end), reads, writes, flushes
// and size queries on a handle with a store give what a model of the file
// says, and leave the same bytes on the file.
struct MixedCase {
  size_t initial;    // bytes in the file before
  int32_t capacity;  // of the store
};

class KfioWriteBehindMixed : public KfioWriteBehind, public ::testing::WithParamInterface<MixedCase> {};

TEST_P(KfioWriteBehindMixed, MatchesAModelOfTheFile) {
  const MixedCase c = GetParam();
  std::string model = Pattern(c.initial, 3);
  Handle h(OpenWith("mixed", model));
  ASSERT_NE(h.get(), nullptr);
  Report err;
  ASSERT_EQ(kfio_WriteBehindSet(h.get(), c.capacity, &err), 0) << err.Text();
  std::mt19937 rng(777 + static_cast<unsigned>(c.capacity));
  const int sizes[] = {1, 4, 100, 2047, 4096, 16383, 16384, 16385, 40000};
  int64_t pos = 0;
  for (int step = 0; step < 600; ++step) {
    SCOPED_TRACE(step);
    const int op = static_cast<int>(rng() % 8);
    const int size = sizes[rng() % (sizeof sizes / sizeof sizes[0])];
    if (op == 0) {
      // Mostly near the end, where a file being built is written.
      const int64_t span = static_cast<int64_t>(model.size()) + 200;
      pos = rng() % 3 ? std::max<int64_t>(0, static_cast<int64_t>(model.size()) - static_cast<int64_t>(rng() % 3000))
                      : static_cast<int64_t>(rng() % static_cast<uint64_t>(span));
      ASSERT_EQ(kfio_Seek(h.get(), static_cast<int32_t>(pos), 0, nullptr), pos);
    } else if (op == 1) {
      const int64_t back = std::min<int64_t>(static_cast<int64_t>(rng() % 500), static_cast<int64_t>(model.size()));
      ASSERT_EQ(kfio_fseeko(h.get(), -back, 2), 0);
      pos = static_cast<int64_t>(model.size()) - back;
      ASSERT_EQ(kfio_ftello(h.get()), pos);
    } else if (op == 2 || op == 3) {
      std::string buf(static_cast<size_t>(size), '\0');
      const int32_t n = kfio_ReadSeqX(h.get(), buf.data(), size, nullptr);
      const int64_t expected = std::max<int64_t>(0, std::min<int64_t>(size, static_cast<int64_t>(model.size()) - pos));
      ASSERT_EQ(n, expected);
      ASSERT_TRUE(buf.substr(0, static_cast<size_t>(n)) ==
                  model.substr(static_cast<size_t>(std::min<int64_t>(pos, static_cast<int64_t>(model.size()))),
                               static_cast<size_t>(n)));
      pos += n;
    } else if (op <= 6) {
      const std::string bytes = Pattern(static_cast<size_t>(size), static_cast<unsigned>(step + 11));
      ASSERT_EQ(kfio_WriteSeq(h.get(), bytes.data(), size, nullptr), size);
      if (pos > static_cast<int64_t>(model.size())) model.resize(static_cast<size_t>(pos), '\0');
      model.replace(static_cast<size_t>(pos), std::min(bytes.size(), model.size() - static_cast<size_t>(pos)), bytes);
      pos += size;
    } else if (rng() % 2) {
      ASSERT_EQ(kfio_FileFlush(h.get(), &err), 0) << err.Text();
    } else {
      kfio_BufferFlush(h.get(), nullptr);
      ASSERT_EQ(kfio_FileSizeExtendedGetByHandle(h.get()), static_cast<int64_t>(model.size()));
    }
    ASSERT_EQ(kfio_ftello(h.get()), pos);
  }
  ASSERT_EQ(h.Close(), 0);
  EXPECT_TRUE(ReadRaw(Path("mixed")) == model);
}

INSTANTIATE_TEST_SUITE_P(Stores, KfioWriteBehindMixed,
                         ::testing::Values(MixedCase{0, 5000}, MixedCase{0, 1 << 20}, MixedCase{60000, 5000},
                                           MixedCase{60000, 70000}));

TEST_F(KfioWriteBehind, AFailedWriteOutIsReportedAndKeepsTheBytes) {
  Handle h(OpenWith("keep", "", "w+"));
  ASSERT_NE(h.get(), nullptr);
  Report err;
  ASSERT_EQ(kfio_WriteBehindSet(h.get(), 1 << 16, &err), 0) << err.Text();
  const std::string bytes = Pattern(30000);
  ASSERT_EQ(kfio_WriteSeq(h.get(), bytes.data(), 30000, nullptr), 30000);
  {
    FaultSeam seam;
    seam.Fail(Op::Pwrite, 1, EIO);
    EXPECT_EQ(kfio_FileFlush(h.get(), &err), 1);
    ASSERT_TRUE(err);
    const std::vector<std::string> lines = err.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "kfio_FileFlush/8611: Unable to flush buffer for " + Path("keep") + " before flushing file.");
    EXPECT_EQ(lines[1], "kfio_WriteBehindFlush/1: Unable to write 30000 buffered bytes at 0 to " + Path("keep"));
    EXPECT_EQ(lines[2].rfind("kfio_Win32FileIO/8015: File I/O operation failed: only 0 of 30000 bytes", 0), 0u);
    EXPECT_EQ(seam.Calls(Op::Fsync), 0);  // nothing is synced over missing bytes
  }
  EXPECT_EQ(kfio_FileFlush(h.get(), &err), 0) << err.Text();
  EXPECT_TRUE(ReadRaw(Path("keep")) == bytes);

  // At close: reported, and the handle is closed all the same.
  ASSERT_EQ(kfio_Seek(h.get(), 30000, 0, nullptr), 30000);
  ASSERT_EQ(kfio_WriteSeq(h.get(), "tail", 4, nullptr), 4);
  FaultSeam seam;
  seam.FailAlways(Op::Pwrite, EIO);
  EXPECT_EQ(h.Close(), -1);
  EXPECT_EQ(seam.Calls(Op::Close), 1);
}

TEST_F(KfioWriteBehind, TurningTheStoreOffWritesItOut) {
  Handle h(OpenWith("off", "", "w+"));
  ASSERT_NE(h.get(), nullptr);
  Report err;
  ASSERT_EQ(kfio_WriteBehindSet(h.get(), 1 << 16, &err), 0) << err.Text();
  ASSERT_EQ(kfio_WriteSeq(h.get(), "stored bytes", 12, nullptr), 12);
  kfio_BufferFlush(h.get(), nullptr);
  EXPECT_EQ(ReadRaw(Path("off")), "");
  {
    FaultSeam seam;
    seam.Fail(Op::Pwrite, 1, EIO);
    EXPECT_EQ(kfio_WriteBehindSet(h.get(), 0, &err), -1);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Lines()[0], "kfio_WriteBehindSet/2: Unable to write out the stored bytes of " + Path("off"));
  }
  EXPECT_EQ(ReadRaw(Path("off")), "");
  EXPECT_EQ(kfio_WriteBehindSet(h.get(), 0, &err), 0) << err.Text();
  EXPECT_EQ(h->writeBehind, nullptr);
  EXPECT_EQ(ReadRaw(Path("off")), "stored bytes");
  EXPECT_EQ(kfio_WriteBehindSet(nullptr, 1, &err), -1);
  EXPECT_EQ(err.Lines()[0], "kfio_WriteBehindSet/1: Invalid file handle");
}

}  // namespace
}  // namespace fio_test
