// The pixel converters and fillers, their four tables and the two checked
// entry points.
//
// Every table is built at compile time from the pixel traits: a converter
// slot (source S, destination D) is
//   - a block copy of the run when S == D (a copy of each text for strings),
//   - empty when exactly one of S and D is the string type,
//   - else ConvertRun keyed on the two storage types and D's range, so the
//     u1, u2, u4 and u8 rows share their members and u1 -> u2 is the same
//     routine as u8 -> u2.
// The rule itself lives once, in kgda::ConvertValue (kgda_pixel_traits.h).
#include "kgda_convert.h"
#include "kgda_pixel_traits.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

namespace {

using kgda::IntegerRange;
using kgda::PixelTraits;
using kgda::Rounding;
using kgda::Storage;

// An element moved bit for bit, by its size.
struct Bits16 {
  uint64_t lo;
  uint64_t hi;
};
template <std::size_t N>
using BitsOf = std::conditional_t<
    N == 1, uint8_t,
    std::conditional_t<N == 2, uint16_t,
                       std::conditional_t<N == 4, uint32_t, std::conditional_t<N == 8, uint64_t, Bits16>>>>;

constexpr std::ptrdiff_t At(int i, int increment) { return static_cast<std::ptrdiff_t>(i) * increment; }

// ---- Converters of adjacent runs ----

template <std::size_t N>
int CopyRun(const void *source, void *destination, int count) {
  if (count > 0) std::memcpy(destination, source, static_cast<std::size_t>(count) * N);
  return count;
}

// The vectorised loops also get a clone for processors with AVX2, chosen
// once at load time: the same IEEE operations on wider registers (no fused
// multiply-add), so both clones give the same bits. A ThreadSanitizer build
// has the default clone only: the chooser runs while the library is being
// relocated, before the sanitizer's runtime can serve its instrumentation.
// Clang does not clone function templates, so there every processor runs
// the default build too.
#if defined(__SANITIZE_THREAD__) || defined(__clang__) || !defined(__GNUC__)
#define KGDA_CONVERT_CLONES
#else
#define KGDA_CONVERT_CLONES __attribute__((target_clones("avx2", "default")))
#endif
template <typename D, typename S, IntegerRange R>
KGDA_CONVERT_CLONES int ConvertRun(const void *source, void *destination, int count) {
  const S *__restrict s = static_cast<const S *>(source);
  D *__restrict d = static_cast<D *>(destination);
  for (int i = 0; i < count; ++i) d[i] = kgda::ConvertValue<D, S, Rounding::HalfAwayFromZero, R>(s[i]);
  return count;
}

// Doubles to bytes (u1 .. u8): the compiler's vector form of the rule
// narrows through several shuffles per element, so processors with AVX2
// take this loop of the same steps on four values at a time (x + 0.5, the
// clamp above, where a NaN gives the maximum, truncation, and the clamp
// below in the saturating packs), and pack sixteen results into one store.
// Each step gives what the rule's step gives, so the bytes are the same.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && defined(__x86_64__)
#define KGDA_CONVERT_BYTES_AVX2 1
// Four values: min(r, hi) gives hi for a NaN r. The clamp below is left to
// the packs: a value below 0 (or too large a negative one, which truncates
// to INT32_MIN) saturates to 0, which is the minimum of every byte range.
__attribute__((target("avx2"), always_inline)) inline __m128i FourToIntegers(const double *p, __m256d half,
                                                                             __m256d hi) {
  const __m256d r = _mm256_add_pd(_mm256_loadu_pd(p), half);
  return _mm256_cvttpd_epi32(_mm256_min_pd(r, hi));
}
template <IntegerRange R>
__attribute__((target("avx2"))) void DoublesToBytesAvx2(const double *s, uint8_t *d, int count) {
  static_assert(R.min == 0 && R.max <= 255);
  const __m256d half = _mm256_set1_pd(0.5), hi = _mm256_set1_pd(double(R.max));
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = _mm_packs_epi32(FourToIntegers(s + i, half, hi), FourToIntegers(s + i + 4, half, hi));
    const __m128i b = _mm_packs_epi32(FourToIntegers(s + i + 8, half, hi), FourToIntegers(s + i + 12, half, hi));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm_packus_epi16(a, b));
  }
  for (; i < count; ++i) d[i] = kgda::ConvertValue<uint8_t, double, Rounding::HalfAwayFromZero, R>(s[i]);
}

