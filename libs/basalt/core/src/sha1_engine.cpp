// The SHA-1 engine (see sha1_engine.h).
#include "sha1_engine.h"

#include <cpuid.h>
#include <immintrin.h>

#include <algorithm>
#include <cstring>

namespace basalt_impl {
namespace {

inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

inline uint32_t LoadBE(const unsigned char *p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

__attribute__((target("sha,sse4.1"))) void HardwareBlocks(uint32_t state[5], const unsigned char *data, size_t count) {
  // Reverses all 16 bytes: this makes the words big-endian and puts the first one in the top lane,
  // where the SHA instructions expect it.
  const __m128i kMask = _mm_set_epi64x(0x0001020304050607ULL, 0x08090a0b0c0d0e0fULL);
  // 0x1B reverses the four words, so that A sits in the top lane; the same shuffle restores the
  // order at the end.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0x1B);
  // E travels in the top lane, the one the SHA instructions use and lane 3 of the final extract.
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, data += 64) {
    const __m128i abcdSave = abcd;
    const __m128i eSave = e0;
    __m128i msg[4];
    __m128i saved = abcd;  // the ABCD before the previous group of four rounds
    __m128i e = e0;
    // Fully unrolled, the round selector and the message ring become
    // constants and registers.
#pragma GCC unroll 20
    for (int i = 0; i < 20; ++i) {
      __m128i &m = msg[i & 3];
      if (i < 4) {
        m = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(data + 16 * ptrdiff_t{i})), kMask);
      } else {
        // W[i] from W[i-4], W[i-3], W[i-2], W[i-1] (four words at a time).
        m = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m, msg[(i + 1) & 3]), msg[(i + 2) & 3]),
                               msg[(i + 3) & 3]);
      }
      // After four rounds E is the earlier A rotated left by 30. sha1nexte derives it from saved
      // and adds it to the message words; the first group has E at hand and needs a plain add.
      e = i == 0 ? _mm_add_epi32(e, m) : _mm_sha1nexte_epu32(saved, m);
      saved = abcd;
      switch (i / 5) {
        case 0: abcd = _mm_sha1rnds4_epu32(abcd, e, 0); break;
        case 1: abcd = _mm_sha1rnds4_epu32(abcd, e, 1); break;
        case 2: abcd = _mm_sha1rnds4_epu32(abcd, e, 2); break;
        default: abcd = _mm_sha1rnds4_epu32(abcd, e, 3); break;
      }
    }
    // Derives the last E in the same way and adds the block's starting E in one step.
    e0 = _mm_sha1nexte_epu32(saved, eSave);
    abcd = _mm_add_epi32(abcd, abcdSave);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

}  // namespace

void Sha1BlocksPortable(uint32_t state[5], const unsigned char *data, size_t count) {
  for (; count > 0; --count, data += 64) {
    uint32_t w[80];
    for (int i = 0; i < 16; ++i) w[i] = LoadBE(data + 4 * ptrdiff_t{i});
    // Extends 16 message words to 80; each new word needs the one three places back, so they are
    // computed in order.
    for (int i = 16; i < 80; ++i) w[i] = Rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (int i = 0; i < 80; ++i) {
      uint32_t f, k;
      if (i < 20) {
        f = (b & c) | (~b & d);
        k = 0x5A827999;
      } else if (i < 40) {
        f = b ^ c ^ d;
        k = 0x6ED9EBA1;
      } else if (i < 60) {
        f = (b & c) | (b & d) | (c & d);
        k = 0x8F1BBCDC;
      } else {
        f = b ^ c ^ d;
        k = 0xCA62C1D6;
      }
      // Must be computed before the shifts below, which overwrite e and a. Those run from e down
      // to b so that each variable takes its neighbour's old value.
      const uint32_t t = Rol(a, 5) + f + e + k + w[i];
      e = d;
      d = c;
      c = Rol(b, 30);
      b = a;
      a = t;
    }
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
  }
}

// Asks the processor itself (leaf 1: SSE4.1; leaf 7: SHA extensions), which
// every compiler we build with understands; the compilers' own feature
// queries differ in the names they accept.
bool ProcessorHasShaExtensions() {
  unsigned int a = 0, b = 0, c = 0, d = 0;
  // HardwareBlocks is compiled for SSE4.1 as well as SHA, so both must be present before it may
  // run.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return false;
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  return (b & (1u << 29)) != 0;
}

bool Sha1BlocksHardware(uint32_t state[5], const unsigned char *data, size_t count) {
  // The processor is asked once; later calls reuse the answer, and the initialization is
  // thread-safe.
  static const bool available = ProcessorHasShaExtensions();
  if (!available) return false;
  HardwareBlocks(state, data, count);
  return true;
}

Sha1Engine::Sha1Engine() : m_state{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

void Sha1Engine::Blocks(const unsigned char *data, size_t count) {
  if (!Sha1BlocksHardware(m_state, data, count)) Sha1BlocksPortable(m_state, data, count);
}

// Between calls m_fill stays within 0 to 63: a full block is compressed at once. Data given after
// Final is ignored, as the padding has already gone into the state.
void Sha1Engine::Update(const unsigned char *data, size_t length) {
  if (m_final || m_corrupted || length == 0) return;
  const uint64_t bits = static_cast<uint64_t>(length) * 8;
  const uint64_t total = (uint64_t(m_lengthHigh) << 32 | m_lengthLow);
  // The first test catches a length whose bit count does not fit in 64 bits, the second a running
  // total that wraps. The engine then stays corrupted and Final keeps failing.
  if (length > (UINT64_MAX >> 3) || total + bits < total) {
    m_corrupted = true;
    return;
  }
  const uint64_t sum = total + bits;
  m_lengthLow = static_cast<uint32_t>(sum);
  m_lengthHigh = static_cast<uint32_t>(sum >> 32);
  if (m_fill > 0) {
    // Tops up the partial block first, since blocks must be compressed in message order. With 60
    // bytes waiting and 10 arriving, 4 complete the block and 6 end up in m_block.
    const size_t take = std::min(length, 64 - m_fill);
    std::memcpy(m_block + m_fill, data, take);
    m_fill += take;
    data += take;
    length -= take;
    if (m_fill < 64) return;
    Blocks(m_block, 1);
    m_fill = 0;
  }
  if (length >= 64) {
    // Whole blocks are compressed straight from the caller's memory, without passing through
    // m_block.
    Blocks(data, length / 64);
    data += length / 64 * 64;
    length %= 64;
  }
  std::memcpy(m_block, data, length);
  m_fill = length;
}

bool Sha1Engine::Final(uint32_t digest[5]) {
  if (m_corrupted) return false;
  // Padding is added once; a second call copies out the same digest.
  if (!m_final) {
    const uint64_t bits = uint64_t(m_lengthHigh) << 32 | m_lengthLow;
    m_block[m_fill++] = 0x80;
    // The marker byte and the 8-byte length must both fit. A tail of 55 bytes grows to 56 and
    // fills one block exactly; a tail of 56 grows to 57, so this block is zero-filled and the
    // length goes into another.
    if (m_fill > 56) {
      std::memset(m_block + m_fill, 0, 64 - m_fill);
      Blocks(m_block, 1);
      m_fill = 0;
    }
    std::memset(m_block + m_fill, 0, 56 - m_fill);
    // The length in bits is stored with its highest byte first.
    for (int i = 0; i < 8; ++i) m_block[56 + i] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    Blocks(m_block, 1);
    m_final = true;
  }
  std::memcpy(digest, m_state, sizeof m_state);
  return true;
}

}  // namespace basalt_impl
