// Fuzz entry: the Log library's configuration file. The input is written as
// a configuration file and read by the library's own reader; what reads is
// asked for the thresholds of a few logger names. The reader is driven
// directly, not through Configure, so that no sink the input names is
// opened or created.
#include "config_parser.h"
#include "fuzz_input_file.h"

#include <stddef.h>
#include <stdint.h>
#include <unistd.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string folder = fuzz_support::Folder("/tmp/log-config-fuzz-");
  const std::string path = folder + "/Logging.cfg";
  if (!fuzz_support::WriteInput(path, data, size)) return 0;
  OstraLog::detail::ParsedConfig config;
  std::string error;
  if (OstraLog::detail::ParseConfigFile(path, config, error)) {
    for (const char *name : {"", "Datumline", "Datumline.X.Y", "DatumlineX", "a.b"})
      (void)config.ThresholdFor(name);
  }
  ::unlink(path.c_str());
  return 0;
}
