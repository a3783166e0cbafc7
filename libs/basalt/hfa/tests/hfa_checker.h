// An independent checker of container files, written from the byte layout
// alone (it uses none of the library): the tag at 0, the 18-byte header,
// 128-byte entries, the dictionary text and the 8-byte free-list nodes,
// all little-endian. It reports what breaks the frame: positions outside
// the file, a free list that does not ascend or whose blocks overlap each
// other or used space, and sibling/child links that disagree.
#pragma once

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
  std::string bytes;
  uint32_t headerPtr = 0;
  int32_t version = 0;
  uint32_t freeList = 0, rootEntryPtr = 0, dictionaryPtr = 0;
  int16_t entryHeaderLength = 0;
  uint32_t dictionaryLength = 0;
  std::vector<FreeBlock> freeBlocks;
  std::vector<std::string> problems;
  std::set<uint32_t> entries;  // positions of the entries reached from the root
  std::vector<std::pair<uint64_t, uint64_t>> dataBlocks;  // (position, length) of the entries' data

  // True when free blocks cover [position, position + length).
  bool Free(uint64_t position, uint64_t length) const {
    for (const FreeBlock &b : freeBlocks)
      if (b.position <= position && position + length <= static_cast<uint64_t>(b.position) + static_cast<uint32_t>(b.size))
        return true;
    return false;
  }

  bool In(uint64_t position, uint64_t length) const { return position + length <= bytes.size(); }
  uint32_t U32(uint64_t at) const {
    if (!In(at, 4)) return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  int32_t I32(uint64_t at) const { return static_cast<int32_t>(U32(at)); }
  int16_t I16(uint64_t at) const {
    if (!In(at, 2)) return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
    return static_cast<int16_t>(p[0] | (p[1] << 8));
  }
  std::string Text(uint64_t at, size_t width) const {
    if (!In(at, width)) return {};
    std::string s(bytes.data() + at, width);
    return s.substr(0, s.find('\0'));
  }
};

// Entry fields at an entry position.
struct Entry {
  uint32_t next, prev, parent, child, data;
  int32_t dataSize;
  std::string name, type;
};
inline Entry ReadEntry(const Image &im, uint32_t at) {
  return {im.U32(at), im.U32(at + 4), im.U32(at + 8), im.U32(at + 12), im.U32(at + 16), im.I32(at + 20),
          im.Text(at + 24, 64), im.Text(at + 88, 32)};
}

inline Image Check(const std::string &bytes) {
  Image im;
  im.bytes = bytes;
  auto problem = [&](const std::string &p) { im.problems.push_back(p); };
  if (bytes.size() < 38) {
    problem("file shorter than tag and header");
    return im;
  }
  if (im.Text(0, 16) != "KHFA_HEADER_TAG") problem("label");
  im.headerPtr = im.U32(16);
  if (!im.In(im.headerPtr, 18)) {
    problem("header outside the file");
    return im;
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
    const size_t end = bytes.find(",.", im.dictionaryPtr);
    if (end == std::string::npos)
      problem("dictionary text has no end");
    else
      im.dictionaryLength = static_cast<uint32_t>(end + 2 - im.dictionaryPtr);
    used.push_back({im.dictionaryPtr, im.dictionaryLength});
  }
  const uint32_t entrySpace = (static_cast<uint32_t>(im.entryHeaderLength) + 63) / 64 * 64;
  std::set<uint32_t> seen;
  std::vector<uint32_t> stack;
  if (!im.In(im.rootEntryPtr, 128))
    problem("root outside the file");
  else
    stack.push_back(im.rootEntryPtr);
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
      else
        used.push_back({e.data, static_cast<uint64_t>(e.dataSize)});
      if (e.dataSize > 0) im.dataBlocks.push_back({e.data, static_cast<uint64_t>(e.dataSize)});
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
  for (const FreeBlock &b : im.freeBlocks)
    for (const auto &u : used)
      if (u.second && b.position < u.first + u.second && u.first < b.position + static_cast<uint32_t>(b.size))
        problem("free block " + std::to_string(b.position) + " overlaps used space at " + std::to_string(u.first));
  return im;
}

}  // namespace hfa_check
