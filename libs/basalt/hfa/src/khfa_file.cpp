// The container's file frame: base designs, create, open, flush, re-read
// and close, the option lists, the access guard with change announcements,
// the per-thread open-file list, the dictionary and record access.
#include "kconv.h"
#include "kerr_chain.h"
#include "kfnp.h"
#include "khfa_internal.h"
#include "kmsc.h"
#include "ktxt_string.h"

#include <kthr.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace khfa_impl;

namespace {

using ktxt::TString;

// ---- Base designs ----

_kmif_Dictionary_P gBaseDictionary{nullptr, nullptr};
// Each holder is filled by the first call of its design function and reused afterwards. The
// designs describe records by type and name pairs, so a change to a record's struct has to be
// matched there.
_kmif_Design_P gFileDesign{nullptr, nullptr};
_kmif_Design_P gEntryDesign{nullptr, nullptr};
_kmif_Design_P gTagDesign{nullptr, nullptr};
_kmif_Design_P gNodeDesign{nullptr, nullptr};
_kmif_Design_P gDataDesign{nullptr, nullptr};

// A fixed character array takes one more argument than a plain field: the design lists below give
// the flag, the field name and then the element count, as in 64 for the entry name.
constexpr int32_t kChars = KMIF_CHAR | KMIF_FIXED_ARRAY;

// ---- The open-file list of a thread ----

struct OpenFileList {
  // Positions stay stable for the life of a handle, because listIndex refers to them. Elements are
  // cleared and reused, not erased.
  std::vector<Khfa_File *> slots;  // a closed handle's slot is null
};
using ListRef = std::shared_ptr<OpenFileList>;

// Handles hold their own reference to this list (listOwner), so the list outlives its thread while
// a handle registered in it still exists.
thread_local ListRef tList;

// Creates the calling thread's list on first use, so callers can dereference the result without a
// check.
ListRef &ThreadList() {
  if (!tList) tList = std::make_shared<OpenFileList>();
  return tList;
}
// Gives the list the handle was registered in, which belongs to the opening thread and need not be
// the caller's. Returns null for a null handle or one without an owner.
OpenFileList *ListOf(const Khfa_File *file) {
  return file && file->listOwner ? static_cast<ListRef *>(file->listOwner)->get() : nullptr;
}

// The file-changed callback, replaced as a whole by a new registration.
struct CallbackHolder {
  Khfa_FileChangedCallback callback;
  // When false, Announce brackets the call with the thread-unsafe code section.
  bool threadSafe;
};
std::mutex gCallbackMutex;
std::shared_ptr<const CallbackHolder> gCallback;

// Hands out a counted copy taken under the lock. The caller can then run the callback without
// holding the mutex, and the holder stays alive even if a new registration replaces it meanwhile.
std::shared_ptr<const CallbackHolder> CurrentCallback() {
  std::lock_guard<std::mutex> lock(gCallbackMutex);
  return gCallback;
}

// The root entry template's time is set and the root written under it.
std::mutex gRootMutex;

// ---- Names and identity ----

Ktxt_TChar *Dup(const Ktxt_TChar *s) { return basalt_impl::HeapDup(s); }
// Compares wide text with a plain ASCII literal. A null string equals nothing, and a shorter one
// stops at its own terminator, which differs from the literal's next character, so the loop does
// not run past its end.
bool Equal(const Ktxt_TChar *a, const char *b) {
  if (!a) return false;
  for (; *b; ++a, ++b)
    if (*a != static_cast<Ktxt_TChar>(*b)) return false;
  return *a == 0;
}
// Folds only the first argument and only A to Z, so the literal must be given in lower case.
bool EqualNoCase(const Ktxt_TChar *a, const char *b) {
  if (!a) return false;
  for (; *b; ++a, ++b) {
    Ktxt_TChar c = *a;
    if (c >= 'A' && c <= 'Z') c = static_cast<Ktxt_TChar>(c - 'A' + 'a');
    if (c != static_cast<Ktxt_TChar>(*b)) return false;
  }
  return *a == 0;
}
// Exactly these two spellings count as read-only; "r+" and every other mode is treated as
// read-write.
bool IsReadOnlyMode(const Ktxt_TChar *mode) { return Equal(mode, "r") || Equal(mode, "rb"); }

// Fills device and inode from the file system and leaves both untouched on failure. A new handle
// starts them at 0, and SameFile takes an inode of 0 to mean that the identity is unknown. Since
// stat follows symbolic links, a link and its target get the same identity.
bool Identity(const Ktxt_TChar *name, uint64_t &device, uint64_t &inode) {
  struct stat st {};
  if (!name || ::stat(basalt_impl::ToOs(name).c_str(), &st) != 0) return false;
  device = static_cast<uint64_t>(st.st_dev);
  inode = static_cast<uint64_t>(st.st_ino);
  return true;
}
// Two names are one file when device and inode agree; a name not on disk
// falls back to the name comparison.
bool SameFile(const Khfa_File *h, const Ktxt_TChar *name) {
  uint64_t device = 0, inode = 0;
  if (h->inode != 0 && Identity(name, device, inode)) return device == h->device && inode == h->inode;
  return kfnp_FileNameCompare(name, h->fileName) == 0;
}
// Compares the identities recorded at open or rename without asking the disk again. If either
// handle lacks one, the names decide.
bool SameFile(const Khfa_File *a, const Khfa_File *b) {
  if (a->inode != 0 && b->inode != 0) return a->device == b->device && a->inode == b->inode;
  return kfnp_FileNameCompare(a->fileName, b->fileName) == 0;
}

// ---- Option lists ----

struct Option {
  int32_t code;
  // Filled from the left with as many values as Arity gives for the code; the rest stay 0.
  int32_t values[5];
  // Set for code 5 only. It is the caller's pointer, not a copy, so it is valid just for the
  // duration of the call.
  const Ktxt_TChar *name;
};

// Number of int32_t arguments that follow a code. It must agree with what callers pass: one value
// too many or too few and ParseOptions would read values as codes from there on. Code 5 takes a
// pointer instead and does not reach this function.
int32_t Arity(int32_t code) {
  switch (code) {
    case 1: return 2;
    case 6: return 5;
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 10: return 1;
    default: return 0;
  }
}

// Reads the list; an illegal code is warned about and skipped alone.
std::vector<Option> ParseOptions(va_list args) {
  std::vector<Option> options;
  // The list ends at a code of 0. The bound stops the walk after 4096 codes if no terminator turns
  // up.
  for (int guard = 0; guard < 4096; ++guard) {
    const int32_t code = va_arg(args, int32_t);
    if (code == 0) break;
    if (code < 1 || code > 10 || code == 9) {
      PrintAndFree(Make(KTXT_T("FileChangePreprocess"), 2413, 1, nullptr, KTXT_T("Illegal option %ld"),
                        static_cast<long>(code)));
      // The number of arguments of an unknown code cannot be told, so none is consumed and the
      // next word is read as a code.
      continue;
    }
    Option o{code, {0, 0, 0, 0, 0}, nullptr};
    if (code == 5) o.name = va_arg(args, const Ktxt_TChar *);
    else
      for (int32_t i = 0; i < Arity(code); ++i) o.values[i] = va_arg(args, int32_t);
    options.push_back(o);
  }
  return options;
}

// Looks up an option that acts at open. Absent means 1, and if the code is repeated the last one
// wins: 10,0 followed by 10,1 gives 1.
int32_t OpenOnlyOption(const std::vector<Option> &options, int32_t code) {
  int32_t value = 1;
  for (const auto &o : options)
    if (o.code == code) value = o.values[0];
  return value;
}

// ---- Record reads with the file's length as the bound ----

// The entry tables with the root current.
int32_t CacheInit(Khfa_File *file, Kerr_ErrorReport **err) { return EntryTablesInit(file, err); }

// Only builds the report; the caller passes it on with Put and returns its own failure value.
Kerr_ErrorReport *Corrupt(const Khfa_File *file, const Ktxt_TChar *source, int32_t number, const char *what,
                          uint32_t position) {
  const TString kind = basalt_impl::FromOs(what);
  return Make(source, number, 2, nullptr, KTXT_T("File %s is corrupt: %s position %lu lies outside the file"),
              file->fileName ? file->fileName : KTXT_T("<Name unknown>"), kind.c_str(),
              static_cast<unsigned long>(position));
}

// Reads the tag and the header; version 0 means "not a container file".
int32_t HeaderRead(Khfa_File *file, Kerr_ErrorReport **err) {
  // There are three outcomes to tell apart: -1 with a report for a failure, 0 with version 0 for a
  // foreign file, and 0 with a non-zero version for a header that was read. The file's endOfFile
  // must be up to date before the call, since the positions are checked against it.
  const Ktxt_TChar *src = KTXT_T("khfa_HeaderRead");
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *tagDesign = Khfa_HeaderTag_Design(&sub);
  KMIF_DESIGN *fileDesign = tagDesign ? Khfa_File_Design(&sub) : nullptr;
  if (!fileDesign) {
    Put(err, Make(src, 2067, 2, sub, KTXT_T("KMIF_DESIGN_FETCH failed")));
    return -1;
  }
  // The smallest possible container is a tag of 20 bytes (16 characters and a 4-byte position)
  // plus a header of 18 bytes (4+4+4+2+4), which makes 38.
  if (file->endOfFile < 38) {
    file->version = 0;
    return 0;
  }
  Khfa_HeaderTag tag{};
  if (khfa_FileHostDataRead(file, 0, tagDesign, 0, &tag, &sub) != 0) {
    Put(err, Make(src, 2073, 2, sub, KTXT_T("khfa_FileHostDataRead failed")));
    return -1;
  }
  // The sixteenth stored character is overwritten before the comparison, so its value in the file
  // has no influence on whether the tag matches.
  tag.label[15] = 0;
  // The header must start behind the 20-byte tag and its 18 bytes must end inside the file. For a
  // header at 64 the file needs at least 82 bytes.
  if (!Equal(tag.label, "KHFA_HEADER_TAG") || static_cast<int64_t>(tag.headerPtr) + 18 > file->endOfFile ||
      tag.headerPtr < 20) {
    file->version = 0;
    return 0;
  }
  // Kept because HeaderReWrite puts the header back at this place.
  file->headerPosition = tag.headerPtr;
  // The handle itself is the host record: the five stored header fields land directly in it. They
  // must therefore stay at the start of Khfa_File, in the order the design lists them.
  if (khfa_FileHostDataRead(file, file->headerPosition, fileDesign, 0, file, &sub) != 0) {
    Put(err, Make(src, 2096, 2, sub, KTXT_T("khfa_FileHostDataRead failed")));
    return -1;
  }
  if (file->version == 0) return 0;
  if (file->dictionaryPtr == 0) {
    Put(err, Make(src, 2103, 2, nullptr, KTXT_T("File does not contain an KMIF dictionary")));
    return -1;
  }
  // Positions taken from the header are checked before anything follows them. The root must fit
  // with its full 128 bytes. The dictionary's length is not known yet, so one byte has to do. A
  // free list position of 0 means an empty list; its length of 0 switches off the lower bound.
  const struct {
    const char *what;
    uint32_t position;
    int64_t length;
  } checks[] = {{"root entry", file->rootEntryPtr, 128},
                {"dictionary", file->dictionaryPtr, 1},
                {"free list", file->freeList, file->freeList ? kMinimumBlock : 0}};
  // A position below 20 would lie inside the tag. The sum is formed in 64 bits, so a large stored
  // position cannot wrap around and pass.
  for (const auto &c : checks)
    if ((c.length && c.position < 20) || static_cast<int64_t>(c.position) + c.length > file->endOfFile) {
      Put(err, Corrupt(file, src, 2104, c.what, c.position));
      return -1;
    }
  // Noted before the read, because the read fills the pointer. It separates a first load from a
  // re-read.
  const bool had = file->dictionary != nullptr;
  if (khfa_DictionaryRead(file, &file->dictionary, file->dictionaryPtr, &file->dictionaryLength, &sub) != 0) {
    Put(err, Make(src, 2110, 2, sub, KTXT_T("khfa_DictionaryRead failed")));
    return -1;
  }
  // A dictionary just loaded from the file equals what is stored, so the next flush need not write
  // it. On a re-read the mark is left alone, since changes made in memory may still be waiting.
  if (!had && file->dictionary) file->dictionary->changed = 0;
  return 0;
}

// Lays out a new file: tag, header, root entry, then the dictionary.
int32_t HeaderWrite(Khfa_File *file, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("khfa_HeaderWrite");
  Kerr_ErrorReport *sub = nullptr;
  // Passes the current cause on, then destroys the dictionary and clears the pointer. Without the
  // clearing, FreeHandle would destroy it a second time when the caller gives up the handle.
  auto fail = [&](int32_t number) {
    Put(err, Make(src, number, 2, sub, nullptr));
    kmif_DictionaryDestroy(file->dictionary);
    file->dictionary = nullptr;
    return -1;
  };
  // A non-zero version marks the handle as a container for HeaderAllocateAndInitialize. The
  // positions start at 0 and are filled in as the parts find their places.
  file->version = 1;
  file->freeList = 0;
  file->rootEntryPtr = 0;
  file->dictionaryPtr = 0;
  file->headerPosition = 0;
  file->dictionaryLength = 0;
  file->dictionary = kmif_DictionaryCreate(&sub);
  if (!file->dictionary) return fail(1875);
  // These designs go into every new file's dictionary. The error number steps by 3 for each, so
  // 1878, 1881, 1884, 1887 and 1890 tell which one failed.
  KMIF_DESIGN *(*const builders[])(Kerr_ErrorReport **) = {Khfa_File_Design, Khfa_Entry_Design, Khfa_HeaderTag_Design,
                                                           Khfa_FreeListNode_Design, Khfa_Data_Design};
  int32_t number = 1878;
  for (auto *build : builders) {
    KMIF_DESIGN *d = build(&sub);
    if (!d || !kmif_DictionaryAddDesign(file->dictionary, d, &sub)) return fail(number);
    // Taken from the design rather than written as a constant: six 4-byte fields, 64 and 32
    // characters and an 8-byte time give 128, the length that the root checks and endOfFile below
    // rely on.
    if (build == Khfa_Entry_Design) file->entryHeaderLength = static_cast<int16_t>(d->fileSize);
    number += 3;
  }
  Khfa_HeaderTag tag{};
  // Copies the 15 visible characters; the sixteenth stays 0 from the initializer.
  for (int i = 0; i < 15; ++i) tag.label[i] = static_cast<Ktxt_TChar>("KHFA_HEADER_TAG"[i]);
  tag.headerPtr = 64;
  KMIF_DESIGN *tagDesign = Khfa_HeaderTag_Design(&sub);
  if (!tagDesign || khfa_FileHostDataWrite(file, 0, tagDesign, 0, &tag, &sub) != 0) return fail(1903);
  file->headerPosition = 64;
  // The header is written twice. This first pass moves the file position past it, so that the next
  // line can learn where the root entry goes. The second pass stores that position.
  if (HeaderReWrite(file, &sub) != 0) return fail(1906);
  file->rootEntryPtr = static_cast<uint32_t>(kfio_Tell(file->fileHandle, nullptr));
  if (HeaderReWrite(file, &sub) != 0) return fail(1915);
  {
    std::lock_guard<std::mutex> lock(gRootMutex);
    Khfa_Entry root{};
    // The root is named "root" and typed "root". Its links, data position and size stay 0 from the
    // initializer.
    for (int i = 0; i < 4; ++i) root.name[i] = root.type[i] = static_cast<Ktxt_TChar>("root"[i]);
    root.modTime = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    // Drops the fraction, so a time of 1000.75 is stored as 1000.
    root.modTime = static_cast<double>(static_cast<int64_t>(root.modTime));
    KMIF_DESIGN *entryDesign = Khfa_Entry_Design(&sub);
    if (!entryDesign || khfa_FileHostDataWrite(file, file->rootEntryPtr, entryDesign, 0, &root, &sub) != 0)
      return fail(1932);
  }
  // Set to the end of the root before the flush, which has to find room for the dictionary.
  file->endOfFile = static_cast<int64_t>(file->rootEntryPtr) + 128;
  // This is where the dictionary reaches the file. With dictionaryPtr still 0 the flush asks for
  // new space, writes the dictionary there and rewrites the header with its position.
  khfa_FileFlush(file, &sub);
  // The flush returns nothing, so the report is the sole sign of failure.
  if (sub) return fail(1960);
  return 0;
}

// Frees what the handle owns but does not close fileHandle, which stays with the caller. The
// handle must be out of its list's slots first. Deleting listOwner may drop the last reference to
// the list, so a list pointer obtained through this handle must not be used afterwards.
void FreeHandle(Khfa_File *file) {
  if (!file) return;
  EntryTablesRelease(file);
  FreeListCacheDrop(file);
  kmif_DictionaryDestroy(file->dictionary);
  kmsc_HeapFree(file->fileName);
  kmsc_HeapFree(file->paddingBuffer);
  delete static_cast<ListRef *>(file->listOwner);
  kmsc_HeapFree(file);
}

// The first handle of the file in slot order; opens (sharedOnly) skip the
// handles made unshareable by option 10.
Khfa_File *FileIsOpen(OpenFileList *list, const Ktxt_TChar *name, const Ktxt_TChar *mode, bool sharedOnly = false) {
  // A handle counts as open only for the thread that opened it, so a file opened by another thread
  // is not found here.
  const int self = kthr_ThreadSelf();
  Khfa_File *match = nullptr;
  for (Khfa_File *h : list->slots)
    if (h && h->ownerThread == self && (h->shareOpen || !sharedOnly) && SameFile(h, name)) {
      match = h;
      break;
    }
  // The match is returned as it stands when the call is a mere query (null mode), when the handle
  // can already write, or when reading is all that is asked for.
  if (!match || !mode || !match->readOnly || IsReadOnlyMode(mode)) return match;
  // A read-write open of a file held read-only upgrades the shared handle.
  Kerr_ErrorReport *sub = nullptr;
  // The new stream is opened before the old one is closed. If that fails, the read-only users keep
  // a working handle and the caller gets null.
  _kfio_FdRec *fh = kfio_Open(match->fileName, KTXT_T("r+b"), &sub);
  if (!fh) {
    kerr_DeleteErrorReportEx(&sub);
    return nullptr;
  }
  kfio_Close(match->fileHandle, nullptr);
  match->fileHandle = fh;
  match->readOnly = 0;
  return match;
}

Khfa_File *AddRefToFileInOFL(OpenFileList *list, const Ktxt_TChar *name, const Ktxt_TChar *mode) {
  // Handles opened with option 10 set to 0 are passed over, so they are not given to a second
  // caller.
  Khfa_File *h = FileIsOpen(list, name, mode, true);
  if (h) ++h->referenceCount;
  return h;
}

// Registers a new handle; a shareable twin already registered wins.
Khfa_File *AddFileToOFL(OpenFileList *list, Khfa_File *file) {
  // A twin means that another shareable handle in this list already stands for the same file. The
  // new stream is closed, the new handle freed, and the twin gains the reference. The argument is
  // dead after that, so callers must go on with the returned pointer.
  if (file->shareOpen) {
    Khfa_File *twin = nullptr;
    for (Khfa_File *h : list->slots)
      if (h && h != file && h->shareOpen && SameFile(h, file)) twin = h;
    if (twin) {
      kfio_Close(file->fileHandle, nullptr);
      FreeHandle(file);
      ++twin->referenceCount;
      return twin;
    }
  }
  // Takes the first free slot, so the vector grows only when all slots are in use. With slots A,
  // null, C the new handle gets index 1.
  size_t slot = 0;
  while (slot < list->slots.size() && list->slots[slot]) ++slot;
  if (slot == list->slots.size()) list->slots.push_back(nullptr);
  list->slots[slot] = file;
  file->listIndex = static_cast<int32_t>(slot);
  // Counts up from 0, so a newly registered handle holds one reference for its opener.
  ++file->referenceCount;
  return file;
}

// Builds and registers a handle around an open kfio handle. NULL with
// *notHfa set when the file is not a container file.
Khfa_File *HeaderAllocateAndInitialize(_kfio_FdRec *fh, const Ktxt_TChar *name, void *init, int32_t readOnly,
                                       int32_t shareOpen, bool create, bool *notHfa, Kerr_ErrorReport **err) {
  // On null the stream fh still belongs to the caller, who must close it. On success it belongs to
  // the returned handle, or has been closed already if a twin was returned.
  const Ktxt_TChar *src = KTXT_T("HeaderAllocateAndInitialize");
  Kerr_ErrorReport *sub = nullptr;
  *notHfa = false;
  // The memory must come back zeroed: FreeHandle may see a half-built handle whose pointers were
  // not set yet, and referenceCount, modeFlags, device and inode are used without being set here.
  auto *file = static_cast<Khfa_File *>(kmsc_HeapMalloc(sizeof(Khfa_File)));
  if (!file) {
    Put(err, Make(src, 1675, 2, nullptr, KTXT_T("No memory")));
    return nullptr;
  }
  // Large enough for any rest that Pad can skip, since minimumBlock is set to the same constant
  // below.
  file->paddingBuffer = static_cast<unsigned char *>(kmsc_HeapMalloc(kMinimumBlock));
  file->fileName = Dup(name);
  if (!file->paddingBuffer || !file->fileName) {
    FreeHandle(file);
    Put(err, Make(src, 1700, 2, nullptr, KTXT_T("No memory")));
    return nullptr;
  }
  file->fileHandle = fh;
  file->init = init;
  file->readOnly = readOnly;
  file->shareOpen = shareOpen;
  file->ownerThread = kthr_ThreadSelf();
  file->endOfFile = kfio_FileSizeExtendedGetByHandle(fh);
  // An unknown size is treated as an empty file, which HeaderRead then classes as no container.
  if (file->endOfFile < 0) file->endOfFile = 0;
  file->entryCacheInUse = 1;
  // Starts as "inside a call", so the reads and writes made while building the handle do not enter
  // a guard of their own and announce nothing. The open and create functions set it to 0 when they
  // are done.
  file->accessState = 1;
  // -2 means not determined yet. Option 1 replaces it by 0 or 1 on first need.
  file->localFileSystem = -2;
  file->minimumBlock = kMinimumBlock;
  file->currentEntry = &file->entryBuffer;
  // A heap copy of the shared pointer, because the field is a plain pointer. It is what keeps the
  // list alive if the thread ends before the handle is closed.
  file->listOwner = new ListRef(ThreadList());
  Identity(name, file->device, file->inode);
  if ((create ? HeaderWrite(file, &sub) : HeaderRead(file, &sub)) != 0) {
    FreeHandle(file);
    Put(err, Make(src, 1753, 2, sub, KTXT_T("diskFileHeaderFunction failed")));
    return nullptr;
  }
  if (file->version == 0) {
    FreeHandle(file);
    *notHfa = true;
    return nullptr;
  }
  // Needs the header, since the tables start from the root entry whose position was just read or
  // written.
  if (CacheInit(file, &sub) != 0) {
    FreeHandle(file);
    Put(err, Make(src, 1769, 2, sub, KTXT_T("CacheInit failed")));
    return nullptr;
  }
  // May return a different handle than the one built here; see the twin case in AddFileToOFL.
  file = AddFileToOFL(ListOf(file), file);
  return file;
}

// Re-reads a handle that another handle of the file changed.
void Reread(Khfa_File *file) {
  // Runs from the guard's constructor, which has no report argument, so failures are printed and
  // the interrupted call carries on with the handle as it is.
  const Ktxt_TChar *src = KTXT_T("FileReinitializeSelf");
  Kerr_ErrorReport *sub = nullptr;
  kfio_BufferFlush(file->fileHandle, nullptr);
  // The size is refreshed before the header is read, because HeaderRead rejects positions beyond
  // endOfFile and the other handle may have made the file longer.
  const int64_t size = kfio_FileSizeExtendedGetByHandle(file->fileHandle);
  if (size >= 0) file->endOfFile = size;
  // Dropped rather than flushed: the cached free list describes the file before the other handle's
  // change.
  FreeListCacheDrop(file);
  // Another handle may have changed the 64-bit list: its head is looked up
  // again on next use.
  file->freeList64 = 0;
  if (HeaderRead(file, &sub) != 0) {
    PrintAndFree(Make(src, 3082, 2, sub, KTXT_T("Error re-reading header")));
    return;
  }
  if (file->version == 0) {
    PrintAndFree(Make(src, 3086, 2, nullptr, KTXT_T("File %s is not an KHFA file"),
                      file->fileName ? file->fileName : KTXT_T("<Name unknown>")));
    return;
  }
  if (CacheInit(file, &sub) != 0) PrintAndFree(Make(src, 3090, 2, sub, KTXT_T("Error re-initializing cache")));
}

void Announce(Khfa_File *file) {
  // The callback runs first, then the other handles are marked. The handle is still in the
  // modified state here, so calls the callback makes on it are nested ones and do not announce
  // again.
  if (auto holder = CurrentCallback(); holder && holder->callback) {
    if (holder->threadSafe) {
      holder->callback(file);
    } else {
      kthr_ThreadUnsafeCodeEnter();
      holder->callback(file);
      kthr_ThreadUnsafeCodeExit();
    }
  }
  // Covers handles registered in the same list as this one. Handles that other threads have opened
  // sit in their own lists and are not marked.
  OpenFileList *list = ListOf(file);
  if (!list) return;
  for (Khfa_File *h : list->slots)
    if (h && h != file && SameFile(h, file)) {
      // Our buffered bytes must be in the file before the other handle looks, or its re-read would
      // load the old state. The -1 below triggers that re-read at the handle's next guarded call.
      kfio_BufferFlush(file->fileHandle, nullptr);
      h->accessState = -1;
    }
}

// Applies the options in the order given. A failure inside one option is printed and the rest
// still run; only a failed reopen after a rename reaches err.
void ApplyOptions(Khfa_File *file, const std::vector<Option> &options, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("FileChange");
  for (const Option &o : options) {
    Kerr_ErrorReport *sub = nullptr;
    switch (o.code) {
      case 1:
        if (file->localFileSystem == -2)
          file->localFileSystem = kfio_Win32WriteThroughRecommended(file->fileName) ? 0 : 1;
        // Mapping is accepted only for a read-only handle or when the check above found 1.
        file->mapRequested = o.values[0] == 1 && (file->readOnly || file->localFileSystem == 1);
        file->mapSize = o.values[1];
        break;
      case 2:
        if (o.values[0] == 1) {
          // The bit has to go first, because HeaderReWrite does nothing while it is set.
          file->modeFlags &= ~2;
          if (!file->readOnly) {
            // The free list goes out before the header, since the header holds the position of its
            // head.
            if (FreeListCacheFlush(file, &sub) != 0 || HeaderReWrite(file, &sub) != 0) PrintAndFree(sub);
          } else {
            // A read-only handle has no right to store the cached list, so it is discarded.
            FreeListCacheDrop(file);
          }
          kmif_StreamImmediateFlushEnable(0, nullptr);
        } else {
          file->modeFlags |= 2;
          kmif_StreamImmediateFlushDisable(0, nullptr);
        }
        break;
      case 3:
        if (o.values[0] == 1) {
          // Remembered before the bit is cleared: the seek back to the current entry is needed
          // only if a batch was really running.
          const bool was = (file->modeFlags & 1) != 0;
          file->modeFlags &= ~1;
          // The current entry comes back from the entry path.
          if (was && file->pathTable && !khfa_EntrySeek(file, 17, nullptr, &sub) && sub) PrintAndFree(sub);
          file->batchStart = 0;
        } else {
          // Starting a batch twice in a row keeps the position noted by the first start.
          if (!(file->modeFlags & 1)) {
            file->batchStart = file->currentPosition;
            EntryCacheDrop(file, file->currentPosition);
          }
          file->modeFlags |= 1;
        }
        break;
      case 4: EntryCacheEnable(file, o.values[0] == 1); break;
      case 5: {
        if (!o.name) {
          PrintAndFree(Make(src, 2642, 1, nullptr, KTXT_T("Destination file name not specified for file rename")));
          break;
        }
        // The stream is closed for the rename and reopened afterwards. If the rename fails,
        // fileName keeps the old name and the reopen below returns to the old file.
        kfio_Close(file->fileHandle, nullptr);
        file->fileHandle = nullptr;
        kfio_FileNameChange(file->fileName, o.name, 1, &sub);
        if (sub) {
          PrintAndFree(sub);
          sub = nullptr;
        } else if (Ktxt_TChar *copy = Dup(o.name)) {
          kmsc_HeapFree(file->fileName);
          file->fileName = copy;
        }
        // The new name may lie on another file system, so the earlier finding no longer holds.
        file->localFileSystem = -2;
        file->fileHandle = kfio_Open(file->fileName, KTXT_T("r+"), &sub);
        if (!file->fileHandle)
          Put(err, Make(src, 2650, 2, sub, KTXT_T("Error on opening file \"%s\""), file->fileName));
        // The identity is recorded afresh, as the renamed file need not keep its device and inode.
        // Later comparisons with other handles depend on it.
        Identity(file->fileName, file->device, file->inode);
        break;
      }
      case 6:
        file->mapOffset = o.values[0];
        file->mapSize = o.values[1];
        file->mapRequested = o.values[2] == 1;
        file->mapMode = o.values[4];
        break;
      case 8: file->positionByPath = o.values[0]; break;
      default:  // 7 and 10 act at open only
        break;
    }
  }
}

Khfa_File *OpenImpl(const Ktxt_TChar *name, const Ktxt_TChar *mode, void *init, const std::vector<Option> &options,
                    Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("khfa_FileOpenWithOptions");
  Kerr_ErrorReport *sub = nullptr;
  // Callers may look at errno after a null result: it carries the system's reason when the stream
  // could not be opened and is 0 for a header failure or a foreign file.
  errno = 0;
  if (!name || !mode) {
    Put(err, Make(src, 950, 2, nullptr, KTXT_T("Args")));
    return nullptr;
  }
  if (init) khfa_Init(init, nullptr);
  OpenFileList *list = ThreadList().get();
  const int32_t reportNotHfa = OpenOnlyOption(options, 7);
  const int32_t share = OpenOnlyOption(options, 10);
  // Only a plain "r" open with option 10 set to 0 skips the list and gets a handle of its own.
  // When an open handle is reused, it comes back as it is and the options of this call are not
  // applied.
  if (!(EqualNoCase(mode, "r") && share == 0))
    if (Khfa_File *h = AddRefToFileInOFL(list, name, mode)) return h;
  const int64_t size = kfio_FileSizeExtendedGet(name);
  // Files of 0 to 37 bytes are turned away without being opened. A negative size goes on to
  // kfio_Open, which supplies the error report.
  bool notHfa = size >= 0 && size < 38;
  if (!notHfa) {
    _kfio_FdRec *fh = kfio_Open(name, mode, &sub);
    // Saved at once, since building the report may change errno. If the open left it at 0, access
    // is asked merely to obtain a reason.
    int openErrno = errno;
    // The caller sees the system's reason for a failed open.
    if (!fh && openErrno == 0 && ::access(basalt_impl::ToOs(name).c_str(), F_OK) != 0) openErrno = errno;
    if (!fh) {
      Put(err, Make(src, 1021, 2, sub, KTXT_T("Error on opening file \"%s\""), name));
      errno = openErrno;
      return nullptr;
    }
    Khfa_File *file =
        HeaderAllocateAndInitialize(fh, name, init, IsReadOnlyMode(mode) ? 1 : 0, share, false, &notHfa, &sub);
    if (file) {
      // Options that cannot be set do not fail the open; the report is lowered to a warning and
      // the handle is returned.
      ApplyOptions(file, options, &sub);
      if (sub) PrintAndFree(Make(src, 1051, 1, sub, KTXT_T("Could not set options on file")));
      file->accessState = 0;  // idle: the next call enters the guard
      errno = 0;
      return file;
    }
    // No handle took the stream over, so it is closed here for both a foreign file and a failure.
    kfio_Close(fh, nullptr);
    if (!notHfa) {
      Put(err, Make(src, 1036, 2, sub, KTXT_T("Header initialization failure")));
      errno = 0;
      return nullptr;
    }
  }
  // With option 7 set to 0 a foreign file yields null without a report, which lets the caller tell
  // it from a real failure.
  if (reportNotHfa == 1) Put(err, Make(src, 1065, 2, nullptr, KTXT_T("File %s is not an KHFA file"), name));
  errno = 0;
  return nullptr;
}

Khfa_File *CreateImpl(const Ktxt_TChar *name, void *init, const std::vector<Option> &options, Kerr_ErrorReport **err) {
  const Ktxt_TChar *src = KTXT_T("khfa_FileCreateWithOptions");
  Kerr_ErrorReport *sub = nullptr;
  if (!name) {
    Put(err, Make(src, 730, 2, nullptr, KTXT_T("Args")));
    return nullptr;
  }
  if (init) khfa_Init(init, nullptr);
  OpenFileList *list = ThreadList().get();
  // If this thread already has the file open and shareable, creating it again returns that handle
  // with one more reference, and the contents are kept. Opening with "w+b" below is what would
  // empty the file.
  if (Khfa_File *h = AddRefToFileInOFL(list, name, KTXT_T("w+b"))) return h;
  _kfio_FdRec *fh = kfio_Open(name, KTXT_T("w+b"), &sub);
  if (!fh) {
    Put(err, Make(src, 756, 2, sub, KTXT_T("Error on opening file \"%s\""), name));
    return nullptr;
  }
  bool notHfa = false;
  // Created files are registered as shareable and read-write; option 10 has no influence here.
  Khfa_File *file = HeaderAllocateAndInitialize(fh, name, init, 0, 1, true, &notHfa, &sub);
  if (!file) {
    Put(err, Make(src, 772, 2, sub, KTXT_T("Header initialization failure")));
    // A file without a complete header is of no use, so it is closed and removed from the disk.
    // Problems with that are printed, because err already carries the cause.
    Kerr_ErrorReport *closing = nullptr;
    if (kfio_Close(fh, &closing) != 0) PrintAndFree(closing);
    kfio_FileUnlink(name, &closing);
    if (closing) PrintAndFree(closing);
    return nullptr;
  }
  ApplyOptions(file, options, &sub);
  if (sub) PrintAndFree(Make(src, 781, 1, sub, KTXT_T("Could not set options on file")));
  // Writing the new header marked the handle modified; it is returned idle
  // like an opened one, so that its calls enter the guard and announce.
  file->accessState = 0;
  return file;
}

}  // namespace

