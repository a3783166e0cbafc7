#include "kaio.h"

#include <cerrno>

namespace {

// Resets `block` for a transfer on `fd` and clears errno; false when there is
// no block, or (with EINVAL in the block) when the request cannot be carried
// out.
bool StartTransfer(_kfio_FdRec *fd, Kaio_ControlBlock *block) {
  if (!block) return false;
  block->self = block;
  block->fd = fd;
  block->transferred = 0;
  block->error = 0;
  if (!fd || !block->buffer || block->requested < 0) {
    block->error = EINVAL;
    return false;
  }
  errno = 0;
  return true;
}

// Ends a failed transfer: the block keeps the errno the file layer left (EIO
// when it left none) and the report is dropped.
int FailTransfer(Kaio_ControlBlock *block, Kerr_ErrorReport **err) {
  const int error = errno ? errno : EIO;
  kerr_DeleteErrorReportEx(err);
  block->error = error;
  return -1;
}

}  // namespace

extern "C" {

int kaio_Sread(_kfio_FdRec *fd, Kaio_ControlBlock *block) {
  if (!StartTransfer(fd, block)) return -1;
  Kerr_ErrorReport *err = nullptr;
  const int32_t n = kfio_ReadSeqX(fd, block->buffer, block->requested, &err);
  if (err) return FailTransfer(block, &err);
  block->transferred = n;
  return 0;
}

int kaio_Aread(_kfio_FdRec *fd, Kaio_ControlBlock *block) { return kaio_Sread(fd, block); }

int kaio_Swrite(_kfio_FdRec *fd, Kaio_ControlBlock *block) {
  if (!StartTransfer(fd, block)) return -1;
  Kerr_ErrorReport *err = nullptr;
  const int32_t n = kfio_WriteSeq(fd, block->buffer, block->requested, &err);
  block->transferred = n;
  if (err || n != block->requested) return FailTransfer(block, &err);
  return 0;
}

int kaio_Awrite(_kfio_FdRec *fd, Kaio_ControlBlock *block) { return kaio_Swrite(fd, block); }

int kaio_Suspend(int count) {
  if (count == 0 || count == 1) return 0;
  errno = EINVAL;
  return -1;
}

int32_t kaio_Return(const Kaio_ControlBlock *block) { return block && block->self ? block->self->transferred : 0; }

int32_t kaio_Error(const Kaio_ControlBlock *block) { return block && block->self ? block->self->error : 0; }

int kaio_Cancel(Kaio_ControlBlock *) { return -1; }

}  // extern "C"
