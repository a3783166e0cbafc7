// NTv2 grid shift files (.gsb): reading, lookups, building from pairs of
// .bin grids and writing.
//
// A file is an overview of 16-byte key/value records (NUM_OREC first), then
// NUM_FILE sub-grids, each eleven header records followed by GS_COUNT node
// records of four little-endian floats (latitude shift, longitude shift
// positive west, latitude accuracy, longitude accuracy, arc-seconds), rows
// from the south, each row from east to west. No end record is written or
// expected. Only GS_TYPE "SECONDS" is accepted.
//
// A grid made from a file name reads its headers on first use and keeps the
// file open for its life; a lookup reads the nodes of the sub-grid it falls
// in once, in full (GS_COUNT is checked against the file's size), and
// later lookups in that sub-grid read nothing from the file. A grid built
// in memory gets its overview from SetFileOverViewInfoPtr and its sub-grids
// from AddSubGridFromBINFile, and is written with SaveGridToFile.
//
// Threads: GetShiftNodeValues and GetExtent may be called from several
// threads at once. The headers are read once and a sub-grid's nodes once,
// under the grid's lock; they are then only read, so lookups in loaded
// sub-grids take no lock. Building, saving and assignment need the object
// to themselves.
#ifndef KPRJ_NTV2GSB_H
#define KPRJ_NTV2GSB_H

#include "kprj/kprj_text.h"

#include "kfio.h"

#include <shapekit/Points.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

// The overview in memory. The counts are 8 bytes as in the file: a 32-bit
// signed little-endian count in the first four (NTv2Count/NTv2SetCount).
typedef struct _FileOverViewInfo {
  unsigned char NUM_OREC[8];
  unsigned char NUM_SREC[8];
  unsigned char NUM_FILE[8];
  char GS_TYPE[8];
  char VERSION[8];
  char SYSTEM_F[8];
  char SYSTEM_T[8];
  double MAJOR_F;
  double MINOR_F;
  double MAJOR_T;
  double MINOR_T;
  double unitFactor;  // radians per file unit; not stored in the file
} FileOverViewInfo;

// A sub-grid header in memory: the six doubles in radians, longitudes
// positive west.
typedef struct _SubGridViewInfo {
  char SUB_NAME[8];
  char PARENT[8];
  char CREATED[8];
  char UPDATED[8];
  double S_LAT;
  double N_LAT;
  double E_LONG;
  double W_LONG;
  double LAT_INC;
  double LONG_INC;
  unsigned char GS_COUNT[8];
} SubGridViewInfo;

// The result of a lookup, in arc-seconds: the latitude shift with its sign
// changed, the longitude shift (positive west), the two accuracies.
typedef struct _SubGridNodeValues {
  float latitudeShift;
  float longitudeShift;
  float latitudeAccuracy;
  float longitudeAccuracy;
} SubGridNodeValues;

namespace OstraDatum {
KPRJ_NS_BEGIN

// The 32-bit count held in the first four bytes of an 8-byte count field.
KPRJ_API int32_t NTv2Count(const unsigned char field[8]);
// Stores value in the first four bytes and zeros in the other four.
KPRJ_API void NTv2SetCount(unsigned char field[8], int32_t value);

class KPRJ_API SubGrid {
 public:
  SubGrid();
  // A sub-grid whose nodes are in nodeFile at nodePosition (file name null
  // and position -1 for one built in memory, with nodes given).
  SubGrid(const SubGridViewInfo &header, const Ktxt_TChar *nodeFile, int64_t nodePosition,
          std::vector<float> nodes = {});
  // Copies the header, node file, node position and node buffer.
  SubGrid(const SubGrid &other);
  SubGrid &operator=(const SubGrid &other);
  ~SubGrid();

  const SubGridViewInfo *GetHeader() const { return m_pHeader.get(); }
  const Ktxt_TChar *GetNodeFileName() const { return m_hasNodeFile ? m_nodeFile.c_str() : nullptr; }
  int64_t GetNodePosition() const { return m_nodePosition; }
  // GS_COUNT x 4 floats, empty until loaded or given.
  const std::vector<float> &GetNodes() const { return m_nodes; }
  // The node buffer holds every node (GS_COUNT x 4 floats); once true the
  // buffer no longer changes, and a thread that sees true sees the nodes.
  bool HoldsAllNodes() const { return m_allNodes.load(std::memory_order_acquire); }

  // Writes the header and the nodes (read from the node file first when
  // not in memory; they then stay). False with the frame's report printed.
  bool WriteToFile(_kfio_FdRec *file);
  // Reads the node buffer from the node file when it is not in memory.
  bool LoadNodes(Kerr_ErrorReport **err);
  // The same through nodeFile, an open handle of the node file (null to
  // open it here).
  bool LoadNodes(_kfio_FdRec *nodeFile, Kerr_ErrorReport **err);
  // The four-node interpolation at the point (radians, longitude positive
  // east), from the node buffer when it holds every node, else from the
  // node file: file is an open handle of it, or null to open it here.
  bool GetShiftNodeValues(SubGridNodeValues &values, const OstraGeometry::Point2D &point, _kfio_FdRec *file) const;
  // Radians, longitudes positive east; throws a KerrException without a
  // header.
  void GetExtent(double &maxLongitude, double &minLongitude, double &south, double &north) const;
  // E_LONG <= w <= W_LONG and S_LAT <= y <= N_LAT for w = -x in -pi..pi
  // (at +-pi either sign).
  bool Contains(const OstraGeometry::Point2D &point) const;
  // Contains, giving the longitude positive west that lies in the sub-grid.
  bool Locate(const OstraGeometry::Point2D &point, double &w) const;
  int32_t RowCount() const;
  int32_t ColumnCount() const;

