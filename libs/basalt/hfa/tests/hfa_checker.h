// An independent checker of container files, written from the byte layout
// alone (it uses none of the library): the tag at 0, the 18-byte header,
// 128-byte entries, the dictionary text and the 8-byte free-list nodes,
// all little-endian. It reports what breaks the frame: positions outside
// the file, a free list that does not ascend or whose blocks overlap each
// other or used space, used ranges (tag, header, entries, their data, the
// dictionary, the data blocks of descriptor-table columns) that share a
// byte, and sibling/child links that disagree. It also walks
// the 64-bit free list (head in the object ":FreeList64", 16-byte nodes of
// two 64-bit words) and the blocks of every block cache (nodes of type
// "Khfa_CacheNode": a 32-byte record of 64-bit numbers with 8-byte index
// entries, or a 16-byte record of 32-bit numbers with 4-byte entries),
// which must not overlap each other, the free lists or used space. Sparse files are read
// by their data extents (CheckSparse); holes read as zeros.
#pragma once

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace hfa_check {

struct FreeBlock {
  uint32_t position;
  int32_t size;
  bool operator==(const FreeBlock &o) const { return position == o.position && size == o.size; }
};

struct Image {
  std::string bytes;  // the whole file (Check), empty for CheckSparse
  uint64_t size = 0;
  std::map<uint64_t, std::string> pieces;  // data extents by start
  uint32_t headerPtr = 0;
  int32_t version = 0;
  uint32_t freeList = 0, rootEntryPtr = 0, dictionaryPtr = 0;
  int16_t entryHeaderLength = 0;
  uint32_t dictionaryLength = 0;
  std::vector<FreeBlock> freeBlocks;
  std::vector<std::pair<uint64_t, uint64_t>> freeBlocks64;  // (position, size)
  std::vector<std::pair<uint64_t, uint64_t>> cacheBlocks;   // (position, block size)
  std::vector<std::string> problems;
  std::set<uint32_t> entries;                               // positions of the entries reached from the root
  std::vector<std::pair<uint64_t, uint64_t>> dataBlocks;    // (position, length) of the entries' data
  std::vector<std::pair<uint64_t, uint64_t>> columnBlocks;  // (position, length) of the columns' data

  // True when free blocks cover [position, position + length).
  bool Free(uint64_t position, uint64_t length) const {
    for (const FreeBlock &b : freeBlocks)
      if (b.position <= position &&
          position + length <= static_cast<uint64_t>(b.position) + static_cast<uint32_t>(b.size))
        return true;
    return false;
  }

  bool In(uint64_t position, uint64_t length) const {
    return position + length <= size && position + length >= position;
  }
  unsigned char Byte(uint64_t at) const {
    auto it = pieces.upper_bound(at);
    if (it == pieces.begin()) return 0;
    --it;
    const uint64_t offset = at - it->first;
    return offset < it->second.size() ? static_cast<unsigned char>(it->second[offset]) : 0;
  }
  uint32_t U32(uint64_t at) const {
    if (!In(at, 4)) return 0;
    return Byte(at) | (Byte(at + 1) << 8) | (Byte(at + 2) << 16) | (static_cast<uint32_t>(Byte(at + 3)) << 24);
  }
  uint64_t U64(uint64_t at) const { return U32(at) | (static_cast<uint64_t>(U32(at + 4)) << 32); }
  int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
  int16_t I16(uint64_t at) const {
    if (!In(at, 2)) return 0;
    return static_cast<int16_t>(Byte(at) | (Byte(at + 1) << 8));
  }
  std::string Text(uint64_t at, size_t width) const {
    if (!In(at, width)) return {};
    std::string s;
    for (size_t i = 0; i < width; ++i) s += static_cast<char>(Byte(at + i));
    return s.substr(0, s.find('\0'));
  }
  // The position of the first ",." at or after at, npos when none.
  uint64_t FindEnd(uint64_t at) const {
    for (uint64_t i = at; i + 1 < size && i < at + (1u << 24); ++i)
      if (Byte(i) == ',' && Byte(i + 1) == '.') return i;
    return std::string::npos;
  }
};

// Entry fields at an entry position.
struct Entry {
  uint32_t next, prev, parent, child, data;
  int32_t dataSize;
  std::string name, type;
};
inline Entry ReadEntry(const Image &im, uint32_t at) {
  return {im.U32(at),      im.U32(at + 4),  im.U32(at + 8),       im.U32(at + 12),
          im.U32(at + 16), im.I32(at + 20), im.Text(at + 24, 64), im.Text(at + 88, 32)};
}

inline void CheckImage(Image &im);

inline Image Check(const std::string &bytes) {
  Image im;
  im.bytes = bytes;
  im.size = bytes.size();
  im.pieces[0] = bytes;
  CheckImage(im);
  return im;
}

// Reads the data extents of a (sparse) file; holes stay unread.
inline Image CheckSparse(const std::string &path) {
  Image im;
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) {
    im.problems.push_back("cannot open " + path);
    return im;
  }
  const off_t end = ::lseek(fd, 0, SEEK_END);
  im.size = end > 0 ? static_cast<uint64_t>(end) : 0;
  for (off_t at = ::lseek(fd, 0, SEEK_DATA); at >= 0 && at < end;) {
    off_t hole = ::lseek(fd, at, SEEK_HOLE);
    if (hole < 0) hole = end;
    std::string piece(static_cast<size_t>(hole - at), '\0');
    if (::pread(fd, piece.data(), piece.size(), at) != static_cast<ssize_t>(piece.size())) break;
    im.pieces[static_cast<uint64_t>(at)] = std::move(piece);
    at = ::lseek(fd, hole, SEEK_DATA);
  }
  ::close(fd);
  CheckImage(im);
  return im;
}

