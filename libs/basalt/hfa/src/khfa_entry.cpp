// The entry tree of an open container file: the entry path of the current
// entry, the table of recorded paths with their last recorded child, the
// entry cache, the seek methods, saved positions, peek, and the writing,
// moving and deleting of entries.
//
// Links read from the file are outside input. Every link is checked before
// it is followed (inside the file, clear of the tag and header, pointing
// back where the tree says it must), walks remember the entries they have
// passed, and deleting a subtree runs on an explicit stack.
#include "kerr_chain.h"
#include "kfnp.h"
#include "khfa_internal.h"
#include "kle.h"
#include "kmsc.h"
#include "ktxt_string.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <memory_resource>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using namespace khfa_impl;

namespace {

using ktxt::TString;

struct PathInfo {
  uint32_t position;
  uint32_t lastChild;
};

// An object written together with its new entry (EntryWriteWithData).
struct Pending {
  const void *bytes;
  int32_t size;
  double modTime;
  bool used;
};

// The order of the path table: the texts' bytes, then their lengths. Any
// element-wise order keeps the paths below a path right after it, which
// is all the table's walks need, and comparing bytes is several times
// faster than comparing 16-bit characters one by one.
// Keys are looked up by view, without a copy.
using TView = std::basic_string_view<Ktxt_TChar>;
struct PathOrder {
  using is_transparent = void;
  bool operator()(TView a, TView b) const {
    const size_t n = std::min(a.size(), b.size());
    const int c = n ? std::memcmp(a.data(), b.data(), n * sizeof(Ktxt_TChar)) : 0;
    return c != 0 ? c < 0 : a.size() < b.size();
  }
};

// A path text of the path table, in the memory of the handle's tables.
using PString =
    std::basic_string<Ktxt_TChar, std::char_traits<Ktxt_TChar>, std::pmr::polymorphic_allocator<Ktxt_TChar>>;
using PathMap = std::pmr::map<PString, PathInfo, PathOrder>;
using EntryCache = std::pmr::map<uint32_t, Khfa_Entry>;

// The tables of one handle, kept behind the handle's pathTable member.
struct EntryState {
  // The memory of the path table and the entry cache: a handle records a
  // path and caches a record for nearly every entry it passes or writes,
  // small blocks that a pool hands out and takes back much faster than the
  // heap, and gives back at once when the handle closes.
  std::pmr::unsynchronized_pool_resource pool;
  Pending *pending = nullptr;
  // The record last read from the file; any write through the handle
  // forgets it.
  uint32_t lastReadPosition = 0;
  Khfa_Entry lastRead{};
  PathMap table{&pool};  // entry-path text -> pair
  // The pairs last found or recorded in the table, with their paths: walks
  // among siblings look their parent up once per step, and a run of writes
  // under one parent meets the parent, its first child and the last child
  // again for every entry. All are dropped whenever a recorded pair is
  // removed, and one whose pair is replaced.
  struct Recent {
    TString key;
    PathInfo *info = nullptr;
  };
  static constexpr size_t kRecent = 4;
  Recent recent[kRecent];
  size_t recentNext = 0;
  // Where the path last looked up in vain would go: a seek that then
  // reaches that path records it there without a second search. Dropped
  // with lastFound.
  PathMap::iterator missPlace;
  bool missKnown = false;
  std::unique_ptr<EntryCache> cache;  // position -> record
  TString text{KTXT_T(':')};          // ":" or ":a:b:"
  std::vector<size_t> starts;         // where each name begins
  // The entry last written as the last child of lastChildOf, so that a run
  // of placement-4 writes under one parent does not walk every sibling
  // each time. Checked against the file before use; forgotten whenever an
  // entry is freed or moved (a freed record may still look linked).
  uint32_t lastChildOf = 0;
  uint32_t lastChildAt = 0;
};

EntryState *St(const Khfa_File *file) { return static_cast<EntryState *>(file->pathTable); }

void Sync(Khfa_File *file) {
  EntryState *s = St(file);
  file->pathBuffer = &s->text;
  file->pathText = const_cast<Ktxt_TChar *>(s->text.c_str());
  file->pathLength = static_cast<int32_t>(s->text.size());
  file->pathDepth = static_cast<int16_t>(s->starts.size());
  file->entryCache = s->cache.get();
}

const Ktxt_TChar *FileName(const Khfa_File *file) { return file->fileName ? file->fileName : KTXT_T("<Name unknown>"); }

constexpr int32_t kEntryFileSize = 128;

bool Batch(const Khfa_File *file) { return (file->modeFlags & 1) != 0; }
bool CacheUsable(const Khfa_File *file) { return file->entryCacheInUse && !Batch(file) && St(file) && St(file)->cache; }
int32_t EntrySpace(const Khfa_File *file) {
  const int32_t rounded = (static_cast<int32_t>(file->entryHeaderLength) + 63) / 64 * 64;
  return std::max(rounded, 128);
}

// A range of the file that a link may name: inside the file and clear of
// the tag and the header.
bool ValidRange(const Khfa_File *file, uint32_t position, int64_t length) {
  if (position < 20 || length < 0) return false;
  const int64_t end = static_cast<int64_t>(position) + length;
  if (end > file->endOfFile) return false;
  const int64_t header = file->headerPosition;
  return !(static_cast<int64_t>(position) < header + 18 && header < std::max<int64_t>(end, position + 1));
}
bool ValidEntry(const Khfa_File *file, uint32_t position) { return ValidRange(file, position, kEntryFileSize); }

// ---- Names ----

TString Str(const Ktxt_TChar *s) { return s ? TString(s) : TString(); }
bool Same(const Ktxt_TChar *a, const TString &b) { return b == a; }

// Bytes of the UTF-8 form.
size_t Utf8Length(const Ktxt_TChar *s) {
  size_t n = 0;
#if BASALT_TEXT_WIDE
  for (; *s; ++s) {
    const char16_t c = *s;
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      n += 4;
      ++s;
    } else n += 3;
  }
#else
  while (s[n]) ++n;
#endif
  return n;
}

void CopyText(Ktxt_TChar *to, size_t width, const Ktxt_TChar *from) {
  size_t i = 0;
  for (; from[i] && i + 1 < width; ++i) to[i] = from[i];
  for (; i < width; ++i) to[i] = 0;
}

// A name as it appears in an entry path: ':' and '\' escaped.
TString Escape(const Ktxt_TChar *name) {
  TString out;
  for (; *name; ++name) {
    if (*name == ':' || *name == '\\') out += KTXT_T('\\');
    out += *name;
  }
  return out;
}
TString Unescape(const TString &segment) {
  TString out;
  for (size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '\\' && i + 1 < segment.size()) ++i;
    out += segment[i];
  }
  return out;
}

// Splits a node path into names (unescaped); absolute tells whether it
// began with ':'. Empty names (a trailing ':', a run of ':') are dropped.
std::vector<TString> Split(const Ktxt_TChar *path, bool *absolute) {
  std::vector<TString> names;
  *absolute = path && *path == ':';
  TString cur;
  for (const Ktxt_TChar *p = path; p && *p; ++p) {
    if (*p == '\\' && p[1]) {
      cur += *++p;
    } else if (*p == ':') {
      if (!cur.empty()) names.push_back(cur);
      cur.clear();
    } else {
      cur += *p;
    }
  }
  if (!cur.empty()) names.push_back(cur);
  return names;
}

TString KeyOf(const std::vector<TString> &names, size_t count) {
  TString key(1, KTXT_T(':'));
  for (size_t i = 0; i < count && i < names.size(); ++i) key += Escape(names[i].c_str()) + KTXT_T(':');
  return key;
}

// The names of the current entry path (unescaped).
std::vector<TString> CurrentNames(const Khfa_File *file) {
  const EntryState *s = St(file);
  std::vector<TString> names;
  for (size_t i = 0; i < s->starts.size(); ++i) {
    const size_t begin = s->starts[i];
    const size_t end = (i + 1 < s->starts.size() ? s->starts[i + 1] : s->text.size()) - 1;
    names.push_back(Unescape(s->text.substr(begin, end - begin)));
  }
  return names;
}

// ---- Entry path ----

void PathPush(Khfa_File *file, const Ktxt_TChar *name) {
  EntryState *s = St(file);
  s->starts.push_back(s->text.size());
  s->text += Escape(name);
  s->text += KTXT_T(':');
  Sync(file);
}
void PathPop(Khfa_File *file) {
  EntryState *s = St(file);
  if (s->starts.empty()) return;
  s->text.resize(s->starts.back());
  s->starts.pop_back();
  Sync(file);
}
void PathSet(Khfa_File *file, const std::vector<TString> &names, size_t count) {
  EntryState *s = St(file);
  s->text.assign(1, KTXT_T(':'));
  s->starts.clear();
  for (size_t i = 0; i < count && i < names.size(); ++i) {
    s->starts.push_back(s->text.size());
    s->text += Escape(names[i].c_str());
    s->text += KTXT_T(':');
  }
  Sync(file);
}
TView ParentKey(const Khfa_File *file) {
  const EntryState *s = St(file);
  return s->starts.empty() ? TView(s->text) : TView(s->text).substr(0, s->starts.back());
}
void ForgetFound(EntryState *s) {
  for (EntryState::Recent &r : s->recent) r.info = nullptr;
  s->missKnown = false;
}
// The recorded pair of a path among the recent ones; null when not there.
PathInfo *Recent(EntryState *s, TView key) {
  for (EntryState::Recent &r : s->recent)
    if (r.info && r.info->position && TView(r.key) == key) return r.info;
  return nullptr;
}
void Remember(EntryState *s, TView key, PathInfo *info) {
  EntryState::Recent &r = s->recent[s->recentNext];
  s->recentNext = (s->recentNext + 1) % EntryState::kRecent;
  r.key.assign(key);
  r.info = info;
}
// The pair of a path, made {0, 0} when the table has none; hint is where
// the path would go, when known.
PathInfo &Slot(EntryState *s, TView key, const PathMap::iterator *hint = nullptr) {
  auto it = hint ? *hint : s->table.lower_bound(key);
  if (it != s->table.end() && TView(it->first) == key) return it->second;
  return s->table
      .emplace_hint(it, std::piecewise_construct, std::forward_as_tuple(key.data(), key.size()),
                    std::forward_as_tuple(PathInfo{0, 0}))
      ->second;
}
void ForgetRecent(EntryState *s, TView key) {
  for (EntryState::Recent &r : s->recent)
    if (r.info && TView(r.key) == key) r.info = nullptr;
}

