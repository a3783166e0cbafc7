// Byte-at-a-time access to a toolkit handle on top of the buffered engine:
// single bytes in and out, pushback, lines, white space and comments, and
// the plain-text test.
#include "kfio_internal.h"

#include <cctype>
#include <cstdio>

using T = Ktxt_TChar;
using kfio_impl::DropBuffer;
using kfio_impl::HasSpan;

namespace {

// One byte through the buffered read, failures counting as the end.
int NextByte(_kfio_FdRec *fd) { return kfio_Fgetc(fd, nullptr); }

bool IsTextByte(int c) { return (c >= 9 && c <= 13) || (c >= 32 && c <= 126); }

}  // namespace

extern "C" {

int kfio_Fgetc(_kfio_FdRec *fd, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  unsigned char byte = 0;
  Kerr_ErrorReport *sub = nullptr;
  const int32_t n = kfio_impl::BufferedRead(fd, &byte, 1, false, &sub);
  if (sub) {
    if (err) *err = kerr_CreateErrorReport(KTXT_T("kfio_Fgetc"), 1165, 2, sub, nullptr);
    else kerr_DeleteErrorReportEx(&sub);
    return -1;
  }
  return n == 1 ? byte : -1;
}

int kfio_Ungetc(int c, _kfio_FdRec *fd, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (c == -1) return -1;
  if (!kfio_impl::IsLive(fd)) return c;
  if (fd->pushbackCount >= KFIO_PUSHBACK_MAX) return c;
  if (HasSpan(fd) && fd->dirty && fd->position - 1 < fd->bufferStart) {
    // The span is about to be dropped: write out its bytes first, or keep
    // everything as it is when that fails.
    Kerr_ErrorReport *sub = nullptr;
    kfio_BufferFlush(fd, &sub);
    if (sub) {
      if (err) *err = sub;
      else kerr_DeleteErrorReportEx(&sub);
      return -1;
    }
  }
  fd->pushback[fd->pushbackCount++] = static_cast<unsigned char>(c);
  --fd->position;
  fd->eof = 0;
  if (HasSpan(fd)) {
    if (fd->position >= fd->bufferStart) {
      // The byte is still in the span: step back over it instead.
      --fd->pushbackCount;
      fd->bufferOffset = static_cast<int32_t>(fd->position - fd->bufferStart);
    } else {
      // Reading goes on at the OS position once the pushback is used up.
      DropBuffer(fd);
      fd->osPosition = fd->position + fd->pushbackCount;
    }
  }
  return c;
}

int kfio_Fputc(int c, _kfio_FdRec *fd) {
  if (!kfio_impl::IsLive(fd)) return -1;
  const unsigned char byte = static_cast<unsigned char>(c);
  bool room = false;
  if (fd->dirty && HasSpan(fd)) {
    room = fd->bufferOffset < fd->bufferSize;
  } else if (!HasSpan(fd)) {
    fd->bufferStart = fd->position;
    fd->bufferOffset = 0;
    fd->validBytes = 0;
    room = true;
  }
  if (room) {
    fd->buffer[fd->bufferOffset++] = byte;
    if (fd->bufferOffset > fd->validBytes) fd->validBytes = fd->bufferOffset;
    ++fd->position;
    fd->dirty = 1;
    return byte;
  }
  Kerr_ErrorReport *sub = nullptr;
  kfio_BufferFlush(fd, &sub);
  if (sub) {
    kerr_DeleteErrorReportEx(&sub);
    return -1;
  }
  unsigned char copy = byte;
  const int64_t moved = kfio_Win32FileIO(fd, &copy, 1, 1, &sub);
  kerr_DeleteErrorReportEx(&sub);
  fd->position += moved;
  return moved == 1 ? byte : -1;
}

T *kfio_Fgets(T *buffer, int count, _kfio_FdRec *fd, Kerr_ErrorReport **err) {
  if (err) *err = nullptr;
  if (!buffer || count < 1) return nullptr;
  int stored = 0;
  bool atEnd = false;
  if (fd == KFIO_STDIN) {
    // Console prompts read a line of standard input.
    while (stored < count - 1) {
      const int c = std::getchar();
      if (c == EOF) {
        atEnd = true;
        break;
      }
      if (c == '\r') continue;
      buffer[stored++] = static_cast<T>(static_cast<unsigned char>(c));
      if (c == '\n') break;
    }
    buffer[stored] = 0;
    return atEnd && stored == 0 ? nullptr : buffer;
  }
  if (!kfio_impl::IsLive(fd)) {
    buffer[0] = 0;
    return nullptr;
  }
  while (stored < count - 1) {
    Kerr_ErrorReport *sub = nullptr;
    const int c = kfio_Fgetc(fd, &sub);
    if (sub) {
      if (err) *err = kerr_CreateErrorReport(KTXT_T("kfio_Fgets"), 1108, 2, sub, nullptr);
      else kerr_DeleteErrorReportEx(&sub);
      buffer[stored] = 0;
      return nullptr;
    }
    if (fd->eof || c == -1) break;
    if (c == '\r') continue;
    buffer[stored++] = static_cast<T>(c);
    if (c == '\n') break;
  }
  buffer[stored] = 0;
  return fd->eof && stored == 0 ? nullptr : buffer;
}

int kfio_SkipWhiteSpace(_kfio_FdRec *fd) {
  if (!kfio_impl::IsLive(fd)) return -1;
  int c = NextByte(fd);
  for (;;) {
    if (c == -1) return -1;
    if (c == '#') {
      // A line comment runs to its line feed (or the end).
      do {
        c = NextByte(fd);
      } while (c != -1 && c != '\n');
      if (c == -1) return -1;
      c = NextByte(fd);
      continue;
    }
    if (c == '/') {
      const int next = NextByte(fd);
      if (next != '*') {
        kfio_Ungetc(next, fd, nullptr);
        return '/';
      }
      // A block comment: "*/" ends it; a star followed by anything else
      // puts that byte back, so "**/" ends it too.
      for (;;) {
        c = NextByte(fd);
        if (c == -1) return -1;
        if (c != '*') continue;
        const int after = NextByte(fd);
        if (after == '/') break;
        if (after == -1) return -1;
        kfio_Ungetc(after, fd, nullptr);
      }
      c = NextByte(fd);
      continue;
    }
    if (std::isspace(c)) {
      c = NextByte(fd);
      continue;
    }
    return c;
  }
}

int kfio_IsFileAscii(_kfio_FdRec *fd, int32_t *count, int *byte) {
  if (!kfio_impl::IsLive(fd)) return 0;
  int32_t read = 0;
  for (;;) {
    const int c = NextByte(fd);
    if (c == -1) break;  // the end, or a read that failed
    if (c != 0 && !IsTextByte(c)) {
      kfio_Seek(fd, 0, 0, nullptr);
      if (count) *count = read;
      if (byte) *byte = c;
      return 0;
    }
    ++read;
  }
  kfio_Seek(fd, 0, 0, nullptr);
  return 1;
}

int kfio_Feof(_kfio_FdRec *fd) { return kfio_impl::IsLive(fd) ? fd->eof : 0; }

}  // extern "C"
