/*
 * Turns error codes into readable text: an error that carries its own message shows that, and
 * otherwise the fixed table in CView supplies the wording.
 */
#include "tvq/Error.h"
#include "tvq/View.h"

namespace TVQ {

// An empty message counts as none, so TVQ_ERR_NOT_OPEN built with an empty text still yields "Not
// open".
std::string CError::GetText() const {
  return m_message.empty() ? CView::FormatErrorText(m_code) : m_message;
}

std::string CView::FormatErrorText(TVQError code) {
  switch (code) {
    case TVQ_SUCCESS: return "Success";
    case TVQ_ERR_END_OF_VIEW: return "No more lines in the view";
    case TVQ_ERR_OUT_OF_MEMORY: return "Out of memory, or the view could not be assembled";
    case TVQ_ERR_INVALID_PARAMETER: return "Invalid parameter";
    case TVQ_ERR_NOT_OPEN: return "Not open";
    case TVQ_ERR_FILE_READ: return "File read failed";
    case TVQ_ERR_FILE_WRITE: return "File write failed";
    case TVQ_ERR_FILE_SEEK: return "File seek failed";
    case TVQ_ERR_FILE_CREATE: return "File could not be created";
    case TVQ_ERR_UNSUPPORTED: return "Unsupported image encoding";
    case TVQ_ERR_NO_EPSG_CODE: return "No EPSG code for this projection and datum";
    case TVQ_ERR_FILE_OPEN: return "File could not be opened";
    case TVQ_ERR_INVALID_FILE: return "Not a valid file";
    case TVQ_ERR_STRING_TOO_LONG: return "Text too long for the file format";
    case TVQ_ERR_UNSUPPORTED_VERSION: return "Unsupported file version";
    // Codes outside the table stay identifiable by their number: 5000 gives "Error 5000".
    default: return "Error " + std::to_string(code);
  }
}

}  // namespace TVQ
