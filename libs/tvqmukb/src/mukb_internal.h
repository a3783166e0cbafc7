// Helpers shared by the sources of CTVQMUKB.
#ifndef TVQMUKB_MUKB_INTERNAL_H
#define TVQMUKB_MUKB_INTERNAL_H

#include <cstdint>

namespace mukb {

// Version thresholds of the layouts (versions are stored as floats; the
// written ones are exactly these values).
constexpr float kV10 = 1.0f, kV11 = 1.1f, kV12 = 1.2f, kV13 = 1.3f;

// Bytes of a chunk besides its payload: block number 8, length 4, width 4,
// height 4, MIME text 16 (not in 1.0 files), sequence 1, payload length 4,
// next slot 8, digest 16.
constexpr uint32_t kChunkOverhead = 65;
constexpr uint32_t kChunkOverheadV10 = 49;
constexpr uint64_t kEndOfChain = ~uint64_t{0};
constexpr uint32_t kTextField = 16;
constexpr uint32_t kDefaultChunkSize = 262144;
// Whether chunk digests are checked. A fuzzing build skips the check, so
// that crafted chunks reach the tile directory and the tile decoders
// instead of stopping at the digest (a fuzzer cannot forge MD5 digests).
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
constexpr bool kCheckChunkDigests = false;
#else
constexpr bool kCheckChunkDigests = true;
#endif

// Largest mosaic or line block a view allocates (bytes).
constexpr uint64_t kMaxViewBytes = uint64_t{1} << 30;

inline uint32_t ReadLE32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace mukb

#endif
