#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace {

struct DemoRun {
  int status;
  std::string output;
};

DemoRun RunDemo(const std::string& arguments) {
  const std::string command = std::string(Z8_BINARY_DIR) + "/app/z8demo " + arguments + " 2>&1";
  DemoRun run{-1, ""};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) run.output += buffer;
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Z8Demo, StartsTheSupportLibraryAndEnds) {
  const DemoRun run = RunDemo("--heap-mb 16");
  ASSERT_EQ(0, run.status) << run.output;
  unsigned heapK = 0, freeK = 0;
  ASSERT_EQ(2, std::sscanf(run.output.c_str(), "z8demo: support library started: heap %uK, %uK free", &heapK,
                           &freeK))
      << run.output;
  // 16 MB less the 128 KB kept back and the 64 KB real-time pool.
  EXPECT_EQ(16u * 1024u - 128u - 64u, heapK);
  // The string manager's block areas came through operator new from the heap.
  EXPECT_GE(heapK - freeK, (496000u + 249600u) / 1024u);
}

TEST(Z8Demo, RefusesAnArenaAbove256Megabytes) {
  const DemoRun run = RunDemo("--heap-mb 257");
  EXPECT_EQ(2, run.status);
  EXPECT_NE(std::string::npos, run.output.find("bad value for --heap-mb: 257")) << run.output;
}

}  // namespace
