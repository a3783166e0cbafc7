/* The configuration database: typed settings of named devices grouped in
 * device classes. A class is a folder of preference definition files (its
 * templates); devices are categories copied from templates and changed,
 * and the changes are kept per level in configuration files (.cfg):
 * level = directory index x number of database names + name index.
 *
 * The main operations go through a replaceable table of implementation
 * methods (the default implementation is built in); the table is frozen
 * once its init method has succeeded. All method calls run inside the
 * process-wide thread-unsafe section. Class handles, category lists and
 * changes returned here are borrowed; string lists and query records
 * returned are owned by the caller (kstr_StringListDelete, kcfg_QueryFree);
 * strings the getters return are freed with kmsc_HeapFree. */
#ifndef BASALT_KCFG_H
#define BASALT_KCFG_H

#include "kerr.h"
#include "kpmg.h"
#include "kstr.h"
#include "ktxt.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Query option mask. */
enum {
  KCFG_QUERY_CLASS = 0x1,
  KCFG_QUERY_TEMPLATE = 0x2,
  KCFG_QUERY_CATEGORY = 0x4,
  KCFG_QUERY_DELETED = 0x8,
  KCFG_QUERY_PARAMETER = 0x10,
  KCFG_QUERY_LABEL = 0x20,
  KCFG_QUERY_VALUE_KEY = 0x40,
  KCFG_QUERY_VALUE = 0x80,
  KCFG_ROW_EACH_DELETED = 0x100,
  KCFG_ROW_UNIQUE_DELETED = 0x200,
  KCFG_ROWS_EACH_DELETED = 0x400,
  KCFG_ROWS_UNIQUE_DELETED = 0x800,
  KCFG_ROW_EACH = 0x1000,
  KCFG_ROW_UNIQUE = 0x2000,
  KCFG_ROWS_EACH = 0x4000,
  KCFG_ROWS_UNIQUE = 0x8000,
  KCFG_QUERY_CLASS_DB = 0x10000,
  KCFG_QUERY_TEMPLATE_DB = 0x20000
};

/* Change types and states. */
enum {
  KCFG_CHANGE_NONE = 1,
  KCFG_CHANGE_CREATE = 2,
  KCFG_CHANGE_DELETE = 4,
  KCFG_CHANGE_UNDELETE = 8,
  KCFG_CHANGE_SET = 16
};
enum { KCFG_STATE_STORED = 0, KCFG_STATE_NEW = 1, KCFG_STATE_CONSOLIDATED = 2 };

typedef struct Kcfg_Change {
  int32_t type;
  int32_t state;
  Ktxt_TChar *first;  /* template (create) or device */
  Ktxt_TChar *second; /* device (create) or parameter (set) */
  int32_t valueKind;  /* 1 text, 2 number */
  union {
    Ktxt_TChar *text;
    double number;
  } value;
} Kcfg_Change;

struct Kcfg_ChangeList; /* an ordered list of changes of one level */

typedef struct Kcfg_DeviceClass {
  Ktxt_TChar *name;
  Kpmg_Category *templates;
  Kpmg_Category *devices;
  struct Kcfg_ChangeList **changeLists; /* one per level, created on first use */
  int32_t level;                        /* -1 until the first rebuild */
} Kcfg_DeviceClass;

typedef struct Kcfg_Query {
  int32_t mask;
  int32_t classCount;
  Ktxt_TChar *classSelector;
  int32_t classIndex;
  const Ktxt_TChar *className;
  Ktxt_TChar *templateSelector;
  const Ktxt_TChar *templateName;
  Ktxt_TChar *categorySelector;
  Kpmg_Category *category;
  Ktxt_TChar *parameterSelector;
  Kpmg_ParameterNode *parameterNode;
  Kpmg_Parameter *parameter;
  _kstr_StringList *results;
  _kstr_StringList *keys;
  /* walk state */
  int32_t databaseOpen;
  int32_t categoryEntered;
} Kcfg_Query;

