/*
 * Times three pieces of library code against well-known counterparts: SHA-1 against OpenSSL,
 * wildcard matching against fnmatch, and a string-keyed hash table against std::unordered_map. The
 * two sides of a pair work on the same generated input, made before the timed loop, and share a
 * benchmark name that ends in "ours" or "peer". The pairs compare time only; their outputs are not
 * checked against each other.
 */
#include "khsh.h"
#include "kstr.h"
#include "ostra_hash.h"

#include <benchmark/benchmark.h>
#include <fnmatch.h>
#include <openssl/sha.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace {

std::vector<unsigned char> Data(size_t n) {
  std::vector<unsigned char> d(n);
  // The sum is cut to 8 bits: i = 0, 1 and 2 give 17, 148 and 23. As 131 is odd, all 256 byte
  // values occur before the sequence repeats.
  for (size_t i = 0; i < n; ++i) d[i] = static_cast<unsigned char>(i * 131 + 17);
  return d;
}

void Sha1Ours(benchmark::State &state) {
  const auto data = Data(1 << 20);
  for (auto _ : state) {
    auto digest = ostra::common::Hash::CalculateSHA1(data.data(), static_cast<unsigned>(data.size()));
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(Sha1Ours)->Name("sha1_1MiB/ours");

void Sha1Peer(benchmark::State &state) {
  const auto data = Data(1 << 20);
  unsigned char digest[SHA_DIGEST_LENGTH];
  for (auto _ : state) {
    SHA1(data.data(), data.size(), digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(Sha1Peer)->Name("sha1_1MiB/peer");

// File names matched against plain wildcard patterns, case-sensitive.
struct WildCase {
  std::vector<std::u16string> names16, patterns16;
  std::vector<std::string> names8, patterns8;
  WildCase() {
    const char *patterns[] = {"*.img", "a?c*", "*_2024_*.tif", "data*x*y*z", "*"};
    for (const char *p : patterns) {
      patterns8.emplace_back(p);
      patterns16.emplace_back(std::u16string(p, p + std::char_traits<char>::length(p)));
    }
    for (int i = 0; i < 1000; ++i) {
      // For example, 1 gives dataset_1_2024_tile.tif, 3 gives dataset_3.img and 7 gives
      // dataset_7_2024_tile.tifxyz. The xyz ending on multiples of 7 satisfies data*x*y*z and
      // defeats the two patterns that end in an extension.
      std::string n = "dataset_" + std::to_string(i) + (i % 3 ? "_2024_tile.tif" : ".img") + (i % 7 ? "" : "xyz");
      names8.push_back(n);
      names16.emplace_back(n.begin(), n.end());
    }
  }
};

void WildOurs(benchmark::State &state) {
  static const WildCase c;
  for (auto _ : state) {
    int hits = 0;
    for (const auto &p : c.patterns16)
      for (const auto &n : c.names16) hits += kstr_WildCompare(p.c_str(), n.c_str());
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(WildOurs)->Name("wildcard_5x1000/ours");

void WildPeer(benchmark::State &state) {
  static const WildCase c;
  for (auto _ : state) {
    int hits = 0;
    // fnmatch returns 0 on a match, hence the comparison.
    for (const auto &p : c.patterns8)
      for (const auto &n : c.names8) hits += fnmatch(p.c_str(), n.c_str(), 0) == 0;
    benchmark::DoNotOptimize(hits);
  }
}
BENCHMARK(WildPeer)->Name("wildcard_5x1000/peer");

const std::vector<std::u16string> &Keys() {
  static const std::vector<std::u16string> keys = [] {
    std::vector<std::u16string> k;
    k.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) {
      // 1000003 is prime, so the million products leave distinct remainders and no key repeats; i
      // = 127 gives key/5710. The product reaches about 7.9 * 10^9, hence the 64-bit arithmetic.
      const std::string s = "key/" + std::to_string(int64_t(i) * 7919 % 1000003);
      k.emplace_back(s.begin(), s.end());
    }
    return k;
  }();
  return keys;
}

// Insert 1,000,000 string keys with a 4-byte record, then look every one up.
void HashOurs(benchmark::State &state) {
  const auto &keys = Keys();
  for (auto _ : state) {
    const int32_t id = khsh_TableCreate(1024, sizeof(int), nullptr, 0);
    for (size_t i = 0; i < keys.size(); ++i) {
      const int v = static_cast<int>(i);
      khsh_KeyHash(id, keys[i].c_str(), &v, nullptr);
    }
    // The stored indexes add up to 499,999,500,000, so long must have 64 bits.
    long sum = 0;
    // With a null record the call serves as the lookup, and its result is read as the int passed
    // in above, so each key must already be in the table.
    for (const auto &k : keys) sum += *static_cast<int *>(khsh_KeyHash(id, k.c_str(), nullptr, nullptr));
    benchmark::DoNotOptimize(sum);
    // Deleting the table is timed, as is the map's destruction in HashPeer.
    khsh_TableDelete(id, nullptr);
  }
}
BENCHMARK(HashOurs)->Name("hash_1M_strings/ours")->Unit(benchmark::kMillisecond);

void HashPeer(benchmark::State &state) {
  const auto &keys = Keys();
  for (auto _ : state) {
    std::unordered_map<std::u16string, int> map;
    for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = static_cast<int>(i);
    long sum = 0;
    for (const auto &k : keys) sum += map.find(k)->second;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(HashPeer)->Name("hash_1M_strings/peer")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