namespace khfa_impl {

// Judges success by the holder and not by the report: if a design is present it is returned and
// the report discarded. Takes over sub in both cases.
KMIF_DESIGN *Finish(_kmif_Design_P &holder, Kerr_ErrorReport *sub, const Ktxt_TChar *source, int32_t number,
                    Kerr_ErrorReport **err) {
  if (holder.design) {
    kerr_DeleteErrorReportEx(&sub);
    return holder.design;
  }
  Put(err, Make(source, number, 2, sub, KTXT_T("Protected design create failed")));
  return nullptr;
}

// Takes ownership of the cause. If no report can be created, the cause is freed here and null is
// returned, so callers do not have to release it.
Kerr_ErrorReport *Make(const Ktxt_TChar *function, int32_t number, int32_t severity, Kerr_ErrorReport *cause,
                       const Ktxt_TChar *format, ...) {
  va_list args;
  va_start(args, format);
  Kerr_ErrorReport *r = kerr_CreateErrorReportV(function, number, severity, cause, format, args);
  va_end(args);
  if (!r) kerr_DeleteErrorReportEx(&cause);
  return r;
}

void Put(Kerr_ErrorReport **err, Kerr_ErrorReport *report) { basalt_impl::Give(err, report); }

// Has to be called inside a guard, whose destructor looks for the 2. Handles opened read-only
// cannot reach that state and so do not announce.
void MarkModified(Khfa_File *file) {
  if (file && !file->readOnly) file->accessState = 2;
}

// States are -1 for stale, 0 for idle, 1 for inside a call and 2 for inside a call that changed
// the file. Only a guard that finds -1 or 0 enters. A nested one finds 1 or 2 and does nothing, so
// a public call that uses other public calls re-reads and announces at most once.
Guard::Guard(Khfa_File *file) : m_file(file) {
  if (!file) return;
  if (file->accessState == -1) {
    // Must be set before Reread. The re-read goes through khfa_FileHostDataRead, which makes its
    // own guard; if that still found -1 it would start another re-read, without end.
    file->accessState = 1;
    Reread(file);
    m_entered = true;
  } else if (file->accessState == 0) {
    file->accessState = 1;
    m_entered = true;
  }
}

Guard::~Guard() {
  if (!m_entered) return;
  // Announced while the state is still 2, so the outermost call speaks for all changes made within
  // it. The handle turns idle afterwards.
  if (m_file->accessState == 2) Announce(m_file);
  m_file->accessState = 0;
}

int32_t HeaderReWrite(Khfa_File *file, Kerr_ErrorReport **err) {
  // With flushing deferred by option 2 this reports success without writing. The new values stay
  // in the handle until a flush or the end of the deferral.
  if (file->modeFlags & 2) return 0;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = Khfa_File_Design(&sub);
  if (!design) {
    Put(err, Make(KTXT_T("khfa_HeaderReWrite"), 2001, 2, sub, KTXT_T("KMIF_DESIGN_FETCH failed")));
    return -1;
  }
  if (khfa_FileHostDataWrite(file, file->headerPosition, design, 0, file, &sub) != 0) {
    Put(err, Make(KTXT_T("khfa_HeaderReWrite"), 2006, 2, sub, KTXT_T("khfa_FileHostDataWrite failed")));
    return -1;
  }
  return 0;
}

}  // namespace khfa_impl