// The recorded pair of a path (the root is always known); null when the
// path is not recorded.
PathInfo *Known(Khfa_File *file, TView key) {
  EntryState *s = St(file);
  if (PathInfo *recent = Recent(s, key)) return recent;
  auto it = s->table.lower_bound(key);
  const bool there = it != s->table.end() && !PathOrder()(key, it->first);
  if (there && it->second.position) {
    Remember(s, key, &it->second);
    return &it->second;
  }
  s->missPlace = it;
  s->missKnown = true;
  if (key.size() == 1) {
    ForgetFound(s);
    PathInfo &root = Slot(s, key);
    root = PathInfo{file->rootEntryPtr, file->rootEntryPtr};
    return &root;
  }
  return nullptr;
}

// Records the current path: with a pair, the pair; without, a new path gets
// {current, current} and becomes its parent's last recorded child.
void PathHash(Khfa_File *file, const PathInfo *pair) {
  EntryState *s = St(file);
  if (pair) {
    ForgetRecent(s, s->text);
    PathInfo &slot = Slot(s, s->text);
    slot = *pair;
    Remember(s, s->text, &slot);
    return;
  }
  if (Recent(s, s->text)) return;  // recorded already
  PathInfo &slot = Slot(s, s->text, s->missKnown ? &s->missPlace : nullptr);
  s->missKnown = false;
  if (slot.position) {
    Remember(s, s->text, &slot);
    return;
  }
  slot = PathInfo{file->currentPosition, file->currentPosition};
  Remember(s, s->text, &slot);
  if (!s->starts.empty())
    if (PathInfo *parent = Known(file, ParentKey(file))) parent->lastChild = file->currentPosition;
}

// Removes the current path; without a wanted pair the parent's last child
// steps back to the current entry's prev (or the parent itself).
bool PathUnHash(Khfa_File *file, PathInfo *pairOut) {
  EntryState *s = St(file);
  auto it = s->table.find(s->text);
  if (it == s->table.end()) return false;
  const PathInfo removed = it->second;
  if (removed.position != file->currentPosition) return true;  // another entry's: left in place
  ForgetFound(s);
  s->table.erase(it);
  if (pairOut) {
    *pairOut = removed;
    return true;
  }
  if (!s->starts.empty())
    if (PathInfo *parent = Known(file, ParentKey(file)))
      if (parent->lastChild == file->currentPosition)
        parent->lastChild = file->entryBuffer.prev ? file->entryBuffer.prev : parent->position;
  return true;
}

// Removes the current path and every path below it.
void PathUnHashChildren(Khfa_File *file) {
  EntryState *s = St(file);
  const TString prefix = s->text;
  ForgetFound(s);
  auto it = s->table.lower_bound(prefix);
  while (it != s->table.end() && it->first.compare(0, prefix.size(), prefix) == 0) it = s->table.erase(it);
  if (prefix.size() == 1) Slot(s, prefix) = PathInfo{file->rootEntryPtr, file->rootEntryPtr};
}

// ---- Reading and writing entries ----

int32_t ReadRaw(Khfa_File *file, uint32_t position, Khfa_Entry *out, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  EntryState *state = St(file);
  if (state && position && state->lastReadPosition == position) {
    *out = state->lastRead;
    return 0;
  }
  if (!ValidEntry(file, position)) {
    Put(err, Make(KTXT_T("khfa_ReadCurrentEntry"), 1, 2, nullptr,
                  KTXT_T("Entry position %lu lies outside the entries of file %s"),
                  static_cast<unsigned long>(position), FileName(file)));
    return -1;
  }
  KMIF_DESIGN *design = Khfa_Entry_Design(&sub);
  Khfa_Entry e{};
  if (!design || khfa_FileHostDataRead(file, position, design, kEntryFileSize, &e, &sub) != 0) {
    Put(err, Make(KTXT_T("khfa_ReadCurrentEntry"), 2, 2, sub, KTXT_T("khfa_FileHostDataRead failed")));
    return -1;
  }
  e.name[63] = 0;
  e.type[31] = 0;
  *out = e;
  if (state) {
    state->lastReadPosition = position;
    state->lastRead = e;
  }
  return 0;
}

// The cached record at position. New entries lie past the ones before, so
// the newest records, which a run of writes meets again and again, are
// tried from the end first.
EntryCache::iterator CacheFind(EntryCache &cache, uint32_t position) {
  auto it = cache.end();
  for (int step = 0; step < 2 && it != cache.begin(); ++step) {
    --it;
    if (it->first == position) return it;
    if (it->first < position) return cache.end();
  }
  return cache.find(position);
}

// An entry by position, through the cache when usable.
int32_t ReadAt(Khfa_File *file, uint32_t position, Khfa_Entry *out, Kerr_ErrorReport **err) {
  if (CacheUsable(file)) {
    auto it = CacheFind(*St(file)->cache, position);
    if (it != St(file)->cache->end()) {
      *out = it->second;
      return 0;
    }
  }
  return ReadRaw(file, position, out, err);
}

int32_t ReadCurrent(Khfa_File *file, Kerr_ErrorReport **err) {
  return ReadAt(file, file->currentPosition, &file->entryBuffer, err);
}

// Puts an entry's record into the entry cache. New entries mostly lie past
// every cached one, so the end is tried first.
void CachePut(Khfa_File *file, uint32_t position, const Khfa_Entry &e) {
  EntryCache &cache = *St(file)->cache;
  if (cache.empty() || cache.rbegin()->first < position) {
    cache.emplace_hint(cache.end(), position, e);
    return;
  }
  const auto it = CacheFind(cache, position);
  if (it != cache.end()) it->second = e;
  else cache.emplace(position, e);
}

// A text field of an entry in its file form when the text is plain ASCII
// (any text in the 8-bit build, whose texts are UTF-8 already): the
// characters up to the first zero, then zeros. False for other texts.
bool PackText(const Ktxt_TChar *text, size_t width, unsigned char *out) {
  size_t i = 0;
  for (; i < width && text[i]; ++i) {
#if BASALT_TEXT_WIDE
    if (text[i] >= 0x80) return false;
#endif
    out[i] = static_cast<unsigned char>(text[i]);
  }
  std::memset(out + i, 0, width - i);
  return true;
}

// The file form of an entry record (128 bytes: six 32-bit links and sizes,
// the name in 64 bytes and the type in 32, the time as a double, all
// little-endian), packed here for a record whose texts PackText takes: the
// bytes the record's design gives, without walking the design. False for
// any other record, which goes through the design.
bool PackEntry(const Khfa_Entry &e, const KMIF_DESIGN *design, unsigned char *out) {
  if constexpr (std::endian::native != std::endian::little) return false;
  if (design->fileSize != kEntryFileSize) return false;
  const uint32_t words[6] = {e.next, e.prev, e.parent, e.child, e.data, static_cast<uint32_t>(e.dataSize)};
  std::memcpy(out, words, sizeof words);
  if (!PackText(e.name, 64, out + 24) || !PackText(e.type, 32, out + 88)) return false;
  std::memcpy(out + 120, &e.modTime, 8);
  return true;
}

// The file form of an entry record into out (design->fileSize bytes).
bool EncodeEntry(const Khfa_Entry &e, const KMIF_DESIGN *design, unsigned char *out, Kerr_ErrorReport **err) {
  return PackEntry(e, design, out) || kmif_ConvertToMIF(nullptr, &e, design, out, err) == design->fileSize;
}

// Writes an entry record at position: encoded in memory, then written by
// one call of the file layer rather than field by field.
int32_t WriteRecord(Khfa_File *file, uint32_t position, const Khfa_Entry &e, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = Khfa_Entry_Design(&sub);
  unsigned char bytes[2 * kEntryFileSize];
  const int32_t size = design ? design->fileSize : 0;
  if (!design || size <= 0 || size > static_cast<int32_t>(sizeof bytes) || !EncodeEntry(e, design, bytes, &sub) ||
      khfa_FileMIFDataWrite(file, position, size, bytes, &sub) != 0) {
    Put(err, Make(KTXT_T("khfa_WriteCurrentEntry"), 1, 2, sub, KTXT_T("khfa_FileHostDataWrite failed")));
    return -1;
  }
  return 0;
}

int32_t WriteCurrent(Khfa_File *file, Kerr_ErrorReport **err) {
  if (WriteRecord(file, file->currentPosition, file->entryBuffer, err) != 0) return -1;
  if (CacheUsable(file)) CachePut(file, file->currentPosition, file->entryBuffer);
  return 0;
}

// Writes the current entry after its next link was changed. When the entry
// cache holds the record as last written and it differs from entryBuffer in
// that link alone, only the link is written: the first field of the
// record's file form, four bytes little-endian. Otherwise the whole record.
int32_t WriteCurrentNext(Khfa_File *file, Kerr_ErrorReport **err) {
  static_assert(offsetof(Khfa_Entry, next) == 0, "next is the record's first field");
  if (CacheUsable(file)) {
    auto &cache = *St(file)->cache;
    const auto it = CacheFind(cache, file->currentPosition);
    if (it != cache.end()) {
      Khfa_Entry was = it->second;
      was.next = file->entryBuffer.next;
      // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): no padding; the same bits mean nothing new
      if (std::memcmp(&was, &file->entryBuffer, sizeof was) == 0) {
        const uint32_t next = file->entryBuffer.next;
        unsigned char link[4];
        kle::PutU32(link, next);
        Kerr_ErrorReport *sub = nullptr;
        if (khfa_FileMIFDataWrite(file, file->currentPosition, 4, link, &sub) != 0) {
          Put(err, Make(KTXT_T("khfa_WriteCurrentEntry"), 1, 2, sub, KTXT_T("khfa_FileHostDataWrite failed")));
          return -1;
        }
        it->second.next = next;
        return 0;
      }
    }
  }
  return WriteCurrent(file, err);
}

