/*
 * Runs the z8demo program through a shell and judges it by its exit status and printed text.
 * RunDemo gathers both output streams into one string, which the tests search for the expected
 * messages. Status 0 stands for a normal end and 2 for options that are refused. Each run is a new
 * process, so the tests share no state.
 */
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
  // A status of -1 means there was no exit status: the pipe could not be opened, or the program
  // was ended by a signal. No test expects it, so both cases fail.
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
  // sscanf matches from the first character, so this line has to be the first thing printed on
  // either stream.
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

// The socket service: started from the host options, refused with a
// message, counts at exit.
TEST(Z8DemoLink, UdpPrintsTheCountsAtExit) {
  // Port 0 lets the system pick a free port, so the test does not clash with another program.
  const DemoRun run = RunDemo("--heap-mb 16 --link udp --link-port 0");
  ASSERT_EQ(0, run.status) << run.output;
  EXPECT_NE(std::string::npos,
            run.output.find("z8demo: link sent 0 received 0 delivered 0 dropped 0 (sender 0, length 0, "
                            "magic 0, counter 0, message 0, queue 0); sends refused 0, failed 0"))
      << run.output;
  EXPECT_EQ(std::string::npos, RunDemo("--heap-mb 16").output.find("z8demo: link"));
}

TEST(Z8DemoLink, RefusedAddressesStopTheStart) {
  for (const char* args : {"--link udp --link-bind 0.0.0.0", "--link udp --link-peer 224.0.0.1:27101",
                           "--link udp --link-peer 127.0.0.1:27100"}) {
    const DemoRun run = RunDemo(std::string("--heap-mb 16 ") + args);
    EXPECT_EQ(2, run.status) << args;
    EXPECT_NE(std::string::npos, run.output.find("link: refused")) << args << ": " << run.output;
  }
}

TEST(Z8DemoLink, HelpListsTheLinkOptions) {
  const DemoRun run = RunDemo("--help");
  EXPECT_EQ(0, run.status);
  // The option texts are matched word for word, placeholders included.
  for (const char* option : {"--link none|udp", "--link-bind ADDR", "--link-port PORT", "--link-peer ADDR:PORT"})
    EXPECT_NE(std::string::npos, run.output.find(option)) << option;
}

}  // namespace
