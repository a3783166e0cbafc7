// UTF-8 to UTF-16: constructing an OstraText::Text from NUL-terminated UTF-8
// ("ours") against ICU's u_strFromUTF8 into a std::u16string ("peer"), both
// starting from a C string and ending with an owned UTF-16 string.
#include <benchmark/benchmark.h>

#include <unicode/ustring.h>

#include <cstring>
#include <string>

#include "ostratext/Text.h"

namespace {

// Mixed text: ASCII words with two-, three- and four-byte characters.
std::string MakeInput(size_t bytes, bool asciiOnly) {
  const std::string piece = asciiOnly ? std::string("The quick brown fox jumps over the lazy dog. ")
                                      : std::string(
                                            "Gr\xC3\xBC\xC3\x9F"
                                            "e \xE2\x82\xAC"
                                            "42 \xF0\x9F\x98\x80 "
                                            "\xD0\x9C\xD0\xB8\xD1\x80 plain words ");
  std::string s;
  while (s.size() + piece.size() <= bytes) s += piece;
  while (s.size() < bytes) s += 'x';
  return s;
}

void Ours(benchmark::State& state, bool asciiOnly) {
  const std::string input = MakeInput(static_cast<size_t>(state.range(0)), asciiOnly);
  for (auto _ : state) {
    OstraText::Text text(input.c_str());
    benchmark::DoNotOptimize(text.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void Peer(benchmark::State& state, bool asciiOnly) {
  const std::string input = MakeInput(static_cast<size_t>(state.range(0)), asciiOnly);
  for (auto _ : state) {
    const char* src = input.c_str();
    const auto n = static_cast<int32_t>(std::strlen(src));
    std::u16string out(static_cast<size_t>(n), u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    u_strFromUTF8(out.data(), n + 1, &length, src, n, &status);
    out.resize(static_cast<size_t>(length));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Utf8ToUtf16_Mixed_Ours(benchmark::State& s) { Ours(s, false); }
void BM_Utf8ToUtf16_Mixed_Peer(benchmark::State& s) { Peer(s, false); }
void BM_Utf8ToUtf16_Ascii_Ours(benchmark::State& s) { Ours(s, true); }
void BM_Utf8ToUtf16_Ascii_Peer(benchmark::State& s) { Peer(s, true); }

}  // namespace

// Names "<case>/ours" and "<case>/peer" pair up in bench/run-all.
#define TEXT_BENCH(fn, name) BENCHMARK(fn)->Name(name)->Arg(64)->Arg(4096)->Arg(262144)
TEXT_BENCH(BM_Utf8ToUtf16_Mixed_Ours, "utf8_to_utf16/mixed/ours");
TEXT_BENCH(BM_Utf8ToUtf16_Mixed_Peer, "utf8_to_utf16/mixed/peer");
TEXT_BENCH(BM_Utf8ToUtf16_Ascii_Ours, "utf8_to_utf16/ascii/ours");
TEXT_BENCH(BM_Utf8ToUtf16_Ascii_Peer, "utf8_to_utf16/ascii/peer");

BENCHMARK_MAIN();
