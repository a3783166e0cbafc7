// Stream-named functions, 64-bit positions, the halves of offsets, the
// little-endian 64-bit arithmetic and the text of the last error.
#include "fio_test_support.h"

#include <thread>

namespace fio_test {
namespace {

// Runs the stream-style calls against real files in a scratch directory, where a single handle's
// position, buffer, pushback and end-of-file flag have to stay consistent from one call to the
// next. The offset and 64-bit arithmetic helpers are then checked on plain byte arrays, without a
// file. The last test switches between threads to show that each one gets its own error text.
class KfioStream : public ScratchDir {};

TEST_F(KfioStream, ElementCountsAndEndOfFile) {
  WriteRaw(Path("e"), Pattern(54));
  Handle h(kfio_fopen(TPath("e").c_str(), KTXT_T("rb")));
  ASSERT_NE(h.get(), nullptr);
  int32_t values[10];
  ASSERT_EQ(kfio_fseeko(h.get(), 40, 0), 0);
  EXPECT_EQ(kfio_fread(values, 4, 10, h.get()), 3u);  // 14 bytes left: three whole elements
  EXPECT_EQ(kfio_feof(h.get()), 1);
  // An element size of zero has to yield a count of zero, although ten elements are asked for.
  EXPECT_EQ(kfio_fread(values, 0, 10, h.get()), 0u);
  EXPECT_EQ(kfio_fopen(TPath("missing").c_str(), KTXT_T("r")), nullptr);
  EXPECT_EQ(kfio_feof(nullptr), 0);
  EXPECT_EQ(kfio_ftello(nullptr), -1);
}

TEST_F(KfioStream, SeeksInsideTheSpanClearEndOfFileAndPushback) {
  WriteRaw(Path("s"), "0123456789");
  Handle h(kfio_fopen(TPath("s").c_str(), KTXT_T("r")));
  ASSERT_NE(h.get(), nullptr);
  char buf[20];
  ASSERT_EQ(kfio_ReadSeqX(h.get(), buf, 3, nullptr), 3);  // span of all ten bytes
  // Origins are 0 (start), 1 (current) and 2 (end), so 3 is refused, and the refusal must leave
  // the position at 3.
  EXPECT_EQ(kfio_fseeko(h.get(), 0, 3), -1);
  EXPECT_EQ(kfio_ftello(h.get()), 3);
  EXPECT_EQ(kfio_ReadSeqX(h.get(), buf, 20, nullptr), 7);
  EXPECT_EQ(kfio_feof(h.get()), 1);
  // Two characters are pushed back after the end was reached. If the seek kept them, the next
  // character read would be 'y' instead of the file's '2'.
  ASSERT_EQ(kfio_Ungetc('x', h.get(), nullptr), 'x');
  ASSERT_EQ(kfio_Ungetc('y', h.get(), nullptr), 'y');
  ASSERT_EQ(kfio_fseeko(h.get(), 2, 0), 0);
  EXPECT_EQ(h->pushbackCount, 0);
  EXPECT_EQ(kfio_feof(h.get()), 0);
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), '2');
  // Reading '2' at offset 2 moved the position to 3, so going back 3 from there lands on 0.
  ASSERT_EQ(kfio_fseeko(h.get(), -3, 1), 0);
  EXPECT_EQ(kfio_ftello(h.get()), 0);
  ASSERT_EQ(kfio_fseeko(h.get(), -1, 2), 0);
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), '9');
  EXPECT_EQ(kfio_CompatibleFseek(h.get(), 4, 0), 0);
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), '4');
}

TEST_F(KfioStream, TruncateCutsAtTheLengthAndClampsThePosition) {
  Handle h(kfio_fopen(TPath("t").c_str(), KTXT_T("w+")));
  ASSERT_NE(h.get(), nullptr);
  const std::string data = Pattern(3000);
  ASSERT_EQ(kfio_fwrite(data.data(), 1, 3000, h.get()), 3000u);  // still in the buffer
  // Puts the position beyond the coming cut, so the truncation has to pull it back from 2500 to
  // 1000.
  ASSERT_EQ(kfio_fseeko(h.get(), 2500, 0), 0);
  EXPECT_EQ(kfio_ftruncate(h.get(), 1000), 0);
  EXPECT_EQ(kfio_ftello(h.get()), 1000);
  // Bytes past the cut that were still buffered would reach the file here and make it longer than
  // 1000 again.
  ASSERT_EQ(kfio_fflush(h.get()), 0);
  EXPECT_TRUE(ReadRaw(Path("t")) == data.substr(0, 1000));
  ASSERT_EQ(kfio_fseeko(h.get(), 10, 0), 0);
  EXPECT_EQ(kfio_ftruncate(h.get(), 2000), 0);  // extends with zeros, position kept
  EXPECT_EQ(kfio_ftello(h.get()), 10);
  EXPECT_EQ(ReadRaw(Path("t")), data.substr(0, 1000) + std::string(1000, '\0'));
  EXPECT_EQ(kfio_fclose(h.fd), 0);
  // The record is already closed, so the wrapper must not keep a pointer to it.
  h.fd = nullptr;
}