inline void CheckImage(Image &im) {
  auto problem = [&](const std::string &p) { im.problems.push_back(p); };
  if (im.size < 38) {
    problem("file shorter than tag and header");
    return;
  }
  if (im.Text(0, 16) != "KHFA_HEADER_TAG") problem("label");
  im.headerPtr = im.U32(16);
  if (!im.In(im.headerPtr, 18)) {
    problem("header outside the file");
    return;
  }
  im.version = im.I32(im.headerPtr);
  im.freeList = im.U32(im.headerPtr + 4);
  im.rootEntryPtr = im.U32(im.headerPtr + 8);
  im.entryHeaderLength = im.I16(im.headerPtr + 12);
  im.dictionaryPtr = im.U32(im.headerPtr + 14);

  // Used ranges: tag, header, entries, data, dictionary.
  std::vector<std::pair<uint64_t, uint64_t>> used = {{0, 20}, {im.headerPtr, 18}};
  if (!im.In(im.dictionaryPtr, 1) || im.dictionaryPtr == 0) {
    problem("dictionary outside the file");
  } else {
    const uint64_t end = im.FindEnd(im.dictionaryPtr);
    if (end == std::string::npos) problem("dictionary text has no end");
    else im.dictionaryLength = static_cast<uint32_t>(end + 2 - im.dictionaryPtr);
    used.push_back({im.dictionaryPtr, im.dictionaryLength});
  }
  const uint32_t entrySpace = (static_cast<uint32_t>(im.entryHeaderLength) + 63) / 64 * 64;
  std::set<uint32_t> seen;
  std::vector<uint32_t> stack;
  if (!im.In(im.rootEntryPtr, 128)) problem("root outside the file");
  else stack.push_back(im.rootEntryPtr);
  while (!stack.empty()) {
    const uint32_t at = stack.back();
    stack.pop_back();
    if (!seen.insert(at).second) {
      problem("entry reached twice at " + std::to_string(at));
      continue;
    }
    const Entry e = ReadEntry(im, at);
    im.entries.insert(at);
    used.push_back({at, entrySpace < 128 ? 128 : 128});
    if (im.Text(at + 24, 64).size() > 63) problem("name without its terminating zero at " + std::to_string(at));
    if (e.data) {
      if (e.dataSize < 0 || !im.In(e.data, static_cast<uint32_t>(e.dataSize)) || e.data < im.headerPtr + 18)
        problem("data outside the file at " + std::to_string(at));
      else used.push_back({e.data, static_cast<uint64_t>(e.dataSize)});
      if (e.dataSize > 0) im.dataBlocks.push_back({e.data, static_cast<uint64_t>(e.dataSize)});
      // A descriptor-table column: its record (rows, block position, type,
      // characters of a string) points at the column's data block.
      if (e.type == "Kdsc_Column" && e.dataSize >= 14 && im.In(e.data, 14)) {
        const int32_t rows = im.I32(e.data);
        const uint32_t block = im.U32(e.data + 4);
        const int type = im.I16(e.data + 8);
        const int32_t chars = im.I32(e.data + 10);
        const int64_t width = type == 0 ? 4 : type == 1 ? 8 : type == 2 ? 16 : type == 3 ? chars : -1;
        const int64_t length = static_cast<int64_t>(rows) * width;
        if (rows < 0 || width < 0 || (block && !im.In(block, static_cast<uint64_t>(length))) ||
            (block && block < im.headerPtr + 18))
          problem("column data outside the file at " + std::to_string(at));
        else if (block && length > 0) {
          used.push_back({block, static_cast<uint64_t>(length)});
          im.columnBlocks.push_back({block, static_cast<uint64_t>(length)});
        }
      }
    }
    uint32_t prev = 0;
    for (uint32_t c = e.child; c; c = ReadEntry(im, c).next) {
      if (!im.In(c, 128)) {
        problem("child outside the file");
        break;
      }
      const Entry ce = ReadEntry(im, c);
      if (ce.parent != at) problem("child's parent link disagrees at " + std::to_string(c));
      if (ce.prev != prev) problem("sibling links disagree at " + std::to_string(c));
      if (seen.count(c) || stack.size() > 100000) {
        problem("entry loop");
        break;
      }
      stack.push_back(c);
      prev = c;
    }
  }
  // Free list: ascending, inside the file, at least 8 bytes, no overlap.
  uint64_t lastEnd = 0;
  for (uint32_t at = im.freeList; at;) {
    if (!im.In(at, 8)) {
      problem("free block outside the file at " + std::to_string(at));
      break;
    }
    const FreeBlock b{at, im.I32(at + 4)};
    const uint32_t next = im.U32(at);
    if (b.size < 8 || !im.In(at, static_cast<uint32_t>(b.size))) problem("free block size at " + std::to_string(at));
    if (at < lastEnd) problem("free blocks overlap at " + std::to_string(at));
    im.freeBlocks.push_back(b);
    lastEnd = static_cast<uint64_t>(at) + static_cast<uint32_t>(b.size);
    if (next && next <= at) {
      problem("free list does not ascend at " + std::to_string(at));
      break;
    }
    at = next;
  }
  // No two used ranges share a byte: two objects on the same bytes, or a
  // data block over an entry record, is a double allocation.
  {
    std::vector<std::pair<uint64_t, uint64_t>> sorted;
    for (const auto &u : used)
      if (u.second) sorted.push_back(u);
    std::sort(sorted.begin(), sorted.end());
    uint64_t reach = 0, owner = 0;
    for (size_t k = 0; k < sorted.size(); ++k) {
      if (k > 0 && sorted[k].first < reach)
        problem("used range " + std::to_string(sorted[k].first) + " overlaps used range at " + std::to_string(owner));
      if (sorted[k].first + sorted[k].second > reach) {
        reach = sorted[k].first + sorted[k].second;
        owner = sorted[k].first;
      }
    }
  }
  for (const FreeBlock &b : im.freeBlocks)
    for (const auto &u : used)
      if (u.second && b.position < u.first + u.second && u.first < b.position + static_cast<uint32_t>(b.size))
        problem("free block " + std::to_string(b.position) + " overlaps used space at " + std::to_string(u.first));

  // The 64-bit free list and the blocks of the 64-bit caches.
  uint64_t head64 = 0;
  std::vector<std::pair<uint64_t, uint64_t>> caches;  // (record position, block size)
  for (uint32_t at : im.entries) {
    const Entry e = ReadEntry(im, at);
    if (e.parent == im.rootEntryPtr && e.name == "FreeList64" && e.type == "Khfa_Ptr64" && e.dataSize >= 8)
      head64 = im.U64(e.data);
    if (e.type == "Khfa_CacheNode" && (e.dataSize == 32 || e.dataSize == 16))
      caches.push_back({e.data, static_cast<uint64_t>(e.dataSize)});
  }
  std::vector<std::pair<uint64_t, uint64_t>> space64;  // (position, length) of the cache blocks
  for (const auto &c : caches) {
    // Width of the numbers and index entries: 8 bytes, or 4 in the 32-bit form.
    const uint64_t w = c.second == 16 ? 4 : 8;
    const uint64_t blockSize = im.U32(c.first);
    const uint64_t count = w == 8 ? im.U64(c.first + 8) : im.U32(c.first + 4);
    const uint64_t root = w == 8 ? im.U64(c.first + 24) : im.U32(c.first + 12);
    const std::string at = " of the cache at " + std::to_string(c.first);
    if (blockSize < 2 * w || (w == 4 && blockSize > (1u << 24)) || (root == 0 && count != 0) ||
        count > im.size / blockSize) {
      problem("cache record" + at);
      continue;
    }
    if (root == 0) continue;
    const uint64_t n = blockSize / w;
    // The positions of `count` blocks of a level whose top index block is
    // root: one index block up to n blocks, else an index level above.
    std::vector<uint64_t> level;
    std::vector<uint64_t> counts;
    for (uint64_t k = count; k > n; k = (k - 1) / n + 1) counts.push_back(k);
    std::vector<uint64_t> indexBlocks = {root};
    uint64_t top = counts.empty() ? count : (counts.back() - 1) / n + 1;
    bool broken = false;
    for (size_t depth = counts.size() + 1; depth-- > 0 && !broken;) {
      const uint64_t want = depth == counts.size() ? top : counts[depth];
      std::vector<uint64_t> next;
      for (uint64_t k = 0; k < want; ++k) {
        const uint64_t block = indexBlocks[k / n];
        const uint64_t p = w == 8 ? im.U64(block + 8 * (k % n)) : im.U32(block + 4 * (k % n));
        if (!im.In(p, blockSize) || p < 20) {
          problem("cache block outside the file" + at);
          broken = true;
          break;
        }
        next.push_back(p);
      }
      for (uint64_t b : indexBlocks) space64.push_back({b, blockSize});
      indexBlocks = std::move(next);
      if (depth == 0) break;
    }
    if (!broken)
      for (uint64_t b : indexBlocks) space64.push_back({b, blockSize});
  }
  uint64_t lastEnd64 = 0;
  uint64_t steps = 0;
  for (uint64_t at = head64; at; ++steps) {
    if (!im.In(at, 16) || at < 20 || steps > im.size / 16 + 1) {
      problem("64-bit free block outside the file at " + std::to_string(at));
      break;
    }
    const uint64_t next = im.U64(at), size = im.U64(at + 8);
    if (size < 16 || !im.In(at, size)) problem("64-bit free block size at " + std::to_string(at));
    if (at < lastEnd64) problem("64-bit free blocks overlap at " + std::to_string(at));
    im.freeBlocks64.push_back({at, size});
    lastEnd64 = at + size;
    if (next && next <= at) {
      problem("64-bit free list does not ascend at " + std::to_string(at));
      break;
    }
    at = next;
  }
  auto overlap = [](uint64_t a, uint64_t al, uint64_t b, uint64_t bl) { return al && bl && a < b + bl && b < a + al; };
  for (const auto &c : space64) {
    im.cacheBlocks.push_back(c);
    for (const auto &u : used)
      if (overlap(c.first, c.second, u.first, u.second))
        problem("cache block " + std::to_string(c.first) + " overlaps used space at " + std::to_string(u.first));
    for (const FreeBlock &b : im.freeBlocks)
      if (overlap(c.first, c.second, b.position, static_cast<uint32_t>(b.size)))
        problem("cache block " + std::to_string(c.first) + " overlaps a free block");
  }
  std::sort(space64.begin(), space64.end());
  for (size_t k = 1; k < space64.size(); ++k)
    if (space64[k].first < space64[k - 1].first + space64[k - 1].second)
      problem("cache blocks overlap at " + std::to_string(space64[k].first));
  for (const auto &f : im.freeBlocks64) {
    for (const auto &u : used)
      if (overlap(f.first, f.second, u.first, u.second))
        problem("64-bit free block " + std::to_string(f.first) + " overlaps used space at " + std::to_string(u.first));
    for (const FreeBlock &b : im.freeBlocks)
      if (overlap(f.first, f.second, b.position, static_cast<uint32_t>(b.size)))
        problem("64-bit free block " + std::to_string(f.first) + " overlaps 32-bit free block " +
                std::to_string(b.position));
    for (const auto &c : space64)
      if (overlap(f.first, f.second, c.first, c.second))
        problem("64-bit free block " + std::to_string(f.first) + " overlaps cache block " + std::to_string(c.first));
  }
}

}  // namespace hfa_check
