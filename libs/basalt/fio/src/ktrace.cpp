// The trace output is standard error (through the log channel) or a file of
// its own, a handle of the file layer opened for appending.
#include "ktrace.h"
#include "ktxt_string.h"

#include "kconv.h"
#include "kerr_chain.h"
#include "kstr.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using T = Ktxt_TChar;
using basalt_impl::PrintAndFree;
using ktxt::TString;

namespace {

constexpr int kMaxDepth = 32;

// A null output means that tracing is off, and trprint then returns at once. baseName is set by
// the first trinit call that brings a control file and is kept from then on.
struct TraceState {
  _kfio_FdRec *output = nullptr;
  std::optional<TString> baseName;
  std::optional<std::vector<TString>> enabled;  // none: every name
  T character = '>';
  int depth = 0;
  int ids[kMaxDepth] = {};
};

TraceState &State() {
  // Allocated once and never destroyed, so the state can still be used by code that runs while the
  // program exits.
  static TraceState *s = new TraceState;
  return *s;
}

void ReadControlFile(const TString &path, TraceState &s) {
  const std::string p = basalt_impl::Convert<char>(path.c_str());
  FILE *f = std::fopen(p.c_str(), "re");
  if (!f) {
    Kerr_ErrorReport *r =
        kerr_CreateErrorReport(KTXT_T("trinit"), 1, 2, nullptr, KTXT_T("Cannot open %s"), path.c_str());
    PrintAndFree(&r);
    // An unreadable control file does not stop tracing: the failure is printed and no name is
    // filtered out.
    s.enabled.reset();
    return;
  }
  std::vector<TString> names;
  char piece[82];
  std::string line;
  while (std::fgets(piece, sizeof piece, f)) {
    // fgets returns at most 81 characters here, so a longer line arrives in pieces that are joined
    // until the newline is seen.
    line += piece;
    if (line.empty() || line.back() != '\n') continue;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    names.push_back(basalt_impl::Convert<T, char>(line.c_str()));
    line.clear();
  }
  // The last line counts even without a newline at its end.
  if (!line.empty()) names.push_back(basalt_impl::Convert<T, char>(line.c_str()));
  std::fclose(f);
  // An empty file means no filter, not that nothing is traced.
  if (names.empty()) s.enabled.reset();
  else s.enabled = std::move(names);
}

}  // namespace

extern "C" {

int trmain(const T *programPath) {
  // Without KDEB_TRACE, trinit is not called from here, so the output stays unset and trprint
  // writes nothing.
  if (!std::getenv("KDEB_TRACE")) return 0;
  const TString path = programPath ? TString(programPath) : TString();
  const size_t slash = path.rfind(T('/'));
  const TString program = slash == TString::npos ? path : path.substr(slash + 1);
  if (const char *dir = std::getenv("KDEB_TRACE_PATH")) {
    // For "/usr/bin/foo" and the directory "/tmp" this is "/tmp/foo". It names the control file
    // and is also the stem of the output file.
    const TString control = basalt_impl::Convert<T, char>(dir) + KTXT_T("/") + program;
    return trinit(control.c_str());
  }
  return trinit(nullptr);
}

int trinit(const T *controlFile) {
  TraceState &s = State();
  // The output may be open from an earlier call. A file is closed before it is replaced, but the
  // shared standard error is left open.
  if (s.output && s.output != KFIO_STDERR) {
    Kerr_ErrorReport *err = nullptr;
    kfio_Close(s.output, &err);
    PrintAndFree(err);
  }
  s.output = nullptr;
  if (controlFile && !s.baseName) {
    s.baseName = TString(controlFile);
    ReadControlFile(*s.baseName, s);
  }
  if (s.baseName) {
    // The process id keeps processes apart: "/tmp/foo" in process 42 writes to "/tmp/foo.42".
    T *name = kstr_Sprintf(nullptr, KTXT_T("%s.%d"), nullptr, s.baseName->c_str(), static_cast<int>(getpid()));
    Kerr_ErrorReport *err = nullptr;
    if (name) s.output = kfio_Open(name, KTXT_T("a"), &err);
    PrintAndFree(err);
    kmsc_HeapFree(name);
  }
  // Standard error serves when there is no base name and also when the file could not be opened.
  if (!s.output) s.output = KFIO_STDERR;
  return 0;
}

int trprint(const T *name, int32_t number, const T *format, ...) {
  TraceState &s = State();
  if (!s.output) return 0;
  if (s.enabled) {
    bool on = false;
    // With a filter in place, a null name never matches and the line is dropped.
    for (const TString &n : *s.enabled) on = on || (name && n == name);
    if (!on) return 0;
  }
  TString line(static_cast<size_t>(s.depth), T('\t'));
  // The character '-' leaves out the name. Otherwise, with '>', name foo, number 7 and depth 1,
  // the line is a tab and "> foo(007):" followed directly by the message.
  T *label = s.character == '-' ? kstr_Sprintf(nullptr, KTXT_T("%c (%03ld):"), nullptr, '-', number)
                                : kstr_Sprintf(nullptr, KTXT_T("%c %s(%03ld):"), nullptr, s.character,
                                               name ? name : KTXT_T(""), number);
  if (label) line += label;
  kmsc_HeapFree(label);
  va_list args;
  va_start(args, format);
  T *message = kstr_Vsprintf(nullptr, format, nullptr, args);
  va_end(args);
  if (message) line += message;
  kmsc_HeapFree(message);
  line += T('\n');
  // The finished line goes through "%s", so percent signs in the message are not taken as formats
  // again.
  kfio_Fprintf(s.output, KTXT_T("%s"), line.c_str());
  Kerr_ErrorReport *err = nullptr;
  // Flushed after each line, so that the trace is up to date if the process ends abruptly.
  kfio_Flush(s.output, &err);
  PrintAndFree(err);
  return 0;
}

T trsetch(T c) {
  State().character = c;
  return c;
}

// '{' opens a level and returns the new depth, which stops at kMaxDepth; '}' closes one and
// returns 0, also at depth 0. Other characters change nothing and return their distance from '}'
// (125), so '>' (62) gives -63.
int trobsrv(int id, T c) {
  TraceState &s = State();
  if (c == '{') {
    if (s.depth < kMaxDepth) s.ids[s.depth++] = id;
    return s.depth;
  }
  if (c == '}') {
    if (s.depth > 0) --s.depth;
    return 0;
  }
  return static_cast<int>(c) - 125;
}

// Gives out the address of the field itself, so a caller can exchange the output. A handle stored
// there is closed by the next trinit unless it is KFIO_STDERR.
_kfio_FdRec **troutpt(void) { return &State().output; }

}  // extern "C"
