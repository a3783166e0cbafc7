// Shared by the preference definition, preference store and configuration
// file readers and writers: running the table-driven parser over one of
// their texts (the toolkit's built-in scanner with its default settings:
// names lower-cased, comments and macros, '@' includes, strings with
// backslash escapes, integer and float tokens as doubles), and the
// writers' quoting and number form.
#ifndef BASALT_KPMG_LANG_H
#define BASALT_KPMG_LANG_H

#include "kconv.h"
#include "kerr.h"
#include "klex.h"
#include "ktxt.h"
#include "ktxt_string.h"

#include <cstdint>
#include <string>

namespace kpmg_lang {

using ktxt::TString;

// Reads the whole file at path (8-bit file-system name) as UTF-8 into text.
bool ReadFile(const std::string &path, TString *text);

// UTF-8 as the build's text, stopping at an embedded NUL (the other way is
// basalt_impl::ToOs in kconv.h).
TString FromUtf8(const std::string &text);

// Reads one text of the three formats through klex_Parse with the
// grammar's tables and the built-in scanner. Source kinds: 0 a file name:
// with fileAsText the file is read whole as UTF-8 and parsed as a text that
// reports name by the file, else it is opened as a file source along the
// search list (which also serves '@' includes); 1 an open stream, which the
// parse closes; 3 a text. A file that cannot be read gives "Could not open
// %s", another kind or a null source "Unsupported source kind %d"; both are
// reports of "klex_Parse" left in *failure, as is the parse's own report.
// Returns the parse's result.
void *Parse(const Klex_ParserTables *tables, void *userArgument, int sourceKind, const void *source,
            const struct _kfio_SearchList *searchList, bool fileAsText, Kerr_ErrorReport **failure);

// A text that the scanner reads back as one name token.
bool IsValidName(const Ktxt_TChar *text);
// Writes text between double quotes with backslash, quote and LF escaped
// (a CR stays as it is inside the quotes), so that the reader gives the
// same text back.
std::string Quote(const Ktxt_TChar *text);
// "%f" with '.' as the decimal point whatever the locale.
std::string FormatFixed(double value);

}  // namespace kpmg_lang

#endif
