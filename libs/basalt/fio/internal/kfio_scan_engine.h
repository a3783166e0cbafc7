// The file layer's scan front end for other modules of the library that scan
// a byte source of their own (the line-reading wrapper). Not exported.
#pragma once

#include <cstdarg>

// scanf conversions over the bytes of source with the toolkit's rules (the
// one scan engine, text_engine.h: 'l' on an integer is 32 bits, 'll' 64;
// 'l' on a real is double, none float; 'l' on s, c and [ stores UTF-16).
// read gives the next byte (0 to 255) or -1 at the end; unread puts one byte
// back (at most one is ever pending). With a NULL unread the engine's byte
// is held here and dropped at the end. args is copied, so the caller's list
// is unchanged. Returns the number of assigned conversions, -1 when the
// input ended before the first conversion, or -1 for a NULL read function
// or format.
int kfio_ScanSource(void *source, int (*read)(void *source), void (*unread)(int c, void *source), const char *format,
                    va_list args);
