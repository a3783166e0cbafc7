/* External projections: projections computed outside the library, by a
 * projection program over two pipes or by a projection library through
 * five entry points. A Kprj_ProParameters of type KPRJ_EXTERNAL names one
 * in proExeName; kprj_ProjectionPre842Init hands it to kprj_ExternalInit,
 * whose native record (kprj_projection.h) talks to it.
 *
 * Enabling. Nothing outside runs unless TLX_EXTERNAL_PROJECTIONS_PATH
 * (kPrj: OSTRA_EXTERNAL_PROJECTIONS_PATH) names folders, ';'-separated.
 * Only absolute folders that every user cannot write to are used; the
 * others are skipped with a logged message. proExeName must be a bare name
 * (no '/', no "..", at most 255 bytes). The folders are searched in order
 * for a program of that name, then for the library "<name>.so", then
 * "lib<name>.so"; a program wins over a library. A file that every user may
 * write to is refused.
 *
 * Programs. The program is started with the argument vector {name}, the
 * caller's environment and working folder. Commands go to its standard
 * input and replies come from its standard output (wire format below);
 * standard error is the host's. Every read and write is bounded by
 * TLX_EXTERNAL_PROJECTIONS_TIMEOUT (kPrj: OSTRA_EXTERNAL_PROJECTIONS_TIMEOUT)
 * seconds, 30 by default; a program that does not answer in time fails the
 * command and its connection is closed. Copies of a record share the
 * program; its commands are serialised, so copies may be used from several
 * threads. The last quit sends KPRJ_X_QUIT, closes both pipes and waits for
 * the program as long again; a program still running then is killed.
 *
 * Libraries. Each library file is opened once per process and stays
 * loaded. Calls into one library are serialised by a lock of its own. A
 * library that declares another text width than the build's
 * (kprj_XProjectionIsUnicode) gets a bridge that converts every text of
 * the parameters and hands its reports back converted.
 *
 * Reports follow kerr.h (slot last, cleared on entry, severity 2). */
#ifndef KPRJ_XPROJECTION_H
#define KPRJ_XPROJECTION_H

#include "kprj/kprj_projection.h"

#include "kdll.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The program protocol ----
 *
 * Integers are 32-bit little-endian signed, doubles 64-bit IEEE
 * little-endian. A command is an 8-byte header {command, byte count}
 * followed by that many payload bytes; a reply is an 8-byte header
 * {status (0 success), byte count} followed by that many data bytes.
 * Points travel as 16 bytes each, x then y (longitude then latitude for a
 * geographic point, in radians). A TOLL or FROMLL reply must carry exactly
 * 16 bytes per point sent; INIT and QUIT replies carry none. The INIT
 * payload is the Kprj_ProParameters in its MIF form (kprj_designs.h).
 *
 * After a reply header with a non-zero status the program sends its error
 * reports, outermost first, and closes its standard output. A report is
 * its number, the length of its function name, the name (8-bit UTF-8),
 * its severity, the length of its message and the message; each number and
 * length is five characters, a decimal right-aligned with blanks ("%5ld";
 * a length from 0 to 99999). The chain ends where fewer than five
 * characters of a next number can be read. */
#define KPRJ_X_INIT 0
#define KPRJ_X_TOLL 1
#define KPRJ_X_FROMLL 2
#define KPRJ_X_QUIT 4

/* ---- The library entry points ----
 *
 * A projection library exports, with C linkage:
 *   kprj_XProjectionInit, kprj_XProjectionToLL, kprj_XProjectionFromLL,
 *   kprj_XProjectionQuit (all four required) and kprj_XProjectionIsUnicode
 *   (optional; a library without it is taken as 8-bit).
 * The records and reports are those of kprj_records.h and kerr.h in the
 * library's own text width: a wide library (char16_t, UTF-16) builds
 * against kPrjU and BasaltU, an 8-bit one (UTF-8) against kPrj and Basalt,
 * and makes its reports with that toolkit build. The parameters are
 * borrowed for the call (their datum's grid file handle is NULL when the
 * library's width differs from the host's). A report left in the slot
 * means failure. Counts are int32_t; the projection handle is the library's
 * own pointer-sized value. */
