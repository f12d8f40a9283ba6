// Two z8tool link-echo processes on loopback: one answers, the other sends
// 20 packets and waits for all of them; a malformed packet from the peer and a
// packet from a third port are dropped on the way.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/platform/sock/sock_fixture.h"

namespace {

const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";

int OpenLoopback(uint16_t* port) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  *port = ntohs(a.sin_port);
  return fd;
}

struct ToolRun {
  int status;
  std::string output;
};

int Status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1; }

ToolRun RunTool(const std::string& arguments) {
  ToolRun run{-1, ""};
  FILE* p = popen((c_tool + " " + arguments + " 2>&1").c_str(), "r");
  if (!p) return run;
  char line[512];
  while (std::fgets(line, sizeof line, p)) run.output += line;
  run.status = Status(pclose(p));
  return run;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(LinkEcho, TwoProcessesExchange20PacketsAndDropTheRest) {
  if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  // Two ports the kernel handed out, freed for the tools to bind.
  uint16_t portA = 0, portB = 0, portThird = 0;
  const int a = OpenLoopback(&portA), b = OpenLoopback(&portB);
  const int third = OpenLoopback(&portThird);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_GE(third, 0);
  close(a);
  close(b);
  const std::string toA = " --link udp --link-port " + std::to_string(portA) + " --link-peer 127.0.0.1:" +
                          std::to_string(portB);
  const std::string toB = " --link udp --link-port " + std::to_string(portB) + " --link-peer 127.0.0.1:" +
                          std::to_string(portA);

  FILE* answerer = popen((c_tool + " link-echo --answer --stop-after 20 --timeout-ms 120000" + toB + " 2>&1").c_str(), "r");
  ASSERT_NE(nullptr, answerer);
  char line[512];
  ASSERT_NE(nullptr, std::fgets(line, sizeof line, answerer));
  ASSERT_EQ(0, std::string(line).find("link-echo: bound 127.0.0.1:" + std::to_string(portB))) << line;

  // From a third port: well formed, still dropped.
  const socktest::Packet good = socktest::Packet(1, 0).U8(10).U32(1);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(portB);
  ASSERT_EQ(ssize_t(good.Size()), sendto(third, good.bytes.data(), good.Size(), 0,
                                         reinterpret_cast<sockaddr*>(&to), sizeof to));
  // From the peer's port: message type 7 would stop the game.
  const std::string badPath = std::string(testing::TempDir()) + "/link_bad.bin";
  const socktest::Packet bad = socktest::Packet(0, 0).U8(7);
  FILE* f = std::fopen(badPath.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(bad.bytes.data(), 1, bad.Size(), f);
  std::fclose(f);
  const ToolRun raw = RunTool("link-echo --raw " + badPath + " --timeout-ms 0" + toA);
  EXPECT_EQ(1, raw.status) << raw.output;  // it does not come back

  const ToolRun sender = RunTool("link-echo --count 20 --timeout-ms 120000" + toA);
  EXPECT_EQ(0, sender.status) << sender.output;
  EXPECT_EQ(20u, CountOf(sender.output, "link-echo: from 127.0.0.1:" + std::to_string(portB) + " length 15"));
  EXPECT_NE(std::string::npos, sender.output.find("counter 20 types 10\n")) << sender.output;
  EXPECT_NE(std::string::npos,
            sender.output.find("sent 20 received 20 delivered 20 dropped 0 (sender 0, length 0, magic 0, "
                               "counter 0, message 0, queue 0)"))
      << sender.output;

  std::string rest;
  while (std::fgets(line, sizeof line, answerer)) rest += line;
  EXPECT_EQ(0, Status(pclose(answerer))) << rest;
  close(third);
  EXPECT_EQ(20u, CountOf(rest, "link-echo: from 127.0.0.1:" + std::to_string(portA)));
  EXPECT_NE(std::string::npos,
            rest.find("sent 20 received 22 delivered 20 dropped 2 (sender 1, length 0, magic 0, counter 0, "
                      "message 1, queue 0)"))
      << rest;
}

}  // namespace
