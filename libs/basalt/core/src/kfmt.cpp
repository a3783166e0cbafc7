/*
 * Formats text into a caller's fixed buffer: FormatBounded runs the shared format engine into a
 * sink that stops at the buffer's end, then terminates the text.
 */
#include "kfmt.h"

#include <cstring>

namespace basalt_impl {
namespace {

// Keeps the first size - 1 characters in a caller's buffer and notes
// whether anything was cut.
template <class C>
class BoundedSink final : public basalt_engine::Sink<C> {
 public:
  BoundedSink(C *buffer, size_t size) : buffer_(buffer), room_(size - 1) {}
  void Append(const C *text, size_t n) override {
    // Compared by subtraction, since used_ + n could overflow.
    const size_t take = n < room_ - used_ ? n : room_ - used_;
    std::memcpy(buffer_ + used_, text, take * sizeof(C));
    used_ += take;
    if (take < n) cut_ = true;
  }
  size_t used() const { return used_; }
  bool cut() const { return cut_; }

 private:
  C *buffer_;
  size_t room_;
  size_t used_ = 0;
  bool cut_ = false;
};

}  // namespace

// Returns the length, or -1 on a format error or a cut. With size 4, "hello" leaves "hel" in the
// buffer and returns -1.
template <class C>
int FormatBounded(C *buffer, size_t size, const C *format, va_list args) {
  if (!buffer || size == 0) return -1;
  BoundedSink<C> sink(buffer, size);
  const bool ok = basalt_engine::FormatV(sink, format, args);
  // used() is at most size - 1, so the terminator fits.
  buffer[sink.used()] = 0;
  if (!ok || sink.cut()) return -1;
  return static_cast<int>(sink.used());
}

template int FormatBounded<char>(char *, size_t, const char *, va_list);
template int FormatBounded<char16_t>(char16_t *, size_t, const char16_t *, va_list);

}  // namespace basalt_impl
