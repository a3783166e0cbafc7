/* A small library the loader tests load and unload. Built several times
 * under different file names; PLUGIN_TAG tells the copies apart. It counts
 * the objects it made since it was loaded, so a test sees whether it was
 * unloaded in between. */
#include <stdlib.h>
#include <string.h>

#define EXPORT __attribute__((visibility("default")))

#ifndef PLUGIN_TAG
#define PLUGIN_TAG "plain"
#endif

static int g_created = 0; /* reset by every fresh load */
static int g_destroyed = 0;

EXPORT const char *plugin_Tag(void) { return PLUGIN_TAG; }
EXPORT int *plugin_Created(void) { return &g_created; }
EXPORT int *plugin_Destroyed(void) { return &g_destroyed; }
EXPORT int kdsc_HFATableOpen(void) { return 42; }

/* An object: the tag and the creation serial number. */
typedef struct PluginObject {
  const char *tag;
  int serial;
} PluginObject;

EXPORT void *plugin_NewObject(void) {
  PluginObject *o = (PluginObject *)malloc(sizeof(PluginObject));
  o->tag = PLUGIN_TAG;
  o->serial = ++g_created;
  return o;
}

EXPORT void plugin_FreeObject(void *o) {
  if (o) {
    ++g_destroyed;
    free(o);
  }
}

/* The titles a configured class's instance declares: "<tag> one" and
 * "<tag> two" (two titles), as heap strings of 8-bit text. */
EXPORT int plugin_TitleCount(void) { return 2; }

/* An entry whose name is exactly 127 characters long. */
EXPORT int
e123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456(
    void) {
  return 127;
}