 private:
  bool WriteSubGridViewInfo(_kfio_FdRec *file);

  std::unique_ptr<SubGridViewInfo> m_pHeader;
  KprjString m_nodeFile;
  bool m_hasNodeFile = false;
  int64_t m_nodePosition = -1;
  std::vector<float> m_nodes;
  std::atomic<bool> m_allNodes{false};
  // Sets m_allNodes from the header and the buffer.
  void NoteNodes();
};

class KPRJ_API SubGridList {
 public:
  SubGridList() = default;
  SubGridList(const SubGridList &other);
  SubGridList &operator=(const SubGridList &other);
  ~SubGridList();

  void Add(const SubGrid &subGrid);
  // Takes ownership.
  void Add(SubGrid *subGrid);
  // An index out of range is ignored.
  void Delete(int index);
  void DeleteAll();
  int get_Count() const { return static_cast<int>(m_items.size()); }
  // Null for an index out of range.
  const SubGrid *Item(int index) const;
  SubGrid *MutableItem(int index);
  // The finest sub-grid containing the point (smallest |LAT_INC| +
  // |LONG_INC|, the first among equals), or null.
  const SubGrid *FindMostDetailedSubGrid(const OstraGeometry::Point2D &point) const;
  // The union of the sub-grids' extents; unchanged outputs for an empty
  // list. Throws a KerrException on failure.
  void GetExtent(double &minLongitude, double &minLatitude, double &maxLongitude, double &maxLatitude) const;

 protected:
  friend class NTv2GSB;
  bool WriteToFile(_kfio_FdRec *file);

 private:
  std::vector<std::unique_ptr<SubGrid>> m_items;
};

class KPRJ_API NTv2GSB {
 public:
  NTv2GSB();
  // Keeps the name; nothing is read until first use.
  explicit NTv2GSB(const Ktxt_TChar *fileName);
  // Copies the name, overview, sub-grids and load state (not the open file).
  NTv2GSB(const NTv2GSB &other);
  NTv2GSB &operator=(const NTv2GSB &other);
  ~NTv2GSB();

  FileOverViewInfo *GetFileOverViewInfo() { return m_pFileOverViewHeader.get(); }
  // Takes ownership of the record, freeing the previous one. Only for a
  // grid without a file name (else a KerrException is thrown and the record
  // is freed).
  void SetFileOverViewInfoPtr(FileOverViewInfo *overview);
  // Appends a sub-grid built from a latitude and a longitude .bin grid of
  // the same layout (values in arc-seconds) and counts it in NUM_FILE.
  bool AddSubGridFromBINFile(const Ktxt_TChar *parentName, const Ktxt_TChar *subGridName,
                             const Ktxt_TChar *latitudeFile, const Ktxt_TChar *longitudeFile, double latitudeAccuracy,
                             double longitudeAccuracy);
  // The shift at the point (radians, longitude positive east) from the
  // finest sub-grid holding it; false, without a report, when none does.
  // With file null the sub-grid's nodes are read once and kept; with the
  // caller's handle of the grid file the four nodes are read from it.
  bool GetShiftNodeValues(const OstraGeometry::Point2D &point, SubGridNodeValues &values, _kfio_FdRec *file);
  // Writes the grid to fileName: into a file beside it, renamed over it
  // when complete, so a failed save leaves an existing file as it was.
  // Every sub-grid's nodes are read before the file is written, so a grid
  // may be saved over the file it was loaded from.
  bool SaveGridToFile(const Ktxt_TChar *fileName);
  // Radians, longitude positive east; throws a KerrException when the
  // grid cannot be loaded.
  void GetExtent(double &minLongitude, double &minLatitude, double &maxLongitude, double &maxLatitude,
                 _kfio_FdRec *file);

  // 0 not loaded, 1 loaded, -1 loading failed.
  int32_t GetLoadState() const { return m_loadState.load(std::memory_order_acquire); }
  const SubGridList &GetSubGrids() const { return m_subGrids; }
  SubGridList &GetSubGrids() { return m_subGrids; }
  const Ktxt_TChar *GetFileName() const { return m_hasFileName ? m_gsbFileName.c_str() : nullptr; }

 private:
  void LoadGridFromFile(_kfio_FdRec *file);
  int32_t ReadFileOverViewInfo(_kfio_FdRec *file, int64_t fileSize, FileOverViewInfo &overview);
  int32_t ReadSubGridViewInfo(_kfio_FdRec *file, const FileOverViewInfo &overview, SubGridViewInfo &header);
  bool WriteFileOverViewInfo(_kfio_FdRec *file);
  _kfio_FdRec *OwnFile(Kerr_ErrorReport **err);
  void CloseFile();

  KprjString m_gsbFileName;
  bool m_hasFileName = false;
  std::unique_ptr<FileOverViewInfo> m_pFileOverViewHeader;
  SubGridList m_subGrids;
  std::atomic<int32_t> m_loadState{0};
  _kfio_FdRec *m_file = nullptr;  // the grid's own handle, open from the first lookup
  // Guards the loads (headers, a sub-grid's nodes) and m_file.
  std::mutex m_loadLock;
};

KPRJ_NS_END
}  // namespace OstraDatum

#endif
