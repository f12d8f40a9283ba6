#pragma once
// Shared inside the platform's EE services only.

// A DMA, VIF, kernel or graphics-library service was called: the program is
// not stuck in a wait, so the current run of wait turns ends.
void eeNoteServiceCall();
