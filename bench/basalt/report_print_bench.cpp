// Printing a chain of error reports through the toolkit's dispatcher with
// the toolkit context's printer as the alternate error function (what a
// started toolkit does with each chain it prints): three reports, seven
// lines, like the grid-file reports of the projection library. The peer
// puts the same lines together from the same UTF-16 records with ICU's
// converter and std::string and writes them to the same stream the same way
// (one write and a flush per chain).
#include "KerrException.h"
#include "kint.h"

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <charconv>
#include <ostream>
#include <streambuf>
#include <string>

namespace {

// A stream that keeps nothing and counts what it is given.
class CountingBuffer : public std::streambuf {
 public:
  size_t count = 0;

 protected:
  int_type overflow(int_type c) override {
    ++count;
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char *, std::streamsize n) override {
    count += static_cast<size_t>(n);
    return n;
  }
};

Kerr_ErrorReport *GridChain() {
  Kerr_ErrorReport *inner =
      kerr_CreateErrorReport(u"kprj_DatumGridFileOpen", 1940, 2, nullptr, u"%s:  File not found", u"nad83_harn.grd");
  Kerr_ErrorReport *middle = kerr_CreateErrorReport(u"datafileOpen", 2, 2, inner, u"Cannot open the data file");
  return kerr_CreateErrorReport(u"kprj_DatumByName", 4, 2, middle, u"Error returned from datafileOpen");
}

void PrintOurs(benchmark::State &state) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  Kerr_AltErrorFunction oldFunction = nullptr;
  void *oldData = nullptr;
  kerr_GetAltErrorFunction(&oldFunction, &oldData);
  kerr_SetAltErrorFunction(basaltu::DefaultToolkitContextUtil::Errors2ostream, &out);
  Kerr_ErrorReport *chain = GridChain();
  for (auto _ : state) kerr_PrintErrorReport(chain, KERR_REPORT_ALL, nullptr);
  kerr_DeleteErrorReportEx(&chain);
  kerr_SetAltErrorFunction(oldFunction, oldData);
  state.SetBytesProcessed(static_cast<int64_t>(buffer.count));
}
BENCHMARK(PrintOurs)->Name("print_report_chain/ours");

void AppendUtf8(std::string &text, const char16_t *s) {
  const int32_t n = u_strlen(s);
  std::string converted(static_cast<size_t>(n) * 3, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(converted.data(), static_cast<int32_t>(converted.size()), &length, s, n, '?', nullptr, &status);
  converted.resize(U_SUCCESS(status) ? static_cast<size_t>(length) : 0);
  text += converted;
}

void PrintPeer(benchmark::State &state) {
  CountingBuffer buffer;
  std::ostream out(&buffer);
  Kerr_ErrorReport *chain = GridChain();
  for (auto _ : state) {
    std::string text;
    for (const Kerr_ErrorReport *r = chain; r; r = r->cause) {
      text += r->severity == 1 ? " ***WARNING NUMBER " : " ***ERROR NUMBER ";
      text += std::to_string(r->number);
      text += " IN FUNCTION ";
      AppendUtf8(text, r->function);
      text += "***\n >>>";
      AppendUtf8(text, r->message);
      text += "<<\n";
    }
    text += "\n";
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
  }
  kerr_DeleteErrorReportEx(&chain);
  state.SetBytesProcessed(static_cast<int64_t>(buffer.count));
}
BENCHMARK(PrintPeer)->Name("print_report_chain/peer");

}  // namespace

BENCHMARK_MAIN();
