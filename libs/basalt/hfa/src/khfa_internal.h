// Helpers shared by the container's source files: report making, the
// access guard and the node access of the free list.
#pragma once

#include "kerr_chain.h"
#include "khfa.h"

#include <cstdarg>
#include <cstdint>

namespace khfa_impl {

constexpr int64_t kLimit = 2147483647;  // the end of the file never passes it
constexpr int32_t kMinimumBlock = 8;

// A new report with a formatted message (format may be null); the cause
// is taken over.
Kerr_ErrorReport *Make(const Ktxt_TChar *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                       const Ktxt_TChar *format, ...);
// Hands report to the slot (freed without one).
void Put(Kerr_ErrorReport **err, Kerr_ErrorReport *report);
// Prints and frees (kerr_chain.h).
using basalt_impl::PrintAndFree;

// The design a protected create left in holder; when there is none, a
// report ("Protected design create failed", cause sub) goes to the slot.
// sub is freed when the design is there.
KMIF_DESIGN *Finish(_kmif_Design_P &holder, Kerr_ErrorReport *sub, const Ktxt_TChar *source, int32_t number,
                    Kerr_ErrorReport **err);

// Marks the file modified unless it is read-only.
void MarkModified(Khfa_File *file);

// Enters the access guard of a handle for one public call (a nested call
// neither enters nor leaves); leaving announces a change.
class Guard {
 public:
  explicit Guard(Khfa_File *file);
  ~Guard();
  Guard(const Guard &) = delete;
  Guard &operator=(const Guard &) = delete;

 private:
  Khfa_File *m_file;
  bool m_entered = false;
};

// Header rewrite (nothing in deferred mode). 0, or -1 with a report.
int32_t HeaderReWrite(Khfa_File *file, Kerr_ErrorReport **err);
// Writes the in-memory free list back and drops it. 0, or -1.
int32_t FreeListCacheFlush(Khfa_File *file, Kerr_ErrorReport **err);
// Drops the in-memory free list without writing it.
void FreeListCacheDrop(Khfa_File *file);

// khfa_NextFreePos for a caller that writes the whole block at once: a
// grown file's new end is not marked by zero bytes (the block's own bytes
// make it).
uint32_t NextFreePosUnmarked(Khfa_File *file, int32_t size, Kerr_ErrorReport **err);

// ---- Entry tables (khfa_entry.cpp) ----

// Makes the entry path, the path table and (when entryCacheInUse) the
// entry cache, seeks the root and records it. 0, or -1 with a report
// ("khfa_FileCacheInit" 2915); the tables are released on failure.
int32_t EntryTablesInit(Khfa_File *file, Kerr_ErrorReport **err);
// Frees the tables (nothing when there are none).
void EntryTablesRelease(Khfa_File *file);
// Creates (on) or discards (off) the entry cache.
void EntryCacheEnable(Khfa_File *file, bool on);
// Drops one entry's cached copy.
void EntryCacheDrop(Khfa_File *file, uint32_t position);
// Forgets the entry record last read (every write through the handle).
void EntryReadForget(Khfa_File *file);
// khfa_EntryWrite for a new entry (placements 1 to 4) that carries its
// object: the data block (size file-form bytes) is taken right after the
// entry's space and both are written together, with modTime set. *used is
// false when the entry was written without the data (batch mode, other
// placements); the caller then writes the data itself.
Khfa_Entry *EntryWriteWithData(Khfa_File *file, int32_t placement, const Ktxt_TChar *name, const Ktxt_TChar *type,
                               const void *bytes, int32_t size, double modTime, bool *used, Kerr_ErrorReport **err);

// ---- 64-bit space (khfa_space64.cpp) ----

// khfa::File::AcquireSpace on the handle, raising KerrException. With mark
// false, a range taken wholly from past the end of the file is not marked
// by zero bytes: the caller writes the whole range at once, which makes the
// new end (as NextFreePosUnmarked does for the 32-bit space).
void AcquireSpace64(Khfa_File *file, uint32_t size, uint32_t alignment, int64_t &position, bool mark);

// Reads length bytes at position straight into bytes, below the handle's
// buffer: pending buffered writes go to the file first and the buffer is
// dropped, and the logical position ends after the bytes read. False when
// fewer bytes could be read.
bool ReadThrough(Khfa_File *file, int64_t position, void *bytes, uint64_t length);

// True when a design found in a file's dictionary lays records out as the
// library's own design does (sizes, item types, counts, offsets, nested
// designs; names aside), so that a host record of the library's struct may
// be converted through it. A file whose dictionary redefines one of the
// library's record types is refused rather than trusted.
bool SameRecordLayout(const KMIF_DESIGN *found, const KMIF_DESIGN *own);

// The library's own design of the 64-bit free-list head "Khfa_Ptr64".
KMIF_DESIGN *Ptr64OwnDesign(Kerr_ErrorReport **err);

}  // namespace khfa_impl
