#pragma once
// Leaks judged per run: what a run that ended in a fatal error kept is not a
// leak; a run that ended normally is checked at its end, and a leak aborts
// (fuzz/runner/fuzz_leaks.cpp). One run at a time, on one thread.
void FuzzLeaksBegin();
void FuzzLeaksEnd(bool fatal);
