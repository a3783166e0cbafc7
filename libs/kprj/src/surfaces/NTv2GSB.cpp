// NTv2 grid shift files: lazy loading of the headers, the choice of the
// finest sub-grid, four-node interpolation, building from .bin grids and
// writing.
#include "kprj/NTv2GSB.h"

#include "kprj/BinGridSurface.h"

#include "KerrException.h"
#include "kfio_fs.h"
#include "kle.h"
#include "kstr.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace OstraDatum {
KPRJ_NS_BEGIN

namespace {

const char kSource[] = "NTv2GSB";
constexpr double kPi = 3.14159265358979323846;
// Loading multiplies file values by this factor and writing multiplies by kArcSecondsPerRadian,
// its reciprocal, so everything held in a header is in radians: 3600 seconds become 0.0174533.
constexpr double kRadiansPerArcSecond = kPi / 180.0 / 3600.0;
constexpr double kArcSecondsPerRadian = 206264.80624709636;
constexpr double kRadiansPerDegree = kPi / 180.0;
// One constant serves two layouts: a header record is an 8-byte key and an 8-byte value, and a
// node is four 4-byte floats.
constexpr int64_t kRecordBytes = 16;
constexpr int32_t kHeaderRecords = 11;
constexpr int64_t kHeaderBytes = kHeaderRecords * kRecordBytes;

// The attribute lets the compiler check the arguments against the format. Text longer than 511
// characters is cut, because vsnprintf ends the string within the buffer.
std::string Format(const char *format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The key of a record, compared with its blanks and without regard to case.
bool KeyIs(const unsigned char *key, const char *name) {
  // Only the byte from the file is raised to upper case, so name must itself be in upper case and
  // padded with blanks to 8 characters: "s_lat   " in a file matches "S_LAT   ".
  for (int i = 0; i < 8; ++i) {
    const unsigned char a = key[i];
    const unsigned char b = static_cast<unsigned char>(name[i]);
    const unsigned char la = (a >= 'a' && a <= 'z') ? a - 32 : a;
    if (la != b) return false;
  }
  return true;
}

// Eight characters as printable text (for messages).
std::string Text8(const void *bytes) {
  std::string s(static_cast<const char *>(bytes), 8);
  for (char &c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return s;
}

// w brought into -pi..pi by whole turns; NaN for a value that is no number.
double Wrap(double w) {
  if (!std::isfinite(w)) return std::numeric_limits<double>::quiet_NaN();
  // A value of 3.5 becomes 3.5 - 6.28319 = -2.78319. Exactly pi and exactly -pi both stay as they
  // are, which is why Locate has to try more than one form.
  if (w > kPi || w < -kPi) w = std::remainder(w, 2 * kPi);
  return w;
}

// The line is that of the calling step, so that the report names the step and not this helper. The
// position is printed through a double, which needs no platform-specific format for 64-bit
// integers.
void Seek(KerrException &frame, _kfio_FdRec *file, int64_t position, long line) {
  if (kfio_fseeko(file, position, SEEK_SET) != 0)
    frame.Throw(line, Format("Cannot seek to byte %.0f of the GSB file", static_cast<double>(position)).c_str());
}

// Reads exactly count bytes or throws; a count of zero does nothing. The file layer takes 32-bit
// lengths, so a long read is split into pieces of at most 16777216 bytes: 40000000 bytes are read
// as two full pieces and one of 6445568.
void Read(KerrException &frame, _kfio_FdRec *file, void *buffer, int64_t count, long line) {
  unsigned char *p = static_cast<unsigned char *>(buffer);
  while (count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 24));
    const int32_t got = kfio_ReadSeq(file, p, chunk, frame);
    // The file layer's own error is raised first; the general message about a short read is left
    // for a read that reported nothing.
    frame.Check(line);
    if (got != chunk) frame.Throw(line, "Unexpected end of the file");
    p += chunk;
    count -= chunk;
  }
}

// The counterpart of Read, with the same splitting: it either writes all the bytes or throws, and
// a short write counts as a failure.
void Write(KerrException &frame, _kfio_FdRec *file, const void *data, int64_t count, long line) {
  const unsigned char *p = static_cast<const unsigned char *>(data);
  while (count > 0) {
    const int32_t chunk = static_cast<int32_t>(std::min<int64_t>(count, 1 << 24));
    const int32_t put = kfio_WriteSeq(file, p, chunk, frame);
    frame.Check(line);
    if (put != chunk) frame.Throw(line, "Cannot write the GSB file");
    p += chunk;
    count -= chunk;
  }
}

// Leaves the file positioned at its end, so the caller must seek before it reads. A failed seek
// gives -1.
int64_t FileSize(_kfio_FdRec *file) {
  if (kfio_fseeko(file, 0, SEEK_END) != 0) return -1;
  return kfio_ftello(file);
}

// For cleanup after the real work: the error of closing is dropped, so it cannot take the place of
// an error already noted. A null handle is accepted.
void CloseQuietly(_kfio_FdRec *file) {
  if (!file) return;
  Kerr_ErrorReport *err = nullptr;
  kfio_Close(file, &err);
  kerr_DeleteErrorReportEx(&err);
}

// Moves p on by one record, so the order of the calls is the order of the records in the file. The
// key must have 8 characters, and the 8 bytes of the value are copied unchanged; the overload
// below encodes a double instead.
void PutRecord(unsigned char *&p, const char *key, const void *value) {
  std::memcpy(p, key, 8);
  std::memcpy(p + 8, value, 8);
  p += kRecordBytes;
}
void PutRecord(unsigned char *&p, const char *key, double value) {
  std::memcpy(p, key, 8);
  kle::PutDouble(p + 8, value);
  p += kRecordBytes;
}

}  // namespace

// The count occupies the first four bytes of the eight-byte field; the other four are ignored here
// and set to zero by NTv2SetCount.
int32_t NTv2Count(const unsigned char field[8]) { return kle::GetI32(field); }

void NTv2SetCount(unsigned char field[8], int32_t value) {
  kle::PutU32(field, static_cast<uint32_t>(value));
  std::memset(field + 4, 0, 4);
}

// ---- SubGrid ----

SubGrid::SubGrid() = default;

// Serves two kinds of sub-grid: one read from a file, which starts with a file name and a position
// but no nodes, and one built in memory, which has its nodes and a null file name. m_hasNodeFile
// keeps a null name apart from an empty one.
SubGrid::SubGrid(const SubGridViewInfo &header, const Ktxt_TChar *nodeFile, int64_t nodePosition,
                 std::vector<float> nodes)
    : m_pHeader(std::make_unique<SubGridViewInfo>(header)),
      m_nodeFile(nodeFile ? nodeFile : KTXT_T("")),
      m_hasNodeFile(nodeFile != nullptr),
      m_nodePosition(nodePosition),
      m_nodes(std::move(nodes)) {
  NoteNodes();
}

