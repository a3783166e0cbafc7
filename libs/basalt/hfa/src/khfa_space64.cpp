// The 64-bit space: raw and converted records at 64-bit positions, the
// second free list (aligned first fit, growth at the end with the 32-bit
// reserve top-up, ordered insert with coalescing), its total and listing.
#include "khfa_space64.h"

#include "khfa_internal.h"
#include "kle.h"
#include "kmsc.h"
#include "kpmg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

using namespace khfa_impl;

namespace {

// This is also the smallest block the list can describe, because a free block stores its node in
// its own first bytes. AcquireSpace64 therefore rounds requests up to it, and Release drops ranges
// below it.
constexpr uint32_t kNode = 16;  // bytes of a free-list node; the read floor
constexpr int64_t kFirst = 20;  // nothing of the list lies inside the tag
// The handle's head once the list is known to be empty (0 means "not
// loaded"), so an empty list is not looked up again on every acquire.
constexpr int64_t kKnownEmpty = -1;

// The designs are built once per process, on first use, and shared by every handle. A non-null
// design member means the build is done.
_kmif_Dictionary_P gDictionary{nullptr, nullptr};
_kmif_Design_P gPtr64{nullptr, nullptr};
_kmif_Design_P gSize64{nullptr, nullptr};
_kmif_Design_P gNode64{nullptr, nullptr};

const char *kCorrupt = "Free list corruption detected";

// A 64-bit file position as two 32-bit words, low word first, in the shape the Khfa_Ptr64 design
// describes.
struct Ptr64Host {
  uint32_t doubleWords[2];
};

// A free block's header, stored at the block's first byte. next is the file position of the
// following free block, with 0 ending the list. size counts the whole block, including these 16
// bytes.
struct Node {
  int64_t next = 0;
  uint64_t size = 0;
};

KMIF_DESIGN *Ptr64Design(Kerr_ErrorReport **err) {
  if (gPtr64.design) return gPtr64.design;
  Kerr_ErrorReport *sub = nullptr;
  kmif_DesignCreateProtected(&gDictionary, &gPtr64, KTXT_T("Khfa_Ptr64"), &sub, KMIF_ULONG | KMIF_FIXED_ARRAY,
                             KTXT_T("doubleWords"), int32_t{2}, 0);
  return Finish(gPtr64, sub, KTXT_T("Khfa_Ptr64_Design"), 1338, err);
}

}  // namespace

KMIF_DESIGN *khfa_impl::Ptr64OwnDesign(Kerr_ErrorReport **err) { return Ptr64Design(err); }

