// Where the coverage counters of the whole program lie. This file is built
// without coverage itself: in an instrumented file the compiler makes these
// two names for its own use, and a declaration of them there renames its
// copies, so that file's counters would never reach libFuzzer.
#include <cstdint>

extern "C" __attribute__((weak)) uint8_t __start___sancov_cntrs[];
extern "C" __attribute__((weak)) uint8_t __stop___sancov_cntrs[];

uint8_t* FuzzCountersBegin() { return __start___sancov_cntrs; }
uint8_t* FuzzCountersEnd() { return __stop___sancov_cntrs; }
