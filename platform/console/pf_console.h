#pragma once
// Debug console of the host: the console's development output, here standard
// output. Text is written unchanged and flushed at every newline, so output
// survives a process that ends abruptly. Safe to call from anywhere except a
// signal handler.

// Writes text to the debug console. A null pointer writes nothing.
void pfConsoleWrite(const char* text);

// Flushes anything pending on the debug console.
void pfConsoleFlush();

// Ends the process with the status given, after flushing the console. Stands in
// for the console's halt: a halted console would hang a host process.
[[noreturn]] void pfHaltProcess(int status);
