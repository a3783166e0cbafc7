/*
 * Checks what a thrown exception carries, which handlers catch it and what stays in the object
 * that threw it. One templated helper repeats the same checks over four standard exception types.
 * Frame is a small subclass whose overrides are driven through a base reference, to show that
 * calls on the base reach them. The last test covers the Message constructors by a table of cases.
 */
#include "ostralog/Exception.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// Throws a CPPException over E and checks that it is caught both as the Log
// library's exception and as E, with the same message and its source position.
template <class E>
void CheckCPPExceptionFlavour() {
  // One object raises all three exceptions below; each Throw replaces the line and text left by
  // the one before.
  OstraLog::CPPException<E> raiser("Source.cpp", "Class::Function");
  EXPECT_STREQ(raiser.get_What(), "Unspecified");
  EXPECT_STREQ(raiser.what(), "Unspecified");
  EXPECT_STREQ(raiser.get_FileName(), "Source.cpp");
  EXPECT_STREQ(raiser.get_FuncName(), "Class::Function");
  EXPECT_EQ(raiser.get_LineNum(), 0);

  try {
    raiser.Throw(42, "Invalid index");
    FAIL() << "Throw returned";
  } catch (OstraLog::Exception& caught) {
    EXPECT_STREQ(caught.get_What(), "Invalid index");
    EXPECT_EQ(caught.get_LineNum(), 42);
    EXPECT_STREQ(caught.get_FileName(), "Source.cpp");
    EXPECT_STREQ(caught.get_FuncName(), "Class::Function");
  }
  try {
    raiser.Throw(43, "Second message");
  } catch (E& caught) {
    EXPECT_STREQ(caught.what(), "Second message");
  }
  try {
    // A null text has to arrive as an empty string, which EXPECT_STREQ tells apart from null.
    // Catching by std::exception also needs that base to be unambiguous, or the handler would not
    // match and the exception would escape the test.
    raiser.Throw(44, nullptr);
  } catch (std::exception& caught) {
    EXPECT_STREQ(caught.what(), "");
  }
}

TEST(CPPException, CaughtAsLogExceptionAndAsStandardException) {
  {
    // The helper's line numbers are the same for each type, so the trace names the type in a
    // failure; the braces end it before the next one.
    SCOPED_TRACE("runtime_error");
    CheckCPPExceptionFlavour<std::runtime_error>();
  }
  {
    SCOPED_TRACE("out_of_range");
    CheckCPPExceptionFlavour<std::out_of_range>();
  }
  {
    SCOPED_TRACE("invalid_argument");
    CheckCPPExceptionFlavour<std::invalid_argument>();
  }
  {
    SCOPED_TRACE("logic_error");
    CheckCPPExceptionFlavour<std::logic_error>();
  }
}

TEST(CPPException, CopyKeepsBothFaces) {
  OstraLog::CPPException<std::runtime_error> original("a.cpp", "f");
  try {
    original.Throw(7, "boom");
  } catch (OstraLog::CPPException<std::runtime_error>& caught) {
    // The copy constructor is what this test checks, so the copy is meant.
    // NOLINTNEXTLINE(performance-unnecessary-copy-initialization)
    OstraLog::CPPException<std::runtime_error> copy(caught);
    // The text is read through both bases, since a copy could carry over one and lose the other.
    EXPECT_STREQ(copy.what(), "boom");
    EXPECT_STREQ(copy.get_What(), "boom");
    EXPECT_EQ(copy.get_LineNum(), 7);

    // Starts with a different file and function, so the check for "a.cpp" shows that assignment
    // replaces the source position too.
    OstraLog::CPPException<std::runtime_error> assigned("b.cpp", "g");
    assigned = copy;
    EXPECT_STREQ(assigned.what(), "boom");
    EXPECT_STREQ(assigned.get_FileName(), "a.cpp");
  }
}

TEST(Exception, ThrowThrowsACopyAndKeepsTheObject) {
  OstraLog::Exception e("file.cpp", "func");
  try {
    e.Throw(12, "failed");
    FAIL() << "Throw returned";
  } catch (OstraLog::Exception& caught) {
    // A different address shows that the handler holds a copy, not e itself.
    EXPECT_NE(&caught, &e);
    EXPECT_STREQ(caught.get_What(), "failed");
    EXPECT_EQ(caught.get_LineNum(), 12);
  }
  EXPECT_STREQ(e.get_What(), "failed");
}

