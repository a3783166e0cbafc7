// kprj_pcsconcordance.cpp: the projected-system concordance, from the
// projection engine stand-in's own list of predefined projected systems.
#include "crsdata.h"

#include <cstdint>
#include <sstream>

// The stand-in's entries (libpe.so); objects and tables are machine words.
extern "C" {
// Builds the C++ source text of the concordance table from the engine's list of predefined
// systems. Concordance makes each listed system from its code, reads the codes of its geographic
// system, projection and unit, and deletes it again. The collected rows are then set between the
// generated header and an accessor function, and the text is returned for the caller to write.
intptr_t pe_predefined_projcs(intptr_t count);
intptr_t pe_factory_projcs(intptr_t code);
intptr_t pe_projcs_geogcs(intptr_t projcs);
intptr_t pe_projcs_projection(intptr_t projcs);
intptr_t pe_projcs_unit(intptr_t projcs);
intptr_t pe_factory_code(intptr_t object);
void pe_projcs_del(intptr_t projcs);
void pe_table_del(intptr_t table);
}

namespace crsdata {

std::string Concordance(const Sources &sources, Report &report) {
  const std::string file = "kprj_pcsconcordance.cpp";
  // Laid over the engine's list, so its size is the stride: entry i starts at byte 84 * i. The
  // name is not read but must keep its 80 bytes.
  struct Entry {
    int32_t code;
    char name[80];
  };
  int32_t count = 0;
  // The engine takes the address of count as a machine word and stores the number of entries
  // there.
  const intptr_t table = pe_predefined_projcs(reinterpret_cast<intptr_t>(&count));
  if (!table || count <= 0) {
    if (table) pe_table_del(table);
    throw Failure("the projection engine gives no predefined projected systems");
  }
  const auto *entries = reinterpret_cast<const Entry *>(table);
  std::ostringstream rows;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t code = entries[i].code;
    const intptr_t system = pe_factory_projcs(code);
    if (!system) {
      report.Refuse(file, "projected system " + std::to_string(code), "the engine's factory does not make it");
      continue;
    }
    const intptr_t geographic = pe_factory_code(pe_projcs_geogcs(system));
    const intptr_t projection = pe_factory_code(pe_projcs_projection(system));
    const intptr_t unit = pe_factory_code(pe_projcs_unit(system));
    // The three codes are plain numbers read while the system still exists; deleting it here
    // covers both the skipped and the written case.
    pe_projcs_del(system);
    // A missing projection drops the row, while a missing geographic or unit code is written as 0
    // and counted.
    if (projection == 0) {
      report.Count(file, "systems left out: a projection the engine's table does not know");
      continue;
    }
    report.Count(file, "rows");
    if (geographic == 0) report.Count(file, "rows without a geographic code");
    if (unit == 0) report.Count(file, "rows without a unit code");
    rows << "    {" << code << ", " << geographic << ", " << projection << ", " << unit << "},\n";
  }
  // entries points into this table, so it can go only after the loop.
  pe_table_del(table);
  std::ostringstream out;
  out << Header(sources, "// ",
                "The projected-system concordance: {projected, geographic, projection, unit} codes of the engine's "
                "predefined projected systems, in the engine's list order.",
                {});
  out << "#include \"kprj/kprj_pcsconcordance.h\"\n\n"
         "namespace {\n\n"
         "const Kprj_PCSConcordanceRow kRows[] = {\n"
      << rows.str()
      << "};\n\n"
         "}  // namespace\n\n"
         "extern \"C\" const Kprj_PCSConcordanceRow *kprj_PCSConcordance(int32_t *count) {\n"
         "  if (count) *count = static_cast<int32_t>(sizeof kRows / sizeof kRows[0]);\n"
         "  return kRows;\n"
         "}\n";
  return out.str();
}

}  // namespace crsdata