extern "C" {

BASALT_API KMIF_DESIGN *Khfa_File_Design(Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (gFileDesign.design) return gFileDesign.design;
  Kerr_ErrorReport *sub = nullptr;
  // The pairs are in stored order and end with 0. They take 4+4+4+2+4 = 18 bytes, the figure used
  // by the header checks.
  kmif_DesignCreateProtected(&gBaseDictionary, &gFileDesign, KTXT_T("Khfa_File"), &sub, KMIF_LONG, KTXT_T("version"),
                             KMIF_ULONG, KTXT_T("freeList"), KMIF_ULONG, KTXT_T("rootEntryPtr"), KMIF_SHORT,
                             KTXT_T("entryHeaderLength"), KMIF_ULONG, KTXT_T("dictionaryPtr"), 0);
  return Finish(gFileDesign, sub, KTXT_T("Khfa_File_Design"), 10029, err);
}

BASALT_API KMIF_DESIGN *Khfa_Entry_Design(Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (gEntryDesign.design) return gEntryDesign.design;
  Kerr_ErrorReport *sub = nullptr;
  kmif_DesignCreateProtected(&gBaseDictionary, &gEntryDesign, KTXT_T("Khfa_Entry"), &sub, KMIF_ULONG, KTXT_T("next"),
                             KMIF_ULONG, KTXT_T("prev"), KMIF_ULONG, KTXT_T("parent"), KMIF_ULONG, KTXT_T("child"),
                             KMIF_ULONG, KTXT_T("data"), KMIF_LONG, KTXT_T("dataSize"), kChars, KTXT_T("name"),
                             int32_t{64}, kChars, KTXT_T("type"), int32_t{32}, KMIF_TIME, KTXT_T("modTime"), 0);
  return Finish(gEntryDesign, sub, KTXT_T("Khfa_Entry_Design"), 10041, err);
}

BASALT_API KMIF_DESIGN *Khfa_HeaderTag_Design(Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (gTagDesign.design) return gTagDesign.design;
  Kerr_ErrorReport *sub = nullptr;
  // 16 characters and a 4-byte position make 20 bytes, which is why no other position may be below
  // 20.
  kmif_DesignCreateProtected(&gBaseDictionary, &gTagDesign, KTXT_T("Khfa_HeaderTag"), &sub, kChars, KTXT_T("label"),
                             int32_t{16}, KMIF_ULONG, KTXT_T("headerPtr"), 0);
  return Finish(gTagDesign, sub, KTXT_T("Khfa_HeaderTag_Design"), 10046, err);
}

BASALT_API KMIF_DESIGN *Khfa_FreeListNode_Design(Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (gNodeDesign.design) return gNodeDesign.design;
  Kerr_ErrorReport *sub = nullptr;
  kmif_DesignCreateProtected(&gBaseDictionary, &gNodeDesign, KTXT_T("Khfa_FreeListNode"), &sub, KMIF_ULONG,
                             KTXT_T("freeList"), KMIF_LONG, KTXT_T("freeSize"), 0);
  return Finish(gNodeDesign, sub, KTXT_T("Khfa_FreeListNode_Design"), 10051, err);
}

BASALT_API KMIF_DESIGN *Khfa_Data_Design(Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (gDataDesign.design) return gDataDesign.design;
  Kerr_ErrorReport *sub = nullptr;
  kmif_DesignCreateProtected(&gBaseDictionary, &gDataDesign, KTXT_T("Khfa_Data"), &sub, KMIF_LONG, KTXT_T("size"),
                             KMIF_ULONG, KTXT_T("ptr"), 0);
  return Finish(gDataDesign, sub, KTXT_T("Khfa_Data_Design"), 10056, err);
}

BASALT_API int32_t khfa_Init(void *init, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  OpenFileList *list = ThreadList().get();
  if (!init) {
    Put(err, Make(KTXT_T("khfa_Init"), 477, 2, nullptr, KTXT_T("Toolkit has not been initialized")));
    return 0;
  }
  // The init record's fifth word keeps the first caller's list.
  auto *slot = reinterpret_cast<std::atomic<intptr_t> *>(static_cast<intptr_t *>(init) + 4);
  // The exchange succeeds only while the word is 0, so of several threads passing the same record
  // just one stores its list and later calls change nothing. The record must have room for at
  // least five pointer-sized words.
  intptr_t expected = 0;
  slot->compare_exchange_strong(expected, reinterpret_cast<intptr_t>(list));
  return 1;
}

BASALT_API Khfa_File *khfa_FileCreate(const Ktxt_TChar *name, void *init, Kerr_ErrorReport **err) {
  // The trailing 0 is the end mark of an empty option list.
  return khfa_FileCreateWithOptions(name, init, err, 0);
}

BASALT_API Khfa_File *khfa_FileCreateWithOptions(const Ktxt_TChar *name, void *init, Kerr_ErrorReport **err, ...) {
  basalt_impl::Clear(err);
  va_list args;
  va_start(args, err);
  // The list is read completely here, since the argument pointer is valid only between va_start
  // and va_end.
  const std::vector<Option> options = ParseOptions(args);
  va_end(args);
  return CreateImpl(name, init, options, err);
}

BASALT_API Khfa_File *khfa_FileOpen(const Ktxt_TChar *name, const Ktxt_TChar *mode, void *init,
                                    Kerr_ErrorReport **err) {
  return khfa_FileOpenWithOptions(name, mode, init, err, 0);
}

BASALT_API Khfa_File *khfa_FileOpenWithOptions(const Ktxt_TChar *name, const Ktxt_TChar *mode, void *init,
                                               Kerr_ErrorReport **err, ...) {
  basalt_impl::Clear(err);
  va_list args;
  va_start(args, err);
  const std::vector<Option> options = ParseOptions(args);
  va_end(args);
  return OpenImpl(name, mode, init, options, err);
}

BASALT_API Khfa_File *khfa_SearchListFileOpen(const _kfio_SearchList *searchList, const Ktxt_TChar *name,
                                              const Ktxt_TChar *mode, void *init, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_SearchListFileOpen");
  Kerr_ErrorReport *sub = nullptr;
  Ktxt_TChar *found = kfio_Which(searchList, name, &sub);
  if (!found) {
    Put(err, Make(src, 1, 2, sub, KTXT_T("Error returned from kfio_Which")));
    return nullptr;
  }
  Khfa_File *file = khfa_FileOpen(found, mode, init, &sub);
  // The found name can go right after the open, because the handle keeps its own copy.
  kmsc_HeapFree(found);
  if (!file) Put(err, Make(src, 2, 2, sub, KTXT_T("Error returned from khfa_FileOpen")));
  return file;
}

BASALT_API void khfa_FileFlush(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_FileFlush");
  if (!file || !file->fileHandle) {
    Put(err, Make(src, 2732, 2, nullptr, KTXT_T("Invalid file handle!")));
    return;
  }
  Guard guard(file);
  Kerr_ErrorReport *sub = nullptr;
  // The deferral bit is lifted so that HeaderReWrite really writes, and restore puts it back on
  // every way out past this point.
  const int32_t deferred = file->modeFlags & 2;
  file->modeFlags &= ~2;
  auto restore = [&] { file->modeFlags |= deferred; };
  if (kfio_Flush(file->fileHandle, &sub) != 0) {
    Put(err, Make(src, 2750, 2, sub, KTXT_T("File flush failed")));
    restore();
    return;
  }
  // Set even if the dictionary needs no writing, so a flush of a writable handle has the other
  // handles re-read the file.
  MarkModified(file);
  // While writes are deferred the dictionary stays in memory, although the stream itself has been
  // flushed.
  if (file->dictionary && file->dictionary->changed && !deferred && !file->readOnly) {
    // Works on copies, so the handle keeps pointing at the old dictionary if writing the new one
    // fails.
    const uint32_t oldPosition = file->dictionaryPtr;
    const int32_t oldLength = file->dictionaryLength;
    uint32_t position = oldPosition;
    int32_t length = oldLength;
    if (khfa_DictionaryWrite(file, file->dictionary, &position, &length, 0, &sub) != 0) {
      Put(err, Make(src, 2777, 2, sub, KTXT_T("khfa_DictionaryWrite failed")));
      restore();
      return;
    }
    file->dictionaryPtr = position;
    file->dictionaryLength = length;
    // The order matters: new dictionary, then the header that points to it, then the release of
    // the old space. Freeing first could let the old block be reused while the stored header still
    // refers to it.
    if (HeaderReWrite(file, &sub) != 0) {
      Put(err, Make(src, 2785, 2, sub, KTXT_T("Header rewrite failed")));
      restore();
      return;
    }
    if (oldPosition != 0 && oldPosition != position) khfa_DictionaryDelete(file, oldPosition, oldLength);
    if (kfio_Flush(file->fileHandle, &sub) != 0) {
      Put(err, Make(src, 2799, 2, sub, KTXT_T("File flush failed")));
      restore();
      return;
    }
  }
  restore();
}

BASALT_API int32_t khfa_FileClose(Khfa_File *file, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  if (!file) return 0;
  // Other openers still share the handle, so nothing is flushed or freed until the last reference
  // goes.
  if (--file->referenceCount > 0) return 0;
  OpenFileList *list = ListOf(file);
  // The slot is cleared only if it still holds this handle, and before the handle is freed, so
  // that list walks cannot meet a dead pointer.
  if (list && file->listIndex >= 0 && static_cast<size_t>(file->listIndex) < list->slots.size() &&
      list->slots[file->listIndex] == file)
    list->slots[file->listIndex] = nullptr;
  Kerr_ErrorReport *flushReport = nullptr;
  // A handle that could not write has nothing to flush: syncing it would
  // only wait on the storage for other writers' pages.
  if (file->fileHandle && !file->readOnly) {
    if (file->accessState == -1) file->accessState = 0;  // nothing of ours is pending; skip the re-read
    khfa_FileFlush(file, &flushReport);
  }
  // Taken out first, because FreeHandle releases the handle but leaves the stream open.
  _kfio_FdRec *fh = file->fileHandle;
  FreeHandle(file);
  Kerr_ErrorReport *closeReport = nullptr;
  const int closed = fh ? kfio_Close(fh, &closeReport) : 0;
  if (closed != 0 || flushReport) {
    // A close whose data may not be on the file never counts as success.
    Kerr_ErrorReport *cause = closeReport ? closeReport : flushReport;
    // The report has room for one cause. The close report takes precedence and the flush report is
    // freed. Even with -1 the handle is gone and must not be closed again.
    if (closeReport) kerr_DeleteErrorReportEx(&flushReport);
    Put(err, Make(KTXT_T("khfa_FileClose"), 2871, 2, cause, nullptr));
    return -1;
  }
  return 0;
}

BASALT_API void khfa_FileChange(Khfa_File *file, Kerr_ErrorReport **err, ...) {
  basalt_impl::Clear(err);
  va_list args;
  va_start(args, err);
  const std::vector<Option> options = ParseOptions(args);
  va_end(args);
  if (!file) return;
  // A change made by an option, such as a rewritten header, is announced when this guard ends.
  Guard guard(file);
  ApplyOptions(file, options, err);
}

// Returns the stored version, or 0 for a foreign file, a missing dictionary or an error. A file
// this thread has open gives 1 without being read.
BASALT_API int32_t khfa_IsHFAFile(const Ktxt_TChar *name, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_IsHFAFile");
  Kerr_ErrorReport *report = nullptr;
  int32_t result = 0;
  if (!name) return 0;
  if (FileIsOpen(ThreadList().get(), name, nullptr)) return 1;
  const int64_t size = kfio_FileSizeExtendedGet(name);
  if (size < 38) return 0;
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *tagDesign = Khfa_HeaderTag_Design(&sub);
  KMIF_DESIGN *fileDesign = tagDesign ? Khfa_File_Design(&sub) : nullptr;
  if (!fileDesign) {
    report = Make(src, 1525, 2, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  } else if (_kfio_FdRec *fh = kfio_Open(name, KTXT_T("r"), &sub); !fh) {
    report = Make(src, 1552, 2, sub, KTXT_T("Unable to open %s"), name);
  } else {
    Khfa_HeaderTag tag{};
    // Stands in for the start of Khfa_File, so the header can be converted without building a
    // handle. The fields must keep the same types and order as there.
    struct {
      int32_t version;
      uint32_t freeList, rootEntryPtr;
      int16_t entryHeaderLength;
      uint32_t dictionaryPtr;
    } header{};
    if (kfio_Seek(fh, 0, 0, &sub) != 0 || sub) {
      report = Make(src, 1559, 2, sub, KTXT_T("Seek failure"));
    } else if (kmif_ConvertToHost(fh, nullptr, tagDesign, &tag, &sub) < 0) {
      report = Make(src, 1567, 2, sub, KTXT_T("ConvertToHost failure"));
    } else {
      tag.label[15] = 0;
      if (Equal(tag.label, "KHFA_HEADER_TAG") && tag.headerPtr >= 20 &&
          static_cast<int64_t>(tag.headerPtr) + 18 <= size) {
        if (kfio_Seek(fh, static_cast<int32_t>(tag.headerPtr), 0, &sub) < 0 || sub)
          report = Make(src, 1581, 2, sub, KTXT_T("Seek failure"));
        else if (kmif_ConvertToHost(fh, nullptr, fileDesign, &header, &sub) < 0)
          report = Make(src, 1589, 2, sub, KTXT_T("ConvertToHost failure"));
        else result = header.dictionaryPtr != 0 ? header.version : 0;
      }
    }
    kfio_Close(fh, nullptr);
  }
  if (report) {
    // A failure counts as "not a container".
    result = 0;
    basalt_impl::GiveOrPrint(err, report);
  }
  return result;
}

BASALT_API int32_t khfa_FileIsOpen(const Ktxt_TChar *name, void *init, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)init;
  if (!name) return 0;
  // Handles opened as unshareable are found as well; with a null mode no upgrade takes place.
  return FileIsOpen(ThreadList().get(), name, nullptr) ? 1 : 0;
}

BASALT_API Khfa_File *khfa_FileReinitialize(const Ktxt_TChar *name, void *unused1, void *unused2,
                                            Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)unused1;
  (void)unused2;
  if (!name) return nullptr;
  Khfa_File *file = FileIsOpen(ThreadList().get(), name, nullptr);
  // Only marks the handle as stale. The re-read happens in the next call that enters a guard.
  if (file) file->accessState = -1;
  return file;
}