// (GCC 12's AVX-512 headers leave a lane undefined on purpose in the
// narrowing conversions, which its own uninitialised-value check reports.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The same steps eight values at a time where the processor has AVX-512:
// the clamp below is a maximum with 0, after which the unsigned narrowing
// keeps every value (none is above R.max).
template <IntegerRange R>
__attribute__((target("avx512f,avx512bw,avx512vl"))) void DoublesToBytesAvx512(const double *s, uint8_t *d, int count) {
  static_assert(R.min == 0 && R.max <= 255);
  const __m512d half = _mm512_set1_pd(0.5), hi = _mm512_set1_pd(double(R.max));
  const __m512i zero = _mm512_setzero_si512();
  int i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m256i a = _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_add_pd(_mm512_loadu_pd(s + i), half), hi));
    const __m256i b = _mm512_cvttpd_epi32(_mm512_min_pd(_mm512_add_pd(_mm512_loadu_pd(s + i + 8), half), hi));
    const __m512i v = _mm512_max_epi32(_mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + i), _mm512_cvtusepi32_epi8(v));
  }
  for (; i < count; ++i) d[i] = kgda::ConvertValue<uint8_t, double, Rounding::HalfAwayFromZero, R>(s[i]);
}
#pragma GCC diagnostic pop
#endif

template <IntegerRange R>
int DoublesToBytes(const void *source, void *destination, int count) {
#if defined(KGDA_CONVERT_BYTES_AVX2)
  static const bool avx512 =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
  if (avx512) {
    DoublesToBytesAvx512<R>(static_cast<const double *>(source), static_cast<uint8_t *>(destination), count);
    return count;
  }
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (avx2) {
    DoublesToBytesAvx2<R>(static_cast<const double *>(source), static_cast<uint8_t *>(destination), count);
    return count;
  }
#endif
  return ConvertRun<uint8_t, double, R>(source, destination, count);
}

int TextRun(const void *source, void *destination, int count) {
  auto *const *s = static_cast<Ktxt_TChar *const *>(source);
  auto **d = static_cast<Ktxt_TChar **>(destination);
  for (int i = 0; i < count; ++i) d[i] = kgda::CopyTextElement(d[i], s[i]);
  return count;
}

// ---- Strided converters ----

template <std::size_t N>
int CopyIncRun(const void *source, void *destination, int count, int sourceIncrement, int destinationIncrement) {
  using B = BitsOf<N>;
  const B *s = static_cast<const B *>(source);
  B *d = static_cast<B *>(destination);
  for (int i = 0; i < count; ++i) d[At(i, destinationIncrement)] = s[At(i, sourceIncrement)];
  return count;
}

template <typename D, typename S, IntegerRange R>
int ConvertIncRun(const void *source, void *destination, int count, int sourceIncrement, int destinationIncrement) {
  const S *s = static_cast<const S *>(source);
  D *d = static_cast<D *>(destination);
  for (int i = 0; i < count; ++i)
    d[At(i, destinationIncrement)] = kgda::ConvertValue<D, S, Rounding::HalfAwayFromZero, R>(s[At(i, sourceIncrement)]);
  return count;
}

int TextIncRun(const void *source, void *destination, int count, int sourceIncrement, int destinationIncrement) {
  auto *const *s = static_cast<Ktxt_TChar *const *>(source);
  auto **d = static_cast<Ktxt_TChar **>(destination);
  for (int i = 0; i < count; ++i) {
    Ktxt_TChar *&element = d[At(i, destinationIncrement)];
    element = kgda::CopyTextElement(element, s[At(i, sourceIncrement)]);
  }
  return count;
}

// ---- Fillers ----

// The value is read once; numbers are written bit for bit.
template <std::size_t N>
int FillRun(void *destination, const void *value, int count) {
  if (count <= 0) return 0;
  if constexpr (N == 1) {
    std::memset(destination, *static_cast<const unsigned char *>(value), static_cast<std::size_t>(count));
  } else {
    using B = BitsOf<N>;
    B v;
    std::memcpy(&v, value, N);
    B *d = static_cast<B *>(destination);
    for (int i = 0; i < count; ++i) d[i] = v;
  }
  return 0;
}

