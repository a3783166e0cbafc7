// A projection program for the tests. It reads commands on standard input
// and answers on standard output as the protocol says, computing the
// equirectangular formulas of the native projection 17 from the INIT
// parameters (proParams 4 to 7 and the spheroid's radius).
//
// Its behaviour is chosen by its own name (argv[0], which is the
// projection's name): "<anything>_<mode>" with one of the modes below;
// any other name behaves well.
//   initdata   INIT answers status 0 with 8 bytes of data
//   initerror  INIT answers status 1, two reports, then closes its output
//   nodata     TOLL/FROMLL answer status 0 without data
//   long       TOLL/FROMLL answer 16 bytes more than asked
//   short      TOLL/FROMLL answer 16 bytes fewer than asked
//   garbage    TOLL/FROMLL answer status 1 and a report of broken lengths
//   hang       TOLL/FROMLL are never answered
//   die        TOLL/FROMLL get half a header, then the program exits
//   exit       the program exits right after answering INIT
//   quithang   QUIT is answered, then the program never ends
//   error      TOLL/FROMLL answer status 1 with one report ("é" in it)
//
// When KPRJ_XFIXTURE_RECORD names a folder, the program appends every
// byte it reads to "<folder>/received-<pid>" and its pid to
// "<folder>/started".
#include "kmif.h"
#include "kprj/kprj_designs.h"
#include "kprj/kprj_records.h"

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

std::string g_mode;
int g_record = -1;

bool ReadAll(void *buffer, size_t n) {
  auto *p = static_cast<unsigned char *>(buffer);
  size_t got = 0;
  while (got < n) {
    const ssize_t r = ::read(STDIN_FILENO, p + got, n - got);
    if (r > 0) {
      got += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    return false;
  }
  if (g_record >= 0 && n) (void)!::write(g_record, buffer, n);
  return true;
}

void WriteAll(const void *data, size_t n) {
  const auto *p = static_cast<const unsigned char *>(data);
  while (n) {
    const ssize_t w = ::write(STDOUT_FILENO, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) std::_Exit(4);
    p += w;
    n -= static_cast<size_t>(w);
  }
}

void Header(int32_t a, int32_t b) {
  unsigned char h[8];
  for (int i = 0; i < 4; ++i) {
    h[i] = static_cast<unsigned char>(static_cast<uint32_t>(a) >> (8 * i));
    h[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(b) >> (8 * i));
  }
  WriteAll(h, sizeof h);
}

void Report(long number, const std::string &function, long severity, const std::string &message) {
  char field[16];
  std::string out;
  std::snprintf(field, sizeof field, "%5ld", number);
  out += field;
  std::snprintf(field, sizeof field, "%5ld", static_cast<long>(function.size()));
  out += field;
  out += function;
  std::snprintf(field, sizeof field, "%5ld", severity);
  out += field;
  std::snprintf(field, sizeof field, "%5ld", static_cast<long>(message.size()));
  out += field;
  out += message;
  WriteAll(out.data(), out.size());
}

[[noreturn]] void Forever() {
  for (;;) ::pause();
}

// Closes standard output and waits for the host to close standard input.
[[noreturn]] void CloseAndDrain() {
  ::close(STDOUT_FILENO);
  char c;
  while (::read(STDIN_FILENO, &c, 1) > 0) {
  }
  std::_Exit(0);
}

struct Block {
  double r = 1, latTs = 0, lon0 = 0, x0 = 0, y0 = 0;
} g_block;

double Adjust(double x) {
  constexpr double kPi = 3.141592653589793, kTwoPi = 6.283185307179586;
  if (std::fabs(x) <= kPi) return x;
  return x - (x < 0 ? -1 : 1) * kTwoPi * std::floor((std::fabs(x) + kPi) / kTwoPi);
}

bool ParseInit(const std::vector<unsigned char> &payload) {
  KMIF_DICTIONARY *dictionary = kmif_DictionaryCreate(nullptr);
  KMIF_DESIGN *design = dictionary ? kprj_ProParametersDesignDefine(dictionary, nullptr) : nullptr;
  Kprj_ProParameters *p = design ? kprj_ProParametersCreate(nullptr) : nullptr;
  Kerr_ErrorReport *err = nullptr;
  bool ok = p && kmif_ConvertToHost(nullptr, payload.data(), design, p, &err) >= 0 && !err && p->proParams.count >= 8 &&
            p->proSpheroid;
  if (ok) {
    g_block.r = p->proSpheroid->radius;
    g_block.lon0 = p->proParams.data[4];
    g_block.latTs = p->proParams.data[5];
    g_block.x0 = p->proParams.data[6];
    g_block.y0 = p->proParams.data[7];
  }
  kerr_DeleteErrorReportEx(&err);
  kprj_ProParametersFree(&p);
  if (dictionary) kmif_DictionaryDestroy(dictionary);
  return ok;
}

void Convert(int32_t command, std::vector<unsigned char> &data) {
  const size_t n = data.size() / 16;
  for (size_t i = 0; i < n; ++i) {
    double u, v;
    std::memcpy(&u, data.data() + i * 16, 8);
    std::memcpy(&v, data.data() + i * 16 + 8, 8);
    double x, y;
    if (std::isnan(u) || std::isnan(v)) {
      x = y = NAN;
    } else if (command == 2) {
      x = g_block.x0 + std::cos(g_block.latTs) * g_block.r * Adjust(u - g_block.lon0);
      y = g_block.y0 + g_block.r * v;
    } else {
      y = (v - g_block.y0) / g_block.r;
      x = Adjust(g_block.lon0 + (u - g_block.x0) / (g_block.r * std::cos(g_block.latTs)));
    }
    std::memcpy(data.data() + i * 16, &x, 8);
    std::memcpy(data.data() + i * 16 + 8, &y, 8);
  }
}

}  // namespace