BASALT_API void khfa_SetFileChangedCallback(Khfa_FileChangedCallback callback, int32_t threadSafe) {
  std::shared_ptr<const CallbackHolder> holder;
  // A null callback leaves the holder empty, which removes the registration. Only a threadSafe
  // value of exactly 1 lifts the bracketing.
  if (callback) holder = std::make_shared<const CallbackHolder>(CallbackHolder{callback, threadSafe == 1});
  std::lock_guard<std::mutex> lock(gCallbackMutex);
  gCallback = std::move(holder);
}

BASALT_API int32_t khfa_FileIsNotFlushedOnWrite(const Khfa_File *file) { return file && (file->modeFlags & 2) ? 1 : 0; }

BASALT_API int32_t khfa_DictionaryRead(Khfa_File *file, KMIF_DICTIONARY **dictionary, uint32_t position,
                                       int32_t *length, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_DictionaryRead");
  Kerr_ErrorReport *sub = nullptr;
  if (!file || !file->fileHandle || !dictionary || !length) {
    Put(err, Make(src, 8132, 2, nullptr, KTXT_T("Args")));
    return -1;
  }
  if (static_cast<int64_t>(position) >= file->endOfFile) {
    Put(err, Corrupt(file, src, 8133, "dictionary", position));
    return -1;
  }
  const int32_t at = kfio_Seek(file->fileHandle, static_cast<int32_t>(position), 0, &sub);
  if (sub || at != static_cast<int32_t>(position)) {
    Put(err, Make(src, 8136, 2, sub, KTXT_T("kfio_Seek failed")));
    return -1;
  }
  // An existing dictionary is handed to the decoder, which is the re-read case; a first load
  // passes null.
  KMIF_DICTIONARY *decoded = kmif_DecodeDictionary(file->fileHandle, *dictionary, &sub);
  if (!decoded) {
    Put(err, Make(src, 8150, 2, sub, KTXT_T("kmif_DecodeDictionary failed")));
    return -1;
  }
  *dictionary = decoded;
  // The stored form is measured by how far the stream moved: from 300 to 1500 gives a length of
  // 1200. DictionaryWrite needs it to decide whether a new version fits in place.
  const int32_t end = kfio_Tell(file->fileHandle, &sub);
  if (sub) {
    Put(err, Make(src, 8154, 2, sub, KTXT_T("kfio_Seek failed")));
    return -1;
  }
  *length = end - static_cast<int32_t>(position);
  return 0;
}

