/*
 * Transfers with an asynchronous interface that are carried out at once: each read or write is
 * finished, and its outcome stored in the control block, before the call returns. kaio_Return and
 * kaio_Error later fetch that outcome through the block's self pointer, which the transfer sets.
 * Suspending therefore has nothing to wait for, and cancelling reports failure.
 */
#include "kaio.h"

#include <cerrno>

extern "C" {

int kaio_Sread(_kfio_FdRec *fd, Kaio_ControlBlock *block) {
  if (!block) return -1;
  block->self = block;
  block->fd = fd;
  block->transferred = 0;
  block->error = 0;
  if (!fd || !block->buffer || block->requested < 0) {
    block->error = EINVAL;
    return -1;
  }
  errno = 0;
  Kerr_ErrorReport *err = nullptr;
  const int32_t n = kfio_ReadSeqX(fd, block->buffer, block->requested, &err);
  if (err) {
    // errno was zeroed before the transfer, so a nonzero value here was set during it; EIO stands
    // in when an error was reported without one.
    const int error = errno ? errno : EIO;
    kerr_DeleteErrorReportEx(&err);
    block->error = error;
    return -1;
  }
  block->transferred = n;
  return 0;
}

int kaio_Aread(_kfio_FdRec *fd, Kaio_ControlBlock *block) { return kaio_Sread(fd, block); }

int kaio_Swrite(_kfio_FdRec *fd, Kaio_ControlBlock *block) {
  if (!block) return -1;
  block->self = block;
  block->fd = fd;
  block->transferred = 0;
  block->error = 0;
  if (!fd || !block->buffer || block->requested < 0) {
    block->error = EINVAL;
    return -1;
  }
  errno = 0;
  Kerr_ErrorReport *err = nullptr;
  const int32_t n = kfio_WriteSeq(fd, block->buffer, block->requested, &err);
  block->transferred = n;
  // A short write counts as a failure even without a report, yet transferred keeps the amount
  // written.
  if (err || n != block->requested) {
    const int error = errno ? errno : EIO;
    kerr_DeleteErrorReportEx(&err);
    block->error = error;
    return -1;
  }
  return 0;
}

int kaio_Awrite(_kfio_FdRec *fd, Kaio_ControlBlock *block) { return kaio_Swrite(fd, block); }

int kaio_Suspend(int count) {
  if (count == 0 || count == 1) return 0;
  errno = EINVAL;
  return -1;
}

int32_t kaio_Return(const Kaio_ControlBlock *block) {
  return block && block->self ? block->self->transferred : 0;
}

int32_t kaio_Error(const Kaio_ControlBlock *block) { return block && block->self ? block->self->error : 0; }

int kaio_Cancel(Kaio_ControlBlock *) { return -1; }

}  // extern "C"
