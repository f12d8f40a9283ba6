// The fuzz harness itself: a fatal error returns to an in-process run; a
// child's coverage reaches the parent however the child ends, hanging
// children die (on their own limit and with their parent), and the corpus
// check fails a target that never reaches its parser.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/ZOR_Debug.h"
#include "fuzz/fuzz_fork.h"
#include "fuzz/runner/fuzz_corpus.h"
#include "platform/hostfs/pf_hostfs.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define Z8_HARNESS_LSAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(Z8_HARNESS_LSAN)
#define Z8_HARNESS_LSAN 1
#endif
#ifdef Z8_HARNESS_LSAN
#include <sanitizer/lsan_interface.h>
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

uint8_t s_counters[64];

class FuzzHarnessTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FuzzSetCoverageRegion(FuzzCountersBegin(), FuzzCountersEnd());
    FuzzSetChildSeconds(30);
  }
};

TEST_F(FuzzHarnessTest, ChildCoverageReachesTheParentUnlessTheChildCrashed) {
  struct Case {
    const char* name;
    void (*body)();
    FuzzEnd end;
    bool handedBack;
  };
  const Case cases[] = {
      {"normal end", [] { s_counters[7] = 5; }, FuzzEnd::Normal, true},
      {"fatal error", [] { s_counters[7] = 5; zorFATAL("damaged input %d", 1); }, FuzzEnd::Fatal, true},
      {"crash", [] { s_counters[7] = 5; std::abort(); }, FuzzEnd::Crashed, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::fill(std::begin(s_counters), std::end(s_counters), 0);
    s_counters[3] = 9;  // counted by the parent before the fork: kept
    FuzzSetCoverageRegion(s_counters, s_counters + sizeof s_counters);
    const FuzzChildResult r = FuzzRunChild(c.body);
    EXPECT_EQ(int(c.end), int(r.end));
    EXPECT_EQ(c.handedBack ? 5 : 0, s_counters[7]);
    EXPECT_EQ(9, s_counters[3]);
  }
}

TEST_F(FuzzHarnessTest, ParsedMarkCrossesTheForkAndIsTakenOnce) {
  FuzzTakeParsed();
  EXPECT_EQ(int(FuzzEnd::Fatal), int(FuzzRunChild([] {
              FuzzParsed();
              zorFATAL("after the parse");
            }).end));
  EXPECT_TRUE(FuzzTakeParsed());
  EXPECT_FALSE(FuzzTakeParsed());
}

TEST_F(FuzzHarnessTest, HangingChildIsKilledAtItsOwnLimit) {
  FuzzSetChildSeconds(1);
  const FuzzChildResult r = FuzzRunChild([] {
    for (;;) pause();
  });
  EXPECT_EQ(int(FuzzEnd::Hung), int(r.end));
}

// libFuzzer's time-out ends the parent; the child must not live on.
TEST_F(FuzzHarnessTest, HangingChildDiesWithItsParent) {
  ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));  // orphans come back to this process
  int fds[2];
  ASSERT_EQ(0, pipe(fds));
  const pid_t parent = fork();
  ASSERT_GE(parent, 0);
  if (parent == 0) {
    FuzzSetChildSeconds(20);  // far beyond the test's own wait, if the link to the parent failed
    FuzzRunChild([&] {
      const pid_t self = getpid();
      if (write(fds[1], &self, sizeof self) != sizeof self) _exit(5);
      for (;;) pause();
    });
    _exit(0);
  }
  pid_t child = 0;
  ASSERT_EQ(ssize_t(sizeof child), read(fds[0], &child, sizeof child));
  close(fds[0]);
  close(fds[1]);
  kill(parent, SIGKILL);
  int status = 0;
  ASSERT_EQ(parent, waitpid(parent, &status, 0));
  ASSERT_EQ(child, waitpid(child, &status, 0));
  prctl(PR_SET_CHILD_SUBREAPER, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(SIGKILL, WTERMSIG(status));  // SIGALRM would mean only its own limit ended it
}

