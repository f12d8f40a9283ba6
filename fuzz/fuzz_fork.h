#pragma once
// What every fuzz target shares.
//
// FuzzRun(body) runs one input in this process. The game's fatal errors end
// the program by design; during a run the fatal-error callback throws
// FuzzFatalError instead, which unwinds to the harness (the stack's
// destructors run, as they would for any C++ exception) and FuzzRun answers
// false. After a fatal end the harness closes the host files the run left
// open, and what the run still held on the heap is not taken for a leak
// (fuzz/runner/fuzz_leaks.cpp); what the reader left behind elsewhere
// (registries, name tables, singletons, counters) is put back by the
// target's reset, which FuzzRun calls after the body whichever way it ended. A fatal error raised inside a destructor
// cannot unwind (destructors do not throw) and ends the process: a finding.
//
// FuzzInChild(body) runs one input in a child process instead, for a target
// whose state cannot be reset in-process: the child's fatal errors end it
// with status c_fuzzFatalStatus; anything else that ends it (a signal, a
// sanitizer report, a child still running after its time limit) is a finding.
// The child's coverage counters would die with it and leave libFuzzer blind
// to everything the input ran, so the child copies them into memory shared
// with the parent before it ends, normally or in a fatal error, and the
// parent folds them into its own. The child is killed when its parent dies
// (libFuzzer's time-out ends the parent) and has its own time limit, longer
// than libFuzzer's so that libFuzzer reports a hang itself.
//
// FuzzParsed() marks the current input as one the parser accepted; the
// corpus runner checks it for every corpus file named "valid_*", so a target
// that silently parses nothing fails its test. It may be called in a child.
// A target that always runs to the end tells "accepted" by what the input
// left behind (a drawn pixel, a loaded module).
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "fuzz/runner/fuzz_leaks.h"
#include "platform/hostfs/pf_hostfs.h"

// The coverage counters of code built with -fsanitize=fuzzer or
// fuzzer-no-link; both null in a build without them (fuzz/runner/fuzz_coverage.cpp).
uint8_t* FuzzCountersBegin();
uint8_t* FuzzCountersEnd();

constexpr int c_fuzzFatalStatus = 42;

enum class FuzzEnd { Normal, Fatal, Hung, Crashed };

struct FuzzChildResult {
  FuzzEnd end;
  int status;  // as waitpid gave it
};

namespace fuzzharness {

// Lives in memory shared by parent and child.
struct Shared {
  volatile uint32_t parsed;
  volatile uint32_t countersCopied;
};

struct State {
  Shared* shared = nullptr;
  uint8_t* counters = nullptr;  // the region the child copies back
  size_t countersSize = 0;
  uint8_t* copy = nullptr;  // shared, countersSize bytes
  size_t copySize = 0;
  unsigned childSeconds = 30;
  bool regionSet = false;
  bool checkingParses = false;
};

inline State& GetState() {
  static State s_state;
  return s_state;
}

inline void* MapShared(size_t bytes) {
  void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) {
    std::perror("fuzz harness: mmap");
    std::abort();
  }
  return p;
}

// Before any fork: the shared page and a shared copy as large as the region.
inline State& Prepared() {
  State& s = GetState();
  if (!s.regionSet) {
    s.regionSet = true;
    uint8_t* begin = FuzzCountersBegin();
    uint8_t* end = FuzzCountersEnd();
    if (begin && end > begin) {
      s.counters = begin;
      s.countersSize = size_t(end - begin);
    }
  }
  if (!s.shared) s.shared = static_cast<Shared*>(MapShared(sizeof(Shared)));
  if (s.countersSize > s.copySize) {
    if (s.copy) munmap(s.copy, s.copySize);
    s.copy = static_cast<uint8_t*>(MapShared(s.countersSize));
    s.copySize = s.countersSize;
  }
  return s;
}

// In the child: hand the coverage back, then end.
[[noreturn]] inline void ChildEnd(int status) {
  State& s = GetState();
  if (s.countersSize) {
    std::memcpy(s.copy, s.counters, s.countersSize);
    s.shared->countersCopied = 1;
  }
  std::fflush(stdout);
  _exit(status);
}

inline void FatalExit(const char*) { ChildEnd(c_fuzzFatalStatus); }

}  // namespace fuzzharness

// The counters the child hands back; tests point it at their own bytes.
inline void FuzzSetCoverageRegion(uint8_t* begin, uint8_t* end) {
  fuzzharness::State& s = fuzzharness::GetState();
  s.regionSet = true;
  s.counters = begin;
  s.countersSize = size_t(end - begin);
}

inline void FuzzSetChildSeconds(unsigned seconds) { fuzzharness::GetState().childSeconds = seconds; }

inline void FuzzParsed() { fuzzharness::Prepared().shared->parsed = 1; }

// On while the corpus runner checks parses: a target whose test of a parse
// costs time (scanning a memory) makes it only then.
inline bool FuzzCheckingParses() { return fuzzharness::GetState().checkingParses; }
inline void FuzzSetCheckingParses(bool on) { fuzzharness::GetState().checkingParses = on; }

