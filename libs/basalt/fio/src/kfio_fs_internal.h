// Helpers shared by the file-system services.
#pragma once

#include "kerr_chain.h"
#include "kfio_fs.h"
#include "kfio_internal.h"
#include "ktxt_string.h"

#include <cstdarg>
#include <string>

namespace kfio_fs {

using ktxt::TString;

// kstr_PathExpand of path ("" for NULL).
TString Expand(const Ktxt_TChar *path);
// The build text as UTF-8 and back.
using basalt_impl::FromOs;
using basalt_impl::ToOs;
// The path for the operating system with trailing '/' dropped (not "/").
std::string OsTrimmed(const TString &path);

// The report-slot helpers (kerr_chain.h).
using basalt_impl::Clear;
using basalt_impl::Give;
using basalt_impl::GiveOrPrint;
using basalt_impl::PrintAndFree;
// A new report of severity 2.
Kerr_ErrorReport *Report(const Ktxt_TChar *function, int32_t number, Kerr_ErrorReport *cause, const Ktxt_TChar *format,
                         ...);
Kerr_ErrorReport *ReportSeverity(const Ktxt_TChar *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                                 const Ktxt_TChar *format, ...);

// 0 missing, 1 directory, 2 file, from the expanded path (no grammar check;
// symbolic links are followed).
int Kind(const TString &expanded);
// The same without following a final symbolic link: 3 for a link.
int LinkKind(const std::string &osPath);

// The text of an errno value in the build's text type.
TString ErrnoText(int error);

// The locale's name as "language-REGION", from the toolkit's locale.
TString LocaleName();

// A new heap copy.
Ktxt_TChar *Dup(const TString &s);

}  // namespace kfio_fs