BASALT_API int32_t khfa_DictionaryWrite(Khfa_File *file, KMIF_DICTIONARY *dictionary, uint32_t *position,
                                        int32_t *length, int32_t unused, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)unused;
  const Ktxt_TChar *src = KTXT_T("khfa_DictionaryWrite");
  Kerr_ErrorReport *sub = nullptr;
  if (!file || !file->fileHandle || !dictionary || !position || !length) {
    Put(err, Make(src, 8245, 2, nullptr, KTXT_T("Args")));
    return -1;
  }
  Guard guard(file);
  EntryReadForget(file);
  const int32_t newLength = kmif_DictionaryEncodedLength(dictionary, &sub);
  if (sub || newLength <= 0) {
    Put(err, Make(src, 8250, 2, sub, KTXT_T("kmif_DictionaryEncodedLength failed")));
    return -1;
  }
  // The old place is reused only for an equal length or when the remainder is at least a minimum
  // block, as a smaller piece could not be managed as free space. With 500 bytes stored, 500 new
  // ones stay and 501 move.
  const bool inPlace = *position != 0 && (newLength == *length || *length >= newLength + kMinimumBlock);
  uint32_t at = *position;
  if (!inPlace) {
    // The old block is not released here. khfa_FileFlush does that once the header points to the
    // new one.
    at = khfa_NextFreePos(file, newLength, &sub);
    if (at == 0) {
      Put(err, Make(src, 8284, 2, sub, KTXT_T("khfa_NextFreePos failed")));
      return -1;
    }
  }
  if (kfio_Seek(file->fileHandle, static_cast<int32_t>(at), 0, &sub) != static_cast<int32_t>(at) || sub) {
    Put(err, Make(src, 8303, 2, sub, KTXT_T("kfio_Seek failed")));
    return -1;
  }
  if (kmif_EncodeDictionary(file->fileHandle, dictionary, &sub) < 0) {
    Put(err, Make(src, 8326, 2, sub, KTXT_T("kmif_EncodeDictionary fail")));
    return -1;
  }
  if (inPlace && newLength < *length) {
    khfa_FreeSpace(file, at + static_cast<uint32_t>(newLength), *length - newLength, &sub);
    // A failure here merely loses the spare bytes; the dictionary has been written, so the call
    // goes on.
    if (sub) PrintAndFree(Make(src, 8343, 0, sub, KTXT_T("Troubling freeing up old dictionary xtra space")));
    sub = nullptr;
  }
  if (kfio_BufferFlush(file->fileHandle, &sub) != 0 || sub) {
    Put(err, Make(src, 8351, 2, sub, KTXT_T("File flush failed")));
    return -1;
  }
  // Position and length are handed back only after this point, so a failed write leaves the
  // caller's values unchanged.
  MarkModified(file);
  *position = at;
  *length = newLength;
  return 0;
}

