// The CRS data generator: shared pieces of its writers (the sources and
// their versions, the file header, number formatting, the report, the
// read-only database over SQLite).
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct PJconsts;

namespace crsdata {

// A failure that stops the generator: the message says what and where.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Where the generator reads from, and the versions it names.
struct Sources {
  std::string projData;         // folder of the zone files (nad27, nad83)
  std::string database;         // PROJ's database
  std::string projDataVersion;  // the installed proj-data package
  std::string projVersion;      // PROJ's, as the database records it
  std::string epsgVersion, epsgDate;
};

// The comment every generated file starts with: what it holds, its
// sources with their versions and the EPSG dataset's terms of use; each
// line starts with prefix ("# " or "// ").
std::string Header(const Sources &sources, const std::string &prefix, const std::string &what,
                   const std::vector<std::string> &fromFiles);

// The shortest text that reads back as the same double ("0" for zero).
std::string Number(double value);

// A quoted string of the tables' grammar; a quote or a backslash is
// refused, since the table grammars have no escapes.
std::string Quoted(const std::string &text);

// Counts and refusals the generator reports, per file.
class Report {
 public:
  void Count(const std::string &file, const std::string &what, int n = 1) { m_counts[file][what] += n; }
  void Refuse(const std::string &file, const std::string &what, const std::string &reason) {
    m_refusals[file].push_back(what + ": " + reason);
  }
  std::string Text() const;

 private:
  std::map<std::string, std::map<std::string, int>> m_counts;
  std::map<std::string, std::vector<std::string>> m_refusals;
};

// PROJ's database opened read-only; statements with bound texts only.
class Database {
 public:
  explicit Database(const std::string &path);
  Database(const Database &) = delete;
  Database &operator=(const Database &) = delete;
  ~Database();

  using Row = std::vector<std::optional<std::string>>;
  // Every row of a query whose ? placeholders take the given texts.
  std::vector<Row> Rows(const std::string &sql, const std::vector<std::string> &arguments = {}) const;
  // The one text of a metadata key, or empty.
  std::string Metadata(const std::string &key) const;

 private:
  sqlite3 *m_db = nullptr;
};

// Writes text to folder/name through a temporary file renamed into place,
// so that a failed run leaves no half-written table.
void WriteFile(const std::string &folder, const std::string &name, const std::string &text);

// The installed version of a Debian package from dpkg's status file, or
// empty when it is not installed.
std::string PackageVersion(const std::string &package, const std::string &statusFile = "/var/lib/dpkg/status");

// The EPSG datum of each datum the library's datum routes name ("WGS 84",
// the grid datums "NAD27", "NAD83", "HARN"), or null for another name.
const char *RouteDatumCode(const std::string &name);

// The EPSG datum on Greenwich of which an EPSG datum on another prime
// meridian is the same datum with longitudes counted from that meridian
// (EPSG's longitude rotation from a system of the one to a system of the
// other, on the same ellipsoid); empty when there is none.
std::string GreenwichTwin(const Database &db, const std::string &datumCode);
// SQL of the Greenwich twins of the datums the subquery `datums` selects.
std::string GreenwichTwinsOf(const std::string &datums);

// One transformation to WGS 84 in the library's datum kinds.
struct Transformation {
  // kParametric: seven parameters (translations in metres, rotations in
  // radians of the coordinate frame, scale as a plain fraction; three
  // translations alone for geocentric translations and Molodensky);
  // kNull: a transformation that moves nothing (all zeros); kGrid: an
  // NTv2 file of proj-data; kUnknown: none the library can carry.
  enum Kind { kUnknown, kNull, kParametric, kGrid } kind = kUnknown;
  std::string code;  // "EPSG:1234", or empty for one PROJ put together
  std::string name;  // PROJ's name of it
  double seven[7] = {};
  std::string grid;
  double accuracy = -1;  // metres; negative when unknown
  std::string why;       // kUnknown: why none; else what was passed over
};

// Chooses, per EPSG datum, the transformation to WGS 84 that PROJ chooses
// for the area of use of the datum's geographic system.
class TransformationChooser {
 public:
  TransformationChooser(const Sources &sources, const Database &db);
  ~TransformationChooser();
  TransformationChooser(const TransformationChooser &) = delete;
  TransformationChooser &operator=(const TransformationChooser &) = delete;
  const Transformation &ForDatum(const std::string &datumCode);
  // The same for the area of use of the EPSG system of that code on the
  // datum (the datum's own area when the system has none).
  const Transformation &ForSystem(const std::string &datumCode, const std::string &systemCode);

 private:
  struct Context;
  bool Express(::PJconsts *op, Transformation &t, std::string &why) const;
  bool Step(::PJconsts *op, Transformation &t, std::string &why) const;
  const Database &m_db;
  std::string m_projData;
  std::unique_ptr<Context> m_context;
  // Choices by datum and system, shared by the choosers of one database
  // and data folder (the spheroid table is made more than once a run).
  std::map<std::string, Transformation> &m_chosen;
};

// The writers: each returns the file's text and adds to the report.
std::string StatePlaneTable(const Sources &sources, const Database &db, Report &report);
// datumOf, when given, receives for each EPSG datum code the name of the
// library datum that carries PROJ's transformation of it, and for each
// EPSG system code ("crs:" and the code) the one that carries PROJ's
// transformation for the system's area.
std::string SpheroidTable(const Sources &sources, const Database &db, Report &report,
                          std::map<std::string, std::string> *datumOf = nullptr);

// The description a datum of the spheroid table carries for its
// transformation, and the table line of a datum of that name with it.
constexpr const char *kNoTransformation = "No transformation to WGS 84 is known";
std::string TransformationDescription(const Transformation &t);
std::string DatumLine(const std::string &name, const Transformation &t);
std::string DatumNameTable(const Sources &sources, const Database &db, Report &report);
std::string Concordance(const Sources &sources, Report &report);
// The projection query table: no outside source.
std::string QueryTable(Report &report);
// The EPSG projection library, written by the library's own writer.
std::string EpsgLibrary(const Sources &sources, const Database &db, Report &report);

}  // namespace crsdata