namespace {

KMIF_DESIGN *Size64Design(Kerr_ErrorReport **err) {
  if (gSize64.design) return gSize64.design;
  Kerr_ErrorReport *sub = nullptr;
  kmif_DesignCreateProtected(&gDictionary, &gSize64, KTXT_T("Khfa_Size64"), &sub, KMIF_ULONG | KMIF_FIXED_ARRAY,
                             KTXT_T("doubleWords"), int32_t{2}, 0);
  return Finish(gSize64, sub, KTXT_T("Khfa_Size64_Design"), 1342, err);
}

// The nested design needs both sub-designs, so a failure in one skips the later steps and leaves
// its report in sub for Finish.
KMIF_DESIGN *Node64Design(Kerr_ErrorReport **err) {
  if (gNode64.design) return gNode64.design;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *ptr = Ptr64Design(&sub);
  KMIF_DESIGN *size = ptr ? Size64Design(&sub) : nullptr;
  if (size)
    kmif_DesignCreateProtected(&gDictionary, &gNode64, KTXT_T("Khfa_FreeListNode64"), &sub, KMIF_NESTED,
                               KTXT_T("freeList"), static_cast<const KMIF_DESIGN *>(ptr), KMIF_NESTED,
                               KTXT_T("freeSize"), static_cast<const KMIF_DESIGN *>(size), 0);
  return Finish(gNode64, sub, KTXT_T("Khfa_FreeListNode64_Design"), 1353, err);
}

// Raw I/O at a 64-bit position through the file layer.
bool RawSeek(Khfa_File *file, int64_t position) {
  return position >= 0 && kfio_fseeko(file->fileHandle, position, 0) == 0;
}
// Reads from wherever the file layer stands, so callers seek first. A short read counts as
// failure.
bool RawRead(Khfa_File *file, void *bytes, size_t length) {
  return kfio_fread(bytes, 1, length, file->fileHandle) == length;
}
// Raises the handle's endOfFile when the write runs past it and never lowers it. The bookkeeping
// happens after a full write, so a failed one leaves endOfFile as it was.
bool RawWrite(Khfa_File *file, int64_t position, const void *bytes, size_t length) {
  if (!RawSeek(file, position) || kfio_fwrite(bytes, 1, length, file->fileHandle) != length) return false;
  if (position + static_cast<int64_t>(length) > file->endOfFile)
    file->endOfFile = position + static_cast<int64_t>(length);
  MarkModified(file);
  return true;
}

// Reads a node; a node outside the file, or whose block runs past the end
// of the file, is corruption.
Node ReadNode(Khfa_File *file, int64_t at, KerrException &frame, long number) {
  unsigned char bytes[kNode];
  if (at < kFirst || at + static_cast<int64_t>(kNode) > file->endOfFile) frame.Throw(number, kCorrupt);
  if (!RawSeek(file, at) || !RawRead(file, bytes, kNode)) frame.Throw(number, "kfio_fread failed");
  Node n{static_cast<int64_t>(kle::GetU64(bytes)), kle::GetU64(bytes + 8)};
  // The size is compared with the bytes left after at, not added to at, so a huge value read from
  // a damaged file cannot overflow the sum. With endOfFile 1000 and a node at 900, sizes 16 to 100
  // pass. The upper bound of next is tested when that node is read in its turn.
  if (n.next < 0 || n.size < kNode || n.size > static_cast<uint64_t>(file->endOfFile - at))
    frame.Throw(number, kCorrupt);
  return n;
}

void WriteNode(Khfa_File *file, int64_t at, const Node &n, KerrException &frame, long number) {
  unsigned char bytes[kNode];
  kle::PutU64(bytes, static_cast<uint64_t>(n.next));
  kle::PutU64(bytes + 8, n.size);
  if (!RawWrite(file, at, bytes, kNode)) frame.Throw(number, "kfio_fwrite failed");
}

// Keeps the handle's current entry across the object calls of the head.
class KeepEntry {
 public:
  explicit KeepEntry(Khfa_File *file) : m_file(file), m_saved(khfa_EntryPositionGet(file, nullptr)) {}
  ~KeepEntry() {
    if (!m_saved) return;
    // Errors while restoring the entry are dropped, since this destructor may run while another
    // exception is unwinding.
    Kerr_ErrorReport *sub = nullptr;
    khfa_EntryPositionSet(m_file, m_saved, &sub);
    kerr_DeleteErrorReportEx(&sub);
    khfa_EntryPositionFree(&m_saved, nullptr);
  }
  KeepEntry(const KeepEntry &) = delete;
  KeepEntry &operator=(const KeepEntry &) = delete;

