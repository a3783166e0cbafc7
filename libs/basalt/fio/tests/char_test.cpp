// Character input and output: pushback, single bytes, lines, white space
// and comments, and the plain-text test.
#include "fio_test_support.h"

namespace fio_test {
namespace {

// Checks the character calls, which work on the same span as block reads and writes. A byte pushed
// back is either a step back inside the span or, when there is none to step into, an entry in a
// small separate store that later reads empty first. Line reading, white-space skipping and the
// text test are judged by their results and by the position they leave. OpenText rewrites one and
// the same file, so an earlier handle must be done with its reads before the next is opened.
class KfioChar : public ScratchDir {
 protected:
  _kfio_FdRec *OpenText(const std::string &bytes, const char *mode = "r") {
    WriteRaw(Path("c"), bytes);
    return kfio_Open(TPath("c").c_str(), T(mode).c_str(), nullptr);
  }
};

TEST_F(KfioChar, PushedBackByteIsReadAgainInAndOutsideTheBuffer) {
  Handle h(OpenText("ab"));
  ASSERT_NE(h.get(), nullptr);
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), 'a');
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), 'b');  // the span is used up here
  EXPECT_EQ(h->bufferStart, -1);
  EXPECT_EQ(kfio_Ungetc('b', h.get(), nullptr), 'b');
  EXPECT_EQ(h->pushbackCount, 1);
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), 'b');
  // Taking the pushed-back byte moves the position on again, to 2.
  EXPECT_EQ(kfio_ftello(h.get()), 2);
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), -1);
  EXPECT_EQ(kfio_Feof(h.get()), 1);

  // The third byte keeps the span alive after 'b' has been read, which the two-byte file above
  // could not do.
  Handle h2(OpenText("abc"));
  EXPECT_EQ(kfio_Fgetc(h2.get(), nullptr), 'a');
  EXPECT_EQ(kfio_Fgetc(h2.get(), nullptr), 'b');
  EXPECT_EQ(kfio_Ungetc('b', h2.get(), nullptr), 'b');
  EXPECT_EQ(h2->pushbackCount, 0);  // stepped back inside the span
  EXPECT_EQ(kfio_Fgetc(h2.get(), nullptr), 'b');
  EXPECT_EQ(kfio_ftello(h2.get()), 2);
  // Pushing back -1 does nothing and returns -1; a null handle just returns the character.
  EXPECT_EQ(kfio_Ungetc(-1, h2.get(), nullptr), -1);
  EXPECT_EQ(kfio_Ungetc('z', nullptr, nullptr), 'z');
}

TEST_F(KfioChar, AtMostFourBytesArePushedBack) {
  Handle h(OpenText(""));
  ASSERT_NE(h.get(), nullptr);
  kfio_Fgetc(h.get(), nullptr);
  // The fifth call returns its character like the others although the store is full and '5' is
  // dropped. The rest come back last in, first out.
  for (int c : std::initializer_list<int>{'1', '2', '3', '4', '5'}) EXPECT_EQ(kfio_Ungetc(c, h.get(), nullptr), c);
  EXPECT_EQ(h->pushbackCount, 4);
  std::string got;
  for (int i = 0; i < 4; ++i) got += static_cast<char>(kfio_Fgetc(h.get(), nullptr));
  EXPECT_EQ(got, "4321");
}

TEST_F(KfioChar, UngetcBeforeADirtySpanWritesItOutFirst) {
  Handle h(OpenText("0123456789", "r+"));
  ASSERT_NE(h.get(), nullptr);
  // Offsets 5 and 6 become XY in memory only. Stepping back to 4 leaves that span, so without the
  // write-out XY would be lost.
  ASSERT_EQ(kfio_Seek(h.get(), 5, 0, nullptr), 5);
  ASSERT_EQ(kfio_WriteSeq(h.get(), "XY", 2, nullptr), 2);  // dirty span from 5
  ASSERT_EQ(kfio_Seek(h.get(), 5, 0, nullptr), 5);         // inside it, at its start
  EXPECT_EQ(kfio_Ungetc('4', h.get(), nullptr), '4');      // before the span
  EXPECT_EQ(h->dirty, 0);
  EXPECT_EQ(ReadRaw(Path("c")), "01234XY789");
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), '4');
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), 'X');
}

