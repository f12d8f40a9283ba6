#include "platform/ee/ee_kernel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/console/pf_console.h"
#include "platform/cpu/pf_cycles.h"
#include "platform/ee/ee_internal.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_priv.h"
#include "platform/host/pf_options.h"

namespace {

const int kMaxHandlers = 16;
const int kMaxObservers = 8;

struct HandlerEntry {
  int id;
  eeIntcHandler handler;
};

struct CauseState {
  HandlerEntry entries[kMaxHandlers];
  int count = 0;
  int nextId = 0;
  bool enabled = false;
  bool pending = false;
};

// One lock serialises handlers of every cause, as the console's handlers never
// nest; recursive because handlers may call EnableIntc or RemoveIntcHandler.
std::recursive_mutex s_intcLock;
std::recursive_mutex& IntcLock() { return s_intcLock; }

CauseState s_causes[INTC_CAUSE_COUNT];
eeFieldObserver s_observers[kMaxObservers];
int s_observerCount = 0;

std::atomic<uint32_t> s_fieldCount{0};
std::atomic<bool> s_fieldOdd{false};
std::atomic<int> s_mode{EE_CLOCK_VIRTUAL};
std::atomic<bool> s_pal{false};
// The cycle counter follows virtual fields (it ignores this in real mode).
void CyclesSink(uint64_t cycles) { pfCyclesAdvance(cycles); }
eeVirtualTimeSink s_timeSink = CyclesSink;

// Real-mode schedule: fields are due at s_baseNs + k * period after s_baseField.
std::mutex s_scheduleLock;
uint64_t s_baseNs = 0;
uint64_t s_raisedSinceBase = 0;
bool s_scheduleStarted = false;

eeHostClock s_hostClock = nullptr;

void DefaultPause(uint64_t ns) {
  if (ns == 0)
    std::this_thread::yield();
  else
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}
eeHostPause s_hostPause = DefaultPause;

// Timer thread.
std::mutex s_threadLock;
std::condition_variable s_threadWake;
std::thread s_thread;
bool s_threadStop = false;
bool s_threadRunning = false;
bool s_threadExited = false;

// Wait bookkeeping (program thread only).
char s_waitName[64] = "";
std::atomic<bool> s_waitActive{false};  // a handler on the timer thread may end a run
uint32_t s_waitTurns = 0;
uint64_t s_waitStartNs = 0;
uint32_t s_waitTurnLimit = 1u << 20;
double s_waitSecondsLimit = 10.0;

uint64_t MonotonicNs() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

uint64_t HostNow() { return s_hostClock ? s_hostClock() : MonotonicNs(); }

// Time of field k after the base, in nanoseconds: NTSC fields last 1001/60000 s.
uint64_t FieldTimeNs(uint64_t k, bool pal) {
  return pal ? k * 20000000ull : k * 50050000ull / 3;
}

// Processor cycles (294,912,000 Hz) at field k.
uint64_t FieldCycles(uint64_t k, bool pal) {
  return pal ? k * 5898240ull : k * 49152ull * 1001ull / 10;
}

bool ValidCause(int cause) { return cause >= 0 && cause < INTC_CAUSE_COUNT; }

void Dispatch(int cause) {
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  CauseState& c = s_causes[cause];
  if (!c.enabled) {
    c.pending = true;
    return;
  }
  c.pending = false;
  // Handlers may remove themselves: run over a copy.
  HandlerEntry copy[kMaxHandlers];
  const int n = c.count;
  std::memcpy(copy, c.entries, sizeof(HandlerEntry) * size_t(n));
  for (int i = 0; i < n; ++i) {
    bool stillThere = false;
    for (int j = 0; j < c.count; ++j) stillThere |= c.entries[j].id == copy[i].id;
    if (!stillThere) continue;
    if (copy[i].handler(cause) != 0) break;
  }
}

void RaiseField() {
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  const uint32_t count = s_fieldCount.load() + 1;
  bool odd;
  {
    // The synthesiser toggles its FIELD bit and shows the picture.
    std::lock_guard<std::mutex> gsLock(eeGsLock());
    gsVSync();
    odd = (gsPriv().CSR & GS_CSR_FIELD) != 0;
  }
  s_fieldOdd.store(odd);
  s_fieldCount.store(count);
  eeFieldObserver observers[kMaxObservers];
  const int n = s_observerCount;
  std::memcpy(observers, s_observers, sizeof(eeFieldObserver) * size_t(n));
  for (int i = 0; i < n; ++i) observers[i](count, odd);
  Dispatch(INTC_VBLANK_S);
}

void ThreadMain() {
  std::unique_lock<std::mutex> lock(s_threadLock);
  while (!s_threadStop) {
    lock.unlock();
    eeFieldClockPoll();
    uint64_t next;
    {
      std::lock_guard<std::mutex> schedule(s_scheduleLock);
      next = s_baseNs + FieldTimeNs(s_raisedSinceBase + 1, s_pal.load());
    }
    const uint64_t now = HostNow();
    lock.lock();
    if (s_threadStop) break;
    if (next > now) s_threadWake.wait_for(lock, std::chrono::nanoseconds(next - now));
  }
  s_threadExited = true;
  s_threadWake.notify_all();
}

// bounded: at process exit the thread may be blocked on a lock that the
// exiting thread holds (a fatal error inside a handler); it is then left
// behind rather than waited for.
void StopThread(bool bounded = false) {
  std::unique_lock<std::mutex> lock(s_threadLock);
  if (!s_threadRunning) return;
  s_threadStop = true;
  s_threadWake.notify_all();
  if (bounded || std::this_thread::get_id() == s_thread.get_id()) {
    if (std::this_thread::get_id() == s_thread.get_id() ||
        !s_threadWake.wait_for(lock, std::chrono::milliseconds(200), [] { return s_threadExited; })) {
      s_thread.detach();
      return;
    }
  }
  lock.unlock();
  if (s_thread.joinable()) s_thread.join();
  lock.lock();
  s_threadRunning = false;
  s_threadStop = false;
}

void EnsureThread() {
  if (s_mode.load() != EE_CLOCK_REAL) return;
  std::lock_guard<std::mutex> lock(s_threadLock);
  if (s_threadRunning) return;
  s_threadRunning = true;
  s_threadExited = false;
  s_thread = std::thread(ThreadMain);
}

void RestartSchedule() {
  std::lock_guard<std::mutex> schedule(s_scheduleLock);
  s_baseNs = HostNow();
  s_raisedSinceBase = 0;
  s_scheduleStarted = true;
}

// Stops the timer thread before the statics it uses go away.
struct ThreadStopper {
  ~ThreadStopper() { StopThread(true); }
} s_threadStopper;

bool ClockOption(const char* value) {
  if (std::strcmp(value, "virtual") == 0) {
    eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  } else if (std::strcmp(value, "real") == 0) {
    eeFieldClockSetMode(EE_CLOCK_REAL);
  } else {
    return false;
  }
  eeFieldClockStartup();
  return true;
}

HostOption s_clockOption("clock", "virtual|real",
                         "display field clock: virtual advances when the program waits "
                         "(repeatable, default); real follows the wall clock at 50 or 59.94 Hz",
                         ClockOption);

}  // namespace

