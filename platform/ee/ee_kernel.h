#pragma once
// Main-processor kernel services of the host: interrupt handlers by cause, the
// cache call, and the display field clock that raises the vertical-blank
// interrupt once per field.
//
// Field clock modes (host option --clock):
// - virtual (default): a field passes only when the program waits (each turn
//   of eeWaitHook advances one field), so a run repeats exactly and runs faster
//   than real time. Handlers run on the calling thread.
// - real: a timer thread raises one field every 1/50 s or 1001/60000 s; the
//   vertical-blank handlers then run on that thread, one at a time with the
//   VIF1 handler, so words they share with the program must be atomics.
//
// Never wait for a field without calling eeWaitHook in the loop: in virtual
// mode nothing else moves the clock. Handlers may call EnableIntc/DisableIntc
// but must not wait.
#include <cstdint>

// Interrupt causes of the interrupt controller that the host raises.
enum {
  INTC_GS = 0,
  INTC_VBLANK_S = 2,  // start of vertical blank: once per field
  INTC_VBLANK_E = 3,
  INTC_VIF0 = 4,
  INTC_VIF1 = 5,  // a VIF1 code with the interrupt bit
  INTC_CAUSE_COUNT = 15,
};

// A handler returns 0 to let later handlers of the cause run too.
typedef int (*eeIntcHandler)(int cause);

// Adds a handler for a cause; next -1 appends it, 0 puts it first. Returns an
// id (0 or more), or -1 for a bad cause or when the table is full.
int AddIntcHandler(int cause, eeIntcHandler handler, int next);
// Returns the id removed, or -1 when it is not installed. No handler of the
// cause runs after this returns.
int RemoveIntcHandler(int cause, int id);
// Return 1 when the enable state changed, 0 when it was already so, -1 for a bad
// cause. A cause raised while disabled is kept pending and delivered when it is
// enabled again.
int EnableIntc(int cause);
int DisableIntc(int cause);

// The forms handlers use; the same here, as handlers run with the lock held.
int iEnableIntc(int cause);
int iDisableIntc(int cause);
// Ends a handler on the console; a host handler simply returns.
int ExitHandler();

// Writes the data cache back. Host memory is coherent: nothing to do.
void FlushCache(int mode);

// Called by every busy-wait of the program on each turn of its loop, with a
// name for the wait. Virtual clock: advances one field. Real clock: yields the
// processor. A run of turns of one wait that has not ended within the limit
// (virtual: eeWaitTurnLimit turns; real: eeWaitSecondsLimit seconds) is a
// fatal error naming it. A run ends when a turn names another wait, when the
// program calls a DMA, VIF, kernel or graphics-library service, or on
// eeWaitDone.
void eeWaitHook(const char* what);
// Marks the end of a wait (for a wait that may be followed directly by the same
// wait with nothing else between them).
void eeWaitDone();

enum eeClockMode { EE_CLOCK_VIRTUAL = 0, EE_CLOCK_REAL = 1 };

// Chooses the mode; a change stops a running timer thread first.
void eeFieldClockSetMode(eeClockMode mode);
eeClockMode eeFieldClockMode();
// Field rate: PAL 50 Hz, otherwise NTSC 59.94 Hz (set by sceGsResetGraph).
void eeFieldClockSetPal(bool pal);
bool eeFieldClockIsPal();
// Fields raised since the last reset.
uint32_t eeFieldCount();
// Field parity of the current field: the GS CSR FIELD bit (odd = true).
bool eeFieldIsOdd();
// Virtual mode only: raises the given number of fields now, on this thread.
void eeFieldClockAdvance(uint32_t fields);

// Something that follows every field besides the interrupt handlers (the
// display read circuits, a recorder). Called before the handlers of the field,
// in the same context. At most 8.
typedef void (*eeFieldObserver)(uint32_t fieldCount, bool odd);
void eeAddFieldObserver(eeFieldObserver observer);
void eeRemoveFieldObserver(eeFieldObserver observer);

// Limits of a wait. Defaults: 1,048,576 turns; 10 seconds (above the renderer's
// own 3-second lock-up recovery, so that one runs first).
void eeSetWaitLimits(uint32_t virtualTurns, double realSeconds);

// Stops the timer thread, removes every handler and observer, clears pending
// causes, and restarts the field count at 0 (even field). For tests and
// shut-down.
void eeKernelReset();

// Host clock behind the real mode, replaceable by tests: now in nanoseconds
// from any fixed origin. Null restores the monotonic clock.
typedef uint64_t (*eeHostClock)();
void eeSetHostClock(eeHostClock clock);
// The pause of a real-mode wait turn, replaceable by tests: 0 yields the
// processor, otherwise sleeps about that many nanoseconds (the host may take
// far longer). Null restores the default.
typedef void (*eeHostPause)(uint64_t ns);
void eeSetHostPause(eeHostPause pause);
// Real mode without its thread (for tests): raises every field whose time has
// come by the host clock, and returns how many it raised. The thread calls the
// same routine.
uint32_t eeFieldClockPoll();

// Virtual mode: receives the processor cycles (294,912,000 Hz) each field
// adds. The default moves the cycle counter (platform/cpu/pf_cycles.h) when it
// is virtual; null restores the default.
typedef void (*eeVirtualTimeSink)(uint64_t cycles);
void eeSetVirtualTimeSink(eeVirtualTimeSink sink);

// Couples the cycle counter to the clock mode: virtual fields, virtual cycles
// (repeatable runs); real fields, the real counter. The --clock option does
// this; a program that leaves the option out calls it once after parsing.
void eeFieldClockStartup();

// Raises a cause as the hardware would (the VIF1 on its interrupt bit). Runs
// the enabled handlers now on this thread, or keeps the cause pending.
void eeRaiseInterrupt(int cause);
