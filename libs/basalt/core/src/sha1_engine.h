// The SHA-1 engine: message buffering and padding, and the compression of
// 64-byte blocks, with a path on the processor's SHA instructions when it
// has them. Internal to the toolkit; the tests drive both block paths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace basalt_impl {

// Compresses count 64-byte blocks into state (five words).
void Sha1BlocksPortable(uint32_t state[5], const unsigned char *data, size_t count);
// Returns false when the processor lacks the instructions (nothing done).
bool Sha1BlocksHardware(uint32_t state[5], const unsigned char *data, size_t count);

class Sha1Engine {
 public:
  Sha1Engine();
  virtual ~Sha1Engine() = default;
  void Update(const unsigned char *data, size_t length);
  // False when the engine is corrupted (the bit length overflowed).
  bool Final(uint32_t digest[5]);

 private:
  void Blocks(const unsigned char *data, size_t count);
  uint32_t m_state[5];
  uint32_t m_lengthLow = 0, m_lengthHigh = 0;  // message length in bits
  unsigned char m_block[64];
  size_t m_fill = 0;
  bool m_final = false;
  bool m_corrupted = false;
};

}  // namespace basalt_impl