/* The method table. */
typedef void (*Kcfg_InitMethod)(Kerr_ErrorReport **err);
typedef _kstr_StringList *(*Kcfg_QueryMethod)(const Ktxt_TChar *classSelector, const Ktxt_TChar *templateSelector,
                                              const Ktxt_TChar *categorySelector, const Ktxt_TChar *parameterSelector,
                                              int32_t mask, Kerr_ErrorReport **err);
typedef Kcfg_DeviceClass *(*Kcfg_GetClassMethod)(const Ktxt_TChar *name);
typedef _kstr_StringList *(*Kcfg_ListMethod)(Kcfg_DeviceClass *deviceClass, int32_t *index, Kerr_ErrorReport **err);
typedef void (*Kcfg_SetLevelMethod)(Kcfg_DeviceClass *deviceClass, const Ktxt_TChar *directory,
                                    const Ktxt_TChar *fileName, Kerr_ErrorReport **err);
typedef void (*Kcfg_InstallMethod)(Kcfg_DeviceClass *deviceClass, int32_t type, int32_t state, const Ktxt_TChar *first,
                                   const Ktxt_TChar *second, int32_t valueIsText, const void *value,
                                   Kerr_ErrorReport **err);
typedef void (*Kcfg_PreferenceGetMethod)(Kpmg_Preference **record, Kerr_ErrorReport **err);
typedef void (*Kcfg_PreferencePutMethod)(Kpmg_Preference *record, Kerr_ErrorReport **err);
typedef void (*Kcfg_WriteCategoryMethod)(const Ktxt_TChar *className, const Ktxt_TChar *device,
                                         const Ktxt_TChar *directory, const Ktxt_TChar *database,
                                         Kerr_ErrorReport **err);

typedef struct Kcfg_ImplementationMethods {
  intptr_t reserved;
  intptr_t defaults;                         /* 1 while the built-in methods are in place */
  intptr_t initialised;                      /* 1 after the init method succeeded */
  Kcfg_InitMethod init;                      /* id 7 */
  Kcfg_QueryMethod queryCreateAndExecute;    /* id 1 */
  Kcfg_GetClassMethod getClass;              /* id 2 */
  Kcfg_ListMethod getDatabaseDirectories;    /* id 3 */
  Kcfg_ListMethod getDatabases;              /* id 4 */
  Kcfg_SetLevelMethod setDatabaseLevel;      /* id 5 */
  Kcfg_InstallMethod installChangeImmediate; /* id 6 */
  Kcfg_PreferenceGetMethod preferenceGet;    /* id 8 */
  Kcfg_PreferencePutMethod preferencePut;    /* id 9 */
  Kcfg_WriteCategoryMethod writeCategory;    /* id 10 */
} Kcfg_ImplementationMethods;

/* ---- Facades over the method table ---- */
/* Each facade first runs the init method once (a failed init is reported
 * with it as the cause and nothing else runs), then the method inside the
 * thread-unsafe section; a missing method does nothing (NULL results).
 * kcfg_Init only runs the init method; a report when it failed. */
BASALT_API void kcfg_Init(Kerr_ErrorReport **err);
/* The query's results as a new string list (the caller deletes it); NULL
 * with a report when the method failed. */
BASALT_API _kstr_StringList *kcfg_QueryCreateAndExecute(const Ktxt_TChar *classSelector,
                                                        const Ktxt_TChar *templateSelector,
                                                        const Ktxt_TChar *categorySelector,
                                                        const Ktxt_TChar *parameterSelector, int32_t mask,
                                                        Kerr_ErrorReport **err);
/* The device class named name (borrowed), NULL when none; a failed init is
 * printed. */
BASALT_API Kcfg_DeviceClass *kcfg_GetClass(const Ktxt_TChar *name);
/* New string lists (the caller deletes them) of the class's database
 * folders and of its database names, with *index set to the current one. */
