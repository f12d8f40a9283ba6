#pragma once
// Capture files: what the program writes for the developer (screen
// captures), in the host's capture folder (host option --capture-dir DIR,
// default "captures", made on first use), never in the data root. A name is
// a plain file name (letters, digits, "_", "-" and "."; no folder, not
// starting with "."); anything else is refused. Main thread only.
#include <cstddef>

void pfSetCaptureDir(const char* dir);
const char* pfCaptureDir();

// A handle >= 0 to a new (or emptied) file, or -1.
int pfCaptureOpen(const char* name);
// Bytes written; fewer on a write error.
size_t pfCaptureWrite(int handle, const void* data, size_t bytes);
// False when the file could not be written whole.
bool pfCaptureClose(int handle);
