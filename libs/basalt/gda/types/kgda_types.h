/* Pixel types, object types and the base-data record: the header-only layer
 * that the pixel kernels, the data arrays and everything above them share.
 *
 * This header declares types only; the functions that create and work on
 * base data come with the data arrays (kgda.h), which include this header.
 * Both text builds use the same values and the same record. A string element
 * is a pointer to a zero-terminated heap text of the build's text type
 * (char16_t in BasaltU, UTF-8 char in Basalt), owned by its array; NULL is an
 * absent text. Its element size is therefore that of a pointer. */
#ifndef BASALT_KGDA_TYPES_H
#define BASALT_KGDA_TYPES_H

#include <stdint.h>

/* In C++ the enumerations get int as their fixed underlying type, the type a
 * C compiler gives them: any int value, an invalid one included, is then a
 * defined value that the range checks can refuse. */
#ifdef __cplusplus
#define KGDA_ENUM_BASE_ : int
#else
#define KGDA_ENUM_BASE_
#endif

/* The 14 pixel types, in this order; values above 13 are invalid (a value is
 * range-checked as an unsigned number, so a negative one counts as too
 * large). u1, u2 and u4 are not packed: each element takes one whole byte.
 * c64 is two f32 and c128 two f64, real part first. All multi-byte values
 * are in the machine's own byte order. */
typedef enum KGDA_ENUM_BASE_ {
  KGDA_TYPE_U1 = 0,     /* 0 to 1, one byte per element */
  KGDA_TYPE_U2 = 1,     /* 0 to 3, one byte per element */
  KGDA_TYPE_U4 = 2,     /* 0 to 15, one byte per element */
  KGDA_TYPE_U8 = 3,     /* 0 to 255 */
  KGDA_TYPE_S8 = 4,     /* -128 to 127 */
  KGDA_TYPE_U16 = 5,    /* 0 to 65535 */
  KGDA_TYPE_S16 = 6,    /* -32768 to 32767 */
  KGDA_TYPE_U32 = 7,    /* 0 to 4294967295 */
  KGDA_TYPE_S32 = 8,    /* -2147483648 to 2147483647 */
  KGDA_TYPE_F32 = 9,    /* IEEE single */
  KGDA_TYPE_F64 = 10,   /* IEEE double */
  KGDA_TYPE_C64 = 11,   /* two f32: real, imaginary */
  KGDA_TYPE_C128 = 12,  /* two f64: real, imaginary */
  KGDA_TYPE_STRING = 13 /* pointer to a heap text of the build's text type */
} Kgda_PixelType;

/* The number of pixel types (the valid values are 0 to KGDA_NUM_PIXEL_TYPES - 1). */
#define KGDA_NUM_PIXEL_TYPES 14

/* The shape of a base data; it decides the storage order. Matrix objects are
 * stored column by column (element (r, c) at data + c * pitch + r * numbytes,
 * a "line" is a column); the others row by row (element (r, c) at
 * data + r * pitch + c * numbytes, a "line" is a row). */
typedef enum KGDA_ENUM_BASE_ {
  KGDA_SCALAR_OBJECT = 0,
  KGDA_TABLE_OBJECT = 1,
  KGDA_MATRIX_OBJECT = 2,
  KGDA_RASTER_OBJECT = 3
} Kgda_ObjectType;

/* A bin function of the attribute tables; its record belongs to them. */
struct Kdsc_BinFunction;

/* A typed two-dimensional array. Created and freed only by the data-array
 * functions; kernels never change a record, only its elements. */
typedef struct Kgda_BaseData {
  int32_t numrows;                      /* number of rows */
  int32_t numcolumns;                   /* number of columns */
  Kgda_PixelType datatype;              /* the element type */
  Kgda_ObjectType objecttype;           /* the shape, which decides the storage order */
  unsigned char *data;                  /* the first element; the block's start when owned */
  unsigned char *dataStart;             /* also the first element, kept equal to data */
  int32_t pitch;                        /* bytes from one line to the next */
  int32_t derivedFlag;                  /* 0: the record owns its block (and its texts);
                                           1: the block belongs to somebody else */
  int32_t numelements;                  /* numrows * numcolumns */
  int32_t numbytes;                     /* bytes per element of datatype */
  struct Kdsc_BinFunction *binFunction; /* attached by its user; 0 in a new
                                           record, never freed with it */
} Kgda_BaseData;

#endif
