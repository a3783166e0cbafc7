// A host that starts the toolkit as a program of an installation would:
// one DefaultToolkitContext from the environment (the toolkit home and the
// global data and personal folders), then a preference the toolkit reads.
// Writes the process environment after the start to the file named by its
// argument, one NAME=value a line; prints nothing itself. Exits 0 when the
// start made the init record, 1 otherwise.
#include "kint.h"
#include "kpmg.h"

#include <cstdio>
#include <fstream>

extern char **environ;

int main(int argc, char **argv) {
  DefaultToolkitContext context;
  if (argc > 1) {
    std::ofstream out(argv[1]);
    for (char **e = environ; *e; ++e) out << *e << '\n';
  }
  Kerr_ErrorReport *err = nullptr;
  kpmg_GetNumberPreference(KTXT_T("zml"), KTXT_T("window_year_start"), 0, &err);
  const bool read = err == nullptr;
  kerr_DeleteErrorReportEx(&err);
  return kint_GetInit() && read ? 0 : 1;
}
