// Carrying a column node with its data block into another file: the block
// copy behind a copied node, and the node with its block as one object.
#include "kdsc_hfa_internal.h"

#include "khfa_copy.h"
#include "khfa_copy_hook.h"

#include "kstr.h"

#include <cstring>
#include <vector>

using namespace kdsc_hfa;

namespace {

// Moves a column's data block along with its node, either straight from file to file or through
// one in-memory object. Both ways work on the current entry of the file, so the caller positions
// it first. When writing, space is reserved and filled before the record that points to it is
// stored, and a failure up to that point gives the space back. The block copier is registered when
// the module loads, so a file copy reaches it without calling it by name.
const T kColumnType[] = KTXT_T("Kdsc_Column");
// Size of the stack buffer and so the longest single transfer. A block of 10000 bytes moves as
// 4096, 4096 and 1808.
constexpr int32_t kRun = 4096;

// A missing file or entry counts as not being a column, so callers need no test of their own.
bool IsColumnEntry(const Khfa_File *file) {
  return file && file->currentEntry && TString(file->currentEntry->type) == kColumnType;
}

// Reads the current entry's column record with the module's own design
// (never a design the file brings, whose host form could differ) and checks
// it against the file.
int ReadColumnRecord(Khfa_File *file, Kdsc_Column *record, const T *fn, int32_t number, Kerr_ErrorReport **err) {
  // The current entry and err are used below without a null test, so a caller must have checked
  // the entry and must pass a real error slot.
  Kerr_ErrorReport *sub = nullptr;
  KMIF_DESIGN *design = Kdsc_Column_Design(&sub);
  if (!design) return *err = kerr_CreateErrorReport(fn, number, 2, sub, KTXT_T("KMIF_DESIGN_FETCH failed")), -1;
  const Khfa_Entry &e = *file->currentEntry;
  *record = Kdsc_Column{};
  // An entry with no stored data is reported like a failed read; in that case there is no
  // underlying report to attach.
  if (e.dataSize <= 0 || khfa_FileHostDataRead(file, e.data, design, e.dataSize, record, &sub) != 0)
    return *err = kerr_CreateErrorReport(fn, number, 2, sub, KTXT_T("ReadObject fail.")), -1;
  // The width means nothing for numeric types. Clearing it keeps a leftover value from being
  // written on into another file with the record.
  if (record->dataType != KDSC_COLUMN_STRING) record->maxNumChars = 0;
  if (Kerr_ErrorReport *bad = CheckColumnRecord(file, *record, fn, number)) return *err = bad, -1;
  return 0;
}

// Moves the running file copy's meter on by bytes. Outside a file copy
// there is no meter to move.
int AdvanceCopy(int32_t bytes, const T *fn, int32_t number, Kerr_ErrorReport **err) {
  if (!khfa_impl::FileCopyRunning()) return 0;
  Kerr_ErrorReport *sub = nullptr;
  // The report, not a return value, tells whether the update worked.
  khfa_FileCopyProgressUpdate(bytes, &sub);
  if (!sub) return 0;
  *err = kerr_CreateErrorReport(fn, number, 2, sub, KTXT_T("khfa_FileCopyUpdateProgress fail."));
  return -1;
}

// A file copy carries every column with its own data block.
[[maybe_unused]] const bool gRegistered = (khfa_impl::RegisterColumnDataCopier(&kdsc_HFAColumnDataCopy), true);

}  // namespace

extern "C" {

// Moves byteCount bytes, not rows, from the current position of one file to that of the other; the
// caller must have sought both. A count of 0 succeeds without any transfer. On failure the bytes
// already written stay, and releasing the space is up to the caller.
BASALT_API int kdsc_HFAColumnDataCopyRows(Khfa_File *destination, Khfa_File *source, int byteCount,
                                          Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFAColumnDataCopyRows");
  kerr_Init(err);
  if (!destination || !source || !destination->fileHandle || !source->fileHandle || byteCount < 0) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 9860, 2, nullptr, KTXT_T("Bad parms.")));
    return -1;
  }
  unsigned char run[kRun];
  Kerr_ErrorReport *sub = nullptr;
  for (int done = 0; done < byteCount;) {
    const int32_t k = std::min(kRun, byteCount - done);
    // A short read fails even when no report came with it, since the rest of the buffer would hold
    // stale bytes.
    if (kfio_ReadSeq(source->fileHandle, run, k, &sub) != k || sub) {
      HandOrPrint(err, kerr_CreateErrorReport(fn, 9865, 2, sub, KTXT_T("ReadSeq fail.")));
      return -1;
    }
    if (kfio_WriteSeq(destination->fileHandle, run, k, &sub) != k || sub) {
      HandOrPrint(err, kerr_CreateErrorReport(fn, 9870, 2, sub, KTXT_T("WriteSeq fail.")));
      return -1;
    }
    done += k;
    // The meter moves after each written run, and a failure there stops the copy. That report
    // already carries this function's name, so it is passed on without another layer.
    if (AdvanceCopy(k, fn, 9876, &sub) != 0) {
      HandOrPrint(err, sub);
      return -1;
    }
  }
  return 0;
}

