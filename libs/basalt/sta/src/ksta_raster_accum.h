// Raster accumulation of one block of one layer into its running statistics
// and its histogram, as the statistics accumulation (ksta_accumulate.h)
// calls them for every layer of every block. Internal to the library.
//
// A block is walked row by row: numrows rows of numcolumns elements, row r
// at dataStart + r * pitch. A mask (u8, at least as large as the block) is
// read in the same rows through its own pitch; an element takes part when
// its mask byte is not 0. Without a mask every element takes part.
//
// Failures throw KerrException: "Invalid pixel type" for a string block or
// the type value -1 (file and function "ksta_RasterAccumulateStats", line
// 453, respectively "ksta_RasterAccumulateHistogram", line 426); the
// histogram's failed block copy as the copy's report from line 341. Nothing
// has been accumulated then. Any other type value outside u1 .. c128 does
// nothing.
#pragma once

#include "kgda_types.h"
#include "ksta.h"

BASALT_NS_BEGIN

// Adds the elements that take part to the accumulator: count + 1, the value
// to the statistics' mean (the running sum), its square to stddev (the
// running sum of squares), and the extremes (a candidate replaces the
// maximum unless it is smaller and the minimum unless it is larger). Sums
// run in long double from 0 per call and are added to the stored ones once.
//   - u1 .. u8, s8, u16, s16, u32, s32 without a mask: an empty accumulator
//     (count below 1) takes the block's first element as both extremes.
//   - f32, f64 without a mask: NaN elements are skipped and not counted; an
//     empty accumulator takes the first element that is a number as both
//     extremes (none: the stored extremes stay).
//   - Real types with a mask, and complex types: an empty accumulator that
//     lets no element in is left with both extremes 0.
//   - c64, c128: the value is the magnitude; for c64 re^2 + im^2 rounded to
//     single precision, its square root rounded to single precision again.
// An accumulator without a statistics record is left alone.
void ksta_RasterAccumulateStats(Ksta_AllStats *allStats, Kgda_BaseData *block, Kgda_BaseData *mask);

// Adds 1 to the bin of every element that takes part, working on a copy of
// the block (the caller's block is never changed). With a bin function F of
// N bins (N no more than the rows):
//   - u1, u2, u4: the value (an unsigned byte) is the bin;
//   - u8, s8, u16, s16: the bin F gives the value; masked, the copy is
//     mapped in place (so N must fit the block's type);
//   - u32, s32, f32, f64: the copy is mapped in place, each bin read back as
//     a whole number; f32 and f64 NaN elements are never counted;
//   - c64, c128: the bin F gives the magnitude (as the statistics take it).
// Values below the first bin count in bin 0, values at or past the end in
// bin N - 1. Without a bin function u8 and u16 count the value, s8 value +
// 128 and s16 value + 32768 (bins past the rows go to the last row); the
// other types leave the histogram unchanged. Mapping and lookup reports are
// dropped.
void ksta_RasterAccumulateHistogram(Ksta_Histogram *histogram, Kgda_BaseData *block, Kgda_BaseData *mask);

BASALT_NS_END