 private:
  Khfa_File *m_file;
  Khfa_EntryPosition *m_saved;
};

// Puts the node design (with its two sub-designs) into the file's
// dictionary when it is missing there.
void AddDesigns(Khfa_File *file, KerrException &frame) {
  KMIF_DESIGN *found = kmif_DictionarySearchByName(file->dictionary, KTXT_T("Khfa_FreeListNode64"), frame);
  frame.Check(329);
  if (found) return;
  KMIF_DESIGN *node = Node64Design(frame);
  frame.Check(986);
  kmif_DictionaryAddDesign(file->dictionary, node, frame);
  frame.Check(345);
  // The dictionary goes to the file now, while the 32-bit space can still
  // grow to hold it.
  khfa_FileFlush(file, frame);
  frame.Check(345);
}

bool HeadExists(Khfa_File *file, KerrException &frame) {
  const Khfa_Entry *e = khfa_EntryPeek(file, KHFA_SEEK_PATH, KTXT_T(":FreeList64"), frame);
  frame.Check(135);
  return e != nullptr;
}

// Stores the head as the FreeList64 object below the root, creating it if needed. The designs go
// in first because the object write names Khfa_Ptr64 as its type. The handle's cached head changes
// last, so a failed write leaves the old value in place.
void WriteHead(Khfa_File *file, int64_t head, KerrException &frame) {
  KeepEntry keep(file);
  AddDesigns(file, frame);
  KMIF_DESIGN *found = kmif_DictionarySearchByName(file->dictionary, KTXT_T("Khfa_Ptr64"), frame);
  frame.Check(148);
  if (!found) frame.Throw(148, "Khfa_Ptr64 is missing from the dictionary");
  // The head is the library's own record: it goes through the library's
  // design, and a file that describes it differently is refused.
  KMIF_DESIGN *ptr = Ptr64Design(frame);
  frame.Check(148);
  if (!SameRecordLayout(found, ptr)) frame.Throw(148, "The file's Khfa_Ptr64 design is not the library's");
  // Splits the position into low and high words; 0x180000010 becomes {0x80000010, 1}. LoadHead
  // joins them again in the same order.
  const Ptr64Host host{{static_cast<uint32_t>(head), static_cast<uint32_t>(static_cast<uint64_t>(head) >> 32)}};
  if (HeadExists(file, frame))
    khfa_ObjectWrite(file, KTXT_T(":FreeList64"), KTXT_T("FreeList64"), KTXT_T("Khfa_Ptr64"), KHFA_WRITE_REWRITE, &host,
                     ptr, frame);
  else
    khfa_ObjectWrite(file, KTXT_T(":"), KTXT_T("FreeList64"), KTXT_T("Khfa_Ptr64"), KHFA_WRITE_LAST_CHILD, &host, ptr,
                     frame);
  frame.Check(161);
  file->freeList64 = head ? head : kKnownEmpty;
}

// Loads the head into the handle; create sets the list up in a file that
// has none. Without create a missing list leaves the head 0.
void LoadHead(Khfa_File *file, bool create, KerrException &frame) {
  // Any nonzero value, kKnownEmpty included, means the head has already been looked up.
  if (file->freeList64) return;
  KeepEntry keep(file);
  if (create) {
    // The node design in the dictionary is the sign that the list was set up before. If it is
    // missing, an empty head is written; if it is present but the head object is not, the file is
    // refused.
    KMIF_DESIGN *found = kmif_DictionarySearchByName(file->dictionary, KTXT_T("Khfa_FreeListNode64"), frame);
    frame.Check(329);
    if (!found) WriteHead(file, 0, frame);
    if (!HeadExists(file, frame)) frame.Throw(351, "Free List was created but is missing");
  } else if (!HeadExists(file, frame)) {
    return;
  }
  KMIF_DESIGN *ptr = Ptr64Design(frame);
  frame.Check(177);
  Ptr64Host host{};
  khfa_ObjectRead(file, KTXT_T(":"), KTXT_T("FreeList64"), KHFA_SEEK_CHILD_NAME, &host, ptr, frame);
  frame.Check(184);
  const int64_t head = static_cast<int64_t>((static_cast<uint64_t>(host.doubleWords[1]) << 32) | host.doubleWords[0]);
  // Zero is a valid empty list. Any other head must leave room for a whole node between the tag
  // and the end of the file.
  if (head != 0 && (head < kFirst || head + static_cast<int64_t>(kNode) > file->endOfFile)) frame.Throw(184, kCorrupt);
  file->freeList64 = head ? head : kKnownEmpty;
}

// The first node of the 64-bit list, 0 when the list is empty.
int64_t Head(const Khfa_File *file) { return file->freeList64 > 0 ? file->freeList64 : 0; }

// A walk visits each node once at most; a longer one is a loop.
int64_t WalkBound(const Khfa_File *file) { return file->endOfFile / kNode + 2; }

// Puts a range back into the list, which is kept in rising file position so that neighbours can be
// merged. The walk finds the last node before the range (prev) and the first one at or after it
// (at). If the file has no list yet, both stay 0 and the final WriteHead creates it.
void Release(Khfa_File *file, uint64_t size, int64_t position, KerrException &frame) {
  if (size < kNode) return;
  if (position < kFirst || position + static_cast<int64_t>(size) > file->endOfFile)
    frame.Throw(723, "Released range lies outside the file");
  LoadHead(file, false, frame);
  int64_t prev = 0, at = Head(file);
  Node prevNode;
  for (int64_t steps = 0; at && at < position; ++steps) {
    if (steps > WalkBound(file)) frame.Throw(723, kCorrupt);
    const Node n = ReadNode(file, at, frame, 723);
    // Links must rise strictly. A link that goes back or points to itself is a loop or damage, and
    // the ordered insert would misplace the range.
    if (n.next && n.next <= at) frame.Throw(723, kCorrupt);
    prev = at;
    prevNode = n;
    at = n.next;
  }
  // A range overlapping a free block would link the list into itself.
  if (prev && prev + static_cast<int64_t>(prevNode.size) > position)
    frame.Throw(723, "Released range overlaps free space");
  Node mine{at, size};
  if (at) {
    const Node c = ReadNode(file, at, frame, 723);
    if (c.next && c.next <= at) frame.Throw(723, kCorrupt);
    if (position + static_cast<int64_t>(size) > at) frame.Throw(723, "Released range overlaps free space");
    // Absorbs the following block when the range ends exactly where it starts. Releasing 32 bytes
    // at 200 with a free block of 40 at 232 gives one block of 72 at 200, which takes over that
    // block's next link.
    if (position + static_cast<int64_t>(size) == at) {
      mine.size += c.size;
      mine.next = c.next;
    }
  }
  if (prev) {
    // When the previous block ends where the range starts, that block grows and no new node is
    // written. With 100 free bytes at 100, the 72 bytes at 200 make it 172. Its position stays the
    // same, so whatever links to it stays valid.
    if (prev + static_cast<int64_t>(prevNode.size) == position) {
      WriteNode(file, prev, Node{mine.next, prevNode.size + mine.size}, frame, 723);
      return;
    }
    // The new node is written before anything points to it, so if this write fails the old list is
    // still linked as before. The head case below keeps the same order.
    WriteNode(file, position, mine, frame, 723);
    WriteNode(file, prev, Node{position, prevNode.size}, frame, 723);
    return;
  }
  WriteNode(file, position, mine, frame, 723);
  WriteHead(file, position, frame);
}

const char *kFile = "khfa_space64.cpp";

}  // namespace