TEST_F(KfioChar, FputcGathersBytesAndWritesAfterReads) {
  Handle h(OpenText("abcdef", "r+"));
  ASSERT_NE(h.get(), nullptr);
  EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), 'a');
  EXPECT_EQ(kfio_Fputc('B', h.get()), 'B');     // after a read: straight to the file
  // 0x143 & 0xff is 0x43, the letter 'C'; the return value is the byte written, not the argument.
  EXPECT_EQ(kfio_Fputc(0x143, h.get()), 0x43);  // the low 8 bits
  EXPECT_EQ(kfio_Fputc('D', h.get()), 'D');
  EXPECT_EQ(kfio_Fputc('x', nullptr), -1);
  ASSERT_EQ(h.Close(), 0);
  EXPECT_EQ(ReadRaw(Path("c")), "aBCDef");
}

TEST_F(KfioChar, FgetsReadsLinesInPieces) {
  Handle h(OpenText("abcdefg\nx\r\ny\xe9"));
  ASSERT_NE(h.get(), nullptr);
  Ktxt_TChar buf[16];
  // A size of 5 leaves room for 4 characters and the terminator; the next call goes on in the same
  // line.
  ASSERT_NE(kfio_Fgets(buf, 5, h.get(), nullptr), nullptr);
  EXPECT_EQ(TString(buf), T("abcd"));
  ASSERT_NE(kfio_Fgets(buf, 16, h.get(), nullptr), nullptr);
  EXPECT_EQ(TString(buf), T("efg\n"));
  // The "\r\n" ending arrives as a single newline.
  ASSERT_NE(kfio_Fgets(buf, 16, h.get(), nullptr), nullptr);
  EXPECT_EQ(TString(buf), T("x\n"));
  // A last line without a newline is still returned; null comes only with the call after it.
  ASSERT_NE(kfio_Fgets(buf, 16, h.get(), nullptr), nullptr);
  // Each byte is one character of the same value.
  EXPECT_EQ(TString(buf), (TString{Ktxt_TChar('y'), static_cast<Ktxt_TChar>(0xe9)}));
  EXPECT_EQ(kfio_Fgets(buf, 16, h.get(), nullptr), nullptr);
}

TEST_F(KfioChar, SkipWhiteSpaceSkipsCommentsToTheFirstSignificantByte) {
  struct Case {
    const char *name;
    const char *text;
    int result;
    // -1 is a real expectation here (end of file), hence -2 for "not checked".
    int next;  // the byte after it, -2 when not checked
  };
  const Case cases[] = {
      {"comments", "  # line comment\n \t /* block\n comment */  7x", '7', 'x'},
      {"slash", "/x", '/', 'x'},
      {"double star", "/* a **/ b", 'b', -1},
      {"open block", "  /* never closed", -1, -2},
      {"empty", "", -1, -2},
      {"comment to end", "# only", -1, -2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Handle h(OpenText(c.text));
    ASSERT_NE(h.get(), nullptr);
    EXPECT_EQ(kfio_SkipWhiteSpace(h.get()), c.result);
    if (c.next != -2) {
      EXPECT_EQ(kfio_Fgetc(h.get(), nullptr), c.next);
    }
  }
}

TEST_F(KfioChar, IsFileAsciiStopsAtTheFirstNonTextByte) {
  {
    Handle h(OpenText(std::string("ab\x01", 3)));
    ASSERT_NE(h.get(), nullptr);
    int32_t count = -1;
    int byte = -1;
    EXPECT_EQ(kfio_IsFileAscii(h.get(), &count, &byte), 0);
    // Two text bytes come before the byte 1 that ends the test; the position returns to 0 either
    // way.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(byte, 1);
    EXPECT_EQ(kfio_ftello(h.get()), 0);
  }
  {
    // The length is given because the literal holds a zero byte, at which the string would
    // otherwise end after 6 of its 12 bytes. That zero counts as text.
    Handle h(OpenText(std::string("line\r\n\0\ttab\x7e", 12)));
    int32_t count = -1;
    int byte = -1;
    EXPECT_EQ(kfio_IsFileAscii(h.get(), &count, &byte), 1);
    // For a text file the count is left as it was.
    EXPECT_EQ(count, -1);
    EXPECT_EQ(kfio_ftello(h.get()), 0);
  }
  EXPECT_EQ(kfio_IsFileAscii(nullptr, nullptr, nullptr), 0);
}

}  // namespace
}  // namespace fio_test