typedef intptr_t (*Kprj_XProjectionInitFunction)(const Kprj_ProParameters *parameters, Kerr_ErrorReport **err);
typedef void (*Kprj_XProjectionConvertFunction)(const Kprj_Point *in, intptr_t handle, Kprj_Point *out, int32_t count,
                                                Kerr_ErrorReport **err);
typedef void (*Kprj_XProjectionQuitFunction)(intptr_t handle, Kerr_ErrorReport **err);
/* 1 for a library that takes wide text. */
typedef int32_t (*Kprj_XProjectionIsUnicodeFunction)(void);

/* The entry table of a projection instance, in this order. For a bridge,
 * module is NULL and the four functions are the bridge's. */
typedef struct _Kprj_XProjectionEntries {
  Ktxt_TChar *dllName; /* owned copy of the library path */
  _kdll_Handle *module;
  Kprj_XProjectionInitFunction init;
  Kprj_XProjectionConvertFunction toLL;
  Kprj_XProjectionConvertFunction fromLL;
  Kprj_XProjectionQuitFunction quit;
} Kprj_XProjectionEntries;

/* ---- The framework ---- */

/* The native record of an external projection, or NULL: 243 "Invalid
 * projection parameters", 250 "Toolkit has not been initialized", 259
 * "kprj_Init failed", 288 "Initialization of external process %s failed",
 * 307 "Unable to find executable %s or dll %s", 318 "Initialization of
 * projection %s failed". The caller keeps its parameters. */
KPRJ_API Kprj_MapProjection *kprj_ExternalInit(KINT_INITTOOLKITDATA *context, const Kprj_ProParameters *parameters,
                                               Kerr_ErrorReport **err);

/* The program record's functions. block is the record's parameter block. */
KPRJ_API void kprj_ExternalToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                Kerr_ErrorReport **err);
KPRJ_API void kprj_ExternalFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count,
                                  Kerr_ErrorReport **err);
/* A new block sharing source's program; a non-NULL target reports "Bad
 * interface alert; fix kprj" (1035) and is returned. */
KPRJ_API void *kprj_ExternalCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
/* Empties the block; the last block of a program ends it. */
KPRJ_API void kprj_ExternalQuit(void *block, Kerr_ErrorReport **err);

/* The library record's functions, likewise. */
KPRJ_API void kprj_DLLToLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err);
KPRJ_API void kprj_DLLFromLL(const Kprj_Point *in, void *block, Kprj_Point *out, int32_t count, Kerr_ErrorReport **err);
KPRJ_API void *kprj_DLLCopyParameters(const void *source, void *target, Kerr_ErrorReport **err);
KPRJ_API void kprj_DLLQuit(void *block, Kerr_ErrorReport **err);

/* Projection instances. ProjectionInstanceOpen returns the process's one
 * instance of the library at that absolute path, creating it on first use;
 * instances stay for the life of the process. ProjectionInstanceCreate
 * makes a new instance (for the process's list; "%s missing from %s:  DLL
 * ignored" when a required entry point is absent). ProjectionInstanceInit
 * starts a projection on an instance and returns the handle the other
 * entry points take (0 for a NULL table or on failure). */
KPRJ_API Kprj_XProjectionEntries *ProjectionInstanceOpen(const Ktxt_TChar *dllPath, Kerr_ErrorReport **err);
KPRJ_API Kprj_XProjectionEntries *ProjectionInstanceCreate(const Ktxt_TChar *dllName, Kerr_ErrorReport **err);
KPRJ_API intptr_t ProjectionInstanceInit(Kprj_XProjectionEntries *instance, const Kprj_ProParameters *parameters,
                                         Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
