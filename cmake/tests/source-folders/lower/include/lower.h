/*
 * Declares the one function through which lower's value is read.
 */
#pragma once
int LowerValue();
