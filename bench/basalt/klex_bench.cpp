// The built-in scanner and the parse loop.
//   klex_epsg_plb_file: klex_Parse of the EPSG projection library (1 MB,
//     5,348 items) as a file source, under a grammar that accepts any
//     token sequence: the time is the scanner's and the parse loop's.
//   klex_epsg_plb_text: the same bytes as a text source.
//   klex_epsg_plb_file_capture: the file source with a capture function
//     set by the parse's first action, so every character is handed out.
#include "klex.h"
#include "klex_anytoken.tab.h"
#include "kmsc.h"
#include "ktxt.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

extern const Klex_TokenDefs kKlexBenchTokens;
extern const Klex_ParserTables kKlexBenchTables;

namespace {
const Klex_Keyword kKeywords[] = {{KW_NAME, "name"}, {KW_INTERNAL, "internal"}};

size_t g_captured = 0;
bool g_captureOn = false;
void Capture(int, void *) { ++g_captured; }
}  // namespace

const Klex_TokenDefs kKlexBenchTokens = {INTEGER, FLOAT, NAME, 0, STRING, 2, kKeywords};

// Rules 5 and 6 take a name and a string, whose text the action owns.
int KlexBenchAction(const Klex_ParserTables *, void *, int rule, Klex_Value *top, Klex_Value *, void **result,
                    Kerr_ErrorReport **) {
  if (rule == 1) {
    *result = reinterpret_cast<void *>(1);
    if (g_captureOn) klex_SetCaptureFunc(Capture, nullptr);
  }
  if (rule == 5 || rule == 6) kmsc_HeapFree(top->text);
  return 0;
}

namespace {

using TString = std::basic_string<Ktxt_TChar>;

const std::string &Bytes() {
  static const std::string bytes = [] {
    std::ifstream in(KLEX_BENCH_FILE, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }();
  return bytes;
}

void Parse(benchmark::State &state, int kind, const void *source) {
  for (auto _ : state) {
    Kerr_ErrorReport *err = nullptr;
    void *result = klex_Parse(&kKlexBenchTables, nullptr, klex_ScannerGet(), kind, source, nullptr, nullptr, &err);
    if (!result || err) state.SkipWithError("the parse failed");
    kerr_DeleteErrorReportEx(&err);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Bytes().size()));
}

void BM_File(benchmark::State &state) {
  const TString path = ktxt::twiden(KLEX_BENCH_FILE);
  Parse(state, KLEX_SOURCE_FILE, path.c_str());
}

void BM_Text(benchmark::State &state) {
  const TString text = ktxt::twiden(Bytes());
  Parse(state, KLEX_SOURCE_TEXT, text.c_str());
}

void BM_FileCapture(benchmark::State &state) {
  const TString path = ktxt::twiden(KLEX_BENCH_FILE);
  g_captureOn = true;
  g_captured = 0;
  Parse(state, KLEX_SOURCE_FILE, path.c_str());
  g_captureOn = false;
  if (g_captured == 0) state.SkipWithError("nothing was captured");
}

BENCHMARK(BM_File)->Name("klex_epsg_plb_file")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Text)->Name("klex_epsg_plb_text")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileCapture)->Name("klex_epsg_plb_file_capture")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
