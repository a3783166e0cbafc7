// Helpers of the datum-file tests: build text, report chains as text, and
// writers of small .bin and NTv2 files with known values.
#pragma once

#include "kprj/kprj_text.h"
#include "test_support.h"

#include "KerrException.h"
#include "kerr.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kprj_test {

using basalt_test::Narrow;

inline KprjString T(const std::string &s) { return ktxt::twiden(s); }

// The search paths of the shipped CRS data: the generated projection
// tables (tables), the generated spheroid table (files) with proj-data's
// grids on the datum path, the toolkit's unit list (etc) and the engine
// stand-in (pe; none when empty).
inline void UseShippedTables(const char *tables, const char *files, const char *projData, const char *etc,
                             const char *pe) {
  const std::string datums = std::string(files) + ";" + projData;
  setenv("TLX_PROJECTIONS_PATH", tables, 1);
  setenv("OSTRA_PROJECTIONS_PATH", tables, 1);
  setenv("OSTRA_DATUMS_PATH", datums.c_str(), 1);
  setenv("TLX_ETC_PATH", etc, 1);
  setenv("OSTRA_ETC_PATH", etc, 1);
  if (pe && *pe) {
    setenv("TLX_PE_LIB", pe, 1);
    setenv("PE_LIB", pe, 1);
  }
}

// Every message of a chain, outermost first, one per line.
inline std::string ChainText(const Kerr_ErrorReport *chain) {
  std::string text;
  for (const Kerr_ErrorReport *r = chain; r; r = r->cause) {
    if (r->message) text += Narrow(r->message);
    text += "\n";
  }
  return text;
}

// The messages of a caught frame; the chain is freed, so nothing is printed.
inline std::string Take(KerrException &e) {
  Kerr_ErrorReport *chain = e.Release();
  std::string text = ChainText(chain);
  kerr_DeleteErrorReportEx(&chain);
  return text;
}

// Little-endian byte writer.
class Bytes {
 public:
  Bytes &I32(int32_t v) {
    for (int i = 0; i < 4; ++i) m_data.push_back(static_cast<char>((static_cast<uint32_t>(v) >> (8 * i)) & 0xff));
    return *this;
  }
  Bytes &F64(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, 8);
    for (int i = 0; i < 8; ++i) m_data.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
    return *this;
  }
  Bytes &F32(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return I32(static_cast<int32_t>(bits));
  }
  // Text padded (or cut) to n bytes with blanks.
  Bytes &Text(const std::string &s, size_t n = 8) {
    std::string t = s.substr(0, n);
    t.resize(n, ' ');
    m_data += t;
    return *this;
  }
  Bytes &Raw(const std::string &s) {
    m_data += s;
    return *this;
  }
  const std::string &str() const { return m_data; }

 private:
  std::string m_data;
};

// A .bin grid: values row by row from the south, each row west to east.
struct BinGrid {
  double lowerLeftLat = 0, lowerLeftLon = 0, latCell = 1, lonCell = 1;
  int32_t rows = 0, columns = 0;
  std::vector<float> values;
  std::string Serialize() const {
    Bytes b;
    b.F64(lowerLeftLat).F64(lowerLeftLon).F64(latCell).F64(lonCell).I32(rows).I32(columns).I32(0);
    for (float v : values) b.F32(v);
    return b.str();
  }
};

// One NTv2 sub-grid in arc-seconds, longitudes positive west; node(r, j)
// gives the four floats of the node in row r (from the south), column j
// (from the east).
struct GsbSubGrid {
  std::string name = "SUB", parent = "NONE";
  double sLat = 0, nLat = 0, eLong = 0, wLong = 0, latInc = 1, longInc = 1;
  std::vector<float> nodes;  // rows x columns x 4
  int32_t Rows() const { return static_cast<int32_t>((nLat - sLat) / latInc + 1.5); }
  int32_t Columns() const { return static_cast<int32_t>((wLong - eLong) / longInc + 1.5); }
  template <class F>
  void Fill(F node) {
    nodes.clear();
    for (int32_t r = 0; r < Rows(); ++r)
      for (int32_t j = 0; j < Columns(); ++j) {
        const auto v = node(r, j);
        nodes.insert(nodes.end(), v.begin(), v.end());
      }
  }
};

inline std::string Record(const std::string &key, int32_t count) { return Bytes().Text(key).I32(count).I32(0).str(); }
inline std::string Record(const std::string &key, double value) { return Bytes().Text(key).F64(value).str(); }
inline std::string Record(const std::string &key, const std::string &text) {
  return Bytes().Text(key).Text(text).str();
}

inline std::string Overview(int32_t subGrids, const std::string &gsType = "SECONDS") {
  return Record("NUM_OREC", 11) + Record("NUM_SREC", 11) + Record("NUM_FILE", subGrids) + Record("GS_TYPE", gsType) +
         Record("VERSION", "NTv2.0") + Record("SYSTEM_F", "FROMDAT") + Record("SYSTEM_T", "TODAT") +
         Record("MAJOR_F", 6378137.0) + Record("MINOR_F", 6356752.314) + Record("MAJOR_T", 6378388.0) +
         Record("MINOR_T", 6356911.946);
}

inline std::string SubGridHeader(const GsbSubGrid &g) {
  return Record("SUB_NAME", g.name) + Record("PARENT", g.parent) + Record("CREATED", "20240101") +
         Record("UPDATED", "20240102") + Record("S_LAT", g.sLat) + Record("N_LAT", g.nLat) + Record("E_LONG", g.eLong) +
         Record("W_LONG", g.wLong) + Record("LAT_INC", g.latInc) + Record("LONG_INC", g.longInc) +
         Record("GS_COUNT", static_cast<int32_t>(g.nodes.size() / 4));
}

inline std::string SubGridBytes(const GsbSubGrid &g) {
  Bytes b;
  b.Raw(SubGridHeader(g));
  for (float v : g.nodes) b.F32(v);
  return b.str();
}

inline std::string GsbFile(const std::vector<GsbSubGrid> &grids) {
  std::string s = Overview(static_cast<int32_t>(grids.size()));
  for (const auto &g : grids) s += SubGridBytes(g);
  return s;
}

}  // namespace kprj_test
