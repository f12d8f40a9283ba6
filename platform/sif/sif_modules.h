#pragma once
// I/O-processor modules. A module image is never executed: the data root holds
// small placeholder images, and loading one registers its name and switches on
// the in-process service that stands for it (memory cards, sound, pads,
// wheels). A module without a service loads and stays resident doing nothing.
//
// Placeholder image: one text line (a NUL or a newline ends it, at most 255
// characters), blank-separated:
//   Z8IRX <module name> [start=<n>] [needs=<module name>]...
// start is the module's start result (0 by default: resident; 2 resident too;
// any other value: the module ends after starting and its service stays off).
// needs names a module that must be loaded first (-200 otherwise).
// Names compare without regard to case. Main thread only.
#include <cstdint>

enum : int {
  SIF_MODULE_ERROR_NO_MEMORY = -400,
  SIF_MODULE_ERROR_ILLEGAL_FORMAT = -201,
  SIF_MODULE_ERROR_LINK = -200,
};

// Called each time the named module is loaded and stays resident.
void sifRegisterModuleService(const char* moduleName, void (*onLoad)());
bool sifIsModuleLoaded(const char* moduleName);
// The argument text the loaded module was started with; null when not loaded.
const char* sifModuleArguments(const char* moduleName);
int sifLoadedModuleCount();

// Loads the image at iopAddress; returns the module id (> 0) or a negative
// error; *startResult receives the module's start result.
int sceSifLoadStartModuleBuffer(uint32_t iopAddress, int argLength, const char* args,
                                int* startResult);

// Writes the placeholder image of a module into text (capacity bytes, NUL
// terminated); returns its length, or 0 when it does not fit.
uint32_t sifFormatModuleImage(const char* moduleName, int startResult, const char* needs,
                              char* text, uint32_t capacity);