// Makes a deep copy, nodes included. The flag for complete nodes is an atomic and is worked out
// again from the copied data rather than copied.
SubGrid::SubGrid(const SubGrid &other)
    : m_pHeader(other.m_pHeader ? std::make_unique<SubGridViewInfo>(*other.m_pHeader) : nullptr),
      m_nodeFile(other.m_nodeFile),
      m_hasNodeFile(other.m_hasNodeFile),
      m_nodePosition(other.m_nodePosition),
      m_nodes(other.m_nodes) {
  NoteNodes();
}

SubGrid &SubGrid::operator=(const SubGrid &other) {
  if (this == &other) return *this;
  m_pHeader.reset(other.m_pHeader ? new SubGridViewInfo(*other.m_pHeader) : nullptr);
  m_nodeFile = other.m_nodeFile;
  m_hasNodeFile = other.m_hasNodeFile;
  m_nodePosition = other.m_nodePosition;
  m_nodes = other.m_nodes;
  // Must come last: the flag has to be judged from the new header and the new nodes together.
  NoteNodes();
  return *this;
}

SubGrid::~SubGrid() = default;

// Sets the flag that lets lookups use m_nodes without reading the file; it must be called after
// each change of the header or the nodes. A GS_COUNT of 6 needs 24 floats, a count of 0 is met by
// an empty vector, and a missing header gives false. The release store makes the nodes visible to
// a thread that reads the flag as true with acquire order.
void SubGrid::NoteNodes() {
  const int64_t count = m_pHeader ? NTv2Count(m_pHeader->GS_COUNT) : -1;
  m_allNodes.store(count >= 0 && static_cast<int64_t>(m_nodes.size()) == count * 4, std::memory_order_release);
}

int32_t SubGrid::ColumnCount() const {
  if (!m_pHeader) return 0;
  // Of the 1.5, one counts the node at the far edge and the half rounds to the nearest whole
  // number. An extent of 1 degree at a spacing of 0.25 gives 5.5 and so 5 columns, and a quotient
  // of 3.9999999 still gives 5.
  const double n = (m_pHeader->W_LONG - m_pHeader->E_LONG) / m_pHeader->LONG_INC + 1.5;
  // The range is tested before the cast, since casting a double outside the range of int32_t is
  // undefined. A zero or NaN spacing ends here as 0, which callers treat as an unusable grid.
  return std::isfinite(n) && n >= 1 && n < 2147483647.0 ? static_cast<int32_t>(n) : 0;
}

int32_t SubGrid::RowCount() const {
  if (!m_pHeader) return 0;
  const double n = (m_pHeader->N_LAT - m_pHeader->S_LAT) / m_pHeader->LAT_INC + 1.5;
  return std::isfinite(n) && n >= 1 && n < 2147483647.0 ? static_cast<int32_t>(n) : 0;
}

// Finds the point's longitude in the sub-grid's own terms and hands it back in w, which is written
// only on success. All four edges belong to the sub-grid. The negated comparison also turns away a
// latitude that is NaN.
bool SubGrid::Locate(const OstraGeometry::Point2D &point, double &w) const {
  if (!m_pHeader) return false;
  const double y = point.get_Y();
  if (!(m_pHeader->S_LAT <= y && y <= m_pHeader->N_LAT)) return false;
  // The longitude positive west in -pi..pi; at the turn (+-pi) both forms
  // are tried, so a sub-grid ending at the antimeridian holds its edge.
  const double wrapped = Wrap(-point.get_X());
  // This also serves a sub-grid that reaches across the turn. With E_LONG 3.0 and W_LONG 3.3, a
  // point at X = 3.0 wraps to -3.0, and the third form, 3.28319, lies inside. A NaN fails all the
  // comparisons.
  for (const double candidate : {wrapped, wrapped - 2 * kPi, wrapped + 2 * kPi}) {
    if (m_pHeader->E_LONG <= candidate && candidate <= m_pHeader->W_LONG) {
      w = candidate;
      return true;
    }
  }
  return false;
}

bool SubGrid::Contains(const OstraGeometry::Point2D &point) const {
  double w;
  return Locate(point, w);
}

namespace {

// The four-node interpolation in a sub-grid holding the point;
// readPair(index, span, q) gives the node at index (counted from the first
// node of the sub-grid) and, for span 2, the next one: q[0] and q[1], four
// floats each (or throws on the frame).
// Without a frame (the lookups from memory) a point outside gives false and
// nothing else.
template <class ReadPair>
bool Interpolate(KerrException *frame, const SubGrid &sub, const OstraGeometry::Point2D &point,
                 SubGridNodeValues &values, ReadPair readPair) {
  const SubGridViewInfo &h = *sub.GetHeader();
  double w = 0;
  if (!sub.Locate(point, w)) {
    if (frame) frame->Throw(__LINE__, "The point is not inside the sub-grid");
    return false;
  }
  // Column 0 is the eastern edge, because w grows to the west, and row 0 is the southern edge.
  // With E_LONG 0.10, LONG_INC 0.02 and w 0.13 the column is 1.5, so nodes 1 and 2 are used with
  // equal weight.
  const double column = (w - h.E_LONG) / h.LONG_INC;
  const double row = (point.get_Y() - h.S_LAT) / h.LAT_INC;
  const int32_t columns = sub.ColumnCount();
  const int32_t rows = sub.RowCount();
  // readPair does not check its index, so this test is what keeps it within the nodes of the
  // sub-grid. The comparisons are negated so that a NaN is refused as well.
  if (!(column >= 0 && row >= 0) || columns < 1 || rows < 1 ||
      static_cast<int64_t>(rows) * columns > NTv2Count(h.GS_COUNT)) {
    if (frame) frame->Throw(__LINE__, "The point is not inside the sub-grid");
    return false;
  }
  // A ceiling that rounding pushes past the last column or row uses the
  // last one; its weight is (close to) zero.
  const int64_t c0 = std::min<int64_t>(static_cast<int64_t>(std::floor(column)), columns - 1);
  const int64_t c1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(column)), columns - 1);
  const int64_t r0 = std::min<int64_t>(static_cast<int64_t>(std::floor(row)), rows - 1);
  const int64_t r1 = std::min<int64_t>(static_cast<int64_t>(std::ceil(row)), rows - 1);
  // Nodes (c0, r0), (c1, r0), (c0, r1), (c1, r1): the two of a row are
  // neighbours in the file and are read together.
  float q[4][4];
  // The span is 1 when the point lies on a node column or on the last column, and 2 otherwise. For
  // 1, readPair must put the same node in q[0] and q[1]; the difference is then zero and u has no
  // effect.
  const int64_t span = c1 - c0 + 1;
  readPair(c0 + r0 * columns, span, q);
  // On a node row, or on the last one, the same two nodes serve as the upper pair. That saves a
  // read and makes b equal to a, so v has no effect.
  if (r1 == r0) {
    std::memcpy(q[2], q[0], sizeof q[0]);
    std::memcpy(q[3], q[1], sizeof q[1]);
  } else {
    readPair(c0 + r1 * columns, span, q + 2);
  }
  const double u = column - static_cast<double>(c0);
  const double v = row - static_cast<double>(r0);
  float result[4];
  for (int j = 0; j < 4; ++j) {
    // Interpolates along each row first and then between the rows. With nodes 1, 3, 5 and 7, u =
    // 0.5 and v = 0.25, a is 2, b is 6 and the result is 3. The differences are taken in double to
    // keep the precision of the floats.
    const double a = q[0][j] + u * (static_cast<double>(q[1][j]) - q[0][j]);
    const double b = q[2][j] + u * (static_cast<double>(q[3][j]) - q[2][j]);
    result[j] = static_cast<float>(a + v * (b - a));
  }
  // The latitude shift changes its sign on the way out, while the longitude shift and both
  // accuracies leave as stored. A stored latitude shift of 2.5 is returned as -2.5.
  values.latitudeShift = -result[0];
  values.longitudeShift = result[1];
  values.latitudeAccuracy = result[2];
  values.longitudeAccuracy = result[3];
  return true;
}