BASALT_NS_BEGIN

KhfaFile::~KhfaFile() { reset(); }

// Takes ownership of the new handle and closes the one held before. A failed close is swallowed,
// because the destructor also comes through here.
void KhfaFile::reset(Khfa_File *file) {
  if (m_file) {
    Kerr_ErrorReport *sub = nullptr;
    khfa_FileClose(m_file, &sub);
    kerr_DeleteErrorReportEx(&sub);
  }
  m_file = file;
}

KmifDesignT::~KmifDesignT() { reset(); }

// Destroys the design held so far and takes ownership of the new one; null leaves the holder
// empty.
void KmifDesignT::reset(KMIF_DESIGN *design) {
  if (m_design) kmif_DesignDestroy(m_design);
  m_design = design;
}

namespace khfa {

// Opens a second handle on the same file, in the caller's mode, and owns that one. The caller's
// handle is read for its name, mode and init record but not kept.
File::File(Khfa_File *file) {
  KerrException frame(kFile, "khfa::File::File");
  if (!file) frame.Throw(206, "Invalid HFA file pointer");
  if (!file->fileHandle || !file->dictionary || !file->fileName) frame.Throw(209, "Not an HFA File!");
  // The toolkit init record the caller's handle was opened with.
  Khfa_File *own = khfa_FileOpen(file->fileName, file->readOnly ? KTXT_T("r") : KTXT_T("r+"), file->init, frame);
  frame.Check(563);
  if (!own) frame.Throw(563, "khfa_FileOpen failed");
  m_file.reset(own);
  // A failed preference lookup is not fatal, so its report is discarded.
  Kerr_ErrorReport *sub = nullptr;
  const double reserve =
      kpmg_GetNumberPreference(KTXT_T("filepref"), KTXT_T("reserved_hfa_managed_space"), 26214400.0, &sub);
  kerr_DeleteErrorReportEx(&sub);
  // Truncated to a whole number; the low 32 bits are kept.
  const double whole = reserve > 0 && reserve < 1.8e19 ? reserve : 0.0;
  // The range test above keeps the cast defined, since 2^64 is about 1.84e19; zero, negative and
  // NaN preferences become 0. AcquireSpace64 uses this value as its target for free 32-bit space.
  own->reservedSpace = static_cast<uint32_t>(static_cast<uint64_t>(whole));
}

File::~File() = default;

void File::Size(uint32_t &out) const { out = static_cast<uint32_t>(m_file.get()->endOfFile); }

// Writes the bytes as they are, without conversion. A length of 0 just seeks; a nonzero length
// with null bytes is an error.
void File::MIFDataWrite(const int64_t &position, const uint32_t &length, const void *bytes) {
  KerrException frame(kFile, "khfa::File::MIFDataWrite");
  Khfa_File *file = m_file.get();
  Guard guard(file);
  if (!RawSeek(file, position)) frame.Throw(1097, "Unable to seek file pointer to offset");
  if (length && (!bytes || !RawWrite(file, position, bytes, length)))
    frame.Throw(1100, "Failed to write MIF data to file");
}

void File::MIFDataRead(const int64_t &position, const uint32_t &length, void *bytes) {
  KerrException frame(kFile, "khfa:File::MIFDataRead");
  Khfa_File *file = m_file.get();
  if (length == 0) frame.Throw(958, "Cannot read MIF data with requested size 0");
  Guard guard(file);
  // Position -1 continues from the current file position instead of seeking.
  const bool current = position == -1;
  if (!current && !RawSeek(file, position)) frame.Throw(current ? 1044 : 1027, "kfio_fseeko failed");
  if (bytes && !RawRead(file, bytes, length)) frame.Throw(current ? 1056 : 1036, "kfio_fread failed");
  // Short reads are topped up to 16 bytes, so a 6-byte read also consumes the next 10 and leaves
  // the file position 16 further on. This matches the minimum range AcquireSpace64 hands out. A
  // record with fewer than 16 bytes left in the file therefore fails here.
  if (length < kNode) {
    unsigned char scratch[kNode];
    if (!RawRead(file, scratch, kNode - length)) frame.Throw(current ? 1056 : 1036, "kfio_fread failed");
  }
}

void File::HostDataWrite(int64_t &position, KmifDesignT &design, uint32_t &, const void *host) {
  KerrException frame(kFile, "khfa::File::HostDataWrite");
  Khfa_File *file = m_file.get();
  if (!design.get() || !host) frame.Throw(1314, "Invalid design or record");
  Guard guard(file);
  if (!RawSeek(file, position)) frame.Throw(1309, "kfio_fseeko failed");
  const int32_t written = kmif_ConvertToMIF(file->fileHandle, host, design.get(), nullptr, frame);
  frame.Check(1314);
  if (written < 0) frame.Throw(1314, "kmif_ConvertToMIF failed");
  // The converter writes straight to the file handle, not through RawWrite, so the end of file and
  // the modified mark are updated here from the byte count it returned.
  if (position + written > file->endOfFile) file->endOfFile = position + written;
  MarkModified(file);
}

void File::HostDataRead(const int64_t &position, const KmifDesignT &design, const uint32_t &, void *host) {
  KerrException frame(kFile, "khfa::File::FileHostDataRead");
  Khfa_File *file = m_file.get();
  if (!design.get() || !host) frame.Throw(1249, "Invalid design or record");
  Guard guard(file);
  const bool current = position == -1;
  if (!current && !RawSeek(file, position)) frame.Throw(1241, "kfio_Seek failed");
  // The bound below needs the real offset, so the current-position case asks the file layer for
  // it.
  const int64_t at = current ? kfio_ftello(file->fileHandle) : position;
  const int64_t room = file->endOfFile - at;
  // The conversion may use at most the bytes left before the end of the file, so a damaged record
  // cannot lead it past that point. At or beyond the end the bound is 0.
  const int32_t used = kmif_ConvertToHostBounded(file->fileHandle, nullptr, room > 0 ? static_cast<size_t>(room) : 0,
                                                 design.get(), host, frame);
  frame.Check(current ? 1223 : 1249);
  if (used < 0) frame.Throw(current ? 1223 : 1249, "kmif_ConvertToHost failed");
  // Same 16-byte floor as in MIFDataRead, counted from the bytes the conversion used.
  if (static_cast<uint32_t>(used) < kNode) {
    unsigned char scratch[kNode];
    if (!RawRead(file, scratch, kNode - used)) frame.Throw(current ? 1233 : 1259, "kfio_ReadSeq failed");
  }
}

void File::AcquireSpace(const uint32_t &size, int64_t &position) {
  const uint32_t one = 1;
  AcquireSpace(size, one, position);
}

void File::AcquireSpace(const uint32_t &size, const uint32_t &alignment, int64_t &position) {
  // Passing true for mark makes the file reach its new end at once, before the caller has written
  // anything there.
  khfa_impl::AcquireSpace64(m_file.get(), size, alignment, position, true);
}

}  // namespace khfa