// Whether FuzzParsed was called since the last call; clears the mark.
inline bool FuzzTakeParsed() {
  fuzzharness::Shared* shared = fuzzharness::Prepared().shared;
  const bool parsed = shared->parsed != 0;
  shared->parsed = 0;
  return parsed;
}

// body() runs in the child with standard output silenced; says how it ended.
template <typename Body>
inline FuzzChildResult FuzzRunChild(Body body) {
  fuzzharness::State& s = fuzzharness::Prepared();
  s.shared->countersCopied = 0;
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(3);  // the parent died before the line above
    signal(SIGALRM, SIG_DFL);
    alarm(s.childSeconds);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(3);
    g_zorDisplayFatalError = true;
    zorDisplayFatalErrorSetCallback(fuzzharness::FatalExit);
    body();
    fuzzharness::ChildEnd(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::perror("waitpid");
      std::abort();
    }
  }
  if (s.shared->countersCopied) {
    for (size_t i = 0; i < s.countersSize; ++i)
      if (s.copy[i] > s.counters[i]) s.counters[i] = s.copy[i];
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {FuzzEnd::Normal, status};
  if (WIFEXITED(status) && WEXITSTATUS(status) == c_fuzzFatalStatus) return {FuzzEnd::Fatal, status};
  if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return {FuzzEnd::Hung, status};
  return {FuzzEnd::Crashed, status};
}

// Returns true when the child ended normally, false when it ended in the
// game's fatal error; any other end aborts, which the fuzzer reports.
template <typename Body>
inline bool FuzzInChild(Body body) {
  const FuzzChildResult r = FuzzRunChild(body);
  switch (r.end) {
    case FuzzEnd::Normal: return true;
    case FuzzEnd::Fatal: return false;
    case FuzzEnd::Hung:
      std::fprintf(stderr, "fuzz input still running after %u s: killed\n",
                   fuzzharness::GetState().childSeconds);
      break;
    case FuzzEnd::Crashed:
      std::fprintf(stderr, "fuzz input ended its run badly (status %d)\n", r.status);
      break;
  }
  std::abort();
}

// Thrown by the fatal-error callback during FuzzRun.
struct FuzzFatalError {};

namespace fuzzharness {

inline thread_local int t_runDepth = 0;

// The host file layer's handle table (64 handles, as on the console): files a
// fatal run left open would fill it within a few hundred inputs.
constexpr int c_hostHandles = 64;

inline uint64_t OpenHostHandles() {
  uint64_t open = 0;
  if (pfHostFsOpenCount() == 0) return open;
  for (int fd = 0; fd < c_hostHandles; ++fd)
    if (sceLseek(fd, 0, SCE_SEEK_CUR) >= 0) open |= uint64_t(1) << fd;
  return open;
}

inline void CloseHostHandlesOpenedSince(uint64_t before) {
  for (int fd = 0; fd < c_hostHandles && pfHostFsOpenCount() > 0; ++fd)
    if (!(before >> fd & 1) && sceLseek(fd, 0, SCE_SEEK_CUR) >= 0) sceClose(fd);
}

inline void ThrowFatal(const char*) {
  // Only the thread running the input unwinds to the harness; a fatal error
  // elsewhere ends the process as it would in the game.
  if (t_runDepth > 0) throw FuzzFatalError();
}

}  // namespace fuzzharness

// Runs body, then reset(ended) (which puts back what the reader leaves
// behind, whichever way body ended; it must not end in a fatal error). Returns true
// when body ran to its end, false when it ended in the game's fatal error;
// anything else (a crash, a sanitizer report, memory a normal run leaked) is
// a finding.
template <typename Body, typename Reset>
inline bool FuzzRun(Body body, Reset reset) {
  const zorDisplayFatalErrorCallback callback = g_DisplayFatalErrorCallback;
  const bool display = g_zorDisplayFatalError;
  g_zorDisplayFatalError = true;
  zorDisplayFatalErrorSetCallback(fuzzharness::ThrowFatal);
  const bool outer = fuzzharness::t_runDepth++ == 0;
  const uint64_t handles = outer ? fuzzharness::OpenHostHandles() : 0;
  if (outer) FuzzLeaksBegin();
  bool ended = true;
  try {
    body();
  } catch (const FuzzFatalError&) {
    ended = false;
  }
  g_zorIsHandlingFatalError = false;
  if (outer && !ended) fuzzharness::CloseHostHandlesOpenedSince(handles);
  try {
    reset(ended);
  } catch (const FuzzFatalError&) {
    std::fprintf(stderr, "fuzz harness: a fatal error while resetting after the input\n");
    std::abort();
  }
  if (outer) FuzzLeaksEnd(!ended);
  --fuzzharness::t_runDepth;
  g_zorIsHandlingFatalError = false;
  zorDisplayFatalErrorSetCallback(callback);
  g_zorDisplayFatalError = display;
  return ended;
}

template <typename Body>
inline bool FuzzRun(Body body) {
  return FuzzRun(body, [](bool) {});
}