// Reads the entry at position, changes it and writes it back (not through
// the cache; the cached copy is dropped).
template <class F>
int32_t Relink(Khfa_File *file, uint32_t position, F change, Kerr_ErrorReport **err) {
  Khfa_Entry e{};
  if (ReadRaw(file, position, &e, err) != 0) return -1;
  change(e);
  if (WriteRecord(file, position, e, err) != 0) return -1;
  EntryCacheDrop(file, position);
  return 0;
}

void WarnCorrupt(Khfa_File *file, const char *kind, const Khfa_Entry *reached, uint32_t position) {
  const TString what = kind[0] == 's' ? KTXT_T("sibling") : kind[0] == 'c' ? KTXT_T("child") : KTXT_T("parent");
  TString reachedName;
  if (reached) {
    reachedName = reached->name;
  } else {
    for (const char *p = "position "; *p; ++p) reachedName += static_cast<Ktxt_TChar>(*p);
    for (char c : std::to_string(position)) reachedName += static_cast<Ktxt_TChar>(c);
  }
  PrintAndFree(Make(KTXT_T("khfa_EntrySeek"), kind[0] == 'c' ? 4135 : 4032, 1, nullptr,
                    KTXT_T("Corrupt %s entry (%s) of %s detected"), what.c_str(), reachedName.c_str(),
                    St(file)->text.c_str()));
}

// The entries a walk has passed: a short walk is searched in place, a
// long one through a set.
class Visited {
 public:
  Visited() = default;
  explicit Visited(uint32_t first) { Insert(first); }
  // False when the position was passed before.
  bool Insert(uint32_t position) {
    if (m_many.empty()) {
      for (uint32_t i = 0; i < m_count; ++i)
        if (m_few[i] == position) return false;
      if (m_count < kFew) {
        m_few[m_count++] = position;
        return true;
      }
      m_many.insert(m_few, m_few + kFew);
    }
    return m_many.insert(position).second;
  }

 private:
  static constexpr uint32_t kFew = 16;
  uint32_t m_few[kFew] = {};
  uint32_t m_count = 0;
  std::set<uint32_t> m_many;
};

// ---- Seeks ----
// Each returns 1 found, 0 not found (no report), -1 failed (a report).

const Ktxt_TChar *kSrc = KTXT_T("khfa_EntrySeek");

int32_t Fail(Kerr_ErrorReport **err, int32_t number, Kerr_ErrorReport *sub, const Ktxt_TChar *message) {
  Put(err, Make(kSrc, number, 2, sub, message));
  return -1;
}

int32_t SeekRoot(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  PathSet(file, {}, 0);
  const PathInfo *root = Known(file, St(file)->text);
  file->currentPosition = root->position;
  if (ReadCurrent(file, &sub) != 0) return Fail(err, 4459, sub, KTXT_T("Couldn't locate root"));
  const Khfa_Entry &e = file->entryBuffer;
  if (e.next || e.prev || e.parent)
    return Fail(err, 4470, nullptr, KTXT_T("Corrupt root entry detected...cannot continue"));
  return 1;
}

bool AtRoot(const Khfa_File *file) { return file->currentPosition == file->rootEntryPtr; }

int32_t SeekNext(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const uint32_t next = file->entryBuffer.next;
  if (!next || AtRoot(file)) return 0;
  if (!ValidEntry(file, next)) {
    WarnCorrupt(file, "sibling", nullptr, next);
    return 0;
  }
  Khfa_Entry e{};
  if (ReadAt(file, next, &e, &sub) != 0) return Fail(err, 4020, sub, KTXT_T("khfa_ReadCurrentEntry failed"));
  if (e.parent != file->entryBuffer.parent || e.prev != file->currentPosition || next == file->currentPosition) {
    WarnCorrupt(file, "sibling", &e, next);
    if (CacheUsable(file)) {
      auto it = St(file)->cache->find(file->currentPosition);
      if (it != St(file)->cache->end() && it->second.modTime != 0) it->second.next = 0;
    }
    return 0;
  }
  file->currentPosition = next;
  file->entryBuffer = e;
  PathPop(file);
  PathPush(file, e.name);
  PathHash(file, nullptr);
  return 1;
}

int32_t SeekPrev(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const uint32_t prev = file->entryBuffer.prev;
  if (!prev || AtRoot(file)) return 0;
  if (!ValidEntry(file, prev) || prev == file->currentPosition) {
    WarnCorrupt(file, "sibling", nullptr, prev);
    return 0;
  }
  Khfa_Entry e{};
  if (ReadAt(file, prev, &e, &sub) != 0) return Fail(err, 4073, sub, KTXT_T("khfa_ReadCurrentEntry failed"));
  file->currentPosition = prev;
  file->entryBuffer = e;
  PathPop(file);
  PathPush(file, e.name);
  return 1;
}

int32_t SeekChild(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const uint32_t child = file->entryBuffer.child;
  if (!child) return 0;
  if (!ValidEntry(file, child)) {
    WarnCorrupt(file, "child", nullptr, child);
    return 0;
  }
  Khfa_Entry e{};
  if (ReadAt(file, child, &e, &sub) != 0) return Fail(err, 4124, sub, KTXT_T("khfa_ReadCurrentEntry failed"));
  if (e.parent != file->currentPosition || e.prev != 0 || child == file->currentPosition) {
    WarnCorrupt(file, "child", &e, child);
    if (CacheUsable(file)) {
      auto it = St(file)->cache->find(file->currentPosition);
      if (it != St(file)->cache->end() && it->second.modTime != 0) it->second.child = 0;
    }
    return 0;
  }
  file->currentPosition = child;
  file->entryBuffer = e;
  PathPush(file, e.name);
  PathHash(file, nullptr);
  return 1;
}

int32_t SeekParent(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const uint32_t parent = file->entryBuffer.parent;
  if (!parent || AtRoot(file)) return 0;
  if (!ValidEntry(file, parent) || parent == file->currentPosition) {
    WarnCorrupt(file, "parent", nullptr, parent);
    return 0;
  }
  Khfa_Entry e{};
  if (ReadAt(file, parent, &e, &sub) != 0) return Fail(err, 4228, sub, KTXT_T("khfa_ReadCurrentEntry failed"));
  file->currentPosition = parent;
  file->entryBuffer = e;
  PathPop(file);
  return 1;
}

// Repeats a neighbour move until it finds nothing; an entry reached twice
// ends the walk with a warning.
int32_t Repeat(Khfa_File *file, int32_t (*step)(Khfa_File *, Kerr_ErrorReport **), int32_t number,
               Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  Visited seen(file->currentPosition);
  for (;;) {
    const int32_t r = step(file, &sub);
    if (r < 0) return Fail(err, number, sub, KTXT_T("khfa_EntrySeek failed"));
    if (r == 0) return 1;
    if (!seen.Insert(file->currentPosition)) {
      WarnCorrupt(file, "sibling", &file->entryBuffer, file->currentPosition);
      return 1;
    }
  }
}

// From the first child of parent, moves to the last child remembered by
// the last placement-4 write when the file still shows it as the last one:
// 1 when moved, 0 when the caller has to walk the siblings.
int32_t SeekRememberedLastChild(Khfa_File *file, uint32_t parent, Kerr_ErrorReport **err) {
  EntryState *s = St(file);
  const uint32_t at = s->lastChildAt;
  if (!at || s->lastChildOf != parent) return 0;
  if (at == file->currentPosition) return file->entryBuffer.next == 0 ? 1 : 0;
  Kerr_ErrorReport *sub = nullptr;
  Khfa_Entry e{}, before{};
  if (!ValidEntry(file, at)) return 0;
  if (ReadAt(file, at, &e, &sub) != 0) return Fail(err, 4106, sub, KTXT_T("khfa_ReadCurrentEntry failed"));
  if (e.parent != parent || e.next != 0 || !e.prev || e.prev == at || !ValidEntry(file, e.prev)) return 0;
  if (ReadAt(file, e.prev, &before, &sub) != 0) return Fail(err, 4106, sub, KTXT_T("khfa_ReadCurrentEntry failed"));
  if (before.next != at || before.parent != parent) return 0;
  file->currentPosition = at;
  file->entryBuffer = e;
  PathPop(file);
  PathPush(file, e.name);
  PathHash(file, nullptr);
  return 1;
}

void RememberLastChild(Khfa_File *file, uint32_t parent) {
  EntryState *s = St(file);
  s->lastChildOf = parent;
  s->lastChildAt = file->currentPosition;
}

void ForgetLastChild(Khfa_File *file) {
  if (EntryState *s = St(file)) s->lastChildOf = s->lastChildAt = 0;
}

// The current entry or a following sibling whose name (byType: type)
// equals text; at the root the search starts at its first child.
int32_t SeekAmongSiblings(Khfa_File *file, const TString &text, bool byType, int32_t number, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  if (AtRoot(file)) {
    const int32_t r = SeekChild(file, &sub);
    if (r < 0) return Fail(err, number, sub, KTXT_T("khfa_EntrySeek failed"));
    if (r == 0) return 0;
  }
  Visited seen;
  for (;;) {
    if (Same(byType ? file->entryBuffer.type : file->entryBuffer.name, text)) return 1;
    if (!seen.Insert(file->currentPosition)) {
      WarnCorrupt(file, "sibling", &file->entryBuffer, file->currentPosition);
      return 0;
    }
    const int32_t r = SeekNext(file, &sub);
    if (r < 0) return Fail(err, number + 10, sub, KTXT_T("khfa_EntrySeek failed"));
    if (r == 0) return 0;
  }
}