BASALT_API _kstr_StringList *kcfg_GetDatabaseDirectories(Kcfg_DeviceClass *deviceClass, int32_t *index,
                                                         Kerr_ErrorReport **err);
BASALT_API _kstr_StringList *kcfg_GetDatabases(Kcfg_DeviceClass *deviceClass, int32_t *index, Kerr_ErrorReport **err);
/* Makes directory and fileName the class's current level. */
BASALT_API void kcfg_SetDatabaseLevel(Kcfg_DeviceClass *deviceClass, const Ktxt_TChar *directory,
                                      const Ktxt_TChar *fileName, Kerr_ErrorReport **err);
/* Installs a change at the current level and applies it at once. */
BASALT_API void kcfg_InstallChangeImmediate(Kcfg_DeviceClass *deviceClass, int32_t type, int32_t state,
                                            const Ktxt_TChar *first, const Ktxt_TChar *second, int32_t valueIsText,
                                            const void *value, Kerr_ErrorReport **err);
/* Writes the device's category to the database file of directory. */
BASALT_API void kcfg_WriteCategory(const Ktxt_TChar *className, const Ktxt_TChar *device, const Ktxt_TChar *directory,
                                   const Ktxt_TChar *database, Kerr_ErrorReport **err);

/* (id, function) pairs as machine words ended by the id 0; ignored once the
 * database is initialised. An unknown id is reported as a warning and
 * skipped together with its function. */
BASALT_API void kcfg_ImplementationMethodsSet(Kerr_ErrorReport **err, ...);
BASALT_API void kcfg_ImplementationMethodsSetVaPtr(Kerr_ErrorReport **err, const intptr_t *pairs);
BASALT_API Kcfg_ImplementationMethods *kcfg_PreferenceImplementationMethodsGet(Kcfg_ImplementationMethods *destination);

/* ---- Device classes ---- */
/* The class's device list and template list (borrowed); an empty or NULL
 * name gives the preference database's list; NULL for an unknown class or
 * a failed init (not reported). */
BASALT_API Kpmg_Category *kcfg_GetClassDB(const Ktxt_TChar *className);
/* See kcfg_GetClassDB. */
BASALT_API Kpmg_Category *kcfg_GetTemplateDB(const Ktxt_TChar *className);

/* ---- Queries ---- */
/* A new query of the selectors (NULL: any) and option mask, freed with
 * kcfg_QueryFree. A mask with no value bit, two row kinds or both database
 * kinds gives a report (and the query, still to be freed); NULL with a
 * report on a failed init or no memory. */
BASALT_API Kcfg_Query *kcfg_QueryCreate(const Ktxt_TChar *classSelector, const Ktxt_TChar *templateSelector,
                                        const Ktxt_TChar *categorySelector, const Ktxt_TChar *parameterSelector,
                                        int32_t mask, Kerr_ErrorReport **err);
/* Runs the query to its next row (all rows for the ROWS kinds); results
 * are then read with the getters below. A report for NULL. */
BASALT_API void kcfg_Query(Kcfg_Query *query, Kerr_ErrorReport **err);
/* The query's mask after defaults; 0 with a report for NULL. */
BASALT_API int32_t kcfg_QueryGetMask(Kcfg_Query *query, Kerr_ErrorReport **err);
/* The parameter of the current row (borrowed), NULL after the last. */
BASALT_API Kpmg_Parameter *kcfg_QueryGetResult(Kcfg_Query *query, Kerr_ErrorReport **err);
/* The query's collected results (borrowed: freed with the query). */
BASALT_API _kstr_StringList *kcfg_QueryGetResultSL(Kcfg_Query *query, Kerr_ErrorReport **err);
/* Frees the query and what it holds (NULL is allowed). */
BASALT_API void kcfg_QueryFree(Kcfg_Query *query, Kerr_ErrorReport **err);

/* ---- Preferences of devices ---- */
/* Typed getters of a device's parameter through the preferenceGet method:
 * a value of the exact type, else defaultValue with a report (not found,
 * failed, or another type). Texts are new heap strings (NULL for a NULL
 * default), the caller's. */