BASALT_API void khfa_DictionaryDelete(Khfa_File *file, uint32_t position, int32_t length) {
  Kerr_ErrorReport *sub = nullptr;
  // The stored header must no longer refer to this block when it is released.
  khfa_FreeSpace(file, position, length, &sub);
  if (sub)
    PrintAndFree(Make(KTXT_T("khfa_DictionaryDelete"), 8382, 0, sub, KTXT_T("Troubling freeing up old dictionary")));
}

BASALT_API int32_t khfa_DictionaryMergeWithFileDictionary(Khfa_File *file, const KMIF_DICTIONARY *dictionary,
                                                          int32_t markChanged, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_DictionaryMergeWithFileDictionary");
  Kerr_ErrorReport *sub = nullptr;
  if (!file || !file->dictionary || !dictionary) {
    Put(err, Make(src, 9959, 2, nullptr, KTXT_T("Args")));
    return -1;
  }
  // Entering the guard may re-read the file and replace its dictionary, so the designs are copied
  // afterwards.
  Guard guard(file);
  struct Destroy {
    void operator()(KMIF_DICTIONARY *d) const { kmif_DictionaryDestroy(d); }
  };
  // The merge is built apart from the file's dictionary. If a design cannot be added, it is
  // destroyed on return and the file keeps what it had.
  std::unique_ptr<KMIF_DICTIONARY, Destroy> merged(kmif_DictionaryCreate(&sub));
  if (!merged) {
    Put(err, Make(src, 9973, 2, sub, KTXT_T("kmif_DictionaryCreate failed")));
    return -1;
  }
  for (const KMIF_DICTIONARY *from : {static_cast<const KMIF_DICTIONARY *>(file->dictionary), dictionary})
    for (const KMIF_DESIGN *d = from->first; d; d = d->next)
      if (!kmif_DictionaryAddDesign(merged.get(), d, &sub)) {
        Put(err, Make(src, 9985, 2, sub, KTXT_T("kmif_DictionaryAddDesign failed")));
        return -1;
      }
  // Without markChanged the old mark is carried over, so the merge by itself does not cause a
  // write, while changes already pending are still flushed.
  if (!markChanged) merged->changed = file->dictionary->changed;
  KMIF_DICTIONARY *old = file->dictionary;
  file->dictionary = merged.release();
  kmif_DictionaryDestroy(old);
  return 0;
}