// In-process runs: a fatal error unwinds to the harness through the body's
// destructors, leaves the fatal-error state as it found it, and closes the
// host files the run opened; a run that ends normally keeps its files.
TEST(FuzzRunTest, FatalErrorReturnsToTheHarness) {
  char pattern[] = "/tmp/z8fuzzrun_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string root = pattern;
  FILE* f = std::fopen((root + "/a.bin").c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fputs("bytes", f);
  std::fclose(f);
  const std::string oldRoot = pfDataRoot();
  pfSetDataRoot(root.c_str());
  const int openBefore = pfHostFsOpenCount();
  const zorDisplayFatalErrorCallback callbackBefore = g_DisplayFatalErrorCallback;
  struct Case {
    const char* name;
    bool fatal;
    bool ended;
    int filesLeftOpen;
  };
  const Case cases[] = {{"normal end", false, true, 1}, {"fatal error", true, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int destroyed = 0;
    int fd = -1;
    struct Counted {
      int* n;
      ~Counted() { ++*n; }
    };
    const bool ended = FuzzRun([&] {
      Counted counted{&destroyed};
      fd = sceOpen("a.bin", SCE_RDONLY);
      std::vector<int> held(1000, 7);  // freed by unwinding
      if (c.fatal) zorFATAL("damaged input %d", 3);
    });
    EXPECT_EQ(c.ended, ended);
    EXPECT_EQ(1, destroyed);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(openBefore + c.filesLeftOpen, pfHostFsOpenCount());
    if (c.filesLeftOpen) sceClose(fd);
    EXPECT_FALSE(g_zorIsHandlingFatalError);
    EXPECT_EQ(callbackBefore, g_DisplayFatalErrorCallback);
  }
  // Nested runs: the inner one takes its own fatal error.
  EXPECT_TRUE(FuzzRun([] { EXPECT_FALSE(FuzzRun([] { zorFATAL("inner"); })); }));
  pfSetDataRoot(oldRoot.c_str());
  std::remove((root + "/a.bin").c_str());
  rmdir(root.c_str());
}

#ifdef Z8_HARNESS_LSAN
// The death tests' processes start again with leak checks on, whatever the
// suite's own options (CI runs them off); both are put back afterwards.
class LeakChecksOn {
 public:
  LeakChecksOn() : m_style(GTEST_FLAG_GET(death_test_style)) {
    const char* v = std::getenv("ASAN_OPTIONS");
    m_had = v != nullptr;
    if (v) m_old = v;
    setenv("ASAN_OPTIONS", (m_old + (m_old.empty() ? "" : ":") + "detect_leaks=1").c_str(), 1);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
  ~LeakChecksOn() {
    if (m_had)
      setenv("ASAN_OPTIONS", m_old.c_str(), 1);
    else
      unsetenv("ASAN_OPTIONS");
    GTEST_FLAG_SET(death_test_style, m_style);
  }

 private:
  std::string m_style, m_old;
  bool m_had = false;
};
#endif

// Memory a normal run leaves unreachable is a finding of that input; what a
// fatal run leaves is not.
#ifdef Z8_HARNESS_LSAN
// Through a volatile pointer, then dropped: an allocation the optimiser
// cannot remove and nothing points at.
int* volatile s_leakSink = nullptr;
void Leak() {
  s_leakSink = new int[16];
  s_leakSink = nullptr;
}
#endif

#ifdef Z8_HARNESS_LSAN
TEST(FuzzRunTest, OnlyNormalRunsLeak) {
  const LeakChecksOn on;
  EXPECT_DEATH(FuzzRun(Leak), "left memory nothing points at");
  EXPECT_EXIT(
      {
        FuzzRun([] {
          Leak();
          zorFATAL("cut");
        });
        std::_Exit(__lsan_do_recoverable_leak_check() == 0 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
#endif

class CorpusCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/z8fuzzcorpus_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
  }
  void TearDown() override {
    for (const std::string& f : FuzzCorpusFiles(m_dir)) std::remove(f.c_str());
    rmdir(m_dir.c_str());
  }
  void Put(const char* name, const char* text) {
    FILE* f = std::fopen((m_dir + "/" + name).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    std::fputs(text, f);
    std::fclose(f);
  }
  std::string m_dir;
};

// A stand-in parser: accepts inputs that start with "ok", in a child when asked.
int TinyTarget(const uint8_t* data, size_t size) {
  const bool ok = size >= 2 && data[0] == 'o' && data[1] == 'k';
  if (size > 2 && data[2] == 'c') {
    FuzzInChild([&] {
      if (ok) FuzzParsed();
    });
  } else if (ok) {
    FuzzParsed();
  }
  return 0;
}

TEST_F(CorpusCheckTest, ValidInputsMustParse) {
  struct Case {
    const char* name;
    const char* text;
    size_t faults;
  };
  const Case cases[] = {
      {"valid_plain", "ok", 0},  {"valid_child", "okc", 0}, {"damaged", "no", 0},
      {"valid_broken", "no", 1}, {"valid_broken_child", "noc", 1},
  };
  Put("valid_anchor", "ok");  // so that each case alone decides
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(c.name, c.text);
    EXPECT_EQ(c.faults, FuzzCheckCorpus(m_dir, TinyTarget).size());
    std::remove((m_dir + "/" + c.name).c_str());
  }
}

TEST_F(CorpusCheckTest, CorpusWithoutValidInputFails) {
  EXPECT_EQ(1u, FuzzCheckCorpus(m_dir, TinyTarget).size());  // empty
  Put("damaged", "no");
  EXPECT_EQ(1u, FuzzCheckCorpus(m_dir, TinyTarget).size());
}

// The zip target linked here: its corpus passes only while the archive bytes
// reach the reader; fed none of them, every valid archive is a fault.
int ZipWithoutArchive(const uint8_t* data, size_t) { return LLVMFuzzerTestOneInput(data, 0); }

TEST(ZipCorpusCheck, FailsWhenTheArchiveIsNeverRead) {
  const std::string dir = std::string(Z8_FUZZ_CORPUS_ROOT) + "/zip_archive";
  EXPECT_TRUE(FuzzCheckCorpus(dir, LLVMFuzzerTestOneInput).empty());
  size_t valid = 0;
  for (const std::string& f : FuzzCorpusFiles(dir)) valid += f.find("/valid_") != std::string::npos;
  ASSERT_GT(valid, 0u);
  const std::vector<std::string> faults = FuzzCheckCorpus(dir, ZipWithoutArchive);
  ASSERT_EQ(valid, faults.size());
  for (const std::string& f : faults) EXPECT_NE(std::string::npos, f.find("not accepted")) << f;
}

}  // namespace
