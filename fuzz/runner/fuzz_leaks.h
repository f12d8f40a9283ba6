#pragma once
// Allocations of a run that ended in a fatal error are not leaks
// (fuzz/runner/fuzz_leaks.cpp). One run at a time, on one thread.
void FuzzLeaksBegin();
void FuzzLeaksEnd(bool fatal);
