// Exception classes of the Log library.
//
//   Message              source file, function, line and message text
//     Exception          something that can be thrown and caught as
//                        `OstraLog::Exception&`
//       UnthrownException  base of error frames that collect reports before
//                          they are thrown (the toolkit's frame derives from it
//                          as a virtual base and implements its abstract slots)
//       CPPException<E>  an Exception that is also the standard exception E
//                        (std::runtime_error, std::out_of_range, ...)
//
// Texts are 8-bit (UTF-8) and copied into the object. All classes are plain
// values: copying copies every field.
#ifndef OSTRALOG_EXCEPTION_H
#define OSTRALOG_EXCEPTION_H

#include <stdexcept>
#include <string>

#include "ostralog_export.h"

namespace OstraLog {

// The source position and text of one message. The constructors take the
// source file name and function name (or only a function name); the message
// text is empty until a Log or Throw operation sets it, and the line is 0
// until the owner sets it.
class OSTRALOG_API Message {
 public:
  Message();
  Message(const char* file, const char* function);
  explicit Message(const char* function);
  Message(const Message&);
  virtual ~Message();

  // Records the line and the text (null counts as empty) and writes the text
  // to the log at the error level under the logger "OstraLog".
  virtual void Log(long line, const char* text);
  // Records the line and writes "<function>: unknown error" at the error level.
  virtual void Log(long line);
  virtual Message& operator=(const Message& other);
  virtual long get_LineNum() const;
  // The message text; never null (empty when none was set).
  virtual const char* get_What() const;

  const char* get_FileName() const { return file_.c_str(); }
  const char* get_FuncName() const { return function_.c_str(); }

 protected:
  void set_LineNum(long line) { line_ = line; }
  void set_What(const char* text) { what_ = text ? text : ""; }

 private:
  std::string file_;
  std::string function_;
  std::string what_;
  long line_ = 0;
};

class OSTRALOG_API Exception : public Message {
 public:
  Exception();
  Exception(const char* file, const char* function);
  explicit Exception(const char* function);
  Exception(const Exception&);
  ~Exception() override;

  // Records the line and takes over the caught exception's message.
  virtual void Log(long line, Exception& caught);
  // Records the line and the message, then throws a copy of this object as
  // an Exception. The object itself stays usable.
  virtual void Throw(long line, const char* message);
  virtual Exception& operator=(const Exception& other);

  using Message::Log;
  using Message::operator=;
};

// Base of error frames. The five operations below have no body here: a frame
// decides how it collects, logs, checks and throws its reports.
class OSTRALOG_API UnthrownException : public Exception {
 public:
  UnthrownException();
  UnthrownException(const char* file, const char* function);
  explicit UnthrownException(const char* function);
  UnthrownException(const UnthrownException&);
  ~UnthrownException() override;

  void Log(long line) override = 0;
  void Log(long line, Exception& caught) override = 0;
  void Throw(long line, const char* message) override = 0;
  virtual void Check(long line) = 0;
  virtual UnthrownException& operator=(const UnthrownException& other);
  virtual void Clear() = 0;

  using Exception::Log;
  using Exception::operator=;
};

// An Exception that is at the same time the standard exception StdException.
// Made with a source file and a function name it carries the message
// "Unspecified"; Throw sets the line and the message and throws a copy,
// catchable as `OstraLog::Exception&` and as `StdException&`, whose what()
// and get_What() both give the message.
//
//   OstraLog::CPPException<std::out_of_range> e("Text.cpp", "Text::RemoveAt");
//   e.Throw(__LINE__, "Invalid Index");
template <class StdException>
class OSTRALOG_API CPPException : public Exception, public StdException {
 public:
  CPPException(const char* file, const char* function)
      : Exception(file, function), StdException("Unspecified") {
    set_What("Unspecified");
  }
  CPPException(const CPPException&) = default;
  ~CPPException() override = default;

  CPPException& operator=(const CPPException& other) {
    if (this != &other) {
      Exception::operator=(other);
      StdException::operator=(other);
    }
    return *this;
  }

  [[noreturn]] void Throw(long line, const char* message) override {
    set_LineNum(line);
    set_What(message);
    static_cast<StdException&>(*this) = StdException(Message::get_What());
    throw CPPException(*this);
  }

  const char* get_What() const override { return Message::get_What(); }
  const char* what() const noexcept override { return StdException::what(); }

  using Exception::Log;
  using Exception::operator=;
};

// The standard flavours are instantiated once, in the library.
extern template class CPPException<std::runtime_error>;
extern template class CPPException<std::out_of_range>;
extern template class CPPException<std::invalid_argument>;
extern template class CPPException<std::logic_error>;

}  // namespace OstraLog

#endif  // OSTRALOG_EXCEPTION_H