int TextFill(void *destination, const void *value, int count) {
  const Ktxt_TChar *text = *static_cast<Ktxt_TChar *const *>(value);
  auto **d = static_cast<Ktxt_TChar **>(destination);
  for (int i = 0; i < count; ++i) d[i] = kgda::CopyTextElement(d[i], text);
  return 0;
}

template <std::size_t N>
int FillIncRun(void *destination, const void *value, int count, int increment) {
  using B = BitsOf<N>;
  B v;
  std::memcpy(&v, value, N);
  B *d = static_cast<B *>(destination);
  for (int i = 0; i < count; ++i) d[At(i, increment)] = v;
  return 0;
}

int TextFillInc(void *destination, const void *value, int count, int increment) {
  const Ktxt_TChar *text = *static_cast<Ktxt_TChar *const *>(value);
  auto **d = static_cast<Ktxt_TChar **>(destination);
  for (int i = 0; i < count; ++i) {
    Ktxt_TChar *&element = d[At(i, increment)];
    element = kgda::CopyTextElement(element, text);
  }
  return 0;
}

// ---- The tables ----

template <Kgda_PixelType S, Kgda_PixelType D>
constexpr Kgda_ConvertFunction ConverterFor() {
  constexpr bool sourceText = PixelTraits<S>::kString, destinationText = PixelTraits<D>::kString;
  if constexpr (sourceText && destinationText) return &TextRun;
  else if constexpr (sourceText || destinationText)
    return nullptr;  // strings and numbers do not convert into each other
  else if constexpr (S == D) return &CopyRun<PixelTraits<S>::kSize>;
  else if constexpr (std::is_same_v<Storage<S>, double> && std::is_same_v<Storage<D>, uint8_t>)
    return &DoublesToBytes<PixelTraits<D>::kRange>;
  else return &ConvertRun<Storage<D>, Storage<S>, PixelTraits<D>::kRange>;
}

template <Kgda_PixelType S, Kgda_PixelType D>
constexpr Kgda_ConvertIncFunction ConverterIncFor() {
  constexpr bool sourceText = PixelTraits<S>::kString, destinationText = PixelTraits<D>::kString;
  if constexpr (sourceText && destinationText) return &TextIncRun;
  else if constexpr (sourceText || destinationText) return nullptr;
  else if constexpr (S == D) return &CopyIncRun<PixelTraits<S>::kSize>;
  else return &ConvertIncRun<Storage<D>, Storage<S>, PixelTraits<D>::kRange>;
}

template <Kgda_PixelType P>
constexpr Kgda_FillFunction FillerFor() {
  if constexpr (PixelTraits<P>::kString) return &TextFill;
  else return &FillRun<PixelTraits<P>::kSize>;
}

template <Kgda_PixelType P>
constexpr Kgda_FillIncFunction FillerIncFor() {
  if constexpr (PixelTraits<P>::kString) return &TextFillInc;
  else return &FillIncRun<PixelTraits<P>::kSize>;
}

template <typename F>
using Row = std::array<F, KGDA_CONVERT_SLOTS>;
template <typename F>
using Rows = std::array<Row<F>, KGDA_NUM_PIXEL_TYPES>;

template <Kgda_PixelType S, std::size_t... D>
constexpr Row<Kgda_ConvertFunction> ConvertRow(std::index_sequence<D...>) {
  return {ConverterFor<S, static_cast<Kgda_PixelType>(D)>()..., nullptr};
}
template <Kgda_PixelType S, std::size_t... D>
constexpr Row<Kgda_ConvertIncFunction> ConvertIncRow(std::index_sequence<D...>) {
  return {ConverterIncFor<S, static_cast<Kgda_PixelType>(D)>()..., nullptr};
}
template <std::size_t... S>
constexpr Rows<Kgda_ConvertFunction> ConvertRows(std::index_sequence<S...> types) {
  return {ConvertRow<static_cast<Kgda_PixelType>(S)>(types)...};
}
template <std::size_t... S>
constexpr Rows<Kgda_ConvertIncFunction> ConvertIncRows(std::index_sequence<S...> types) {
  return {ConvertIncRow<static_cast<Kgda_PixelType>(S)>(types)...};
}
template <typename F, std::size_t... S>
constexpr std::array<const F *, KGDA_NUM_PIXEL_TYPES> RowPointers(const Rows<F> &rows, std::index_sequence<S...>) {
  return {rows[S].data()...};
}
template <std::size_t... P>
constexpr std::array<Kgda_FillFunction, KGDA_NUM_PIXEL_TYPES> Fillers(std::index_sequence<P...>) {
  return {FillerFor<static_cast<Kgda_PixelType>(P)>()...};
}
template <std::size_t... P>
constexpr std::array<Kgda_FillIncFunction, KGDA_NUM_PIXEL_TYPES> FillersInc(std::index_sequence<P...>) {
  return {FillerIncFor<static_cast<Kgda_PixelType>(P)>()...};
}