// ---- Record access ----

static int32_t Seek(Khfa_File *file, int64_t position, Kerr_ErrorReport **sub) {
  // Checked in 64 bits before the cast, since kfio_Seek takes a 32-bit position and a larger one
  // would be cut to a wrong place.
  if (position < 0 || position > kLimit) {
    *sub = Make(KTXT_T("kfio_Seek"), 1, 2, nullptr, KTXT_T("Position %lld is outside the 32-bit space"),
                static_cast<long long>(position));
    return -1;
  }
  const int32_t at = kfio_Seek(file->fileHandle, static_cast<int32_t>(position), 0, sub);
  return *sub || at != static_cast<int32_t>(position) ? -1 : 0;
}

// A short record takes up a whole minimum block. Reading the rest leaves the position at the next
// record, which reads at the current position depend on. If the block were 16 bytes, a record of
// 10 would skip 6.
static int32_t Pad(Khfa_File *file, int32_t consumed, Kerr_ErrorReport **sub) {
  if (consumed >= file->minimumBlock) return 0;
  const int32_t rest = file->minimumBlock - consumed;
  return kfio_ReadSeq(file->fileHandle, file->paddingBuffer, rest, sub) == rest && !*sub ? 0 : -1;
}

BASALT_API int32_t khfa_FileHostDataRead(Khfa_File *file, int64_t position, const KMIF_DESIGN *design, int32_t size,
                                         void *host, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_FileHostDataRead");
  Kerr_ErrorReport *sub = nullptr;
  if (!file || !file->fileHandle || !design || !host) {
    Put(err, Make(src, 5020, 2, nullptr, KTXT_T("Args")));
    return -1;
  }
  Guard guard(file);
  // A position of -1 means "go on where the last read ended".
  const bool current = position == -1;
  if (!current && Seek(file, position, &sub) != 0) {
    Put(err, Make(src, 5045, 2, sub, KTXT_T("kfio_Seek failed")));
    return -1;
  }
  // A stored record of known length (a positive size) is read whole and
  // converted from memory, bounded by that length.
  int32_t consumed = 0;
  if (size > 0) {
    // The record's length comes from the file: it must lie inside the file
    // before room is made for it.
    const int64_t at = current ? kfio_Tell(file->fileHandle, &sub) : position;
    // With an endOfFile of 1000, a record of 16 bytes at 990 would end at 1006 and is refused,
    // before any memory is taken for it.
    if (sub || at < 0 || at + static_cast<int64_t>(size) > file->endOfFile) {
      Put(err,
          Make(src, current ? 5039 : 5060, 2, sub, KTXT_T("A record of %d bytes at %lld reaches past the file's end"),
               size, static_cast<long long>(at)));
      return -1;
    }
    // Records up to 512 bytes are read into the stack buffer; larger ones use the vector.
    unsigned char small[512];
    std::vector<unsigned char> large;
    unsigned char *bytes = small;
    if (size > static_cast<int32_t>(sizeof small)) {
      large.resize(static_cast<size_t>(size));
      bytes = large.data();
    }
    if (kfio_ReadSeq(file->fileHandle, bytes, size, &sub) != size || sub) {
      Put(err, Make(src, current ? 5039 : 5060, 2, sub, KTXT_T("kfio_ReadSeq failed")));
      return -1;
    }
    const void *cursor = bytes;
    consumed = kmif_ConvertToHostBounded(nullptr, &cursor, static_cast<size_t>(size), design, host, &sub);
    // The whole record has left the stream even if the design used fewer bytes, so the padding is
    // worked out from size.
    if (consumed >= 0) consumed = size;
  } else {
    consumed = kmif_ConvertToHost(file->fileHandle, nullptr, design, host, &sub);
  }
  if (consumed < 0) {
    Put(err, Make(src, current ? 5030 : 5051, 2, sub,
                  current ? KTXT_T("kmif_ConvertToHostX failed") : KTXT_T("kmif_ConvertToHost failed")));
    return -1;
  }
  if (Pad(file, consumed, &sub) != 0) {
    Put(err, Make(src, current ? 5039 : 5060, 2, sub, KTXT_T("kfio_ReadSeq failed")));
    return -1;
  }
  return 0;
}

