// Engine definitions as PRJ files and stored records hold them: the
// coordinate-system reader and the readers of every kind's bracketed text.
// Whatever is read is written again and read back.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
// The readers take a mutable, zero-terminated text and answer an object word, or 0 when the text
// is refused.
intptr_t pe_coordsys_from_string(char *);
intptr_t pe_hvcoordsys_from_string(char *);
intptr_t pe_unit_from_string(char *);
intptr_t pe_spheroid_from_string(char *);
intptr_t pe_datum_from_string(char *);
intptr_t pe_primem_from_string(char *);
intptr_t pe_projection_from_string(char *);
intptr_t pe_parameter_from_string(char *);
intptr_t pe_method_from_string(char *);
intptr_t pe_geogtran_from_string(char *);
intptr_t pe_vdatum_from_string(char *);
intptr_t pe_vertcs_from_string(char *);
// The writers are given no buffer size: the caller must provide the 3,072 bytes the engine
// assumes.
void pe_coordsys_to_string(intptr_t, char *);
void pe_hvcoordsys_to_string(intptr_t, char *);
void pe_unit_to_string(intptr_t, char *);
void pe_spheroid_to_string(intptr_t, char *);
void pe_datum_to_string(intptr_t, char *);
void pe_primem_to_string(intptr_t, char *);
void pe_projection_to_string(intptr_t, char *);
void pe_parameter_to_string(intptr_t, char *);
void pe_method_to_string(intptr_t, char *);
void pe_geogtran_to_string(intptr_t, char *);
void pe_vdatum_to_string(intptr_t, char *);
void pe_vertcs_to_string(intptr_t, char *);
void pe_coordsys_del(intptr_t);
void pe_hvcoordsys_del(intptr_t);
void pe_unit_del(intptr_t);
void pe_spheroid_del(intptr_t);
void pe_datum_del(intptr_t);
void pe_primem_del(intptr_t);
void pe_projection_del(intptr_t);
void pe_parameter_del(intptr_t);
void pe_method_del(intptr_t);
void pe_geogtran_del(intptr_t);
void pe_vdatum_del(intptr_t);
void pe_vertcs_del(intptr_t);
intptr_t pe_geog_to_proj(intptr_t, intptr_t, intptr_t);
intptr_t pe_projcs_p(intptr_t);
}

namespace {

// One kind's read, write and delete functions, kept together so that an object is written and
// freed by the functions of the kind that read it.
struct Reader {
  intptr_t (*read)(char *);
  void (*write)(intptr_t, char *);
  void (*del)(intptr_t);
};

const Reader kReaders[] = {
    {pe_coordsys_from_string, pe_coordsys_to_string, pe_coordsys_del},
    {pe_hvcoordsys_from_string, pe_hvcoordsys_to_string, pe_hvcoordsys_del},
    {pe_unit_from_string, pe_unit_to_string, pe_unit_del},
    {pe_spheroid_from_string, pe_spheroid_to_string, pe_spheroid_del},
    {pe_datum_from_string, pe_datum_to_string, pe_datum_del},
    {pe_primem_from_string, pe_primem_to_string, pe_primem_del},
    {pe_projection_from_string, pe_projection_to_string, pe_projection_del},
    {pe_parameter_from_string, pe_parameter_to_string, pe_parameter_del},
    {pe_method_from_string, pe_method_to_string, pe_method_del},
    {pe_geogtran_from_string, pe_geogtran_to_string, pe_geogtran_del},
    {pe_vdatum_from_string, pe_vdatum_to_string, pe_vdatum_del},
    {pe_vertcs_from_string, pe_vertcs_to_string, pe_vertcs_del},
};

}  // namespace

// Offers the same input to every reader. An object that is accepted must be written within its
// bound and read back; a failed check traps, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8192) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  for (const Reader &r : kReaders) {
    // Each reader gets a fresh copy because it takes a mutable pointer. The string adds the
    // closing zero; a zero byte inside the input ends the text early.
    std::string copy = text;
    const intptr_t object = r.read(copy.data());
    if (!object) continue;
    // 16 guard bytes follow the 3,072 a writer may use. Any of them that changes shows a write
    // past the end.
    std::vector<char> buffer(3072 + 16, '\x7f');
    r.write(object, buffer.data());
    for (size_t i = 3072; i < buffer.size(); ++i)
      if (buffer[i] != '\x7f') __builtin_trap();  // written past the stated bound
    // An empty buffer is the answer for a text that does not fit, so there is nothing to read
    // back.
    if (buffer[0]) {
      const intptr_t again = r.read(buffer.data());
      if (!again) __builtin_trap();  // its own text must read back
      r.del(again);
    }
    // Only projected systems can be converted. Four doubles make two pairs, hence the count of 2,
    // and the result is not checked because a system may have no conversion.
    if (pe_projcs_p(object)) {
      double points[4] = {1.0, 2.0, -3.0, 40.0};
      pe_geog_to_proj(object, 2, reinterpret_cast<intptr_t>(points));
    }
    r.del(object);
  }
  return 0;
}
