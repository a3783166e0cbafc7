/*
 * Implements the bodies of the message and exception classes and ties them to the Log library.
 * Message::Log stores an error and writes it at LOGGING_ERROR, whereas Exception::Log takes over a
 * caught exception's text and writes nothing. Exception::Throw records line and text in the object
 * first and then throws a copy, so both carry the same details.
 */
#include "ostralog/Exception.h"

#include <string>

#include "ostralog/Log.h"

namespace OstraLog {

namespace {

const Log& LibraryLog() {
  // Never destroyed: exceptions may be logged while the process exits.
  static const Log* log = new Log(std::string_view("OstraLog"));
  return *log;
}

}  // namespace

Message::Message() = default;
// A null pointer becomes an empty string, because std::string must not be built from null.
Message::Message(const char* file, const char* function)
    : file_(file ? file : ""), function_(function ? function : "") {}
Message::Message(const char* function) : function_(function ? function : "") {}
Message::Message(const Message&) = default;
Message::~Message() = default;

void Message::Log(long line, const char* text) {
  line_ = line;
  set_What(text);
  const OstraLog::Log& log = LibraryLog();
  if (log.IsEnabled(LOGGING_ERROR)) {
    // With function "F::g" and text "failed" this logs "F::g: failed"; an empty function drops the
    // prefix.
    log.LogError(function_.empty() ? what_ : function_ + ": " + what_);
  }
}

// Leaves what_ alone: the "unknown error" wording goes to the log, not into get_What.
void Message::Log(long line) {
  line_ = line;
  const OstraLog::Log& log = LibraryLog();
  if (log.IsEnabled(LOGGING_ERROR)) {
    log.LogError((function_.empty() ? std::string("Unknown function") : function_) +
                 ": unknown error");
  }
}

Message& Message::operator=(const Message& other) {
  if (this != &other) {
    file_ = other.file_;
    function_ = other.function_;
    what_ = other.what_;
    line_ = other.line_;
  }
  return *this;
}

long Message::get_LineNum() const { return line_; }
const char* Message::get_What() const { return what_.c_str(); }

Exception::Exception() = default;
Exception::Exception(const char* file, const char* function) : Message(file, function) {}
Exception::Exception(const char* function) : Message(function) {}
Exception::Exception(const Exception&) = default;
Exception::~Exception() = default;

void Exception::Log(long line, Exception& caught) {
  set_LineNum(line);
  set_What(caught.get_What());
}

void Exception::Throw(long line, const char* message) {
  set_LineNum(line);
  set_What(message);
  // Throws by the static type Exception, so a derived object is sliced unless its class supplies
  // its own Throw.
  throw Exception(*this);
}

Exception& Exception::operator=(const Exception& other) {
  Message::operator=(other);
  return *this;
}

UnthrownException::UnthrownException() = default;
UnthrownException::UnthrownException(const char* file, const char* function)
    : Exception(file, function) {}
UnthrownException::UnthrownException(const char* function) : Exception(function) {}
UnthrownException::UnthrownException(const UnthrownException&) = default;
UnthrownException::~UnthrownException() = default;

UnthrownException& UnthrownException::operator=(const UnthrownException& other) {
  Exception::operator=(other);
  return *this;
}

// Emits the template's members for these four standard types here.
template class CPPException<std::runtime_error>;
template class CPPException<std::out_of_range>;
template class CPPException<std::invalid_argument>;
template class CPPException<std::logic_error>;

}  // namespace OstraLog
