/* Test stand-in for the optional raster library that the toolkit's build
 * wiring loads from its own folder (libRastrel.so beside BasaltU, 8-bit
 * text; libRastrelu.so beside Basalt, wide text). It exports only the
 * history writer and records each call as one line in the file named by
 * BASALT_TEST_HISTORY_LOG; without that variable it does nothing. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#if FAKE_RASTER_WIDE
typedef uint16_t Unit;
#else
typedef char Unit;
#endif

typedef struct {
  int32_t count;
  Unit **strings;
  int32_t allocated;
} List;

static void put(FILE *f, const Unit *s) {
  /* Test texts are ASCII: one unit per character in either form. */
  for (; s && *s; ++s) fputc((char)*s, f);
}

__attribute__((visibility("default"))) int32_t khis_EventGenerateAndAppend(List *outputs, int32_t count,
                                                                           Unit **arguments, const Unit *comment,
                                                                           List *inputs, void **err) {
  (void)arguments;
  if (err) *err = NULL;
  const char *path = getenv("BASALT_TEST_HISTORY_LOG");
  if (!path || !*path) return 0;
  FILE *f = fopen(path, "a");
  if (!f) return 0;
  if (outputs && outputs->count > 0) put(f, outputs->strings[0]);
  fprintf(f, "|%d|", (int)count);
  put(f, comment);
  fputc('|', f);
  for (int32_t i = 0; inputs && i < inputs->count; ++i) {
    put(f, inputs->strings[i]);
    fputc(',', f);
  }
  fputc('\n', f);
  fclose(f);
  return 0;
}