BASALT_API int32_t khfa_FileHostDataWrite(Khfa_File *file, int64_t position, const KMIF_DESIGN *design, int32_t size,
                                          const void *host, Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  (void)size;
  const Ktxt_TChar *src = KTXT_T("khfa_FileHostDataWrite");
  Kerr_ErrorReport *sub = nullptr;
  if (!file || !file->fileHandle || !design || !host) {
    Put(err, Make(src, 5140, 2, nullptr, KTXT_T("Args")));
    return -1;
  }
  Guard guard(file);
  // Every write path here does this before it moves the file position and changes bytes.
  EntryReadForget(file);
  if (Seek(file, position, &sub) != 0) {
    Put(err, Make(src, 5146, 2, sub, KTXT_T("kfio_Seek failed")));
    return -1;
  }
  const int32_t written = kmif_ConvertToMIF(file->fileHandle, host, design, nullptr, &sub);
  if (written < 0) {
    Put(err, Make(src, 5153, 2, sub, KTXT_T("kmif_ConvertToMIF failed")));
    return -1;
  }
  // Grows the known end without ever shrinking it: 128 bytes written at 1000 make it 1128, and a
  // rewrite inside the file leaves it alone.
  if (position + written > file->endOfFile) file->endOfFile = position + written;
  MarkModified(file);
  return 0;
}

BASALT_API int32_t khfa_FileMIFDataRead(Khfa_File *file, int64_t position, int32_t length, void *buffer,
                                        Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_FileMIFDataRead");
  Kerr_ErrorReport *sub = nullptr;
  // Tested before the arguments, so an empty read succeeds even with a null file or buffer.
  if (length == 0) return 0;
  if (!file || !file->fileHandle || length < 0) {
    Put(err, Make(src, 4910, 2, nullptr, KTXT_T("Args")));
    return -1;
  }
  Guard guard(file);
  const bool current = position == -1;
  if (!current && Seek(file, position, &sub) != 0) {
    Put(err, Make(src, 4915, 2, sub, KTXT_T("kfio_Seek failed")));
    return -1;
  }
  // A null buffer makes this a plain seek.
  if (!buffer) return 0;
  if (kfio_ReadSeq(file->fileHandle, buffer, length, &sub) != length || sub) {
    Put(err, Make(src, current ? 4941 : 4923, 2, sub, KTXT_T("kfio_ReadSeq failed")));
    return -1;
  }
  if (Pad(file, length, &sub) != 0) {
    Put(err, Make(src, current ? 4941 : 4923, 2, sub, KTXT_T("kfio_ReadSeq failed")));
    return -1;
  }
  return 0;
}

BASALT_API int32_t khfa_FileMIFDataWrite(Khfa_File *file, int64_t position, int32_t length, const void *bytes,
                                         Kerr_ErrorReport **err) {
  basalt_impl::Clear(err);
  const Ktxt_TChar *src = KTXT_T("khfa_FileMIFDataWrite");
  Kerr_ErrorReport *sub = nullptr;
  // Null bytes are accepted only together with a length of 0.
  if (!file || !file->fileHandle || length < 0 || (length && !bytes)) {
    Put(err, Make(src, 5090, 2, nullptr, KTXT_T("Args")));
    return -1;
  }
  Guard guard(file);
  EntryReadForget(file);
  if (Seek(file, position, &sub) != 0) {
    Put(err, Make(src, 5095, 2, sub, KTXT_T("kfio_Seek failed")));
    return -1;
  }
  if (kfio_WriteSeq(file->fileHandle, bytes, length, &sub) != length || sub) {
    Put(err, Make(src, 5100, 2, sub, KTXT_T("kfio_WriteSeq failed")));
    return -1;
  }
  if (position + length > file->endOfFile) file->endOfFile = position + length;
  MarkModified(file);
  return 0;
}

BASALT_API int32_t khfa_FileSize(const Khfa_File *file) {
  // The result is 32 bits wide, so longer files report the limit, and so does a null handle.
  if (!file || file->endOfFile > kLimit) return static_cast<int32_t>(kLimit);
  return static_cast<int32_t>(file->endOfFile);
}

}  // extern "C"
