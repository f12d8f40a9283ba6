#pragma once
// Shared inside the platform's EE services only.

// A DMA, VIF, kernel or graphics-library service was called: the program is
// not stuck in a wait, so the current run of wait turns ends.
void eeNoteServiceCall();

#include <mutex>

// Held around every call into the graphics synthesiser, by the program's
// thread and by the real-mode timer thread (vertical blank).
std::mutex& eeGsLock();