void eeNoteServiceCall() { s_waitActive = false; }

int AddIntcHandler(int cause, eeIntcHandler handler, int next) {
  eeNoteServiceCall();
  if (!ValidCause(cause) || !handler) return -1;
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  CauseState& c = s_causes[cause];
  if (c.count == kMaxHandlers) return -1;
  const HandlerEntry e = {c.nextId++, handler};
  if (next == 0) {
    std::memmove(c.entries + 1, c.entries, sizeof(HandlerEntry) * size_t(c.count));
    c.entries[0] = e;
  } else {
    c.entries[c.count] = e;
  }
  ++c.count;
  if (cause == INTC_VBLANK_S) EnsureThread();
  return e.id;
}

int RemoveIntcHandler(int cause, int id) {
  eeNoteServiceCall();
  if (!ValidCause(cause)) return -1;
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  CauseState& c = s_causes[cause];
  for (int i = 0; i < c.count; ++i) {
    if (c.entries[i].id != id) continue;
    std::memmove(c.entries + i, c.entries + i + 1, sizeof(HandlerEntry) * size_t(c.count - i - 1));
    --c.count;
    return id;
  }
  return -1;
}

int EnableIntc(int cause) {
  if (!ValidCause(cause)) return -1;
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  CauseState& c = s_causes[cause];
  if (c.enabled) return 0;
  c.enabled = true;
  if (c.pending) Dispatch(cause);
  return 1;
}

int DisableIntc(int cause) {
  if (!ValidCause(cause)) return -1;
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  CauseState& c = s_causes[cause];
  if (!c.enabled) return 0;
  c.enabled = false;
  return 1;
}

int iEnableIntc(int cause) { return EnableIntc(cause); }
int iDisableIntc(int cause) { return DisableIntc(cause); }
int ExitHandler() { return 0; }

void FlushCache(int) { eeNoteServiceCall(); }

void eeRaiseInterrupt(int cause) {
  if (!ValidCause(cause)) pfFatal("interrupt cause %d does not exist", cause);
  Dispatch(cause);
}

void eeWaitHook(const char* what) {
  if (!what) what = "unnamed wait";
  if (!s_waitActive || std::strncmp(s_waitName, what, sizeof(s_waitName) - 1) != 0) {
    std::strncpy(s_waitName, what, sizeof(s_waitName) - 1);
    s_waitName[sizeof(s_waitName) - 1] = '\0';
    s_waitActive = true;
    s_waitTurns = 0;
    s_waitStartNs = HostNow();
  }
  ++s_waitTurns;
  if (s_mode.load() == EE_CLOCK_VIRTUAL) {
    if (s_waitTurns > s_waitTurnLimit)
      pfFatal("wait \"%s\" did not end after %u fields of the virtual clock", s_waitName,
              s_waitTurnLimit);
    eeFieldClockAdvance(1);
    return;
  }
  EnsureThread();
  const double waited = double(HostNow() - s_waitStartNs) * 1e-9;
  if (waited > s_waitSecondsLimit)
    pfFatal("wait \"%s\" did not end within %.1f seconds", s_waitName, s_waitSecondsLimit);
  // A long wait stops burning the processor it shares with the timer thread,
  // but sleeps on few turns only: a host sleep lasts far longer than asked,
  // and a wait that polls hardware must see many turns in a short time.
  if (s_waitTurns < 256 || s_waitTurns % 64 != 0)
    s_hostPause(0);
  else
    s_hostPause(50000);
}