TEST(Exception, LogTakesOverTheCaughtMessage) {
  OstraLog::Exception frame("frame.cpp", "Frame");
  OstraLog::CPPException<std::out_of_range> inner("inner.cpp", "Inner");
  try {
    inner.Throw(5, "Invalid index");
  } catch (OstraLog::Exception& caught) {
    frame.Log(99, caught);
  }
  // The text comes from inner, but the line is the 99 passed to Log, not inner's 5, and the
  // function remains the frame's own.
  EXPECT_STREQ(frame.get_What(), "Invalid index");
  EXPECT_EQ(frame.get_LineNum(), 99);
  EXPECT_STREQ(frame.get_FuncName(), "Frame");
}

// A minimal error frame in the way the toolkit builds one: a virtual base,
// the abstract slots implemented, the line set by the frame itself.
class Frame : public virtual OstraLog::UnthrownException {
 public:
  // A virtual base is initialised by the most derived class, so a class derived from Frame would
  // have to call this base constructor itself.
  Frame(const char* file, const char* function) : OstraLog::UnthrownException(file, function) {}
  explicit Frame(const char* function) : OstraLog::UnthrownException(function) {}

  void Log(long line) override {
    set_LineNum(line);
    ++logged;
  }
  // Non-empty text marks the frame as pending, which is what Check tests. The caught get_What must
  // not be null, because a std::string cannot be assigned from null.
  void Log(long line, OstraLog::Exception& caught) override {
    set_LineNum(line);
    text = caught.get_What();
  }
  // Ignores the message, as the frame already holds its text. Throwing *this here copies a whole
  // Frame, so a handler for the base still reaches Frame's overrides.
  void Throw(long line, const char*) override {
    set_LineNum(line);
    throw *this;
  }
  void Check(long line) override {
    if (!text.empty()) Throw(line, nullptr);
  }
  void Clear() override { text.clear(); }
  // Gives null when nothing is pending, unlike Message::get_What, which gives an empty string.
  const char* get_What() const override { return text.empty() ? nullptr : text.c_str(); }

  using OstraLog::UnthrownException::Log;
  std::string text;
  int logged = 0;
};

TEST(UnthrownException, FrameOverridesSlotsThroughTheBase) {
  Frame frame("frame.cpp", "Frame::Run");
  OstraLog::UnthrownException& base = frame;
  EXPECT_EQ(base.get_What(), nullptr);  // the frame's own get_What is reached
  base.Check(10);                       // nothing pending: no throw

  OstraLog::CPPException<std::runtime_error> inner("x.cpp", "X");
  try {
    inner.Throw(3, "inner failed");
  } catch (OstraLog::Exception& caught) {
    base.Log(20, caught);
  }
  EXPECT_EQ(base.get_LineNum(), 20);
  EXPECT_STREQ(base.get_What(), "inner failed");
  try {
    base.Check(30);
    FAIL() << "Check did not throw";
  } catch (OstraLog::Exception& caught) {
    EXPECT_EQ(caught.get_LineNum(), 30);
    EXPECT_STREQ(caught.get_FuncName(), "Frame::Run");
  }
  // Empties the text only; the line stays at 30.
  base.Clear();
  EXPECT_EQ(base.get_What(), nullptr);
}

TEST(Message, ConstructorForms) {
  struct Case {
    const char* name;
    OstraLog::Message message;
    const char* file;
    const char* function;
  };
  // The single-text case pins down that a lone argument is the function, not the file. No
  // constructor here sets a text or a line, so the loop expects "" and 0 throughout.
  const Case cases[] = {
      {"default", OstraLog::Message(), "", ""},
      {"file and function", OstraLog::Message("f.cpp", "F::g"), "f.cpp", "F::g"},
      {"one text is the function", OstraLog::Message("F::h"), "", "F::h"},
      {"null texts", OstraLog::Message(nullptr, nullptr), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_STREQ(c.message.get_FileName(), c.file);
    EXPECT_STREQ(c.message.get_FuncName(), c.function);
    EXPECT_STREQ(c.message.get_What(), "");
    EXPECT_EQ(c.message.get_LineNum(), 0);
  }
}

}  // namespace