BASALT_API Ktxt_TChar *kcfg_GetStringPreference(const Ktxt_TChar *className, const Ktxt_TChar *category,
                                                const Ktxt_TChar *parameter, const Ktxt_TChar *defaultValue,
                                                Kerr_ErrorReport **err);
BASALT_API Ktxt_TChar *kcfg_GetEnumPreference(const Ktxt_TChar *className, const Ktxt_TChar *category,
                                              const Ktxt_TChar *parameter, const Ktxt_TChar *defaultValue,
                                              Kerr_ErrorReport **err);
BASALT_API int32_t kcfg_GetBooleanPreference(const Ktxt_TChar *className, const Ktxt_TChar *category,
                                             const Ktxt_TChar *parameter, int32_t defaultValue, Kerr_ErrorReport **err);
BASALT_API double kcfg_GetNumberPreference(const Ktxt_TChar *className, const Ktxt_TChar *category,
                                           const Ktxt_TChar *parameter, double defaultValue, Kerr_ErrorReport **err);
/* Fills record (text = class name) through the preferenceGet method; a
 * report when the preference is not found or the method failed. */
BASALT_API void kcfg_GetPreference(Kpmg_Preference *record, Kerr_ErrorReport **err);
/* The preferenceGet step itself: *record is set to NULL when not found. */
BASALT_API void kcfg_PreferenceGet(Kpmg_Preference **record, Kerr_ErrorReport **err);
/* Typed setters through the preferencePut method (texts are copied by
 * it); a report when the method failed. */
BASALT_API void kcfg_PutStringPreference(const Ktxt_TChar *className, const Ktxt_TChar *category,
                                         const Ktxt_TChar *parameter, const Ktxt_TChar *value, Kerr_ErrorReport **err);
BASALT_API void kcfg_PutEnumPreference(const Ktxt_TChar *className, const Ktxt_TChar *category,
                                       const Ktxt_TChar *parameter, const Ktxt_TChar *value, Kerr_ErrorReport **err);
BASALT_API void kcfg_PutBooleanPreference(const Ktxt_TChar *className, const Ktxt_TChar *category,
                                          const Ktxt_TChar *parameter, int32_t value, Kerr_ErrorReport **err);
BASALT_API void kcfg_PutNumberPreference(const Ktxt_TChar *className, const Ktxt_TChar *category,
                                         const Ktxt_TChar *parameter, double value, Kerr_ErrorReport **err);
/* Puts record (text = class name) through the preferencePut method. */
BASALT_API void kcfg_PutPreference(Kpmg_Preference *record, Kerr_ErrorReport **err);

/* ---- Changes and configuration files ---- */
/* Adds a change to the class's current level; the stored change (borrowed,
 * valid until the list is next written), or NULL. */
BASALT_API Kcfg_Change *kcfg_InstallChange(Kcfg_DeviceClass *deviceClass, int32_t type, int32_t state,
                                           const Ktxt_TChar *first, const Ktxt_TChar *second, int32_t valueIsText,
                                           const void *value, Kerr_ErrorReport **err);
BASALT_API void kcfg_ApplyChange(Kcfg_DeviceClass *deviceClass, Kcfg_Change *change, Kerr_ErrorReport **err);
/* Writes the current level's file (or, with a device name, that device's
 * own file) and rebuilds the class. Returns the report, or NULL. */
BASALT_API Kerr_ErrorReport *kcfg_SaveChangeList(Kcfg_DeviceClass *deviceClass, const Ktxt_TChar *device,
                                                 Kerr_ErrorReport **err);
/* Reads one configuration text (kind 0: a path; 3: the text itself) into
 * the class's current level. */
BASALT_API void kcfg_PrfParse(int sourceKind, const void *source, Kcfg_DeviceClass *deviceClass,
                              Kerr_ErrorReport **err);

#ifdef __cplusplus
}
#endif

#endif