// One step of the depth-first pre-order walk; at the end the root is
// current and 0 is returned.
int32_t SeekPreorder(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  int32_t r = SeekChild(file, &sub);
  if (r == 0) r = SeekNext(file, &sub);
  Visited seen;
  while (r == 0) {
    if (!seen.Insert(file->currentPosition)) {
      WarnCorrupt(file, "parent", &file->entryBuffer, file->currentPosition);
      break;
    }
    r = SeekParent(file, &sub);
    if (r == 0) break;  // at the root
    if (r > 0) r = SeekNext(file, &sub);
  }
  if (r < 0) return Fail(err, 4366, sub, KTXT_T("khfa_EntrySeek failed"));
  if (r > 0) return 1;
  if (SeekRoot(file, &sub) < 0) return Fail(err, 4383, sub, KTXT_T("khfa_EntrySeek failed"));
  return 0;
}

int32_t SeekPreorderMatch(Khfa_File *file, const TString &text, bool byType, int32_t number, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  Visited seen;
  for (;;) {
    const int32_t r = SeekPreorder(file, &sub);
    if (r < 0) return Fail(err, number, sub, KTXT_T("khfa_EntrySeek failed"));
    if (r == 0) return 0;
    if (!seen.Insert(file->currentPosition)) {
      WarnCorrupt(file, "child", &file->entryBuffer, file->currentPosition);
      if (SeekRoot(file, &sub) < 0) return Fail(err, number, sub, KTXT_T("khfa_EntrySeek failed"));
      return 0;
    }
    if (Same(byType ? file->entryBuffer.type : file->entryBuffer.name, text)) return 1;
  }
}

// Makes the entry at position current with the given path.
int32_t Enter(Khfa_File *file, uint32_t position, const std::vector<TString> &names, size_t count,
              const Ktxt_TChar *source, int32_t number, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  Khfa_Entry e{};
  if (ReadAt(file, position, &e, &sub) != 0) {
    Put(err, Make(source, number, 2, sub, KTXT_T("Unexpected read entry problem")));
    return -1;
  }
  file->currentPosition = position;
  file->entryBuffer = e;
  PathSet(file, names, count);
  return 0;
}

// Method 8: the entry at a node path. Only the part of the path below its
// longest recorded ancestor is searched, starting at that ancestor's last
// recorded child.
int32_t SeekPath(Khfa_File *file, const Ktxt_TChar *path, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("EntryPathPathSeek");
  Kerr_ErrorReport *sub = nullptr;
  bool absolute = false;
  std::vector<TString> wanted = Split(path, &absolute);
  std::vector<TString> full;
  if (!absolute) {
    full = CurrentNames(file);
    if (!full.empty()) full.pop_back();
  }
  full.insert(full.end(), std::make_move_iterator(wanted.begin()), std::make_move_iterator(wanted.end()));
  if (full.empty()) return SeekRoot(file, err);
  // The key of the path; the key of its first k names is the part before
  // ends[k].
  TString key(1, KTXT_T(':'));
  std::vector<size_t> ends{1};
  for (const TString &name : full) {
    for (Ktxt_TChar c : name) {
      if (c == ':' || c == '\\') key += KTXT_T('\\');
      key += c;
    }
    key += KTXT_T(':');
    ends.push_back(key.size());
  }
  if (const PathInfo *known = Known(file, key)) {
    if (Enter(file, known->position, full, full.size(), src, 9141, &sub) != 0)
      return Fail(err, 4301, sub, KTXT_T("EntryPathPathSeek failed"));
    return 1;
  }
  size_t k = full.size() - 1;
  const PathInfo *ancestor = nullptr;
  for (;; --k) {
    ancestor = Known(file, TView(key).substr(0, ends[k]));
    if (ancestor || k == 0) break;
  }
  size_t next = k;  // index of the first name still to find
  const PathInfo a = *ancestor;
  if (a.lastChild != a.position) {
    Khfa_Entry last{};
    if (ReadAt(file, a.lastChild, &last, &sub) != 0) {
      Put(&sub, Make(src, 9258, 2, sub, KTXT_T("Unexpected read entry problem")));
      return Fail(err, 4301, sub, KTXT_T("EntryPathPathSeek failed"));
    }
    std::vector<TString> names(full.begin(), full.begin() + static_cast<ptrdiff_t>(k));
    names.push_back(last.name);
    file->currentPosition = a.lastChild;
    file->entryBuffer = last;
    PathSet(file, names, names.size());
    const int32_t r = SeekAmongSiblings(file, full[next], false, 4334, &sub);
    if (r <= 0) {
      if (r < 0) Put(err, sub);
      return r;
    }
    ++next;
  } else if (k == 0) {
    if (SeekRoot(file, &sub) < 0) return Fail(err, 4301, sub, KTXT_T("EntryPathPathSeek failed"));
    const int32_t r = SeekAmongSiblings(file, full[0], false, 4334, &sub);
    if (r <= 0) {
      if (r < 0) Put(err, sub);
      return r;
    }
    next = 1;
  } else {
    if (Enter(file, a.position, full, k, src, 9258, &sub) != 0)
      return Fail(err, 4301, sub, KTXT_T("EntryPathPathSeek failed"));
  }
  for (; next < full.size(); ++next) {
    int32_t r = SeekChild(file, &sub);
    if (r > 0) r = SeekAmongSiblings(file, full[next], false, 4347, &sub);
    if (r < 0) return Fail(err, 4347, sub, KTXT_T("khfa_EntrySeek failed"));
    if (r == 0) return 0;
  }
  return 1;
}

// Method 13: a sibling by name through the path table.
int32_t SeekSiblingName(Khfa_File *file, const TString &name, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("EntryPathSiblingNameSeek");
  Kerr_ErrorReport *sub = nullptr;
  if (St(file)->starts.empty()) return 0;  // the root has no siblings
  std::vector<TString> names = CurrentNames(file);
  names.back() = name;
  const size_t depth = names.size();
  if (const PathInfo *known = Known(file, KeyOf(names, depth))) {
    if (Enter(file, known->position, names, depth, src, 9326, &sub) != 0)
      return Fail(err, 4187, sub, KTXT_T("EntryPathSiblingNameSeek failed"));
    return 1;
  }
  const PathInfo *parent = Known(file, KeyOf(names, depth - 1));
  if (!parent) {
    Put(&sub, Make(src, 9347, 2, nullptr, KTXT_T("Unexpected path getInfo problem")));
    return Fail(err, 4187, sub, KTXT_T("EntryPathSiblingNameSeek failed"));
  }
  const PathInfo p = *parent;
  if (p.lastChild == p.position) {
    if (Enter(file, p.position, names, depth - 1, src, 9361, &sub) != 0)
      return Fail(err, 4187, sub, KTXT_T("EntryPathSiblingNameSeek failed"));
    const int32_t r = SeekChild(file, &sub);
    if (r < 0) return Fail(err, 4187, sub, KTXT_T("EntryPathSiblingNameSeek failed"));
    if (r == 0) return 0;
  } else {
    Khfa_Entry last{};
    if (ReadAt(file, p.lastChild, &last, &sub) != 0) {
      Put(&sub, Make(src, 9380, 2, sub, KTXT_T("Unexpected read entry problem")));
      return Fail(err, 4187, sub, KTXT_T("EntryPathSiblingNameSeek failed"));
    }
    names.back() = last.name;
    if (Enter(file, p.lastChild, names, depth, src, 9380, &sub) != 0)
      return Fail(err, 4187, sub, KTXT_T("EntryPathSiblingNameSeek failed"));
  }
  return SeekAmongSiblings(file, name, false, 4192, err);
}

// The key and name starts of an absolute node path already written as an
// entry path is written (":" or ":a:b", every ':' and '\\' inside a name
// escaped, no empty name): the path with a ':' added. False for any other
// path, whose names have to be split out.
bool KeyOfEntryPath(const Ktxt_TChar *path, TString &key, std::vector<size_t> &starts) {
  if (!path || *path != ':') return false;
  key.assign(1, KTXT_T(':'));
  starts.clear();
  if (!path[1]) return true;
  const Ktxt_TChar *p = path + 1;
  for (;;) {
    starts.push_back(key.size());
    const Ktxt_TChar *begin = p;
    for (; *p && *p != ':'; ++p) {
      if (*p == '\\') {
        if (p[1] != ':' && p[1] != '\\') return false;
        key += *p++;
      }
      key += *p;
    }
    if (p == begin) return false;
    key += KTXT_T(':');
    if (!*p) return true;
    ++p;
    if (!*p) return false;
  }
}

// Method 17 for an absolute path in entry-path form: the recorded entry
// made current without splitting the path into names. False when the path
// is in another form, not recorded, or its entry cannot be read; the
// general search then decides and reports.
bool SeekRecordedEntryPath(Khfa_File *file, const Ktxt_TChar *path) {
  EntryState *s = St(file);
  TString key;
  std::vector<size_t> starts;
  if (!KeyOfEntryPath(path, key, starts)) return false;
  const PathInfo *known = Known(file, key);
  if (!known) return false;
  Khfa_Entry e{};
  Kerr_ErrorReport *sub = nullptr;
  if (ReadAt(file, known->position, &e, &sub) != 0) {
    kerr_DeleteErrorReportEx(&sub);
    return false;
  }
  file->currentPosition = known->position;
  file->entryBuffer = e;
  s->text = std::move(key);
  s->starts = std::move(starts);
  Sync(file);
  return true;
}

// Method 17: a recorded path (the current path for NULL).
int32_t SeekRecorded(Khfa_File *file, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  if (SeekRecordedEntryPath(file, name)) return 1;
  std::vector<TString> names = CurrentNames(file);
  if (name) {
    bool absolute = false;
    std::vector<TString> more = Split(name, &absolute);
    if (absolute) names.clear();
    names.insert(names.end(), more.begin(), more.end());
  }
  const PathInfo *known = Known(file, KeyOf(names, names.size()));
  int32_t number = 4424;
  if (known) {
    if (Enter(file, known->position, names, names.size(), kSrc, 4431, &sub) == 0) return 1;
    number = 4431;
  }
  Kerr_ErrorReport *rootReport = nullptr;
  SeekRoot(file, &rootReport);
  kerr_DeleteErrorReportEx(&rootReport);
  return Fail(err, number, sub, KTXT_T("Couldn't set current entry"));
}

