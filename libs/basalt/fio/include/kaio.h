/* Asynchronous file I/O calls in a synchronous form: a transfer completes at
 * once and its result is stored in the caller's control block. */
#ifndef BASALT_KAIO_H
#define BASALT_KAIO_H

#include "kfio.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Owned by the caller. */
typedef struct _Kaio_ControlBlock {
  void *unused1;
  void *unused2;
  void *buffer;
  int32_t transferred; /* result of the last transfer */
  int32_t error;       /* error code of the last transfer, 0 on success */
  int32_t requested;   /* bytes to transfer */
  _kfio_FdRec *fd;
  struct _Kaio_ControlBlock *self; /* set by each transfer */
} Kaio_ControlBlock;

/* Reads the requested bytes at the handle's position; 0, or -1 with the
 * system error code in the block. Reaching the end of the file is no error:
 * the block then holds the bytes that were there. */
BASALT_API int kaio_Sread(_kfio_FdRec *fd, Kaio_ControlBlock *block);
BASALT_API int kaio_Aread(_kfio_FdRec *fd, Kaio_ControlBlock *block);
/* Writes the requested bytes; 0, or -1 with the system error code. */
BASALT_API int kaio_Swrite(_kfio_FdRec *fd, Kaio_ControlBlock *block);
BASALT_API int kaio_Awrite(_kfio_FdRec *fd, Kaio_ControlBlock *block);
/* 0 for 0 or 1 blocks; otherwise errno EINVAL and -1. */
BASALT_API int kaio_Suspend(int count);
BASALT_API int32_t kaio_Return(const Kaio_ControlBlock *block);
BASALT_API int32_t kaio_Error(const Kaio_ControlBlock *block);
/* -1: transfers cannot be cancelled. */
BASALT_API int kaio_Cancel(Kaio_ControlBlock *block);

#ifdef __cplusplus
}
#endif

#endif