TEST_F(KfioStream, PositionsPastFourGigabytesSurvive) {
  // 5 * 2^30 lies above 2^32; cut to 32 bits it would turn into 1073741824.
  const int64_t fiveGiB = 5368709120LL;
  Handle h(kfio_fopen(TPath("sparse").c_str(), KTXT_T("w+")));
  ASSERT_NE(h.get(), nullptr);
  ASSERT_EQ(kfio_fsetpos(h.get(), &fiveGiB), 0);
  EXPECT_EQ(kfio_ftello(h.get()), fiveGiB);
  ASSERT_EQ(kfio_fwrite("tail", 1, 4, h.get()), 4u);
  int64_t position = 0;
  ASSERT_EQ(kfio_fgetpos(h.get(), &position), 0);
  EXPECT_EQ(position, fiveGiB + 4);
  ASSERT_EQ(kfio_fseeko(h.get(), -4, 2), 0);
  EXPECT_EQ(kfio_ftello(h.get()), fiveGiB);
  char buf[4];
  ASSERT_EQ(kfio_fread(buf, 1, 4, h.get()), 4u);
  EXPECT_EQ(std::string(buf, 4), "tail");
  // Starts two bytes before the text, so the read covers two zeros of the unwritten gap and then
  // "ta".
  ASSERT_EQ(kfio_fseeko(h.get(), fiveGiB - 2, 0), 0);
  ASSERT_EQ(kfio_fread(buf, 1, 4, h.get()), 4u);
  EXPECT_EQ(std::string(buf, 4), std::string("\0\0ta", 4));
  EXPECT_EQ(kfio_fgetpos(h.get(), nullptr), -1);
  EXPECT_EQ(kfio_fsetpos(nullptr, &fiveGiB), -1);
  // Closing comes before the size check, so that buffered bytes are counted in the file's length.
  ASSERT_EQ(h.Close(), 0);
  struct stat st;
  ASSERT_EQ(::stat(Path("sparse").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, fiveGiB + 4);
}

TEST_F(KfioStream, FprintfWritesEightBitTextAndFreopenReplacesTheHandle) {
  // A plain pointer is used because kfio_freopen consumes the old handle and returns the one to
  // use next.
  _kfio_FdRec *fd = kfio_fopen(TPath("p").c_str(), KTXT_T("w"));
  ASSERT_NE(fd, nullptr);
  // The result counts bytes, not characters: 3 for "42-", then 2 + 1 + 2, which makes 8 for six
  // characters.
  EXPECT_EQ(kfio_fprintf(fd, KTXT_T("%d-%s"), 42, KTXT_T("\u00e9t\u00e9")), 8);  // UTF-8: two bytes per é
  fd = kfio_freopen(TPath("p").c_str(), KTXT_T("r"), fd);
  ASSERT_NE(fd, nullptr);
  EXPECT_EQ(fd->writeFlag, 0);
  // Zero-filled and longer than the 8 bytes read, so the text is terminated when it becomes a
  // string.
  char buf[16] = {};
  EXPECT_EQ(kfio_fread(buf, 1, sizeof buf, fd), 8u);
  EXPECT_EQ(std::string(buf), "42-\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(kfio_freopen(TPath("missing").c_str(), KTXT_T("r"), fd), nullptr);  // the old handle is gone anyway
}

TEST(KfioOffsets, HalvesAreLittleEndianBytes) {
  int64_t offset = 0;
  const unsigned char high[4] = {0x01, 0x02, 0x03, 0x04}, low[4] = {0xAA, 0xBB, 0xCC, 0xDD};
  kfio_off_tHODWSet(&offset, high);
  // Setting the low half must leave the high half, stored just before, untouched.
  kfio_off_tLODWSet(&offset, low);
  EXPECT_EQ(static_cast<uint64_t>(offset), 0x04030201DDCCBBAAull);
  unsigned char out[4];
  kfio_off_tHODWGet(&offset, out);
  EXPECT_EQ(std::memcmp(out, high, 4), 0);
  kfio_off_tLODWGet(&offset, out);
  EXPECT_EQ(std::memcmp(out, low, 4), 0);
}

TEST(KfioOffsets, UnsignedArithmeticWithCarryAndBorrow) {
  // Shifts put the least significant byte first whatever the byte order of the host.
  auto bytes = [](uint64_t v) {
    std::array<unsigned char, 8> b{};
    for (int i = 0; i < 8; ++i) b[static_cast<size_t>(i)] = static_cast<unsigned char>(v >> (8 * i));
    return b;
  };
  auto value = [](const std::array<unsigned char, 8> &b) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | b[static_cast<size_t>(i)];
    return v;
  };
  struct Case {
    const char *name;
    uint64_t a, b, result;
    int flag;
    bool add;
  };
  // The flag reports a carry or borrow out of all 64 bits, not one between the halves: 0xFFFFFFFF
  // + 1 carries into the high half and still gives 0. With equal high halves, 0x500000001 -
  // 0x500000002 borrows only because of the low halves.
  const Case cases[] = {
      {"add wraps", UINT64_MAX, 1, 0, 1, true},
      {"add carries between halves", 0xFFFFFFFFull, 1, 0x100000000ull, 0, true},
      {"sub borrows", 0, 1, UINT64_MAX, 1, false},
      {"sub borrows between halves", 0x100000000ull, 1, 0xFFFFFFFFull, 0, false},
      {"sub equal high halves", 0x500000001ull, 0x500000002ull, UINT64_MAX, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto a = bytes(c.a), b = bytes(c.b);
    std::array<unsigned char, 8> r{};
    const int flag =
        c.add ? kfio_UInt64Add(a.data(), b.data(), r.data()) : kfio_UInt64Sub(a.data(), b.data(), r.data());
    EXPECT_EQ(value(r), c.result);
    EXPECT_EQ(flag, c.flag);
    // The output may be an input.
    c.add ? kfio_UInt64Add(a.data(), b.data(), a.data()) : kfio_UInt64Sub(a.data(), b.data(), a.data());
    // Checked last because the call above overwrites a, which the first call still needed as
    // input.
    EXPECT_EQ(value(a), c.result);
  }
  std::array<unsigned char, 8> p{};
  kfio_UInt64MultiplyFromUInt32(4294967295u, 4294967295u, p.data());
  EXPECT_EQ(value(p), 0xFFFFFFFE00000001ull);  // 2^64 - 2^33 + 1
  // The product exceeds 32 bits (28 in the high half), so a 32-bit multiplication would lose its
  // top.
  kfio_UInt64MultiplyFromUInt32(123456789u, 1000u, p.data());
  EXPECT_EQ(value(p), 123456789000ull);
}

TEST_F(KfioStream, LastErrorIsPerThread) {
  std::string fromWorker, fromWorkerErrno;
  std::thread worker([&] {
    errno = ENOENT;
    // The text is copied inside the worker, before its thread ends. With no system error recorded,
    // it comes from errno, which the call leaves at 0.
    fromWorker = Narrow(kstr_LastError());  // no system error on this thread yet
    fromWorkerErrno = std::to_string(errno);
  });
  worker.join();
  EXPECT_EQ(fromWorker, "No such file or directory");
  EXPECT_EQ(fromWorkerErrno, "0");

  FaultSeam seam;
  // Makes the first open fail with EMFILE, giving this thread an error of its own.
  seam.Fail(Op::Open, 1, EMFILE);
  EXPECT_EQ(kfio_Open(TPath("x").c_str(), KTXT_T("w"), nullptr), nullptr);
  const Ktxt_TChar *mine = kstr_LastError();
  // Another thread asks for its text while this one still holds a pointer to its own, which must
  // keep its contents.
  std::thread other([] { kstr_LastError(); });
  other.join();
  EXPECT_EQ(Narrow(mine), "Too many open files");
}

}  // namespace
}  // namespace fio_test
