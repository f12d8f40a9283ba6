#pragma once
// A hand-written video memory layout, for trying placements out (z8tool
// vram-layout). One statement a line; blank lines and lines starting with
// '#' are skipped; names are single words, "root" names the root partition:
//
//   partition NAME PARENT                              a partition over its parent's range
//   object NAME PARENT SIZE PLACEMENT FLAGS [REFERENCE] an object allocated at once
//   exclude NAME                                       never the default reference again
//   shrink NAME                                        a partition shrunk to its objects
//
// SIZE, PLACEMENT and FLAGS are decimal or 0x hexadecimal; without REFERENCE
// (or with "-") the object goes by the last placed object. An allocation
// outside its partition stops with the video memory manager's fatal error.
#include <cstddef>

#include "foundation/ZOR_String.h"

class qlVideoMemoryPartition;

// Builds the layout under root; false with the first problem in *error
// ("line N: ...") when the text is refused, leaving what was built so far.
bool qlVideoMemoryBuildLayout(const char* text, size_t length, qlVideoMemoryPartition* root, zorString* error);
