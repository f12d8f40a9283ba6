#pragma once
// The game's trace categories: labels for mask bits 16-30 and the parse of the
// configuration's two mask strings ("UI,AI", "QUENVAR,BREM", "ALL", ...).
#include <cstdint>

// Index i names mask bit 16 + i; fifteen names and a null.
extern const char* const g_customTraceMaskNames[16];

void shAssignTraceMaskNames();

// Either string may be null (that half of the mask is left alone). The game
// string sets bits 16-31, the library string bits 0-15.
void shSetupTraceMask(const char* gameMask, const char* libraryMask);

// Reads one keyword at *cursor and moves the cursor past the next comma (or
// to the end). True and *mask set when the keyword is known; *mask is left
// alone otherwise.
bool shGetBitmask(const char** cursor, uint32_t* mask);

// The position just after the first c in text, or the end of the text.
const char* shMovePtrToChar(const char* text, char c);
