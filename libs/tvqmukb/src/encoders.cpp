#include "tvqmukb/TVQMUKB.h"
bool CTVQMUKB::EncodePNGFileFromBuffer(TVQ::CMemoryIOStream&, const TVQ::SDK::CBuffer2D&, uint32_t, uint32_t, int32_t) { return false; }
bool CTVQMUKB::EncodePNG8FromBuffer(TVQ::CMemoryIOStream&, const TVQ::SDK::CBuffer2D&, uint32_t, uint32_t, int32_t) { return false; }
bool CTVQMUKB::EncodeJPGFileFromBuffer(TVQ::CMemoryIOStream&, const TVQ::SDK::CBuffer2D&, uint32_t, uint32_t, int32_t) { return false; }