// The interpolation from a sub-grid's node buffer holding all its nodes
// (Interpolate keeps every index below rows x columns <= GS_COUNT).
bool InterpolateFromMemory(KerrException *frame, const SubGrid &sub, const OstraGeometry::Point2D &point,
                           SubGridNodeValues &values) {
  const float *nodes = sub.GetNodes().data();
  return Interpolate(frame, sub, point, values, [nodes](int64_t index, int64_t span, float(*q)[4]) {
    std::memcpy(q[0], nodes + 4 * index, sizeof q[0]);
    // For a span of 1 this is the same node again, as Interpolate requires.
    std::memcpy(q[1], nodes + 4 * (index + span - 1), sizeof q[1]);
  });
}

}  // namespace

// Uses the nodes in memory when they are complete, and then ignores the file argument. Otherwise
// it reads just the nodes needed, through the caller's handle or through one opened for this call
// and closed at the end. The caller's handle stays open, but its position moves.
bool SubGrid::GetShiftNodeValues(SubGridNodeValues &values, const OstraGeometry::Point2D &point,
                                 _kfio_FdRec *file) const {
  KerrException frame(kSource, "SubGrid::GetShiftNodeValues");
  _kfio_FdRec *own = nullptr;
  bool ok = false;
  try {
    // Tested before the nodes in memory are considered, so a sub-grid without a file name is
    // refused even when it holds all its nodes.
    if (!m_hasNodeFile) frame.Throw(__LINE__, "GSB filename is empty");
    if (!m_pHeader) frame.Throw(__LINE__, "m_pHeader is NULL");
    if (HoldsAllNodes()) {
      InterpolateFromMemory(&frame, *this, point, values);
    } else {
      _kfio_FdRec *f = file;
      if (!f) {
        own = kfio_Open(m_nodeFile.c_str(), KTXT_T("rb"), frame);
        frame.Check(__LINE__);
        f = own;
      }
      Interpolate(&frame, *this, point, values, [&](int64_t index, int64_t span, float(*q)[4]) {
        unsigned char records[2 * kRecordBytes];
        // Nodes are stored row by row without gaps, so the node at index 10 starts 160 bytes after
        // the first. The one or two nodes wanted are neighbours and come in a single read of 16 or
        // 32 bytes.
        Seek(frame, f, m_nodePosition + index * kRecordBytes, __LINE__);
        Read(frame, f, records, span * kRecordBytes, __LINE__);
        const unsigned char *second = records + (span - 1) * kRecordBytes;
        for (int j = 0; j < 4; ++j) {
          q[0][j] = kle::GetFloat(records + 4 * ptrdiff_t{j});
          q[1][j] = kle::GetFloat(second + 4 * ptrdiff_t{j});
        }
      });
    }
    ok = true;
  }
  KERR_BOUNDARY_CATCH(frame)
  CloseQuietly(own);
  return ok;
}

// Turns the stored longitudes, positive to the west, into longitudes positive to the east: W_LONG
// 0.13 and E_LONG 0.03 give a minimum of -0.13 and a maximum of -0.03. The maximum is the first
// argument, unlike in SubGridList::GetExtent. Without a header the exception goes to the caller.
void SubGrid::GetExtent(double &maxLongitude, double &minLongitude, double &south, double &north) const {
  KerrException frame(kSource, "SubGrid::GetExtent");
  if (!m_pHeader) frame.Throw(__LINE__, "m_pHeader is NULL");
  south = m_pHeader->S_LAT;
  north = m_pHeader->N_LAT;
  const double a = Wrap(-m_pHeader->W_LONG);
  const double b = Wrap(-m_pHeader->E_LONG);
  maxLongitude = std::max(a, b);
  minLongitude = std::min(a, b);
}

bool SubGrid::LoadNodes(Kerr_ErrorReport **err) { return LoadNodes(nullptr, err); }

// Brings all the nodes into memory once; a later call finds them and returns true without touching
// the file. It reads through nodeFile if one is given, which stays open, and otherwise through a
// handle of its own. On failure the earlier nodes are kept and the report passes to err, if the
// caller gave one.
bool SubGrid::LoadNodes(_kfio_FdRec *nodeFile, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  KerrException frame(kSource, "SubGrid::LoadNodes");
  bool ok = false;
  _kfio_FdRec *own = nullptr;
  try {
    if (!m_pHeader) frame.Throw(__LINE__, "m_pHeader is NULL");
    const int64_t count = NTv2Count(m_pHeader->GS_COUNT);
    if (count < 0) frame.Throw(__LINE__, "Invalid sub grid");
    if (HoldsAllNodes()) {
      ok = true;
    } else {
      if (!m_hasNodeFile) frame.Throw(__LINE__, "Invalid sub grid");
      _kfio_FdRec *file = nodeFile;
      if (!file) {
        own = kfio_Open(m_nodeFile.c_str(), KTXT_T("rb"), frame);
        frame.Check(__LINE__);
        file = own;
      }
      // GS_COUNT was checked against the file's size when the headers were
      // read; a file cut short since then ends the read with a report.
      Seek(frame, file, m_nodePosition, __LINE__);
      // The count is widened before it is multiplied: 200000000 nodes take 3200000000 bytes, more
      // than a 32-bit integer holds.
      std::vector<unsigned char> bytes(static_cast<size_t>(count) * kRecordBytes);
      Read(frame, file, bytes.data(), static_cast<int64_t>(bytes.size()), __LINE__);
      std::vector<float> nodes(static_cast<size_t>(count) * 4);
      for (size_t i = 0; i < nodes.size(); ++i) nodes[i] = kle::GetFloat(bytes.data() + 4 * i);
      // The member is replaced only after the whole read and conversion have succeeded, and the
      // flag is raised only after that, because lookups trust the flag without taking a lock.
      m_nodes = std::move(nodes);
      NoteNodes();
      ok = true;
    }
  }
  KERR_BOUNDARY_CATCH(frame)
  CloseQuietly(own);
  if (!ok && err) *err = frame.Release();
  return ok;
}

