// A small engine for the dump test: twelve linear units (the factory gives
// nothing for one of them), two angular units, one entry in every other
// predefined table and no objects of those kinds. Objects are their codes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Code first, then an 80-byte name, 84 bytes a record. The dump test reads these tables through
// its own struct of the same layout, so the two must change together.
struct Entry {
  int32_t code;
  char name[80];
};

// Gives a heap array the caller must hand to pe_table_del. Codes and name suffixes run on
// together: count 12 from 9001 gives Linear_1 = 9001 up to Linear_12 = 9012. If the allocation
// fails the answer is 0 and the caller's count is left as it was.
intptr_t Table(intptr_t countAddress, int32_t count, int32_t firstCode, const char *prefix) {
  auto *table = static_cast<Entry *>(std::calloc(static_cast<size_t>(count), sizeof(Entry)));
  if (!table) return 0;
  for (int32_t i = 0; i < count; ++i) {
    table[i].code = firstCode + i;
    std::snprintf(table[i].name, sizeof table[i].name, "%s_%d", prefix, i + 1);
  }
  if (countAddress) *reinterpret_cast<int32_t *>(countAddress) = count;
  return reinterpret_cast<intptr_t>(table);
}

}  // namespace

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT intptr_t pe_predefined_linear_unit(intptr_t count) { return Table(count, 12, 9001, "Linear"); }
EXPORT intptr_t pe_predefined_angular_unit(intptr_t count) { return Table(count, 2, 9101, "Angular"); }
EXPORT intptr_t pe_predefined_datum(intptr_t count) { return Table(count, 1, 6001, "D_Datum"); }
EXPORT intptr_t pe_predefined_geogcs(intptr_t count) { return Table(count, 1, 4001, "GCS"); }
EXPORT intptr_t pe_predefined_geogtran(intptr_t count) { return Table(count, 1, 1001, "Tran"); }
EXPORT intptr_t pe_predefined_method(intptr_t count) { return Table(count, 1, 9601, "Method"); }
EXPORT intptr_t pe_predefined_parameter(intptr_t count) { return Table(count, 1, 100001, "Parameter"); }
EXPORT intptr_t pe_predefined_primem(intptr_t count) { return Table(count, 1, 8901, "Meridian"); }
EXPORT intptr_t pe_predefined_projcs(intptr_t count) { return Table(count, 1, 2001, "PCS"); }
EXPORT intptr_t pe_predefined_projection(intptr_t count) { return Table(count, 1, 43001, "Projection"); }
EXPORT intptr_t pe_predefined_spheroid(intptr_t count) { return Table(count, 1, 7001, "Spheroid"); }
EXPORT void pe_table_del(intptr_t table) { std::free(reinterpret_cast<void *>(table)); }

// The code itself serves as the object, so nothing is allocated and pe_unit_del has nothing to
// free. Code 9005 is Linear_5, the entry that must be dumped as "NULL".
EXPORT intptr_t pe_factory_unit(intptr_t code) { return code == 9005 ? 0 : code; }
// The caller's buffer must hold 3072 bytes. Unit 9012 gives UNIT["Unit_9012",12], since 9012 % 100
// is 12.
EXPORT void pe_unit_to_string(intptr_t unit, char *buffer) {
  std::snprintf(buffer, 3072, "UNIT[\"Unit_%ld\",%ld]", static_cast<long>(unit), static_cast<long>(unit) % 100);
}
EXPORT void pe_unit_del(intptr_t) {}
