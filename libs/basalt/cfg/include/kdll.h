/* The toolkit's dynamic loader: libraries opened by path, entries bound by
 * name, DLL classes (families of plug-in libraries found along a class's
 * search path), the process-wide table of instances opened by class, and
 * the configuration of a class's instances through the configuration
 * database.
 *
 * Libraries. A module that the toolkit names "X.dll" is the shared object
 * "X.so", else "libX.so", in the same folder. kdll_Open returns an owned
 * _kdll_Handle record that kdll_Close releases; an entry address is valid
 * only while its handle is open. An empty or NULL name stands for the
 * outside raster library that the host has already loaded ("rastrelu" in
 * BasaltU, "Rastrel" in Basalt); it is never loaded or unloaded here.
 *
 * Classes. A class C is searched along the folders of the environment
 * variable TLX + C upper-cased with '_' before each character that was
 * already upper case + _PATH (OSTRA... in Basalt); folders are separated by
 * ';'. Only absolute folders are searched: a relative entry would make the
 * current directory decide which code runs. A class folder holds the
 * class's libraries and ".dlk" link files whose first line names one more
 * library (absolute, or relative to the link file's folder).
 *
 * Reports follow kerr.h; functions without a report slot print their
 * failures. All strings are the build's text type; heap results are freed
 * by the caller (kmsc_HeapFree, kstr_StringListDelete). */
#ifndef BASALT_KDLL_H
#define BASALT_KDLL_H

#include "kerr.h"
#include "kstr.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One search-list node {next, directory path}; owned by the file layer. */
struct _kfio_SearchList;

/* ---- Libraries ---- */

/* One loaded library. module is the loader's handle (NULL after
 * kdll_ReleaseWindowHandle). Zero-filled toolkit-heap record. */
typedef struct _kdll_Handle {
  void *module;
} _kdll_Handle;

/* Opens the library named by name (environment references expanded; at most
 * 255 characters). NULL or an empty name gives the already loaded outside
 * raster library. Returns an owned record (kdll_Close), or NULL with the
 * report "Could not load DLL %s: %s". */
