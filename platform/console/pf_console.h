#pragma once
// Debug console of the host: the console's development output, here standard
// output. Text is written unchanged and flushed at every newline, so output
// survives a process that ends abruptly. Safe to call from anywhere except a
// signal handler.

// Writes text to the debug console. A null pointer writes nothing.
void pfConsoleWrite(const char* text);

// Sends the debug console to standard error instead (tools whose standard
// output is data, so that no trace line ends up among the bytes).
void pfConsoleUseStandardError(bool on);

// Flushes anything pending on the debug console.
void pfConsoleFlush();

// Ends the process with the status given, after flushing the console. Stands in
// for the console's halt: a halted console would hang a host process.
[[noreturn]] void pfHaltProcess(int status);

// A broken contract of a host service (a bad DMA address, a wait that never
// ends): prints "platform fatal error: <text>" to the debug console and ends
// the process with status 1. The platform layer cannot use the game's fatal
// error, which lives above it.
[[noreturn]] void pfFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