// Needs a header, which WriteToFile checks before it calls this. The angles go back from radians
// to arc seconds. The records fill the buffer of kHeaderRecords entries exactly, so a further
// record would need a larger constant.
bool SubGrid::WriteSubGridViewInfo(_kfio_FdRec *file) {
  KerrException frame(kSource, "SubGrid::WriteSubGridViewInfo");
  bool ok = false;
  try {
    const SubGridViewInfo &h = *m_pHeader;
    unsigned char bytes[kHeaderBytes];
    unsigned char *p = bytes;
    PutRecord(p, "SUB_NAME", h.SUB_NAME);
    PutRecord(p, "PARENT  ", h.PARENT);
    PutRecord(p, "CREATED ", h.CREATED);
    PutRecord(p, "UPDATED ", h.UPDATED);
    PutRecord(p, "S_LAT   ", h.S_LAT * kArcSecondsPerRadian);
    PutRecord(p, "N_LAT   ", h.N_LAT * kArcSecondsPerRadian);
    PutRecord(p, "E_LONG  ", h.E_LONG * kArcSecondsPerRadian);
    PutRecord(p, "W_LONG  ", h.W_LONG * kArcSecondsPerRadian);
    PutRecord(p, "LAT_INC ", h.LAT_INC * kArcSecondsPerRadian);
    PutRecord(p, "LONG_INC", h.LONG_INC * kArcSecondsPerRadian);
    PutRecord(p, "GS_COUNT", h.GS_COUNT);
    Write(frame, file, bytes, sizeof bytes, __LINE__);
    ok = true;
  }
  KERR_BOUNDARY_CATCH(frame)
  return ok;
}

// Writes the header and, straight after it, the nodes, which is the layout LoadGridFromFile steps
// through. Nodes still in the file are loaded first and stay in memory afterwards.
bool SubGrid::WriteToFile(_kfio_FdRec *file) {
  KerrException frame(kSource, "SubGrid::WriteToFile");
  bool ok = false;
  try {
    if (!m_pHeader) frame.Throw(__LINE__, "m_pHeader is NULL");
    if (m_nodes.empty() && !m_hasNodeFile && NTv2Count(m_pHeader->GS_COUNT) > 0)
      frame.Throw(__LINE__, "Invalid sub grid");
    LoadNodes(frame);
    // From here on m_nodes holds exactly four floats for each node of GS_COUNT, so the number of
    // nodes written agrees with the header.
    frame.Check(__LINE__);
    if (!WriteSubGridViewInfo(file)) frame.Throw(__LINE__, "WriteSubGridViewInfo failed");
    std::vector<unsigned char> bytes(m_nodes.size() * 4);
    for (size_t i = 0; i < m_nodes.size(); ++i) kle::PutFloat(bytes.data() + 4 * i, m_nodes[i]);
    Write(frame, file, bytes.data(), static_cast<int64_t>(bytes.size()), __LINE__);
    ok = true;
  }
  KERR_BOUNDARY_CATCH(frame)
  return ok;
}

// ---- SubGridList ----

SubGridList::SubGridList(const SubGridList &other) {
  for (const auto &item : other.m_items) m_items.push_back(std::make_unique<SubGrid>(*item));
}

// The copies are made aside and moved in at the end, so an exception while copying leaves this
// list as it was.
SubGridList &SubGridList::operator=(const SubGridList &other) {
  if (this == &other) return *this;
  std::vector<std::unique_ptr<SubGrid>> items;
  for (const auto &item : other.m_items) items.push_back(std::make_unique<SubGrid>(*item));
  m_items = std::move(items);
  return *this;
}

SubGridList::~SubGridList() = default;

void SubGridList::Add(const SubGrid &subGrid) { m_items.push_back(std::make_unique<SubGrid>(subGrid)); }

// Takes ownership of the pointer, which must come from new and must not be deleted by the caller;
// the overload above copies instead. A null pointer is ignored.
void SubGridList::Add(SubGrid *subGrid) {
  if (subGrid) m_items.emplace_back(subGrid);
}

// An index out of range is ignored. The items after the deleted one move down by one, and pointers
// to the deleted item become invalid.
void SubGridList::Delete(int index) {
  if (index < 0 || index >= get_Count()) return;
  m_items.erase(m_items.begin() + index);
}

void SubGridList::DeleteAll() { m_items.clear(); }