// Method 18: the entry record at the file's read position.
int32_t SeekSequential(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = Khfa_Entry_Design(&sub);
  if (!design) return Fail(err, 3991, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  Khfa_Entry e{};
  if (khfa_FileHostDataRead(file, -1, design, kEntryFileSize, &e, &sub) != 0)
    return Fail(err, 4000, sub, KTXT_T("khfa_FileHostDataRead failed"));
  e.name[63] = 0;
  e.type[31] = 0;
  file->entryBuffer = e;
  return 1;
}

// Method 6 in batch mode: the parent read from the file, the entry path
// left alone.
int32_t SeekBatchParent(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  if (file->currentPosition == file->batchStart || !file->entryBuffer.parent) return 0;
  const uint32_t parent = file->entryBuffer.parent;
  if (!ValidEntry(file, parent)) {
    WarnCorrupt(file, "parent", nullptr, parent);
    return 0;
  }
  Khfa_Entry e{};
  if (ReadRaw(file, parent, &e, &sub) != 0) return Fail(err, 3974, sub, KTXT_T("khfa_FileHostDataRead failed"));
  file->currentPosition = parent;
  file->entryBuffer = e;
  return 1;
}

int32_t SeekDispatch(Khfa_File *file, int32_t method, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const TString text = Str(name);
  auto compound = [&](int32_t r, int32_t number) {
    if (r < 0) Put(err, Make(kSrc, number, 2, sub, KTXT_T("khfa_EntrySeek failed")));
    return r;
  };
  switch (method) {
    case 0: return SeekRoot(file, err);
    case 1: return SeekNext(file, err);
    case 2: return SeekPrev(file, err);
    case 3: return Repeat(file, SeekPrev, 4095, err);
    case 4: return Repeat(file, SeekNext, 4106, err);
    case 5: return SeekChild(file, err);
    case 6: return SeekParent(file, err);
    case 7: return compound(SeekAmongSiblings(file, text, false, 4247, &sub), 4247);
    case 8: return SeekPath(file, name, err);
    case 9: return SeekPreorder(file, err);
    case 10: return compound(SeekPreorderMatch(file, text, true, 4399, &sub), 4399);
    case 11: return compound(SeekPreorderMatch(file, text, false, 4414, &sub), 4414);
    case 12: {
      int32_t r = SeekChild(file, &sub);
      if (r > 0) r = SeekSiblingName(file, text, &sub);
      return compound(r, 4176);
    }
    case 13: return compound(SeekSiblingName(file, text, &sub), 4192);
    case 14: {
      int32_t r = SeekChild(file, &sub);
      if (r > 0) r = SeekAmongSiblings(file, text, true, 4274, &sub);
      return compound(r, 4204);
    }
    case 15: {
      int32_t r = Repeat(file, SeekPrev, 4095, &sub);
      if (r > 0) r = SeekAmongSiblings(file, text, true, 4274, &sub);
      return compound(r, 4216);
    }
    case 16: return compound(SeekAmongSiblings(file, text, true, 4274, &sub), 4284);
    case 17: return SeekRecorded(file, name, err);
    case 18: return SeekSequential(file, err);
    default: return Fail(err, 3925, nullptr, KTXT_T("Invalid seek method"));
  }
}

// The checks of the name argument and of batch mode, then the move.
int32_t Seek(Khfa_File *file, int32_t method, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  if (method < 0 || method > 18) return Fail(err, 3925, nullptr, KTXT_T("Invalid seek method"));
  if (Batch(file)) {
    if (method != 6) return Fail(err, 3945, nullptr, KTXT_T("Invalid seek method for writing w/o caching"));
    return SeekBatchParent(file, err);
  }
  switch (method) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 9:
      if (name) PrintAndFree(Make(kSrc, 3891, 1, nullptr, KTXT_T("Name parameter '%s' will be ignored"), name));
      break;
    case 17:
      if (name && !*name) return Fail(err, 3917, nullptr, KTXT_T("Name parameter must not be null string"));
      break;
    case 18: break;
    default:
      if (!name) return Fail(err, 3907, nullptr, KTXT_T("Name parameter must not be null for requested seek type"));
      if (!*name) return Fail(err, 3911, nullptr, KTXT_T("Name parameter must not be null string"));
  }
  return SeekDispatch(file, method, name, err);
}

// ---- Saved positions ----

Khfa_EntryPosition *PositionGet(Khfa_File *file, Kerr_ErrorReport **err) {
  auto *saved = static_cast<Khfa_EntryPosition *>(kmsc_HeapMalloc(sizeof(Khfa_EntryPosition)));
  if (!saved) {
    Put(err, Make(KTXT_T("khfa_EntryPositionGet"), 5212, 2, nullptr, KTXT_T("No memory")));
    return nullptr;
  }
  const TString &text = St(file)->text;
  saved->path = basalt_impl::HeapDup(text.size() > 1 ? text.substr(0, text.size() - 1) : text);
  if (!saved->path) {
    kmsc_HeapFree(saved);
    Put(err, Make(KTXT_T("khfa_EntryPositionGet"), 5217, 2, nullptr, KTXT_T("Can't get current entry path")));
    return nullptr;
  }
  saved->position = file->currentPosition;
  return saved;
}

void PositionSet(Khfa_File *file, const Khfa_EntryPosition *saved, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("khfa_EntryPositionSet");
  Kerr_ErrorReport *sub = nullptr;
  if (file->positionByPath == 0) {
    if (SeekRecorded(file, saved->path, &sub) <= 0) {
      Put(err, Make(src, 5294, 2, sub, KTXT_T("Couldn't find entry %s"), saved->path));
      return;
    }
    Visited seen;
    while (file->currentPosition != saved->position) {
      const TString name = file->entryBuffer.name;
      if (!seen.Insert(file->currentPosition)) {
        Put(err, Make(src, 5307, 2, nullptr, KTXT_T("Cannot find entry position")));
        return;
      }
      int32_t r = SeekNext(file, &sub);
      if (r > 0) r = SeekAmongSiblings(file, name, false, 4247, &sub);
      if (r <= 0) {
        Put(err, Make(src, r < 0 ? 5315 : 5307, 2, sub, KTXT_T("Cannot find entry position")));
        return;
      }
    }
    return;
  }
  bool absolute = false;
  const std::vector<TString> names = Split(saved->path, &absolute);
  if (Known(file, KeyOf(names, names.size())) && ValidEntry(file, saved->position) &&
      Enter(file, saved->position, names, names.size(), src, 5341, &sub) == 0)
    return;
  kerr_DeleteErrorReportEx(&sub);
  Kerr_ErrorReport *rootReport = nullptr;
  SeekRoot(file, &rootReport);
  kerr_DeleteErrorReportEx(&rootReport);
  Put(err, Make(src, 5362, 2, nullptr, KTXT_T("Couldn't set current entry")));
}

// ---- Writes ----

const Ktxt_TChar *kWrite = KTXT_T("khfa_EntryWrite");

Khfa_Entry *WriteFail(Kerr_ErrorReport **err, int32_t number, Kerr_ErrorReport *sub, const Ktxt_TChar *message) {
  Put(err, Make(kWrite, number, 2, sub, message));
  return nullptr;
}

// The new record in entryBuffer, built from the entry that was current.
void BuildNew(Khfa_File *file, uint32_t next, uint32_t prev, uint32_t parent, const Ktxt_TChar *name,
              const Ktxt_TChar *type) {
  Khfa_Entry &e = file->entryBuffer;
  e.next = next;
  e.prev = prev;
  e.parent = parent;
  e.child = 0;
  e.data = 0;
  e.dataSize = 0;
  if (name) CopyText(e.name, 64, name);
  if (type) CopyText(e.type, 32, type);
}