BASALT_NS_END

void khfa_impl::AcquireSpace64(Khfa_File *file, uint32_t size, uint32_t alignment, int64_t &position, bool mark) {
  // Takes the range from the free list if a block fits, otherwise from the end of the file.
  // position is set on success alone, so it is unchanged when an error is thrown.
  KerrException frame(kFile, "khfa::File::AcquireSpace");
  if (file->readOnly) frame.Throw(603, "Cannot acquire space in a read-only file");
  Guard guard(file);
  // An alignment of 0 is treated as 1, which also keeps the modulo operations below valid.
  const int64_t a = alignment ? alignment : 1;
  // A tenth of the alignment is the largest padding that is given up without being listed as free.
  const int64_t t = a / 10;
  LoadHead(file, true, frame);
  const int64_t r = std::max<int64_t>(size, kNode);

  // First fit over the aligned blocks.
  int64_t prev = 0, at = Head(file), extend = 0;
  uint64_t extendSize = 0;
  for (int64_t steps = 0; at; ++steps) {
    if (steps > WalkBound(file)) frame.Throw(383, kCorrupt);
    const Node n = ReadNode(file, at, frame, 383);
    if (n.next && n.next <= at) frame.Throw(383, kCorrupt);
    // A block is considered only if its own start is aligned; no aligned piece is cut from the
    // middle of another block.
    if (at % a == 0) {
      const uint64_t z = n.size;
      // Accepts an exact fit, or a block whose remainder can hold a node. For r = 100 that means a
      // size of 100 or at least 116; sizes 101 to 115 are passed over because the leftover could
      // not be kept in the list.
      if (z == static_cast<uint64_t>(r) || z >= static_cast<uint64_t>(r + kNode)) {
        int64_t successor = n.next;
        if (z >= static_cast<uint64_t>(r + kNode)) {
          // The front of the block is handed out and the tail stays free. A 200-byte block at 1000
          // with r = 100 returns 1000 and leaves a node of 100 bytes at 1100. The tail node is
          // written before the list is pointed at it.
          WriteNode(file, at + r, Node{n.next, z - r}, frame, 383);
          successor = at + r;
        }
        // Only the link of the previous node changes. It is read again because the walk kept just
        // its position, and its size must be written back unchanged.
        if (prev) {
          const Node p = ReadNode(file, prev, frame, 383);
          WriteNode(file, prev, Node{successor, p.size}, frame, 383);
        } else {
          WriteHead(file, successor, frame);
        }
        position = at;
        return;
      }
      // An aligned last block that touches the end of the file can be extended in place. The break
      // leaves prev at its predecessor, which is needed to unlink it.
      if (n.next == 0 && at + static_cast<int64_t>(z) >= file->endOfFile) {
        extend = at;
        extendSize = z;
        break;
      }
    }
    prev = at;
    at = n.next;
  }

  // New space at the end of the file, with the last block when it touches
  // the end.
  int64_t start = extend ? extend : file->endOfFile;
  const int64_t z = static_cast<int64_t>(extendSize);
  int64_t grow = r > z ? r : 2 * r - z + kNode;
  // The block leaves the list before the new range takes over its bytes. It was the last node, so
  // its predecessor, or the head, now ends the list. A 40-byte block at 1000 in a file of 1040
  // bytes, with r = 100, ends at 1100 and so adds just 60 bytes to the file.
  if (extend) {
    if (prev) {
      const Node p = ReadNode(file, prev, frame, 383);
      WriteNode(file, prev, Node{0, p.size}, frame, 383);
    } else {
      WriteHead(file, 0, frame);
    }
  }
  int64_t end = start + grow;
  if (end > file->endOfFile) {
    // Top up the 32-bit reserve before the end passes the 2^31 line.
    // The top-up can only be due within the reserve's reach of the line
    // (w never exceeds the reserve), so the 32-bit list is summed only there.
    if (end < kLimit && end >= kLimit - static_cast<int64_t>(file->reservedSpace)) {
      // w is what the 32-bit free list lacks to reach the reserve. With a reserve of 26214400 and
      // 20000000 bytes free, w is 6214400, and the top-up starts once the new end comes within
      // that distance of kLimit.
      const int64_t w = static_cast<int64_t>(file->reservedSpace) - static_cast<int64_t>(khfa_FileFreeSpaceSize(file));
      if (w > 0 && end >= kLimit - w) {
        Kerr_ErrorReport *sub = nullptr;
        // Space is allocated in the 32-bit range and freed again straight away, which moves it
        // into the 32-bit free list.
        const uint32_t got = khfa_NextFreePos(file, static_cast<int32_t>(std::min<int64_t>(w, kLimit)), &sub);
        if (got) {
          khfa_FreeSpace(file, got, static_cast<int32_t>(w), &sub);
          // The range starts at the real end of the file; a block that was
          // being extended goes back to the list whole.
          if (extend) Release(file, extendSize, extend, frame);
          // The top-up can move the end of the file, so the start computed before it is stale. The
          // range is now placed afresh with nothing to extend, and its size goes back to r.
          start = file->endOfFile;
          grow = r;
          end = start + grow;
        }
        // A failed top-up is logged, not thrown, and the acquisition goes on.
        if (sub) {
          KerrException note(kFile, "khfa::File::AcquireSpace");
          note.Absorb(&sub);
          note.Log();
        }
      }
    }
    // Alignment gap before the range.
    int64_t gap = 0, gapSize = 0;
    // An extended block is already aligned, so an unaligned start is the end of the file, and d is
    // the distance from there to the next boundary.
    if (start % a != 0) {
      const int64_t d = a - (file->endOfFile % a);
      // Padding is added when it is smaller than the range, or when the range is a multiple of the
      // alignment. With alignment 4096 and the end at 5000, d is 3192: r = 8192 starts at 8192,
      // while r = 1000 stays at 5000, unaligned. Callers cannot take an aligned result for
      // granted.
      if (d < r || r % a == 0) {
        gap = start;
        gapSize = d;
        start += d;
        end += d;
      }
    }
    // The caller writing the whole range makes the new end itself, unless
    // free space follows the range.
    if (end > file->endOfFile && (mark || grow > r)) {
      // Four zero bytes at the very end stretch the file to its new length. RawWrite raises
      // endOfFile with them, and the Release of the gap checks its range against that value.
      static const unsigned char kZeros[4] = {0, 0, 0, 0};
      if (!RawSeek(file, end - 4)) frame.Throw(603, "kfio_fseeko failed");
      if (!RawWrite(file, end - 4, kZeros, 4)) frame.Throw(606, "kfio_fwrite failed");
    }
    // With alignment 4096 the threshold is 409, so a gap of 3192 bytes is listed as free while one
    // of 300 is simply left unused.
    if (gap && gapSize > t) Release(file, static_cast<uint64_t>(gapSize), gap, frame);
    // When the write above was left to the caller, the handle still has to count the range as
    // taken, or the next acquisition would start at the same place.
    file->endOfFile = std::max(file->endOfFile, end);
    MarkModified(file);
  }
  if (grow > r) Release(file, static_cast<uint64_t>(grow - r), start + r, frame);
  position = start;
}