const SubGrid *SubGridList::Item(int index) const {
  return index >= 0 && index < get_Count() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

SubGrid *SubGridList::MutableItem(int index) {
  return index >= 0 && index < get_Count() ? m_items[static_cast<size_t>(index)].get() : nullptr;
}

// Judges by spacing alone and does not use the parent names. Among the sub-grids holding the
// point, the one with the smallest sum of the two increments wins: 60 + 60 seconds beats 300 +
// 300. On a tie the earlier one in the list stays. The result is null when no sub-grid holds the
// point, and the list keeps ownership.
const SubGrid *SubGridList::FindMostDetailedSubGrid(const OstraGeometry::Point2D &point) const {
  const SubGrid *taken = nullptr;
  double takenSize = 0;
  for (const auto &item : m_items) {
    if (!item->Contains(point)) continue;
    const SubGridViewInfo *h = item->GetHeader();
    const double size = std::fabs(h->LAT_INC) + std::fabs(h->LONG_INC);
    if (!taken || takenSize > size) {
      taken = item.get();
      takenSize = size;
    }
  }
  return taken;
}

// An empty list leaves the four results untouched, so the caller should set them beforehand if
// that can happen.
void SubGridList::GetExtent(double &minLongitude, double &minLatitude, double &maxLongitude,
                            double &maxLatitude) const {
  for (size_t i = 0; i < m_items.size(); ++i) {
    double east, west, south, north;
    m_items[i]->GetExtent(east, west, south, north);
    if (i == 0) {
      minLongitude = west;
      maxLongitude = east;
      minLatitude = south;
      maxLatitude = north;
    } else {
      minLongitude = std::min(minLongitude, west);
      maxLongitude = std::max(maxLongitude, east);
      minLatitude = std::min(minLatitude, south);
      maxLatitude = std::max(maxLatitude, north);
    }
  }
}

// Stops at the first sub-grid that fails, which leaves the output incomplete; SaveGridToFile
// deletes its temporary file in that case. An empty list counts as a failure.
bool SubGridList::WriteToFile(_kfio_FdRec *file) {
  if (m_items.empty()) return false;
  for (auto &item : m_items)
    if (!item->WriteToFile(file)) return false;
  return true;
}

// ---- NTv2GSB ----

NTv2GSB::NTv2GSB() = default;

// Only notes the name; the file is opened on first need. A null name marks a grid that is built in
// memory.
NTv2GSB::NTv2GSB(const Ktxt_TChar *fileName) {
  if (fileName) {
    m_gsbFileName = fileName;
    m_hasFileName = true;
  }
}

// The open handle and the lock are not shared with the copy, which opens its own handle when it
// needs one. The load state is taken over along with the sub-grids, so a copy of a loaded grid
// does not read the headers again.
NTv2GSB::NTv2GSB(const NTv2GSB &other)
    : m_gsbFileName(other.m_gsbFileName),
      m_hasFileName(other.m_hasFileName),
      m_pFileOverViewHeader(
          other.m_pFileOverViewHeader ? std::make_unique<FileOverViewInfo>(*other.m_pFileOverViewHeader) : nullptr),
      m_subGrids(other.m_subGrids),
      m_loadState(other.m_loadState.load()) {}

NTv2GSB &NTv2GSB::operator=(const NTv2GSB &other) {
  if (this == &other) return *this;
  // The handle belongs to the old file name. If it stayed open, OwnFile would go on returning it
  // for the new name.
  CloseFile();
  m_gsbFileName = other.m_gsbFileName;
  m_hasFileName = other.m_hasFileName;
  m_pFileOverViewHeader.reset(other.m_pFileOverViewHeader ? new FileOverViewInfo(*other.m_pFileOverViewHeader)
                                                          : nullptr);
  m_subGrids = other.m_subGrids;
  m_loadState = other.m_loadState.load();
  return *this;
}

NTv2GSB::~NTv2GSB() { CloseFile(); }

void NTv2GSB::CloseFile() {
  CloseQuietly(m_file);
  m_file = nullptr;
}

// Takes ownership of overview in both outcomes: on a grid with a file name it is deleted before
// the exception is thrown, so the caller must not use or delete it afterwards.
void NTv2GSB::SetFileOverViewInfoPtr(FileOverViewInfo *overview) {
  if (m_hasFileName) {
    delete overview;
    KerrException frame(kSource, "NTv2GSB::SetFileOverViewInfoPtr");
    frame.Throw(__LINE__, "SetFileOverViewInfoPtr is only used when m_gsbFileName is NULL");
  }
  m_pFileOverViewHeader.reset(overview);
}

// Opens the file on the first call and returns the same handle until CloseFile. A grid without a
// file name gives null and no report, so callers check the name themselves where it matters. The
// lookups call it while holding m_loadLock, since m_file has no protection of its own.
_kfio_FdRec *NTv2GSB::OwnFile(Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!m_file && m_hasFileName) m_file = kfio_Open(m_gsbFileName.c_str(), KTXT_T("rb"), err);
  return m_file;
}

// Expects the file at its start and leaves it after the last overview record. NUM_OREC must come
// first because it tells how many records follow; the others may come in any order. A missing one
// keeps the caller's initial value, except GS_TYPE, which is required because it sets the unit.
// Errors are thrown, and the return value is always 0.
int32_t NTv2GSB::ReadFileOverViewInfo(_kfio_FdRec *file, int64_t fileSize, FileOverViewInfo &overview) {
  KerrException frame(kSource, "NTv2GSB::ReadFileOverViewInfo");
  unsigned char record[kRecordBytes];
  Read(frame, file, record, kRecordBytes, __LINE__);
  if (!KeyIs(record, "NUM_OREC")) frame.Throw(__LINE__, "first record is not NUM_OREC in the GSB file");
  std::memcpy(overview.NUM_OREC, record + 8, 8);
  const int32_t count = NTv2Count(overview.NUM_OREC);
  // The product is formed in 64 bits, so a huge count cannot wrap round and pass. The bound also
  // keeps the loop below from running on far past the end.
  if (count < 1 || count * kRecordBytes > fileSize)
    frame.Throw(
        __LINE__,
        Format("NUM_OREC %d does not fit a GSB file of %.0f bytes", count, static_cast<double>(fileSize)).c_str());
  bool haveType = false;
  for (int32_t i = 1; i < count; ++i) {
    Read(frame, file, record, kRecordBytes, __LINE__);
    const unsigned char *value = record + 8;
    if (KeyIs(record, "NUM_SREC")) {
      std::memcpy(overview.NUM_SREC, value, 8);
    } else if (KeyIs(record, "NUM_FILE")) {
      std::memcpy(overview.NUM_FILE, value, 8);
    } else if (KeyIs(record, "GS_TYPE ")) {
      std::memcpy(overview.GS_TYPE, value, 8);
      if (!KeyIs(value, "SECONDS "))
        frame.Throw(__LINE__, Format("GS_TYPE \"%s\" is not supported: node values and extents must be in SECONDS",
                                     Text8(value).c_str())
                                  .c_str());
      overview.unitFactor = kRadiansPerArcSecond;
      haveType = true;
    } else if (KeyIs(record, "VERSION ")) {
      std::memcpy(overview.VERSION, value, 8);
    } else if (KeyIs(record, "SYSTEM_F") || KeyIs(record, "DATUM_F ")) {
      std::memcpy(overview.SYSTEM_F, value, 8);
    } else if (KeyIs(record, "SYSTEM_T") || KeyIs(record, "DATUM_T ")) {
      std::memcpy(overview.SYSTEM_T, value, 8);
    } else if (KeyIs(record, "MAJOR_F ")) {
      overview.MAJOR_F = kle::GetDouble(value);
    } else if (KeyIs(record, "MINOR_F ")) {
      overview.MINOR_F = kle::GetDouble(value);
    } else if (KeyIs(record, "MAJOR_T ")) {
      overview.MAJOR_T = kle::GetDouble(value);
    } else if (KeyIs(record, "MINOR_T ")) {
      overview.MINOR_T = kle::GetDouble(value);
    } else {
      frame.Throw(__LINE__, "Unexpected data");
    }
  }
  if (!haveType) frame.Throw(__LINE__, "The GSB file has no GS_TYPE record");
  return 0;
}

