// Registration points through which the core reaches the layers above it.
// The core's printers (report chains, timers, list dumps, process lines,
// meters) write to file-layer handles, and the dispatcher's default text
// output is the file layer's log channel; the heap size, the two-digit year
// window and the argument history come from the configuration layer. The
// core never includes those layers' headers for that: each layer registers
// its functions while the library is loaded, before any static object of
// the library is constructed, so they are in place before the first call.
// Until then (never, in a loaded library) printing does nothing and returns
// 0, and the configuration services are absent (nullptr).
#pragma once

#include "kerr.h"
#include "kstr.h"
#include "ktxt.h"

#include <cstdarg>
#include <cstdio>

typedef struct _kfio_FdRec _kfio_FdRec;

namespace basalt_impl {

struct FileLayerHooks {
  // kfio_Vfprintf: formatted text to a handle or to a standard stream.
  int (*vfprintf)(_kfio_FdRec *fd, const Ktxt_TChar *format, va_list args);
  // kfio_FileFlush: writes out a handle's buffer.
  int (*flush)(_kfio_FdRec *fd, Kerr_ErrorReport **err);
  // One line to the log channel (the installed log function, or held).
  void (*logMessage)(const Ktxt_TChar *format, va_list args);
  // Whether the text parses as a file-node list (kfnp_FileNodeListParse).
  bool (*parsesAsFileNodeList)(const Ktxt_TChar *text);
};

// Called once by the file layer at load time.
void RegisterFileLayerHooks(const FileLayerHooks &hooks);

int HandleVprintf(_kfio_FdRec *fd, const Ktxt_TChar *format, va_list args);
int HandlePrintf(_kfio_FdRec *fd, const Ktxt_TChar *format, ...);
int HandleFlush(_kfio_FdRec *fd, Kerr_ErrorReport **err);
void LogMessage(const Ktxt_TChar *format, va_list args);
// False while no file layer is registered.
bool ParsesAsFileNodeList(const Ktxt_TChar *text);

struct ConfigLayerHooks {
  // kpmg_GetNumberPreference: a number preference, or the default.
  double (*getNumberPreference)(const Ktxt_TChar *category, const Ktxt_TChar *name, double defaultValue,
                                Kerr_ErrorReport **err);
  // kplg_HistoryEventGenerateAndAppend: one history event per output.
  int32_t (*historyEventGenerateAndAppend)(_kstr_StringList *outputs, int32_t count, Ktxt_TChar **arguments,
                                           const Ktxt_TChar *comment, _kstr_StringList *inputs, Kerr_ErrorReport **err);
  // kplg_DeInitToolkit: the build wiring's tear-down.
  void (*deInitToolkit)(void);
};

// Called once by the configuration layer at load time.
void RegisterConfigLayerHooks(const ConfigLayerHooks &hooks);
// The registered services; nullptr when none is registered.
const ConfigLayerHooks *ConfigHooks();

// The file layer's standard output and error streams (KFIO_STDOUT,
// KFIO_STDERR): the C library's streams, recognised by identity.
inline _kfio_FdRec *StdoutHandle() { return reinterpret_cast<_kfio_FdRec *>(stdout); }
inline _kfio_FdRec *StderrHandle() { return reinterpret_cast<_kfio_FdRec *>(stderr); }

}  // namespace basalt_impl