constexpr auto kTypes = std::make_index_sequence<KGDA_NUM_PIXEL_TYPES>{};

constexpr Rows<Kgda_ConvertFunction> kConvertRows = ConvertRows(kTypes);
constexpr Rows<Kgda_ConvertIncFunction> kConvertIncRows = ConvertIncRows(kTypes);
constexpr std::array<const Kgda_ConvertFunction *, KGDA_NUM_PIXEL_TYPES> kgda_Convert =
    RowPointers(kConvertRows, kTypes);
constexpr std::array<const Kgda_ConvertIncFunction *, KGDA_NUM_PIXEL_TYPES> kgda_ConvertInc =
    RowPointers(kConvertIncRows, kTypes);
constexpr std::array<Kgda_FillFunction, KGDA_NUM_PIXEL_TYPES> kgda_Fill = Fillers(kTypes);
constexpr std::array<Kgda_FillIncFunction, KGDA_NUM_PIXEL_TYPES> kgda_FillInc = FillersInc(kTypes);

// ---- Checked entry points ----

bool IsPixelType(Kgda_PixelType type) { return static_cast<unsigned>(type) < KGDA_NUM_PIXEL_TYPES; }

int Fail(Kerr_ErrorReport **err, const Ktxt_TChar *function, int32_t number, const Ktxt_TChar *message) {
  if (err) *err = kerr_CreateErrorReport(function, number, 2, nullptr, message);
  return 0;
}

}  // namespace

extern "C" {

const Kgda_ConvertFunction *const *kmsc_AddressOf_kgda_Convert(void) { return kgda_Convert.data(); }

const Kgda_ConvertIncFunction *const *kmsc_AddressOf_kgda_ConvertInc(void) { return kgda_ConvertInc.data(); }

const Kgda_FillFunction *kmsc_AddressOf_kgda_Fill(void) { return kgda_Fill.data(); }

const Kgda_FillIncFunction *kmsc_AddressOf_kgda_FillInc(void) { return kgda_FillInc.data(); }

// Its reports are named "kdga_ConvertPixels", the spelling the toolkit has
// always used for them.
int kgda_ConvertPixels(void *destination, Kgda_PixelType destinationType, const void *source, Kgda_PixelType sourceType,
                       int count, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kdga_ConvertPixels");
  if (!err) return 0;
  *err = nullptr;
  if (!source) return Fail(err, kName, 1, KTXT_T("Invalid source pointer"));
  if (!destination) return Fail(err, kName, 2, KTXT_T("Invalid destination"));
  if (!IsPixelType(sourceType)) return Fail(err, kName, 3, KTXT_T("Invalid source pixel type"));
  if (!IsPixelType(destinationType)) return Fail(err, kName, 4, KTXT_T("Invalid destination pixel type"));
  const Kgda_ConvertFunction convert = kgda_Convert[sourceType][destinationType];
  // Never call an empty slot: a pair between string and a number is refused.
  if (!convert) return Fail(err, kName, 5, KTXT_T("Invalid conversion"));
  if (count < 0) return Fail(err, kName, 6, KTXT_T("Invalid count"));
  return convert(source, destination, count);
}

int kgda_FillPixels(void *destination, Kgda_PixelType type, const void *value, int count, Kerr_ErrorReport **err) {
  static constexpr const Ktxt_TChar *kName = KTXT_T("kgda_FillPixels");
  if (err) *err = nullptr;
  if (!destination) return Fail(err, kName, 1, KTXT_T("Invalid pointer"));
  if (!IsPixelType(type)) return Fail(err, kName, 2, KTXT_T("Invalid pixel type"));
  if (!value) return Fail(err, kName, 3, KTXT_T("Invalid value pointer"));
  if (count < 0) return Fail(err, kName, 4, KTXT_T("Invalid count"));
  return kgda_Fill[type](destination, value, count);
}

}  // extern "C"