// Takes the source first, while kdsc_HFAColumnDataCopyRows takes the destination first; both are
// plain file pointers, so the compiler will not catch a swap. The two current entries must both be
// column nodes. Returns 0, or -1 with the report handed over or printed.
BASALT_API int kdsc_HFAColumnDataCopy(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFAColumnDataCopy");
  kerr_Init(err);
  Kerr_ErrorReport *sub = nullptr;
  if (!source || !destination || !source->currentEntry || !destination->currentEntry || !destination->dictionary) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 9630, 2, nullptr, KTXT_T("Bad parms.")));
    return -1;
  }
  if (source->currentEntry->dataSize <= 0) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 9636, 2, nullptr, KTXT_T("No column data!")));
    return -1;
  }
  if (!IsColumnEntry(source) || !IsColumnEntry(destination)) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 9647, 2, nullptr, KTXT_T("Node type is not Kdsc_Column")));
    return -1;
  }
  KMIF_DESIGN *design = Kdsc_Column_Design(&sub);
  if (!design) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 9667, 2, sub, KTXT_T("KMIF_DESIGN_FETCH failed")));
    return -1;
  }
  // The destination has to know the record type before a record of it is stored there. The design
  // is added just when the name is missing, and the dictionary is marked as changed in that case
  // alone.
  if (!kmif_DictionarySearchByName(destination->dictionary, kColumnType, nullptr)) {
    if (!kmif_AddDesignToDictionary(destination->dictionary, design, &sub)) {
      HandOrPrint(err, kerr_CreateErrorReport(fn, 9680, 2, sub, KTXT_T("Trouble adding design >%s< to dictionary"),
                                              kColumnType));
      return -1;
    }
    destination->dictionary->changed = 1;
  }
  Kdsc_Column record;
  if (ReadColumnRecord(source, &record, fn, 9690, &sub) != 0) {
    HandOrPrint(err, sub);
    return -1;
  }
  // ReadColumnRecord has already bounded this to INT32_MAX, which the casts below depend on. Fifty
  // text rows of width 12, for example, give 600 bytes.
  const int64_t size = int64_t{record.numRows} * ElementFileSize(record.dataType, record.maxNumChars);
  // After the record check the element size is at least 1, so 0 here means a column without rows.
  if (size == 0) {
    // Nothing to carry. A node made by a file copy has no record yet: it
    // gets the record, with no block.
    if (destination->currentEntry->dataSize > 0) return 0;
    // The source's position means nothing in the destination, so it is not carried over.
    record.columnDataPtr = 0;
    khfa_ObjectWrite(destination, nullptr, nullptr, nullptr, 0, &record, design, &sub);
    if (sub) {
      HandOrPrint(err, kerr_CreateErrorReport(fn, 9754, 2, sub, KTXT_T("ObjectWrite fail.")));
      return -1;
    }
    return 0;
  }
  // The result of the seek is discarded and the report decides. Seeking in the source before space
  // is reserved means that a failure here has nothing to give back.
  if (kfio_Seek(source->fileHandle, static_cast<int32_t>(record.columnDataPtr), 0, &sub), sub) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 9699, 2, sub, KTXT_T("kfio_Seek error.")));
    return -1;
  }
  // Position 0 stands for failure. From here on the block is reserved, and later failures have to
  // release it until a record points to it.
  const uint32_t block = khfa_NextFreePos(destination, static_cast<int32_t>(size), &sub);
  if (!block) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 9724, 2, sub, KTXT_T("khfa_NextFreePos error.")));
    return -1;
  }
  Kerr_ErrorReport *failure = nullptr;
  if (kfio_Seek(destination->fileHandle, static_cast<int32_t>(block), 0, &sub), sub) {
    failure = kerr_CreateErrorReport(fn, 9733, 2, sub, KTXT_T("kfio_Seek error."));
  } else if (kdsc_HFAColumnDataCopyRows(destination, source, static_cast<int>(size), &sub) != 0) {
    failure = kerr_CreateErrorReport(fn, 9743, 2, sub, KTXT_T("kdsc_HFAColumnDataCopyRows fail."));
  } else {
    // The new position goes in after the bytes are in place, so the stored record does not point
    // to an unfilled block.
    record.columnDataPtr = block;
    khfa_ObjectWrite(destination, nullptr, nullptr, nullptr, 0, &record, design, &sub);
    if (sub) failure = kerr_CreateErrorReport(fn, 9754, 2, sub, KTXT_T("ObjectWrite fail."));
    else if (AdvanceCopy(source->currentEntry->dataSize, fn, 9761, &sub) != 0) {
      HandOrPrint(err, sub);  // the block belongs to the record now: it stays
      return -1;
    }
  }
  if (failure) {
    // The copy's node still points at the source's position: the new block
    // goes back.
    Kerr_ErrorReport *freed = nullptr;
    // Released with the same size that was reserved. A failure to release is just printed, so that
    // the caller still gets the first error.
    khfa_FreeSpace(destination, block, static_cast<int32_t>(size), &freed);
    if (freed) PrintAndFree(kerr_CreateErrorReport(fn, 9770, 0, freed, KTXT_T("khfa_FreeSpace failed")), freed);
    HandOrPrint(err, failure);
    return -1;
  }
  return 0;
}

