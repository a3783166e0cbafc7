// The file layer's scanning front ends (kfio_Sscanf, kfio_Vsscanf,
// kfio_Fscanf and the internal kfio_ScanSource) over the toolkit's one scan
// engine (text_engine.h): each supplies its bytes as an engine source.
#include "kfio_internal.h"
#include "kfio_scan_engine.h"

#include "text_engine.h"

namespace {

// A byte source given as a read function and a put-back function. Without
// a put-back function the engine's one put-back byte is kept here and read
// again first; what is still held at the end is dropped.
class CallbackSource final : public basalt_engine::Source<char> {
 public:
  CallbackSource(void *source, int (*read)(void *), void (*unread)(int, void *))
      : source_(source), read_(read), unread_(unread) {}
  int Get() override {
    if (holding_) {
      holding_ = false;
      return held_;
    }
    return read_(source_);
  }
  void Unget(int c) override {
    if (unread_) {
      unread_(c, source_);
    } else {
      held_ = c;
      holding_ = true;
    }
  }

 private:
  void *source_;
  int (*read_)(void *);
  void (*unread_)(int, void *);
  int held_ = -1;
  bool holding_ = false;
};

// A toolkit handle read through kfio_Fgetc and put back with kfio_Ungetc.
class HandleSource final : public basalt_engine::Source<char> {
 public:
  explicit HandleSource(_kfio_FdRec *fd) : fd_(fd) {}
  int Get() override { return kfio_Fgetc(fd_, nullptr); }
  void Unget(int c) override { kfio_Ungetc(c, fd_, nullptr); }

 private:
  _kfio_FdRec *fd_;
};

}  // namespace

int kfio_ScanSource(void *source, int (*read)(void *source), void (*unread)(int c, void *source), const char *format,
                    va_list args) {
  if (!read || !format) return -1;
  CallbackSource in(source, read, unread);
  return basalt_engine::ScanV(in, format, args);
}

extern "C" {

int kfio_Vsscanf(const char *text, const char *format, va_list args) {
  if (!text || !format) return -1;
  basalt_engine::TextSource<char> in(text);
  return basalt_engine::ScanV(in, format, args);
}

int kfio_Sscanf(const char *text, const char *format, ...) {
  va_list args;
  va_start(args, format);
  const int n = kfio_Vsscanf(text, format, args);
  va_end(args);
  return n;
}

int kfio_Fscanf(_kfio_FdRec *fd, const char *format, ...) {
  if (fd == KFIO_STDIN || !format || !kfio_impl::IsLive(fd)) return 0;
  va_list args;
  va_start(args, format);
  HandleSource in(fd);
  const int n = basalt_engine::ScanV(in, format, args);
  va_end(args);
  return n;
}

}  // extern "C"