// Reads the records from the current position in whatever order they come and turns the angles
// into radians. A missing record leaves its field as the caller set it: a spacing that is absent
// stays 0, and LoadGridFromFile then refuses the sub-grid.
int32_t NTv2GSB::ReadSubGridViewInfo(_kfio_FdRec *file, const FileOverViewInfo &overview, SubGridViewInfo &header) {
  KerrException frame(kSource, "NTv2GSB::ReadSubGridViewInfo");
  const int32_t count = NTv2Count(overview.NUM_SREC);
  const double factor = overview.unitFactor;
  for (int32_t i = 0; i < count; ++i) {
    unsigned char record[kRecordBytes];
    Read(frame, file, record, kRecordBytes, __LINE__);
    const unsigned char *value = record + 8;
    if (KeyIs(record, "SUB_NAME")) {
      std::memcpy(header.SUB_NAME, value, 8);
    } else if (KeyIs(record, "PARENT  ")) {
      std::memcpy(header.PARENT, value, 8);
    } else if (KeyIs(record, "CREATED ")) {
      std::memcpy(header.CREATED, value, 8);
    } else if (KeyIs(record, "UPDATED ")) {
      std::memcpy(header.UPDATED, value, 8);
    } else if (KeyIs(record, "S_LAT   ")) {
      header.S_LAT = kle::GetDouble(value) * factor;
    } else if (KeyIs(record, "N_LAT   ")) {
      header.N_LAT = kle::GetDouble(value) * factor;
    } else if (KeyIs(record, "W_LONG  ")) {
      header.W_LONG = kle::GetDouble(value) * factor;
    } else if (KeyIs(record, "E_LONG  ")) {
      header.E_LONG = kle::GetDouble(value) * factor;
    } else if (KeyIs(record, "LAT_INC ")) {
      header.LAT_INC = kle::GetDouble(value) * factor;
    } else if (KeyIs(record, "LONG_INC")) {
      header.LONG_INC = kle::GetDouble(value) * factor;
    } else if (KeyIs(record, "GS_COUNT")) {
      std::memcpy(header.GS_COUNT, value, 8);
    } else {
      frame.Throw(__LINE__, "Unexpected data");
    }
  }
  return 0;
}

// Reads the headers and leaves the nodes for later. The outcome is found in m_loadState, which
// callers must test: 1 for loaded, -1 for failed. The lookups call it under m_loadLock and only in
// state 0; since sub-grids are appended, a second run on a loaded grid would add them twice.
void NTv2GSB::LoadGridFromFile(_kfio_FdRec *file) {
  KerrException frame(kSource, "NTv2GSB::LoadGridFromFile");
  bool ok = false;
  try {
    if (!m_hasFileName) frame.Throw(__LINE__, "GSB filename is empty");
    _kfio_FdRec *f = file;
    if (!f) {
      f = OwnFile(frame);
      frame.Check(__LINE__);
    }
    const int64_t size = FileSize(f);
    if (size < 0) frame.Throw(__LINE__, "Cannot find the size of the GSB file");
    Seek(frame, f, 0, __LINE__);
    FileOverViewInfo overview{};
    ReadFileOverViewInfo(f, size, overview);
    if (!m_pFileOverViewHeader) m_pFileOverViewHeader = std::make_unique<FileOverViewInfo>();
    *m_pFileOverViewHeader = overview;
    const int32_t records = NTv2Count(overview.NUM_SREC);
    const int32_t subGrids = NTv2Count(overview.NUM_FILE);
    // The position of the nodes and the bounds below count on this header size, so another number
    // of records is refused.
    if (records != kHeaderRecords)
      frame.Throw(__LINE__, Format("NUM_SREC is %d; a sub-grid header has 11 records", records).c_str());
    int64_t position = NTv2Count(overview.NUM_OREC) * kRecordBytes;
    if (subGrids < 0 || subGrids > (size - position) / kHeaderBytes)
      frame.Throw(
          __LINE__,
          Format("NUM_FILE %d does not fit a GSB file of %.0f bytes", subGrids, static_cast<double>(size)).c_str());
    for (int32_t i = 0; i < subGrids; ++i) {
      if (position + kHeaderBytes > size)
        frame.Throw(__LINE__, Format("The GSB file ends inside the header of sub-grid %d", i + 1).c_str());
      Seek(frame, f, position, __LINE__);
      SubGridViewInfo header{};
      ReadSubGridViewInfo(f, overview, header);
      // With 11 records this is 88 + 88 = 176 bytes, the same as kHeaderBytes. After 11 overview
      // records the first header starts at 176 and its nodes at 352; with a GS_COUNT of 6 the next
      // header starts at 352 + 96 = 448.
      const int64_t nodePosition = position + int64_t{records} * 8 + 88;
      const int32_t nodes = NTv2Count(header.GS_COUNT);
      // LoadNodes later allocates by GS_COUNT without asking for the file's size, so the count has
      // to be bounded here.
      if (nodes < 0 || nodes > (size - nodePosition) / kRecordBytes)
        frame.Throw(__LINE__,
                    Format("GS_COUNT %d of sub-grid %d goes past the end of the GSB file", nodes, i + 1).c_str());
      const bool finite = std::isfinite(header.S_LAT) && std::isfinite(header.N_LAT) && std::isfinite(header.E_LONG) &&
                          std::isfinite(header.W_LONG);
      // The increments are tested with negated comparisons so that a NaN fails too. Longitudes are
      // positive to the west, hence W_LONG may not be less than E_LONG.
      if (!finite || !(header.LAT_INC > 0) || !(header.LONG_INC > 0) || header.N_LAT < header.S_LAT ||
          header.W_LONG < header.E_LONG)
        frame.Throw(__LINE__, Format("The extent or spacing of sub-grid %d is not valid", i + 1).c_str());
      SubGrid subGrid(header, m_gsbFileName.c_str(), nodePosition);
      // GS_COUNT may exceed rows times columns but not fall short: 3 rows and 4 columns need at
      // least 12 nodes, or the last index would lie outside the sub-grid.
      if (static_cast<int64_t>(subGrid.RowCount()) * subGrid.ColumnCount() > nodes || subGrid.RowCount() < 1 ||
          subGrid.ColumnCount() < 1)
        frame.Throw(__LINE__, Format("GS_COUNT %d of sub-grid %d does not cover its %d rows and %d columns", nodes,
                                     i + 1, subGrid.RowCount(), subGrid.ColumnCount())
                                  .c_str());
      m_subGrids.Add(subGrid);
      position = nodePosition + nodes * kRecordBytes;
    }
    ok = true;
  }
  KERR_BOUNDARY_CATCH(frame)
  if (ok) {
    // Set only when the list is complete, because GetShiftNodeValues tests the state without the
    // lock and then reads the list straight away.
    m_loadState = 1;
    return;
  }
  // The lookups load only from state 0, so a failed load is not tried again; later calls report
  // that the file has not been loaded.
  m_loadState = -1;
  // A grid built in memory has no file to load; what it holds is kept.
  if (!m_hasFileName) return;
  // Sub-grids added before the failure are dropped, so a grid that could not be read does not keep
  // part of its contents.
  m_subGrids.DeleteAll();
  m_pFileOverViewHeader.reset();
  CloseFile();
}

