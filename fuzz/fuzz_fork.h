#pragma once
// Runs one fuzz input in a child process: the game's fatal errors end a run
// on purpose (status c_fuzzFatalStatus through the fatal-error callback),
// anything else that ends it (a signal, a sanitizer report) is a finding.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "foundation/ZOR_Debug.h"

constexpr int c_fuzzFatalStatus = 42;

inline void FuzzFatalExit(const char*) {
  std::fflush(stdout);
  _exit(c_fuzzFatalStatus);
}

// body() runs in the child with standard output silenced. Returns true when
// the child ended normally, false when it ended in the game's fatal error.
template <typename Body>
inline bool FuzzInChild(Body body) {
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::perror("fork");
    std::abort();
  }
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(3);
    g_zorDisplayFatalError = true;
    zorDisplayFatalErrorSetCallback(FuzzFatalExit);
    body();
    std::fflush(stdout);
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status) && WEXITSTATUS(status) == c_fuzzFatalStatus) return false;
  std::fprintf(stderr, "fuzz input ended its run badly (status %d)\n", status);
  std::abort();
}
