// Crafted reply streams of a projection program: the first byte chooses
// the point count of the command being answered, the rest is what the
// program sends. The point reader must never write past the count points,
// and the status and error-report readers must end on any input.
#include "external/kprj_xwire.h"
#include "fuzz_support.h"

#include <cstring>
#include <memory>

namespace {

class Bytes : public kprj_xwire::Source {
 public:
  Bytes(const uint8_t *data, size_t size) : m_data(data), m_size(size) {}
  kprj_xwire::ReadResult Read(void *buffer, size_t n) override {
    kprj_xwire::ReadResult r;
    const size_t take = n < m_size - m_at ? n : m_size - m_at;
    std::memcpy(buffer, m_data + m_at, take);
    m_at += take;
    r.got = take;
    if (take < n) r.status = kprj_xwire::ReadStatus::End;
    return r;
  }

 private:
  const uint8_t *m_data;
  size_t m_size;
  size_t m_at = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  kprj_fuzz::Folder();  // quiet log
  if (size == 0) return 0;
  const int32_t count = 1 + data[0] % 32;
  {
    // Exactly count points on the heap, so the sanitizer sees an overrun.
    std::unique_ptr<Kprj_Point[]> out(new Kprj_Point[static_cast<size_t>(count)]);
    Bytes source(data + 1, size - 1);
    kprj_xwire::PointsReply reply = kprj_xwire::ReadPointsReply(source, count, out.get());
    kerr_DeleteErrorReportEx(&reply.chain);
  }
  {
    Bytes source(data + 1, size - 1);
    kprj_xwire::StatusReply reply = kprj_xwire::ReadStatusReply(source);
    kerr_DeleteErrorReportEx(&reply.chain);
  }
  {
    Bytes source(data + 1, size - 1);
    bool broken = false;
    Kerr_ErrorReport *chain = kprj_xwire::ReadErrorReports(source, broken);
    kerr_DeleteErrorReportEx(&chain);
  }
  return 0;
}