// Returns false without a report when no sub-grid holds the point, so a false result alone does
// not mean an error. The first call loads the headers, and the first one to reach a sub-grid
// without a handle loads all of its nodes.
bool NTv2GSB::GetShiftNodeValues(const OstraGeometry::Point2D &point, SubGridNodeValues &values, _kfio_FdRec *file) {
  // The common case, a loaded grid whose sub-grid holding the point has its
  // nodes in memory, needs no error frame; anything else takes the path
  // below, which reports.
  if (m_loadState == 1 && !file) {
    const SubGrid *found = m_subGrids.FindMostDetailedSubGrid(point);
    if (!found) return false;
    if (found->HoldsAllNodes() && found->GetNodeFileName() && InterpolateFromMemory(nullptr, *found, point, values))
      return true;
  }
  KerrException frame(kSource, "NTv2GSB::GetShiftNodeValues");
  bool ok = false;
  try {
    const SubGrid *found = nullptr;
    {
      // Loads are made once, under the lock; what they leave is only read.
      std::lock_guard<std::mutex> lock(m_loadLock);
      // The state is tested again under the lock, since another thread may have finished the load
      // while this one waited.
      if (m_loadState == 0) LoadGridFromFile(nullptr);
      if (m_loadState != 1) frame.Throw(__LINE__, "File has not been loaded");
      found = m_subGrids.FindMostDetailedSubGrid(point);
      if (!found) return false;
      if (!file) {
        // Without the caller's handle the sub-grid's nodes are read once,
        // in full, through the grid's own handle and kept for its life;
        // the values are those of the file. The list is this grid's own:
        // the sub-grid found may take its nodes.
        _kfio_FdRec *own = OwnFile(frame);
        frame.Check(__LINE__);
        const_cast<SubGrid *>(found)->LoadNodes(own, frame);
        frame.Check(__LINE__);
      }
    }
    // The nodes in memory, or the caller's handle.
    ok = found->GetShiftNodeValues(values, point, file);
  }
  KERR_BOUNDARY_CATCH(frame)
  return ok;
}

// Loads the headers if that has not been done, through the caller's handle when one is given.
// Unlike GetShiftNodeValues, it has no result to signal failure, so an error caught inside is
// thrown on to the caller once the lock is released.
void NTv2GSB::GetExtent(double &minLongitude, double &minLatitude, double &maxLongitude, double &maxLatitude,
                        _kfio_FdRec *file) {
  KerrException frame(kSource, "NTv2GSB::GetExtent");
  try {
    std::lock_guard<std::mutex> lock(m_loadLock);
    if (m_loadState == 0) LoadGridFromFile(file);
    if (m_loadState != 1) frame.Throw(__LINE__, "File has not been loaded");
    m_subGrids.GetExtent(minLongitude, minLatitude, maxLongitude, maxLatitude);
  }
  KERR_BOUNDARY_CATCH(frame)
  if (!!frame) frame.Throw();
}

// Writes the fields as they are held, always under the same keys: names read from DATUM_F and
// DATUM_T records come out as SYSTEM_F and SYSTEM_T.
bool NTv2GSB::WriteFileOverViewInfo(_kfio_FdRec *file) {
  if (!m_pFileOverViewHeader) return false;
  KerrException frame(kSource, "NTv2GSB::WriteFileOverViewInfo");
  bool ok = false;
  try {
    const FileOverViewInfo &o = *m_pFileOverViewHeader;
    unsigned char bytes[11 * kRecordBytes];
    unsigned char *p = bytes;
    PutRecord(p, "NUM_OREC", o.NUM_OREC);
    PutRecord(p, "NUM_SREC", o.NUM_SREC);
    PutRecord(p, "NUM_FILE", o.NUM_FILE);
    PutRecord(p, "GS_TYPE ", o.GS_TYPE);
    PutRecord(p, "VERSION ", o.VERSION);
    PutRecord(p, "SYSTEM_F", o.SYSTEM_F);
    PutRecord(p, "SYSTEM_T", o.SYSTEM_T);
    PutRecord(p, "MAJOR_F ", o.MAJOR_F);
    PutRecord(p, "MINOR_F ", o.MINOR_F);
    PutRecord(p, "MAJOR_T ", o.MAJOR_T);
    PutRecord(p, "MINOR_T ", o.MINOR_T);
    Write(frame, file, bytes, sizeof bytes, __LINE__);
    ok = true;
  }
  KERR_BOUNDARY_CATCH(frame)
  return ok;
}

// Writes a temporary file and renames it to the target only when it is complete, so a failure
// before the rename leaves an existing target as it was. It does not load the headers itself: a
// grid with a file name must have been loaded by an earlier lookup, or the missing overview is
// reported.
bool NTv2GSB::SaveGridToFile(const Ktxt_TChar *fileName) {
  static std::atomic<unsigned> counter{0};
  KerrException frame(kSource, "NTv2GSB::SaveGridToFile");
  bool ok = false;
  KprjString temporary;
  _kfio_FdRec *out = nullptr;
  try {
    if (!fileName || !*fileName) frame.Throw(__LINE__, "GSB filename is empty");
    if (!m_pFileOverViewHeader) frame.Throw(__LINE__, "m_pFileOverViewHeaderis NULL");
    if (m_subGrids.get_Count() == 0) frame.Throw(__LINE__, "The grid has no sub-grids to save");
    // Every node is in memory before the target is touched, so the grid may
    // be saved over the file it was loaded from.
    for (int i = 0; i < m_subGrids.get_Count(); ++i) {
      m_subGrids.MutableItem(i)->LoadNodes(frame);
      frame.Check(__LINE__);
    }
    // The temporary file stands beside the target. The process number keeps processes apart and
    // the counter keeps calls within one process apart: the first save of grid.gsb in process 1234
    // goes to grid.gsb.1234-0.part.
    temporary =
        KprjString(fileName) + ktxt::twiden(Format(".%ld-%u.part", static_cast<long>(getpid()), counter.fetch_add(1)));
    out = kfio_Open(temporary.c_str(), KTXT_T("wb"), frame);
    frame.Check(__LINE__);
    if (!WriteFileOverViewInfo(out)) frame.Throw(__LINE__, "m_pFileOverViewHeaderis NULL");
    if (!m_subGrids.WriteToFile(out)) frame.Throw(__LINE__, "Writing the sub-grids failed");
    // Errors held back by buffering have to show before the rename, so the file is flushed, closed
    // and checked first.
    kfio_FileFlush(out, frame);
    frame.Check(__LINE__);
    _kfio_FdRec *closing = out;
    // Cleared before the close, whose failure throws; otherwise the cleanup below would close the
    // same handle a second time.
    out = nullptr;
    if (kfio_Close(closing, frame) != 0) {
      frame.Check(__LINE__);
      frame.Throw(__LINE__, "Cannot close the GSB file");
    }
    frame.Check(__LINE__);
    kfio_FileNameChange(temporary.c_str(), fileName, 1, frame);
    frame.Check(__LINE__);
    ok = true;
  }
  KERR_BOUNDARY_CATCH(frame)
  CloseQuietly(out);
  // An empty name means that the failure came before there was a temporary file to remove.
  if (!ok && !temporary.empty()) kfio_Funlink(temporary.c_str());
  return ok;
}