// Reads below the buffered layer. Pending buffered data is flushed first, so that the direct read
// finds it in the file. The result is true only for a full read; a short one or any error gives
// false, not an exception.
bool khfa_impl::ReadThrough(Khfa_File *file, int64_t position, void *bytes, uint64_t length) {
  _kfio_FdRec *fd = file->fileHandle;
  // Rejects a range whose end would overflow a signed 64-bit position, which also keeps the later
  // cast of length in range.
  if (position < 0 || length > static_cast<uint64_t>(INT64_MAX - position)) return false;
  Kerr_ErrorReport *sub = nullptr;
  kfio_BufferFlush(fd, &sub);
  if (sub) {
    kerr_DeleteErrorReportEx(&sub);
    return false;
  }
  if (kfio_Win32SeekHelper(fd, 0, position) != 0) return false;
  const int64_t got = kfio_Win32FileIO(fd, bytes, static_cast<int64_t>(length), 0, &sub);
  kerr_DeleteErrorReportEx(&sub);
  if (got > 0) kfio_Win32SeekHelper(fd, 0, position + got);
  return got == static_cast<int64_t>(length);
}

BASALT_NS_BEGIN

namespace khfa {

void File::ReleaseSpace(const uint32_t &size, const int64_t &position) {
  KerrException frame(kFile, "khfa::File::ReleaseSpace");
  Khfa_File *file = m_file.get();
  // This test comes before the read-only one, so releasing fewer than 16 bytes does nothing even
  // in a read-only file.
  if (size < kNode) return;
  if (file->readOnly) frame.Throw(723, "Cannot release space in a read-only file");
  Guard guard(file);
  Node64Design(frame);
  frame.Check(687);
  Release(file, size, position, frame);
}

void File::SizeOfSpace(uint32_t &out) const {
  KerrException frame(kFile, "khfa_ShowFreeSpace");
  Khfa_File *file = m_file.get();
  Guard guard(file);
  Node64Design(frame);
  frame.Check(871);
  out = 0;
  // Without create, asking for the total does not set up a list in a file that has none; such a
  // file reports 0.
  LoadHead(file, false, frame);
  uint64_t total = 0;
  int64_t steps = 0;
  for (int64_t at = Head(file); at; ++steps) {
    if (steps > WalkBound(file)) frame.Throw(898, "Corrupt file! ");
    const Node n = ReadNode(file, at, frame, 898);
    if (n.next && n.next <= at) frame.Throw(898, "Corrupt file! ");
    total += n.size;
    at = n.next;
  }
  // The total, node bytes included, is capped at 4294967295 instead of wrapping round.
  out = total > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(total);
}

void File::ShowSpace(std::ostream &out) const {
  KerrException frame(kFile, "khfa_ShowFreeSpace");
  Khfa_File *file = m_file.get();
  Guard guard(file);
  Node64Design(frame);
  frame.Check(816);
  LoadHead(file, false, frame);
  int64_t steps = 0;
  for (int64_t at = Head(file); at; ++steps) {
    if (steps > WalkBound(file)) {
      out << "Corrupt file! " << '\n';
      // Looping or badly ordered links end the listing with a printed line instead of an
      // exception, so the nodes already shown remain useful. Nodes that ReadNode rejects still
      // throw.
      return;
    }
    const Node n = ReadNode(file, at, frame, 816);
    // The node is printed before its link is checked, so a bad link is visible in the output. The
    // last block of a list reads like "Pointer 1100 is 100 bytes...next @0".
    out << "Pointer " << static_cast<uint64_t>(at) << " is " << static_cast<int64_t>(n.size) << " bytes...next @"
        << static_cast<uint64_t>(n.next) << '\n';
    if (n.next && n.next <= at) {
      out << "Corrupt file! " << '\n';
      return;
    }
    at = n.next;
  }
}

}  // namespace khfa

BASALT_NS_END
