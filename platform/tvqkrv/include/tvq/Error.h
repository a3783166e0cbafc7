// Error codes of the imaging SDK stand-in. 0 is success; every other value is
// a failure whose text FormatErrorText gives. Stored codes are never
// renumbered: callers and files of other libraries compare them.
#ifndef TVQ_ERROR_H
#define TVQ_ERROR_H

#include <cstdint>
#include <string>

#include "tvqkrv_export.h"

using TVQError = int32_t;

enum : TVQError {
  TVQ_SUCCESS = 0,
  TVQ_ERR_END_OF_VIEW = 1,            // no further line in the current view
  TVQ_ERR_OUT_OF_MEMORY = 2,          // allocation failed, or a view could not be assembled
  TVQ_ERR_INVALID_PARAMETER = 3,      // an argument out of range (view window, band list, sizes)
  TVQ_ERR_NOT_OPEN = 4,               // the stream or view is not open
  TVQ_ERR_FILE_READ = 5,              // a read failed or came back short
  TVQ_ERR_FILE_WRITE = 6,             // a write failed
  TVQ_ERR_FILE_SEEK = 7,              // a seek failed or went out of range
  TVQ_ERR_FILE_CREATE = 8,            // a file could not be created
  TVQ_ERR_UNSUPPORTED = 9,            // the content needs a codec this build does not have
  TVQ_ERR_NO_EPSG_CODE = 10,          // no EPSG code for the projection and datum pair
  TVQ_ERR_FILE_OPEN = 48,             // a file could not be opened for reading
  TVQ_ERR_INVALID_FILE = 87,          // not a valid file (bad magic, damaged structure or checksum)
  TVQ_ERR_STRING_TOO_LONG = 113,      // a text is too long for the file format
  TVQ_ERR_UNSUPPORTED_VERSION = 114,  // the file version cannot be written
};

namespace TVQ {

// An error code with an optional message; returned by value. Converts to its
// code, so `err == TVQ_SUCCESS` and `if (err != 0)` read naturally.
class TVQKRV_API CError {
 public:
  CError(TVQError code = TVQ_SUCCESS) : m_code(code) {}
  CError(TVQError code, std::string message) : m_code(code), m_message(std::move(message)) {}

  TVQError GetCode() const { return m_code; }
  bool Success() const { return m_code == TVQ_SUCCESS; }
  const std::string& GetMessage() const { return m_message; }
  // The message when there is one, else the code's standard text.
  std::string GetText() const;
  operator TVQError() const { return m_code; }

 private:
  TVQError m_code;
  std::string m_message;
};

}  // namespace TVQ

#endif