// Builds one sub-grid from a pair of grids, one with the latitude shifts and one with the
// longitude shifts, which must agree in size, origin and spacing. The overview must have been set
// first. The list and NUM_FILE change only at the end, so a failed read adds nothing.
bool NTv2GSB::AddSubGridFromBINFile(const Ktxt_TChar *parentName, const Ktxt_TChar *subGridName,
                                    const Ktxt_TChar *latitudeFile, const Ktxt_TChar *longitudeFile,
                                    double latitudeAccuracy, double longitudeAccuracy) {
  KerrException frame(kSource, "NTv2GSB::AddSubGridFromBINFile");
  bool ok = false;
  _kfio_FdRec *lonFile = nullptr;
  _kfio_FdRec *latFile = nullptr;
  try {
    if (!m_pFileOverViewHeader) frame.Throw(__LINE__, "m_pFileOverViewHeaderis NULL");
    lonFile = longitudeFile ? kfio_Open(longitudeFile, KTXT_T("rb"), frame) : nullptr;
    if (!lonFile) frame.Throw(__LINE__, "Failed to open input file");
    latFile = latitudeFile ? kfio_Open(latitudeFile, KTXT_T("rb"), frame) : nullptr;
    if (!latFile) frame.Throw(__LINE__, "Failed to open input file");
    BinGridHeader lon, lat;
    if (!BinGridSurface::ReadHeader(lonFile, longitudeFile, lon, frame)) frame.Check(__LINE__);
    if (!BinGridSurface::ReadHeader(latFile, latitudeFile, lat, frame)) frame.Check(__LINE__);
    // Small rounding differences between the two headers are accepted. A NaN is not near anything,
    // so it fails the comparison.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6; };
    if (lon.rows != lat.rows || lon.columns != lat.columns || lon.unused != lat.unused ||
        !near(lon.lowerLeftLatitude, lat.lowerLeftLatitude) || !near(lon.lowerLeftLongitude, lat.lowerLeftLongitude) ||
        !near(lon.latitudeCellSize, lat.latitudeCellSize) || !near(lon.longitudeCellSize, lat.longitudeCellSize))
      frame.Throw(__LINE__, "Lon and Lat BIN files are not the same type");
    const int64_t count = static_cast<int64_t>(lat.rows) * lat.columns;
    // Keeps the number of floats, four for each node, within the range of int32_t: at most
    // 536870911 nodes.
    if (count > std::numeric_limits<int32_t>::max() / 4)
      frame.Throw(__LINE__, "The .bin grids have too many nodes for one sub-grid");
    SubGridViewInfo header{};
    // Fills an eight-byte field: a longer name is cut, a shorter one is followed by zero bytes,
    // and a null name gives zeros throughout.
    auto name8 = [](char out[8], const Ktxt_TChar *name) {
      std::memset(out, 0, 8);
      if (!name) return;
      const std::string text = ktxt::narrow(KprjString(name));
      // NOLINTNEXTLINE(bugprone-not-null-terminated-result): an 8-byte field, not a C string
      std::memcpy(out, text.data(), std::min<size_t>(8, text.size()));
    };
    name8(header.SUB_NAME, subGridName);
    name8(header.PARENT, parentName);
    std::memcpy(header.CREATED, "10012004", 8);
    std::memcpy(header.UPDATED, "10012004", 8);
    header.S_LAT = lat.lowerLeftLatitude * kRadiansPerDegree;
    // The far edge is one spacing less than rows times the cell size, as both edges carry nodes: 3
    // rows of 0.5 degrees from 50 end at 51.
    header.N_LAT = (lat.lowerLeftLatitude + (lat.rows - 1) * lat.latitudeCellSize) * kRadiansPerDegree;
    // The sign changes because the header counts longitude positive to the west, and so the
    // eastern edge has the smaller value. A lower left longitude of -10 with 5 columns of 0.25
    // degrees gives W_LONG 10 and E_LONG 9, in degrees before the conversion.
    header.E_LONG = -(lat.lowerLeftLongitude + (lat.columns - 1) * lat.longitudeCellSize) * kRadiansPerDegree;
    header.W_LONG = -lat.lowerLeftLongitude * kRadiansPerDegree;
    header.LAT_INC = lat.latitudeCellSize * kRadiansPerDegree;
    header.LONG_INC = lat.longitudeCellSize * kRadiansPerDegree;
    NTv2SetCount(header.GS_COUNT, static_cast<int32_t>(count));
    std::vector<float> nodes;
    std::vector<unsigned char> latRow, lonRow;
    try {
      nodes.resize(static_cast<size_t>(count) * 4);
      latRow.resize(static_cast<size_t>(lat.columns) * 4);
      lonRow.resize(static_cast<size_t>(lat.columns) * 4);
    } catch (const std::bad_alloc &) {
      frame.Throw(__LINE__, "Failed to allocate memory");
    }
    const int32_t columns = lat.columns;
    for (int32_t r = 0; r < lat.rows; ++r) {
      // Both files have the same number of columns, so one offset serves the two. With 5 columns,
      // row 2 starts at 44 + 2 * 5 * 4 = 84.
      const int64_t offset = 44 + static_cast<int64_t>(r) * columns * 4;
      Seek(frame, latFile, offset, __LINE__);
      Read(frame, latFile, latRow.data(), static_cast<int64_t>(latRow.size()), __LINE__);
      Seek(frame, lonFile, offset, __LINE__);
      Read(frame, lonFile, lonRow.data(), static_cast<int64_t>(lonRow.size()), __LINE__);
      for (int32_t j = 0; j < columns; ++j) {
        // The .bin rows run from west to east and the sub-grid's rows from east to west, so each
        // row is mirrored: of 4 columns, node 0 takes column 3. The rows keep their order from the
        // south.
        const int32_t source = columns - 1 - j;
        float *node = nodes.data() + (static_cast<size_t>(r) * columns + j) * 4;
        node[0] = kle::GetFloat(latRow.data() + 4 * ptrdiff_t{source});
        // The longitude shift changes sign along with the direction of longitude; the latitude
        // shift is stored unchanged.
        node[1] = -kle::GetFloat(lonRow.data() + 4 * ptrdiff_t{source});
        node[2] = static_cast<float>(latitudeAccuracy);
        node[3] = static_cast<float>(longitudeAccuracy);
      }
    }
    // The sub-grid has no file to read from, hence the null name and the position of -1. Its node
    // vector matches GS_COUNT, so it counts as fully loaded and LoadNodes returns at once.
    m_subGrids.Add(new SubGrid(header, nullptr, -1, std::move(nodes)));
    // WriteFileOverViewInfo writes NUM_FILE as it stands, so the count has to grow with the list.
    NTv2SetCount(m_pFileOverViewHeader->NUM_FILE, NTv2Count(m_pFileOverViewHeader->NUM_FILE) + 1);
    ok = true;
  }
  KERR_BOUNDARY_CATCH(frame)
  CloseQuietly(lonFile);
  CloseQuietly(latFile);
  return ok;
}

KPRJ_NS_END
}  // namespace OstraDatum
