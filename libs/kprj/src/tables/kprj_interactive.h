// Standard input and output of the interactive functions: prompts go to
// the file layer's standard output, answers are whole lines read straight
// from the process's standard input (nothing beyond the line is consumed).
#pragma once

#include "kprj/kprj_text.h"

#include <string>

namespace kprj_interactive {

// Prints text on standard output (kfio_Fputs).
void Prompt(const Ktxt_TChar *text);
// The next line of standard input in the build's text, without its line
// end (only a real line feed, with a carriage return before it, is
// dropped), cut to at most max - 1 characters. False at the end of input
// before any character.
bool ReadLine(KprjString &line, size_t max);
// The next line read as a number with the 8-bit format ("%ld", "%lg" or
// "%d"); false at the end of input or when the line holds no such number.
bool ReadLong(int32_t &value);
bool ReadDouble(double &value);

}  // namespace kprj_interactive