BASALT_API _kdll_Handle *kdll_Open(const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* The address of entry prefix + name (prefix may be NULL; the joined name
 * has at most 127 characters), or NULL. An absent entry gives NULL without
 * a report; bad arguments, an over-long name and a record without a library
 * give a report. Only the handle's own library is searched. */
BASALT_API void *kdll_FindIfPresent(_kdll_Handle *handle, const Ktxt_TChar *name, const Ktxt_TChar *prefix,
                                    Kerr_ErrorReport **err);
/* As kdll_FindIfPresent without prefix; an absent entry reports "Cannot
 * locate symbol %s". A NULL handle gives NULL without a report. */
BASALT_API void *kdll_Find(_kdll_Handle *handle, const Ktxt_TChar *name, Kerr_ErrorReport **err);
/* Unloads the library (never the outside raster library) and frees the
 * record. 0 for NULL, else 0 on success and nonzero when unloading failed. */
BASALT_API int kdll_Close(_kdll_Handle *handle);
/* Hands the loader's handle to the caller; the record keeps NULL, so a
 * later kdll_Close only frees the record. */
BASALT_API void *kdll_ReleaseWindowHandle(_kdll_Handle *handle);

/* ---- DLL classes ---- */

/* The class's variable name (TLX_RASTER_FORMATS_PATH for "RasterFormats");
 * NULL for a NULL or empty class name or a name whose variable would not fit
 * 255 characters. */
BASALT_API Ktxt_TChar *kdll_ClassPathNameGet(const Ktxt_TChar *className);
/* The class's search list (absolute folders of its variable, in order);
 * NULL when the variable is unset. Freed by the file layer's list release. */
BASALT_API struct _kfio_SearchList *kdll_ClassPathGet(const Ktxt_TChar *className);
/* Full names of the class's libraries: every "*.so" of the class folders
 * (a name already found in an earlier folder is skipped, sorted within a
 * folder), then the libraries that the "*.dlk" files name, in link-file
 * order. An unset class variable is first set to the default
 * "$TLX_HOME/usr/lib/$TLX_ARCHM/<class>" with a logged message. */
BASALT_API _kstr_StringList *kdll_ClassInstancesGet(const Ktxt_TChar *className);
/* The same for a ';'-separated folder string. */
BASALT_API _kstr_StringList *kdll_SearchListGenerateAndIdentifyFiles(const Ktxt_TChar *searchPath);
/* The full name of the library of instance N of class C ("N.so", else
 * "libN.so", along the class's folders); NULL with a report. */
BASALT_API Ktxt_TChar *kdll_InstanceFind(const Ktxt_TChar *className, const Ktxt_TChar *instanceName,
                                         Kerr_ErrorReport **err);

/* Create: (table key, library, instance name, argument, report slot) ->
 * object, or NULL with a report. Destroy: (object). */
typedef void *(*Kdll_InstanceCreateFunction)(const Ktxt_TChar *key, _kdll_Handle *library, const Ktxt_TChar *name,
                                             long argument, Kerr_ErrorReport **err);
typedef void (*Kdll_InstanceDestroyFunction)(void *object);

/* Opens (once per key "class|library|name") and returns the instance's
 * object; every further open of the key returns the same object and adds a
 * reference. The library is opened with kdll_Open. The object stays owned
 * by the table; give the reference back with kdll_InstanceClose(key). */
BASALT_API void *kdll_InstanceOpenByClassName(const Ktxt_TChar *className, const Ktxt_TChar *library,
                                              const Ktxt_TChar *instanceName, long argument,
                                              Kdll_InstanceCreateFunction create, Kdll_InstanceDestroyFunction destroy,
                                              Kerr_ErrorReport **err);
/* Drops one reference of the key; the last one destroys the object and
 * closes the library, returning kdll_Close's result. Else 0. */
BASALT_API int kdll_InstanceClose(const Ktxt_TChar *key);
/* Destroys every open instance regardless of its count and forgets the
 * table. */
BASALT_API void kdll_InstanceCloseAll(void);
/* The value following the first name equal to name in a name/value list
 * (borrowed), or NULL. */
BASALT_API Ktxt_TChar *kdll_InstanceConfigParameterValueFind(const Ktxt_TChar *name, const _kstr_StringList *list);

/* ---- Configuring the instances of a class ---- */

/* A configuration value record filled by a parameter's write function. */
typedef struct _Kdll_ConfigValue {
  int32_t isText;
  Ktxt_TChar *text;
  double number;
} Kdll_ConfigValue;

typedef void *(*Kdll_ConfigOpenFunction)(const Ktxt_TChar *dll, const Ktxt_TChar *name, long flag, Ktxt_TChar ***titles,
                                         int *titleCount, Kerr_ErrorReport **err);
typedef void (*Kdll_ConfigCloseFunction)(void *object);
typedef void (*Kdll_ConfigConfigureFunction)(const Ktxt_TChar *entry, _kstr_StringList *parameters,
                                             const Ktxt_TChar *dll, void **object);
typedef void *(*Kdll_ParameterGetFunction)(void *object);
typedef int (*Kdll_ParameterWriteFunction)(Kdll_ConfigValue *value, int titleIndex, void *handle);
typedef void (*Kdll_ParameterReleaseFunction)(void *handle, int titleCount);

typedef struct _Kdll_ParameterDescriptor {
  const Ktxt_TChar *name;
  Kdll_ParameterGetFunction get;
  Kdll_ParameterWriteFunction write;
  Kdll_ParameterReleaseFunction release;
} Kdll_ParameterDescriptor;

/* A class description, owned by the caller and only read. */
typedef struct _kdll_InstanceTitleConfigurationInfoTable {
  const Ktxt_TChar *className;
  const Ktxt_TChar *templateName;
  Kdll_ConfigOpenFunction open;
  Kdll_ConfigCloseFunction close;
  Kdll_ConfigConfigureFunction configure; /* may be NULL */
  const Kdll_ParameterDescriptor *parameters;
  int parameterCount;
} _kdll_InstanceTitleConfigurationInfoTable;

/* The list of the class's libraries (as stored) and, in *objects, a
 * toolkit-heap array of one object per name (NULL where none was made).
 * Reads the stored entries of the class when there are any, else scans the
 * libraries and stores what they declare. Both results go to the caller.
 * NULL table or address: NULL, nothing written. */
BASALT_API _kstr_StringList *kdll_ClassInstancesConfig(const _kdll_InstanceTitleConfigurationInfoTable *table,
                                                       void ***objects);
/* As above with a progress meter and the rebuilt flag (may be NULL; 1 when
 * the libraries were scanned, 0 when the list came from the database). The
 * toolkit has no progress meters yet: meter is accepted and not used. */
BASALT_API _kstr_StringList *kdll_ClassInstancesConfigWithMeter(const _kdll_InstanceTitleConfigurationInfoTable *table,
                                                                void ***objects, void *meter, int *rebuilt);

#ifdef __cplusplus
}
#endif

#endif