void eeWaitDone() { s_waitActive = false; }

void eeFieldClockSetMode(eeClockMode mode) {
  if (s_mode.load() == mode) return;
  StopThread();
  s_mode.store(mode);
  RestartSchedule();
}

eeClockMode eeFieldClockMode() { return eeClockMode(s_mode.load()); }

void eeFieldClockSetPal(bool pal) {
  if (s_pal.load() == pal) return;
  s_pal.store(pal);
  RestartSchedule();
}

bool eeFieldClockIsPal() { return s_pal.load(); }

uint32_t eeFieldCount() { return s_fieldCount.load(); }

bool eeFieldIsOdd() { return s_fieldOdd.load(); }

void eeFieldClockAdvance(uint32_t fields) {
  if (s_mode.load() != EE_CLOCK_VIRTUAL) pfFatal("field clock advanced by hand in real mode");
  for (uint32_t i = 0; i < fields; ++i) {
    if (s_timeSink) {
      const uint64_t k = s_fieldCount.load();
      const bool pal = s_pal.load();
      s_timeSink(FieldCycles(k + 1, pal) - FieldCycles(k, pal));
    }
    RaiseField();
  }
}

uint32_t eeFieldClockPoll() {
  if (s_mode.load() != EE_CLOCK_REAL) return 0;
  uint64_t due;
  {
    std::lock_guard<std::mutex> schedule(s_scheduleLock);
    if (!s_scheduleStarted) {
      s_baseNs = HostNow();
      s_raisedSinceBase = 0;
      s_scheduleStarted = true;
    }
    const uint64_t now = HostNow();
    const bool pal = s_pal.load();
    const uint64_t period = FieldTimeNs(1, pal);
    due = now > s_baseNs ? (now - s_baseNs) / period : 0;
    while (due > s_raisedSinceBase && FieldTimeNs(due, pal) > now - s_baseNs) --due;
    if (due < s_raisedSinceBase) due = s_raisedSinceBase;
  }
  uint32_t raised = 0;
  // A host that stalled for a long time gets at most a second of fields at
  // once; the rest are dropped and the schedule restarts from now.
  const uint64_t kMaxCatchUp = 60;
  uint64_t toRaise;
  {
    std::lock_guard<std::mutex> schedule(s_scheduleLock);
    toRaise = due - s_raisedSinceBase;
    if (toRaise > kMaxCatchUp) {
      s_baseNs = HostNow();
      s_raisedSinceBase = 0;
      toRaise = kMaxCatchUp;
    } else {
      s_raisedSinceBase = due;
    }
  }
  for (uint64_t i = 0; i < toRaise; ++i) {
    RaiseField();
    ++raised;
  }
  return raised;
}

void eeAddFieldObserver(eeFieldObserver observer) {
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  for (int i = 0; i < s_observerCount; ++i)
    if (s_observers[i] == observer) return;
  if (s_observerCount == kMaxObservers) pfFatal("too many field observers (at most %d)", kMaxObservers);
  s_observers[s_observerCount++] = observer;
}

void eeRemoveFieldObserver(eeFieldObserver observer) {
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  for (int i = 0; i < s_observerCount; ++i) {
    if (s_observers[i] != observer) continue;
    s_observers[i] = s_observers[--s_observerCount];
    return;
  }
}

void eeSetWaitLimits(uint32_t virtualTurns, double realSeconds) {
  s_waitTurnLimit = virtualTurns;
  s_waitSecondsLimit = realSeconds;
}

void eeSetHostClock(eeHostClock clock) {
  s_hostClock = clock;
  RestartSchedule();
}

void eeSetHostPause(eeHostPause pause) { s_hostPause = pause ? pause : DefaultPause; }

void eeSetVirtualTimeSink(eeVirtualTimeSink sink) { s_timeSink = sink ? sink : CyclesSink; }

void eeFieldClockStartup() { pfCyclesSetVirtual(s_mode.load() == EE_CLOCK_VIRTUAL); }

void eeKernelReset() {
  StopThread();
  std::lock_guard<std::recursive_mutex> lock(IntcLock());
  for (CauseState& c : s_causes) c = CauseState();
  s_observerCount = 0;
  s_fieldCount.store(0);
  s_fieldOdd.store(false);
  gsPriv().CSR &= ~GS_CSR_FIELD;  // the first field is odd
  s_waitActive = false;
  RestartSchedule();
}
