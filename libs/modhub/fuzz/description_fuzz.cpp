// Crafted description files: any bytes through the reader, then whatever was
// read back through the writer and the reader again.
#include "lmx_PluginConfiguration.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  using ostra::plugin::c_PluginConfiguration;
  lmx::elmx_error outcome = lmx::ELMX_UNDEFINED_ERROR;
  c_PluginConfiguration config(reinterpret_cast<const char *>(data), size, &outcome);
  if (outcome == lmx::ELMX_UNDEFINED_ERROR) __builtin_trap();
  std::string written;
  if (config.marshal(written) != lmx::ELMX_OK) __builtin_trap();
  c_PluginConfiguration again(written, &outcome);
  return 0;
}