Khfa_Entry *WriteBatch(Khfa_File *file, int32_t placement, const Ktxt_TChar *name, const Ktxt_TChar *type,
                       Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const uint32_t current = file->currentPosition;
  switch (placement) {
    case 0:
      if (name && current == file->batchStart)
        return WriteFail(err, 3205, nullptr, KTXT_T("Cannot change the name of the noCache start node in batch mode"));
      if (name) CopyText(file->entryBuffer.name, 64, name);
      if (type) CopyText(file->entryBuffer.type, 32, type);
      if (WriteCurrent(file, &sub) != 0) return WriteFail(err, 3213, sub, KTXT_T("WriteCurrentEntry fail"));
      return file->currentEntry;
    case 1:
    case 3: {
      const bool after = placement == 1;
      if (after ? file->entryBuffer.next != 0 : file->entryBuffer.child != 0)
        return WriteFail(err, after ? 3222 : 3259, nullptr,
                         after ? KTXT_T("Cannot write before an existing node in batch mode")
                               : KTXT_T("Cannot write additional offspring to a node in batch mode"));
      const uint32_t p = khfa_NextFreePos(file, EntrySpace(file), &sub);
      if (!p) return WriteFail(err, after ? 3227 : 3265, sub, KTXT_T("khfa_NextFreePos failed"));
      (after ? file->entryBuffer.next : file->entryBuffer.child) = p;
      if (WriteCurrent(file, &sub) != 0)
        return WriteFail(err, after ? 3236 : 3274, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
      BuildNew(file, 0, after ? current : 0, after ? file->entryBuffer.parent : current, name, type);
      file->currentPosition = p;
      if (WriteCurrent(file, &sub) != 0)
        return WriteFail(err, after ? 3252 : 3292, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
      return file->currentEntry;
    }
    default: return WriteFail(err, 3299, nullptr, KTXT_T("Invalid write position for batch write mode"));
  }
}

// The space of a new entry and, for an object written with it, its data
// block right after (both from growth without marks: they are written at
// once).
uint32_t TakeEntrySpace(Khfa_File *file, uint32_t *block, Kerr_ErrorReport **err) {
  *block = 0;
  Pending *pending = St(file)->pending;
  if (!pending) return khfa_NextFreePos(file, EntrySpace(file), err);
  const uint32_t p = NextFreePosUnmarked(file, EntrySpace(file), err);
  if (!p) return 0;
  *block = NextFreePosUnmarked(file, pending->size, err);
  return *block ? p : 0;
}

// Writes an object's bytes at block followed by zeros up to stored bytes.
int32_t WriteStored(Khfa_File *file, uint32_t block, const Pending *pending, int32_t stored, Kerr_ErrorReport **err) {
  std::vector<unsigned char> bytes(static_cast<size_t>(stored), 0);
  std::memcpy(bytes.data(), pending->bytes, static_cast<size_t>(pending->size));
  return khfa_FileMIFDataWrite(file, block, stored, bytes.data(), err);
}

// Writes the new entry in entryBuffer at currentPosition; with an object
// pending, the entry names its block and both are written, in one run
// when the block follows the entry.
int32_t WriteNew(Khfa_File *file, uint32_t block, Kerr_ErrorReport **err) {
  Pending *pending = St(file)->pending;
  if (!pending || !block) return WriteCurrent(file, err);
  Khfa_Entry &e = file->entryBuffer;
  e.data = block;
  e.dataSize = pending->size;
  e.modTime = pending->modTime;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = Khfa_Entry_Design(&sub);
  if (!design) {
    Put(err, Make(KTXT_T("khfa_WriteCurrentEntry"), 1, 2, sub, KTXT_T("khfa_FileHostDataWrite failed")));
    return -1;
  }
  const int32_t entryBytes = design->fileSize;
  const bool together = static_cast<int64_t>(block) == static_cast<int64_t>(file->currentPosition) + entryBytes;
  // The block was taken without marking its end: a record shorter than the
  // minimum block is followed by zeros up to it, so that the file holds the
  // whole block (a reader of a short record reads up to the minimum).
  const int32_t stored = std::max(pending->size, file->minimumBlock);
  std::vector<unsigned char> bytes(static_cast<size_t>(entryBytes) + (together ? static_cast<size_t>(stored) : 0));
  if (entryBytes <= 0 || !EncodeEntry(e, design, bytes.data(), &sub)) {
    Put(err, Make(KTXT_T("khfa_WriteCurrentEntry"), 1, 2, sub, KTXT_T("khfa_FileHostDataWrite failed")));
    return -1;
  }
  if (together) std::memcpy(bytes.data() + entryBytes, pending->bytes, static_cast<size_t>(pending->size));
  if (khfa_FileMIFDataWrite(file, file->currentPosition, static_cast<int32_t>(bytes.size()), bytes.data(), &sub) != 0 ||
      (!together && WriteStored(file, block, pending, stored, &sub) != 0)) {
    Put(err, Make(KTXT_T("khfa_WriteCurrentEntry"), 1, 2, sub, KTXT_T("khfa_FileHostDataWrite failed")));
    return -1;
  }
  if (CacheUsable(file)) CachePut(file, file->currentPosition, e);
  pending->used = true;
  return 0;
}

// A new entry after the current one (placement 1).
Khfa_Entry *WriteAfter(Khfa_File *file, const Ktxt_TChar *name, const Ktxt_TChar *type, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const uint32_t c = file->currentPosition;
  const uint32_t n = file->entryBuffer.next;
  if (n) {
    const int32_t r = SeekNext(file, &sub);
    if (r <= 0) return WriteFail(err, 3452, sub, KTXT_T("Seek next failed"));
    if (SeekPrev(file, &sub) <= 0) return WriteFail(err, 3461, sub, KTXT_T("Seek prev failed"));
  }
  uint32_t block = 0;
  const uint32_t p = TakeEntrySpace(file, &block, &sub);
  if (!p) return WriteFail(err, 3468, sub, KTXT_T("khfa_NextFreePos failed"));
  file->entryBuffer.next = p;
  if (WriteCurrentNext(file, &sub) != 0) return WriteFail(err, 3477, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  BuildNew(file, n, c, file->entryBuffer.parent, name, type);
  file->currentPosition = p;
  if (WriteNew(file, block, &sub) != 0) return WriteFail(err, 3493, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  PathPop(file);
  PathPush(file, file->entryBuffer.name);
  const PathInfo pair{p, p};
  PathHash(file, &pair);
  if (n) {
    if (Relink(
            file, n, [&](Khfa_Entry &e) { e.prev = p; }, &sub) != 0)
      return WriteFail(err, 3537, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  }
  return file->currentEntry;
}

// A new entry before the current one (placement 2).
Khfa_Entry *WriteBefore(Khfa_File *file, const Ktxt_TChar *name, const Ktxt_TChar *type, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const uint32_t c = file->currentPosition;
  const uint32_t v = file->entryBuffer.prev;
  const uint32_t parent = file->entryBuffer.parent;
  if ((v && !ValidEntry(file, v)) || !ValidEntry(file, parent)) {
    WarnCorrupt(file, v && !ValidEntry(file, v) ? "sibling" : "parent", nullptr, v ? v : parent);
    return WriteFail(err, 3625, nullptr, KTXT_T("khfa_ReadCurrentEntry failed"));
  }
  uint32_t block = 0;
  const uint32_t p = TakeEntrySpace(file, &block, &sub);
  if (!p) return WriteFail(err, 3625, sub, KTXT_T("khfa_NextFreePos failed"));
  file->entryBuffer.prev = p;
  if (WriteCurrent(file, &sub) != 0) return WriteFail(err, 3634, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  BuildNew(file, c, v, parent, name, type);
  file->currentPosition = p;
  if (WriteNew(file, block, &sub) != 0) return WriteFail(err, 3650, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  PathPop(file);
  PathPush(file, file->entryBuffer.name);
  const PathInfo pair{p, p};
  PathHash(file, &pair);
  if (v) {
    if (Relink(
            file, v, [&](Khfa_Entry &e) { e.next = p; }, &sub) != 0)
      return WriteFail(err, 3688, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  } else {
    if (Relink(
            file, parent, [&](Khfa_Entry &e) { e.child = p; }, &sub) != 0)
      return WriteFail(err, 3717, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  }
  return file->currentEntry;
}

// The first child of an entry without children (placements 3 and 4).
Khfa_Entry *WriteOnlyChild(Khfa_File *file, const Ktxt_TChar *name, const Ktxt_TChar *type, bool first,
                           Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const uint32_t parent = file->currentPosition;
  uint32_t block = 0;
  const uint32_t p = TakeEntrySpace(file, &block, &sub);
  if (!p) return WriteFail(err, first ? 3576 : 3397, sub, KTXT_T("khfa_NextFreePos failed"));
  file->entryBuffer.child = p;
  if (WriteCurrent(file, &sub) != 0)
    return WriteFail(err, first ? 3585 : 3406, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  BuildNew(file, 0, 0, parent, name, type);
  file->currentPosition = p;
  if (WriteNew(file, block, &sub) != 0)
    return WriteFail(err, first ? 3602 : 3425, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  PathPush(file, file->entryBuffer.name);
  PathHash(file, nullptr);
  return file->currentEntry;
}

Khfa_Entry *WriteRewrite(Khfa_File *file, const Ktxt_TChar *name, const Ktxt_TChar *type, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  const bool rename = name && !Same(file->entryBuffer.name, Str(name));
  PathInfo pair{file->currentPosition, file->currentPosition};
  if (rename) {
    PathUnHash(file, &pair);
    PathUnHashChildren(file);
    PathPop(file);
  }
  if (name) CopyText(file->entryBuffer.name, 64, name);
  if (type) CopyText(file->entryBuffer.type, 32, type);
  if (WriteCurrent(file, &sub) != 0) return WriteFail(err, 3343, sub, KTXT_T("WriteCurrentEntry fail"));
  if (rename) {
    PathPush(file, file->entryBuffer.name);
    pair = PathInfo{file->currentPosition, file->currentPosition};
    PathHash(file, &pair);
  }
  return file->currentEntry;
}

Khfa_Entry *Write(Khfa_File *file, int32_t placement, const Ktxt_TChar *name, const Ktxt_TChar *type,
                  Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  // Names and types are stored as UTF-8 in fields of 64 and 32 bytes.
  if (name && Utf8Length(name) > 63) {
    Put(err, Make(kWrite, 3187, 2, nullptr,
                  KTXT_T("The length of KHFA entry name '%s' exceeds the %d character maximum"), name, 63));
    return nullptr;
  }
  if (type && Utf8Length(type) > 31) {
    Put(err, Make(kWrite, 3188, 2, nullptr,
                  KTXT_T("The length of KHFA entry type '%s' exceeds the %d character maximum"), type, 31));
    return nullptr;
  }
  if (AtRoot(file) && placement != 3) placement = 4;
  if (Batch(file)) return WriteBatch(file, placement, name, type, err);
  switch (placement) {
    case 0: return WriteRewrite(file, name, type, err);
    case 1: return WriteAfter(file, name, type, err);
    case 2: return WriteBefore(file, name, type, err);
    case 3:
    case 4: {
      const bool first = placement == 3;
      const bool hasChild = file->entryBuffer.child != 0;
      const uint32_t parent = file->currentPosition;
      const int32_t r = SeekChild(file, &sub);
      if (r < 0 || (r == 0 && hasChild)) return WriteFail(err, first ? 3553 : 3374, sub, KTXT_T("EntrySeek failed"));
      Khfa_Entry *written = nullptr;
      if (r == 0) {
        written = WriteOnlyChild(file, name, type, first, err);
      } else if (first) {
        return WriteBefore(file, name, type, err);
      } else {
        const int32_t jumped = SeekRememberedLastChild(file, parent, &sub);
        if (jumped < 0 || (jumped == 0 && Repeat(file, SeekNext, 4106, &sub) < 0))
          return WriteFail(err, 3380, sub, KTXT_T("EntrySeek failed"));
        written = WriteAfter(file, name, type, err);
      }
      if (written && !first) RememberLastChild(file, parent);
      return written;
    }
    default: return file->currentEntry;
  }
}

// ---- Move ----

const Ktxt_TChar *kMove = KTXT_T("khfa_EntryMove");

void MoveFail(Kerr_ErrorReport **err, int32_t number, Kerr_ErrorReport *sub, const Ktxt_TChar *format,
              const Ktxt_TChar *a = nullptr, const Ktxt_TChar *b = nullptr) {
  Put(err, Make(kMove, number, 2, sub, format, a, b));
}

TString FullPath(const Khfa_File *file, const Ktxt_TChar *path) {
  if (*path == ':') return path;
  return St(file)->text + path;
}

void Move(Khfa_File *file, const Ktxt_TChar *fromPath, const Ktxt_TChar *toPath, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  ForgetLastChild(file);
  const TString from = FullPath(file, fromPath);
  const TString to = FullPath(file, toPath);
  bool absolute = false;
  const std::vector<TString> fromNames = Split(from.c_str(), &absolute);
  const std::vector<TString> toNames = Split(to.c_str(), &absolute);
  const TString fromKey = KeyOf(fromNames, fromNames.size());
  const TString toKey = KeyOf(toNames, toNames.size());
  if (toKey != fromKey && toKey.compare(0, fromKey.size(), fromKey) == 0)
    return MoveFail(err, 5823, nullptr, KTXT_T("Invalid 'move to' path"));
  int32_t r = SeekPath(file, to.c_str(), &sub);
  if (r < 0) return MoveFail(err, 5830, sub, KTXT_T("khfa_EntrySeek failed"));
  if (r > 0)
    return MoveFail(err, 5834, nullptr, KTXT_T("%s|Node already exists for file %s"), to.c_str(), FileName(file));
  if (toNames.empty()) return MoveFail(err, 5843, nullptr, KTXT_T("kfnp_NodePathGet failed"));
  const TString &newName = toNames.back();
  if (Utf8Length(newName.c_str()) > 63)
    return MoveFail(err, 5853, nullptr, KTXT_T("%s:  Name too long"), newName.c_str());
  TString parentPath = KeyOf(toNames, toNames.size() - 1);
  if (parentPath.size() > 1) parentPath.pop_back();
  r = SeekPath(file, parentPath.c_str(), &sub);
  if (r < 0) return MoveFail(err, 5863, sub, KTXT_T("khfa_EntrySeek failed"));
  if (r == 0) return MoveFail(err, 5867, nullptr, KTXT_T("%s|Node not found"), parentPath.c_str());
  r = SeekPath(file, from.c_str(), &sub);
  if (r < 0) return MoveFail(err, 5874, sub, KTXT_T("khfa_EntrySeek failed"));
  if (r == 0) return MoveFail(err, 5878, nullptr, KTXT_T("%s|Node not found"), from.c_str());
  const uint32_t m = file->currentPosition;
  const Khfa_Entry moved = file->entryBuffer;
  const uint32_t n = moved.next, v = moved.prev, p = moved.parent;
  for (uint32_t link : {n, v, p})
    if (link && !ValidEntry(file, link)) {
      WarnCorrupt(file, link == p ? "parent" : "sibling", nullptr, link);
      return MoveFail(err, 5897, nullptr, KTXT_T("khfa_EntrySeek failed"));
    }
  for (uint32_t drop : {n, m, v, p}) EntryCacheDrop(file, drop);
  PathUnHash(file, nullptr);
  PathUnHashChildren(file);
  r = SeekPath(file, parentPath.c_str(), &sub);
  if (r < 0) return MoveFail(err, 5959, sub, KTXT_T("khfa_EntrySeek failed"));
  if (r == 0) return MoveFail(err, 5963, nullptr, KTXT_T("%s|Node not found"), parentPath.c_str());
  const uint32_t q = file->currentPosition;
  const uint32_t k = file->entryBuffer.child;
  if (k && !ValidEntry(file, k)) {
    WarnCorrupt(file, "child", nullptr, k);
    return MoveFail(err, 5979, nullptr, KTXT_T("khfa_EntrySeek failed"));
  }
  EntryCacheDrop(file, k);
  EntryCacheDrop(file, q);
  const bool reparent = q != p;
  if (Relink(
          file, m,
          [&](Khfa_Entry &e) {
            if (reparent) {
              e.prev = 0;
              e.next = k;
              e.parent = q;
            }
            CopyText(e.name, 64, newName.c_str());
          },
          &sub) != 0)
    return MoveFail(err, 6026, sub, KTXT_T("khfa_WriteCurrentEntry failed"));
  if (reparent) {
    struct Step {
      uint32_t at;
      int which;
    };
    std::vector<Step> steps{{q, 0}};
    if (k) steps.push_back({k, 1});
    if (!v) steps.push_back({p, 2});
    if (v) steps.push_back({v, 3});
    if (n) steps.push_back({n, 4});
    for (const Step &s : steps) {
      if (Relink(
              file, s.at,
              [&](Khfa_Entry &e) {
                switch (s.which) {
                  case 0: e.child = m; break;
                  case 1: e.prev = m; break;
                  case 2:
                    if (e.child == m) e.child = n;
                    break;
                  case 3: e.next = n; break;
                  default: e.prev = v; break;
                }
              },
              &sub) != 0)
        return MoveFail(err, 6180, sub, KTXT_T("File may be corrupt"));
    }
  }
  // The parent is current again; after a rename in place behind a sibling
  // its children are searched from the first again.
  r = SeekPath(file, parentPath.c_str(), &sub);
  if (r <= 0) {
    PrintAndFree(Make(kMove, 6129, 1, sub, KTXT_T("%s|Node not found"), parentPath.c_str()));
    return;
  }
  if (!reparent && v) {
    if (PathInfo *info = Known(file, St(file)->text)) info->lastChild = info->position;
    return;
  }
  r = SeekChild(file, &sub);
  if (r <= 0) PrintAndFree(Make(kMove, 6166, 1, sub, KTXT_T("%s|Node not found"), to.c_str()));
}

// ---- Delete ----

const Ktxt_TChar *kDelete = KTXT_T("khfa_EntryDelete");

void FreeEntrySpace(Khfa_File *file, uint32_t position, const Khfa_Entry &e) {
  Kerr_ErrorReport *sub = nullptr;
  ForgetLastChild(file);
  EntryCacheDrop(file, position);
  khfa_FreeSpace(file, position, EntrySpace(file), &sub);
  if (sub) PrintAndFree(Make(kDelete, 4713, 0, sub, KTXT_T("khfa_FreeSpace failed")));
  sub = nullptr;
  if (e.data && e.dataSize > 0) {
    if (!ValidRange(file, e.data, e.dataSize)) {
      PrintAndFree(Make(kDelete, 4715, 1, nullptr, KTXT_T("Corrupt data entry (%s) of %s detected"), e.name,
                        St(file)->text.c_str()));
      return;
    }
    khfa_FreeSpace(file, e.data, e.dataSize, &sub);
    if (sub) PrintAndFree(Make(kDelete, 4716, 0, sub, KTXT_T("khfa_FreeSpace failed")));
  }
}

// Frees every descendant of the entry at position (an explicit stack; a
// link that fails its check is reported and not followed).
void FreeDescendants(Khfa_File *file, uint32_t position, uint32_t firstChild) {
  struct Item {
    uint32_t at, parent, prev;
  };
  std::vector<Item> stack;
  std::set<uint32_t> seen{position};
  if (firstChild) stack.push_back({firstChild, position, 0});
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    Khfa_Entry e{};
    Kerr_ErrorReport *sub = nullptr;
    const char *kind = item.prev ? "sibling" : "child";
    if (!ValidEntry(file, item.at) || seen.count(item.at)) {
      WarnCorrupt(file, kind, nullptr, item.at);
      continue;
    }
    if (ReadAt(file, item.at, &e, &sub) != 0) {
      PrintAndFree(Make(kDelete, 4598, 1, sub, KTXT_T("Delete failed")));
      continue;
    }
    if (e.parent != item.parent || e.prev != item.prev) {
      WarnCorrupt(file, kind, &e, item.at);
      continue;
    }
    seen.insert(item.at);
    if (e.next) stack.push_back({e.next, item.parent, item.at});
    if (e.child) stack.push_back({e.child, item.at, 0});
    FreeEntrySpace(file, item.at, e);
  }
}

Khfa_Entry *Delete(Khfa_File *file, Kerr_ErrorReport **err) {
  Kerr_ErrorReport *sub = nullptr;
  if (Batch(file)) {
    Put(err, Make(kDelete, 4546, 2, nullptr, KTXT_T("Deletion not allowed while cache is not in use")));
    return nullptr;
  }
  const uint32_t e = file->currentPosition;
  const Khfa_Entry entry = file->entryBuffer;
  const uint32_t p = entry.parent, v = entry.prev;
  uint32_t n = 0;
  if (entry.next && !AtRoot(file)) {
    if (SeekNext(file, &sub) <= 0) {
      Put(err, Make(kDelete, 4563, 2, sub, KTXT_T("Seek next failed")));
      return nullptr;
    }
    n = file->currentPosition;
    if (SeekPrev(file, &sub) <= 0) {
      Put(err, Make(kDelete, 4569, 2, sub, KTXT_T("Seek prev failed")));
      return nullptr;
    }
  }
  if ((v && !ValidEntry(file, v)) || (p && !ValidEntry(file, p))) {
    WarnCorrupt(file, v && !ValidEntry(file, v) ? "sibling" : "parent", nullptr, v ? v : p);
    Put(err, Make(kDelete, 4632, 2, nullptr, KTXT_T("khfa_ReadCurrentEntry failed")));
    return nullptr;
  }
  FreeDescendants(file, e, entry.child);
  if (!p || AtRoot(file)) {
    // The root stays, without children.
    PathUnHashChildren(file);
    file->entryBuffer.child = 0;
    if (WriteCurrent(file, &sub) != 0) {
      Put(err, Make(kDelete, 4674, 2, sub, KTXT_T("khfa_WriteCurrentEntry failed")));
      return nullptr;
    }
    if (PathInfo *root = Known(file, St(file)->text)) root->lastChild = root->position;
    return nullptr;
  }
  EntryCacheDrop(file, e);
  PathUnHash(file, nullptr);
  PathUnHashChildren(file);
  PathPop(file);
  if (v) {
    if (Relink(
            file, v, [&](Khfa_Entry &x) { x.next = n; }, &sub) != 0) {
      Put(err, Make(kDelete, 4641, 2, sub, KTXT_T("khfa_WriteCurrentEntry failed")));
      return nullptr;
    }
  } else {
    if (Relink(
            file, p, [&](Khfa_Entry &x) { x.child = n; }, &sub) != 0) {
      Put(err, Make(kDelete, 4674, 2, sub, KTXT_T("khfa_WriteCurrentEntry failed")));
      return nullptr;
    }
  }
  if (n) {
    if (Relink(
            file, n, [&](Khfa_Entry &x) { x.prev = v; }, &sub) != 0) {
      Put(err, Make(kDelete, 4695, 2, sub, KTXT_T("khfa_WriteCurrentEntry failed")));
      return nullptr;
    }
  }
  const uint32_t now = n ? n : v ? v : p;
  if (ReadRaw(file, now, &file->entryBuffer, &sub) != 0) {
    Put(err, Make(kDelete, n ? 4686 : 4665, 2, sub, KTXT_T("khfa_ReadCurrentEntry failed")));
    return nullptr;
  }
  file->currentPosition = now;
  if (n || v) PathPush(file, file->entryBuffer.name);
  FreeEntrySpace(file, e, entry);
  return file->currentEntry;
}

thread_local Khfa_Entry tPeek;

bool Usable(const Khfa_File *file) { return file && file->fileHandle && St(file); }

}  // namespace

namespace khfa_impl {

int32_t EntryTablesInit(Khfa_File *file, Kerr_ErrorReport **err) {
  EntryTablesRelease(file);
  auto *s = new EntryState;
  if (file->entryCacheInUse) s->cache = std::make_unique<EntryCache>(&s->pool);
  file->pathTable = s;
  file->currentEntry = &file->entryBuffer;
  Sync(file);
  Kerr_ErrorReport *sub = nullptr;
  if (SeekRoot(file, &sub) <= 0) {
    EntryTablesRelease(file);
    Put(err, Make(KTXT_T("khfa_FileCacheInit"), 2915, 2, sub, KTXT_T("khfa_EntrySeek failed")));
    return -1;
  }
  ForgetFound(s);
  Slot(s, s->text) = PathInfo{file->rootEntryPtr, file->rootEntryPtr};
  return 0;
}

void EntryTablesRelease(Khfa_File *file) {
  delete St(file);
  file->pathTable = nullptr;
  file->entryCache = nullptr;
  file->pathBuffer = nullptr;
  file->pathText = nullptr;
  file->pathLength = 0;
  file->pathDepth = 0;
}

void EntryCacheEnable(Khfa_File *file, bool on) {
  file->entryCacheInUse = on ? 1 : 0;
  EntryState *s = St(file);
  if (!s) return;
  if (on && !s->cache) s->cache = std::make_unique<EntryCache>(&s->pool);
  if (!on) s->cache.reset();
  file->entryCache = s->cache.get();
}

void EntryCacheDrop(Khfa_File *file, uint32_t position) {
  EntryState *s = St(file);
  if (s && s->cache) s->cache->erase(position);
}

void EntryReadForget(Khfa_File *file) {
  if (EntryState *s = St(file)) s->lastReadPosition = 0;
}

Khfa_Entry *EntryWriteWithData(Khfa_File *file, int32_t placement, const Ktxt_TChar *name, const Ktxt_TChar *type,
                               const void *bytes, int32_t size, double modTime, bool *used, Kerr_ErrorReport **err) {
  *used = false;
  Pending pending{bytes, size, modTime, false};
  EntryState *s = St(file);
  s->pending = &pending;
  Khfa_Entry *e = khfa_EntryWrite(file, placement, name, type, err);
  s->pending = nullptr;
  *used = pending.used;
  return e;
}

}  // namespace khfa_impl

extern "C" {

BASALT_API Khfa_Entry *khfa_EntrySeek(Khfa_File *file, int32_t method, const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!Usable(file)) {
    Put(err, Make(kSrc, 3830, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return nullptr;
  }
  Guard guard(file);
  return Seek(file, method, name, err) > 0 ? file->currentEntry : nullptr;
}

BASALT_API Khfa_EntryPosition *khfa_EntryPositionGet(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!Usable(file)) {
    Put(err, Make(KTXT_T("khfa_EntryPositionGet"), 5217, 2, nullptr, KTXT_T("Can't get current entry path")));
    return nullptr;
  }
  Guard guard(file);
  return PositionGet(file, err);
}

BASALT_API Khfa_EntryPosition *khfa_EntryGetCurrentPosition(Khfa_File *file, Kerr_ErrorReport **err) {
  return khfa_EntryPositionGet(file, err);
}

BASALT_API void khfa_EntryPositionSet(Khfa_File *file, const Khfa_EntryPosition *position, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_EntryPositionSet");
  if (!Usable(file)) {
    Put(err, Make(src, 5283, 2, nullptr, KTXT_T("Null file parameter")));
    return;
  }
  if (!position || !position->path) {
    Put(err, Make(src, 5286, 2, nullptr, KTXT_T("Null position parameter")));
    return;
  }
  Guard guard(file);
  PositionSet(file, position, err);
}

BASALT_API void khfa_EntrySetCurrentPosition(Khfa_File *file, const Khfa_EntryPosition *position,
                                             Kerr_ErrorReport **err) {
  khfa_EntryPositionSet(file, position, err);
}

BASALT_API void khfa_EntryPositionFree(Khfa_EntryPosition **position, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!position || !*position) return;
  kmsc_HeapFree((*position)->path);
  kmsc_HeapFree(*position);
  *position = nullptr;
}

BASALT_API const Khfa_Entry *khfa_EntryPeek(Khfa_File *file, int32_t method, const Ktxt_TChar *name,
                                            Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_EntryPeek");
  if (!Usable(file)) {
    Put(err, Make(kSrc, 3830, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return nullptr;
  }
  Guard guard(file);
  Kerr_ErrorReport *sub = nullptr;
  Khfa_EntryPosition *saved = PositionGet(file, &sub);
  if (!saved) {
    Put(err, Make(src, 5659, 2, sub, KTXT_T("khfa_EntryPositionGet failed")));
    return nullptr;
  }
  const Khfa_Entry before = file->entryBuffer;
  const int32_t r = Seek(file, method, name, &sub);
  const Khfa_Entry *result = nullptr;
  if (r > 0) {
    tPeek = file->entryBuffer;
    result = &tPeek;
  }
  if (r < 0) Put(err, Make(src, 5666, 2, sub, KTXT_T("khfa_EntrySeek failed")));
  sub = nullptr;
  if (method == 18) {
    file->entryBuffer = before;
    if (r > 0) {
      KMIF_DESIGN *design = Khfa_Entry_Design(&sub);
      if (!design) PrintAndFree(Make(src, 5654, 1, sub, KTXT_T("KMIF_DESIGN_FETCH failed")));
      else if (kfio_Seek(file->fileHandle, -design->fileSize, 1, &sub) < 0 || sub) PrintAndFree(sub);
    }
  } else {
    PositionSet(file, saved, &sub);
    if (sub) PrintAndFree(sub);
  }
  khfa_EntryPositionFree(&saved, nullptr);
  return result;
}

BASALT_API Ktxt_TChar *khfa_CurrentEntryPath(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!Usable(file)) {
    Put(err, Make(KTXT_T("khfa_CurrentEntryPath"), 5456, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return nullptr;
  }
  const TString &text = St(file)->text;
  Ktxt_TChar *copy = basalt_impl::HeapDup(text.size() > 1 ? text.substr(0, text.size() - 1) : text);
  if (!copy) Put(err, Make(KTXT_T("khfa_CurrentEntryPath"), 5462, 2, nullptr, KTXT_T("No memory")));
  return copy;
}

BASALT_API int32_t khfa_EntryCurrentHasNext(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  return file && file->currentEntry && file->currentEntry->next ? 1 : 0;
}
BASALT_API int32_t khfa_EntryCurrentHasPrev(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  return file && file->currentEntry && file->currentEntry->prev ? 1 : 0;
}
BASALT_API int32_t khfa_EntryCurrentHasChild(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  return file && file->currentEntry && file->currentEntry->child ? 1 : 0;
}

BASALT_API Khfa_Entry *khfa_EntryWrite(Khfa_File *file, int32_t placement, const Ktxt_TChar *name,
                                       const Ktxt_TChar *type, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!Usable(file)) {
    Put(err, Make(kWrite, 3170, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return nullptr;
  }
  Guard guard(file);
  return Write(file, placement, name, type, err);
}

BASALT_API void khfa_EntryMove(Khfa_File *file, const Ktxt_TChar *fromPath, const Ktxt_TChar *toPath,
                               Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!fromPath || !toPath) {
    Put(err, Make(kMove, 5794, 2, nullptr, KTXT_T("Args")));
    return;
  }
  if (!Usable(file)) {
    Put(err, Make(kMove, 5797, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return;
  }
  Guard guard(file);
  Move(file, fromPath, toPath, err);
}

BASALT_API Khfa_Entry *khfa_EntryDelete(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!Usable(file)) {
    Put(err, Make(kDelete, 4542, 2, nullptr, KTXT_T("Invalid KHFA file handle")));
    return nullptr;
  }
  Guard guard(file);
  return Delete(file, err);
}

}  // extern "C"
