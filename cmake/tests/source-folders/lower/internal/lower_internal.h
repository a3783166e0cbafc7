/*
 * Declares LowerShared, which upper.cpp calls as well as LowerValue.
 */
#pragma once
int LowerShared();