int main(int argc, char **argv) {
  std::signal(SIGPIPE, SIG_DFL);
  const std::string name = argc > 0 && argv[0] ? argv[0] : "";
  const size_t underscore = name.rfind('_');
  if (underscore != std::string::npos) g_mode = name.substr(underscore + 1);
  if (const char *folder = std::getenv("KPRJ_XFIXTURE_RECORD")) {
    const std::string base(folder);
    g_record = ::open((base + "/received-" + std::to_string(::getpid())).c_str(),
                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const int started = ::open((base + "/started").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (started >= 0) {
      const std::string line = std::to_string(::getpid()) + "\n";
      (void)!::write(started, line.data(), line.size());
      ::close(started);
    }
  }
  for (;;) {
    unsigned char h[8];
    if (!ReadAll(h, sizeof h)) return 0;
    int32_t command = 0, bytes = 0;
    uint32_t a = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
      a |= static_cast<uint32_t>(h[i]) << (8 * i);
      b |= static_cast<uint32_t>(h[4 + i]) << (8 * i);
    }
    command = static_cast<int32_t>(a);
    bytes = static_cast<int32_t>(b);
    if (bytes < 0 || bytes > (64 << 20)) return 5;
    std::vector<unsigned char> payload(static_cast<size_t>(bytes));
    if (!ReadAll(payload.data(), payload.size())) return 0;
    if (command == 0) {
      if (g_mode == "initdata") {
        Header(0, 8);
        WriteAll("12345678", 8);
        continue;
      }
      if (g_mode == "initerror") {
        Header(1, 0);
        Report(17, "fixtureInit", 2, "first report");
        Report(23, "fixtureParse", 1, "second report");
        CloseAndDrain();
      }
      if (!ParseInit(payload)) {
        Header(1, 0);
        Report(1, "fixtureInit", 2, "cannot read the parameters");
        CloseAndDrain();
      }
      Header(0, 0);
      if (g_mode == "exit") std::_Exit(0);
      continue;
    }
    if (command == 1 || command == 2) {
      if (g_mode == "nodata") {
        Header(0, 0);
        continue;
      }
      if (g_mode == "hang") Forever();
      if (g_mode == "die") {
        WriteAll("\0\0\0", 3);
        std::_Exit(3);
      }
      if (g_mode == "error") {
        Header(1, 0);
        Report(42, "fixtureConvert", 2, "point outside the zone (\xc3\xa9)");
        CloseAndDrain();
      }
      if (g_mode == "garbage") {
        Header(1, 0);
        WriteAll("   12-9999", 10);
        WriteAll("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 48);
        CloseAndDrain();
      }
      Convert(command, payload);
      if (g_mode == "long") payload.resize(payload.size() + 16, 0x41);
      if (g_mode == "short") payload.resize(payload.size() - 16);
      Header(0, static_cast<int32_t>(payload.size()));
      WriteAll(payload.data(), payload.size());
      continue;
    }
    if (command == 4) {
      Header(0, 0);
      if (g_mode == "quithang") Forever();
      return 0;
    }
    Header(1, 0);
    Report(9, "fixture", 2, "unknown command");
    CloseAndDrain();
  }
}
