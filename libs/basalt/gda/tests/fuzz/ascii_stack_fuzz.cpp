// Fuzz entry: any bytes as an ASCII stack file for the reader that sizes the
// stack from the file. The first two bytes choose the pixel type, the object
// type and the row, column and layer counts (0 to 3; 0 asks the file); the
// rest is the file. A stack that is read must have the counts asked for, and
// a numeric stack written out and read back into a stack of its shape must
// hold the same values.
#include "fuzz_input_file.h"
#include "kgda_ascii.h"
#include "ktxt_string.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

// A file of the bytes in memory, named through /proc.
class MemoryFile {
 public:
  MemoryFile(const uint8_t *data, size_t size) : m_fd(memfd_create("gda-ascii-fuzz", MFD_CLOEXEC)) {
    if (m_fd < 0) return;
    size_t done = 0;
    while (done < size) {
      const ssize_t n = write(m_fd, data + done, size - done);
      if (n <= 0) break;
      done += size_t(n);
    }
  }
  ~MemoryFile() {
    if (m_fd >= 0) close(m_fd);
  }
  bool ok() const { return m_fd >= 0; }
  ktxt::TString path() const {
    const std::string p = "/proc/self/fd/" + std::to_string(m_fd);
    return ktxt::TString(p.begin(), p.end());
  }

 private:
  int m_fd;
};

template <class F>
bool SameReal(F a, F b) {
  return a == b || (std::isnan(a) && std::isnan(b));
}

bool SameElement(Kgda_PixelType type, const unsigned char *a, const unsigned char *b, int32_t size) {
  switch (type) {
    case KGDA_TYPE_F32:
    case KGDA_TYPE_C64: {
      float x[2] = {0, 0}, y[2] = {0, 0};
      std::memcpy(x, a, size_t(size));
      std::memcpy(y, b, size_t(size));
      return SameReal(x[0], y[0]) && SameReal(x[1], y[1]);
    }
    case KGDA_TYPE_F64:
    case KGDA_TYPE_C128: {
      double x[2] = {0, 0}, y[2] = {0, 0};
      std::memcpy(x, a, size_t(size));
      std::memcpy(y, b, size_t(size));
      return SameReal(x[0], y[0]) && SameReal(x[1], y[1]);
    }
    default: return std::memcmp(a, b, size_t(size)) == 0;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const auto type = static_cast<Kgda_PixelType>(data[0] % KGDA_NUM_PIXEL_TYPES);
  const auto object = static_cast<Kgda_ObjectType>((data[0] / KGDA_NUM_PIXEL_TYPES) % 4);
  const int32_t rows = data[1] & 3, columns = (data[1] >> 2) & 3, layers = (data[1] >> 4) & 3;
  MemoryFile file(data + 2, size - 2);
  if (!file.ok()) return 0;

  Kerr_ErrorReport *err = nullptr;
  Kgda_BaseDataStack *stack =
      kgda_CreateBaseDataStackFromAscii(object, type, rows, columns, layers, file.path().c_str(), &err);
  Check((stack == nullptr) == (err != nullptr));
  kerr_DeleteErrorReportEx(&err);
  if (!stack) return 0;
  const Kgda_BaseData *first = stack->layers[0];
  Check(first->datatype == type && first->objecttype == object);
  if (rows) Check(first->numrows == rows);
  if (layers) Check(stack->numlayers == layers);
  if (columns && object != KGDA_SCALAR_OBJECT && object != KGDA_TABLE_OBJECT) Check(first->numcolumns == columns);

  if (type != KGDA_TYPE_STRING) {
    const std::string name = fuzz_support::Folder("/tmp/gda-ascii-fuzz-") + "/stack.txt";
    if (fuzz_support::WriteInput(name, nullptr, 0)) {
      const ktxt::TString path(name.begin(), name.end());
      kgda_BaseDataStackWriteAscii(stack, path.c_str(), &err);
      Check(err == nullptr);
      Kgda_BaseDataStack *back =
          kgda_BaseDataStackCreate(stack->numlayers, first->numrows, first->numcolumns, type, object, &err);
      Check(back != nullptr);
      kgda_BaseDataStackReadAscii(back, path.c_str(), &err);
      Check(err == nullptr);
      for (int32_t k = 0; k < stack->numlayers; ++k) {
        const Kgda_BaseData *a = stack->layers[k], *b = back->layers[k];
        for (int32_t i = 0; i < a->numelements; ++i)
          Check(SameElement(type, a->data + int64_t(i) * a->numbytes, b->data + int64_t(i) * b->numbytes, a->numbytes));
      }
      kgda_BaseDataStackDelete(back, nullptr);
      unlink(name.c_str());
    }
  }
  kgda_BaseDataStackDelete(stack, nullptr);
  return 0;
}