// A second name for the same copy, with the same argument order.
BASALT_API int kdsc_CopyColumnData(Khfa_File *source, Khfa_File *destination, Kerr_ErrorReport **err) {
  return kdsc_HFAColumnDataCopy(source, destination, err);
}

// Reads the current column node and its block into one object. On success the caller owns both the
// object and the design copy, and must keep the design until the object is freed. On failure both
// are gone and the design slot is null.
BASALT_API Kdsc_HFA_Column *kdsc_HFAColumnAndMIFDataRead(Khfa_File *file, KMIF_DESIGN **design,
                                                         Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFAColumnAndMIFDataRead");
  kerr_Init(err);
  if (!file || !design || !file->currentEntry) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 9944, 2, nullptr, KTXT_T("!Args in kdsc_HFAColumnAndMIFDataRead")));
    return nullptr;
  }
  *design = nullptr;
  Kerr_ErrorReport *sub = nullptr;
  Kerr_ErrorReport *failure = nullptr;
  Kdsc_HFA_Column *object = nullptr;
  KMIF_DESIGN *objectDesign = nullptr;
  // Made first and checked separately so that a failure gets a report of its own; the design of
  // the combined object nests this one by name.
  if (!Kdsc_Column_Design(&sub)) {
    failure = kerr_CreateErrorReport(fn, 9953, 2, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  } else if (!(objectDesign = Kdsc_HFA_Column_Design(&sub))) {
    failure = kerr_CreateErrorReport(fn, 9958, 2, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  } else if (!(*design = kmif_DesignCopy(objectDesign, &sub))) {
    failure = kerr_CreateErrorReport(fn, 9962, 2, sub, KTXT_T("kmif_DesignCopy failed"));
  } else if (!IsColumnEntry(file)) {
    failure = kerr_CreateErrorReport(fn, 9969, 2, nullptr, KTXT_T("Node type is not Kdsc_Column"));
  } else if (!(object = static_cast<Kdsc_HFA_Column *>(kmif_ObjectAllocate(*design, &sub)))) {
    failure = kerr_CreateErrorReport(fn, 9976, 2, sub, KTXT_T("No memory"));
  } else if (!(object->column = static_cast<Kdsc_Column *>(kmsc_HeapMalloc(sizeof(Kdsc_Column))))) {
    failure = kerr_CreateErrorReport(fn, 9981, 2, nullptr, KTXT_T("No memory"));
  } else if (ReadColumnRecord(file, object->column, fn, 9989, &sub) != 0) {
    failure = kerr_CreateErrorReport(fn, 9989, 2, sub, KTXT_T("khfa_FileHostDataRead failed"));
  } else {
    const Kdsc_Column &c = *object->column;
    const int64_t size = int64_t{c.numRows} * ElementFileSize(c.dataType, c.maxNumChars);
    // A column without rows is a valid result: the object then has its record and no data buffer
    // is allocated.
    if (size > 0) {
      object->data.pointer = kmsc_HeapMalloc(static_cast<size_t>(size));
      if (!object->data.pointer) {
        failure = kerr_CreateErrorReport(fn, 10008, 2, nullptr, KTXT_T("No memory"));
      } else {
        object->data.count = static_cast<uint32_t>(size);
        // A count that differs from the full size fails, so a caller never gets a partly filled
        // buffer.
        if (kfio_ReadDirect(file->fileHandle, static_cast<int32_t>(c.columnDataPtr), object->data.pointer,
                            static_cast<int32_t>(size), &sub) != size ||
            sub)
          failure = kerr_CreateErrorReport(fn, 10015, 2, sub, KTXT_T("khfa_FileMIFDataRead failed"));
      }
    }
  }
  if (failure) {
    // The object is freed while its design still exists, since the design tells what hangs on it.
    // The temporary pointer is there because the free call takes the address of an untyped
    // pointer.
    if (object) {
      void *raw = object;
      kmif_ObjectFree(&raw, *design, nullptr);
    }
    kmif_DesignDestroy(*design);
    *design = nullptr;
    HandOrPrint(err, failure);
    return nullptr;
  }
  return object;
}

// Stores the carried column on the current entry. The position inside the object is ignored: a new
// block is reserved in this file and its position goes into the stored record.
BASALT_API int kdsc_HFAColumnAndMIFDataWrite(Khfa_File *file, const Kdsc_HFA_Column *object, const KMIF_DESIGN *design,
                                             Kerr_ErrorReport **err) {
  const T *const fn = KTXT_T("kdsc_HFAColumnAndMIFDataWrite");
  kerr_Init(err);
  if (!file || !object || !design || !object->column || !file->dictionary || !file->currentEntry) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 10093, 2, nullptr, KTXT_T("!Args in kdsc_HFAColumnAndMIFDataWrite")));
    return -1;
  }
  // The passed design is checked by name alone; the record itself is written with the module's own
  // column design.
  if (!design->name || TString(design->name) != KTXT_T("Kdsc_HFA_Column")) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 10100, 2, nullptr, KTXT_T("Node type is not Kdsc_Column")));
    return -1;
  }
  // A local copy, since the width and position are changed below and the caller's object must stay
  // as it was.
  Kdsc_Column record = *object->column;
  if (record.dataType != KDSC_COLUMN_STRING) record.maxNumChars = 0;
  // The record must describe exactly the bytes carried with it.
  const int64_t size = int64_t{record.numRows} * ElementFileSize(record.dataType, record.maxNumChars);
  // The type is tested explicitly because an unknown one has element size 0 and would match an
  // empty buffer. Otherwise the carried count must equal the computed size: 10 complex rows need
  // exactly 160 bytes.
  if (record.dataType < KDSC_COLUMN_INTEGER || record.dataType > KDSC_COLUMN_STRING || record.numRows < 0 ||
      (record.dataType == KDSC_COLUMN_STRING && (record.maxNumChars < 1 || record.maxNumChars > KDSC_HFA_MAX_CHARS)) ||
      size != int64_t{object->data.count} || size > INT32_MAX || (size > 0 && !object->data.pointer)) {
    HandOrPrint(err, kerr_CreateErrorReport(fn, 10102, 2, nullptr,
                                            KTXT_T("Column object of %lld bytes does not match its record"),
                                            static_cast<long long>(object->data.count)));
    return -1;
  }
  Kerr_ErrorReport *sub = nullptr;
  uint32_t block = 0;
  // A column without rows reserves nothing; block stays 0, and that is what its record stores as
  // the position.
  if (size > 0) {
    block = khfa_NextFreePos(file, static_cast<int32_t>(size), &sub);
    if (!block) {
      HandOrPrint(err, kerr_CreateErrorReport(fn, 10108, 2, sub, KTXT_T("khfa_NextFreePos failed")));
      return -1;
    }
  }
  Kerr_ErrorReport *failure = nullptr;
  KMIF_DESIGN *columnDesign = nullptr;
  T *path = nullptr;
  if (size > 0 && khfa_FileMIFDataWrite(file, block, static_cast<int32_t>(size), object->data.pointer, &sub) != 0) {
    failure = kerr_CreateErrorReport(fn, 10117, 2, sub, KTXT_T("khfa_FileMIFDataWrite failed"));
  } else if (!(columnDesign = Kdsc_Column_Design(&sub))) {
    failure = kerr_CreateErrorReport(fn, 10130, 2, sub, KTXT_T("KMIF_DESIGN_FETCH failed"));
  } else if (!kmif_DictionaryAddDesign(file->dictionary, columnDesign, &sub)) {
    failure = kerr_CreateErrorReport(fn, 10135, 2, sub, KTXT_T("kmif_DictionaryAddDesign failed"));
  } else if (file->dictionary->changed = 1, !(path = khfa_CurrentEntryPath(file, &sub))) {
    failure = kerr_CreateErrorReport(fn, 10139, 2, sub, KTXT_T("CurrentEntryPath fail"));
  } else {
    record.columnDataPtr = block;
    khfa_ObjectWrite(file, path, nullptr, kColumnType, 0, &record, columnDesign, &sub);
    if (sub) failure = kerr_CreateErrorReport(fn, 10145, 2, sub, KTXT_T("khfa_ObjectWrite failed"));
  }
  kmsc_HeapFree(path);
  if (failure) {
    // Still 0 for a column without rows, where there is no space to give back.
    if (block) {
      Kerr_ErrorReport *freed = nullptr;
      khfa_FreeSpace(file, block, static_cast<int32_t>(size), &freed);
      if (freed) PrintAndFree(kerr_CreateErrorReport(fn, 10157, 0, freed, KTXT_T("khfa_FreeSpace failed")), freed);
    }
    HandOrPrint(err, failure);
    return -1;
  }
  return 0;
}

}  // extern "C"
