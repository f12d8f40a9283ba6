// Two z8tool link-echo processes on loopback: one answers, the other sends
// 20 packets and waits for all of them; a malformed packet from the peer and a
// packet from a third port are dropped on the way. Neither side gives up on a
// silence a loaded machine could cause: the answerer ends on its 20th answer,
// the sender when all 20 are back, and a broken exchange ends at the test's
// time limit.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/platform/sock/sock_fixture.h"
#include "tests/z8_run.h"

namespace {

const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
// A silence limit long enough never to end an exchange that is only slow.
const std::string c_silenceMs = "3600000";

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

// z8tool running beside the test, its output (standard error folded in) read
// line by line; killed if the test ends before it did.
class ToolProcess {
 public:
  explicit ToolProcess(const std::vector<std::string>& arguments) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<char*> argv{const_cast<char*>(c_tool.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    m_pid = fork();
    if (m_pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
      close(fds[0]);
      return;
    }
    m_out = fdopen(fds[0], "r");
  }
  ~ToolProcess() {
    Kill();
    Finish(nullptr);
  }
  bool Running() const { return m_out != nullptr; }
  bool ReadLine(std::string* line) {
    char buffer[512];
    if (!m_out || !std::fgets(buffer, sizeof buffer, m_out)) return false;
    *line = buffer;
    return true;
  }
  void Kill() {
    if (m_pid > 0) kill(m_pid, SIGKILL);
  }
  // The rest of the output, then the exit status (-1: it did not exit normally).
  int Finish(std::string* rest) {
    std::string line;
    while (ReadLine(&line)) {
      if (rest) *rest += line;
    }
    if (m_out) std::fclose(m_out);
    m_out = nullptr;
    int status = 0;
    const pid_t pid = m_pid;
    m_pid = -1;
    if (pid <= 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t m_pid = -1;
  FILE* m_out = nullptr;
};

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Runs that could send nothing say so instead of claiming an address.
TEST(LinkEcho, RunsThatSendNothingAreRefused) {
  const std::string raw = std::string(testing::TempDir()) + "/link_refused_" + std::to_string(getpid()) + ".bin";
  FILE* f = std::fopen(raw.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  const socktest::Packet good = socktest::Packet(1, 0).U8(10).U32(1);
  std::fwrite(good.bytes.data(), 1, good.Size(), f);
  std::fclose(f);
  const struct {
    std::string arguments;
    int status;
    const char* says;
  } cases[] = {
      {"--count 3 --timeout-ms 0", 1, "nothing is bound and nothing is sent; --link udp sends"},
      {"--link none --answer --timeout-ms 0", 1, "nothing is bound and nothing is sent; --link udp sends"},
      {"--link udp --link-port 0 --raw '" + raw + "' --count 0", 2, "--count 0 with --raw sends nothing"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(c.status, z8RunTool("link-echo " + c.arguments, &out)) << c.arguments << "\n" << out;
    EXPECT_NE(std::string::npos, out.find(c.says)) << c.arguments << "\n" << out;
    EXPECT_EQ(std::string::npos, out.find("link-echo: bound")) << c.arguments << "\n" << out;
  }
  std::remove(raw.c_str());
}

TEST(LinkEcho, TwoProcessesExchange20PacketsAndDropTheRest) {
  if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  // The sender's port, handed out by the kernel and freed for the tools to
  // bind; the third port stays open.
  uint16_t portA = 0, portThird = 0;
  const int a = OpenLoopback(&portA);
  const int third = OpenLoopback(&portThird);
  ASSERT_GE(a, 0);
  ASSERT_GE(third, 0);
  close(a);

  // The answerer takes a free port of its own and says which.
  ToolProcess answerer({"link-echo", "--answer", "--stop-after", "20", "--timeout-ms", c_silenceMs, "--link",
                        "udp", "--link-port", "0", "--link-peer", "127.0.0.1:" + std::to_string(portA)});
  ASSERT_TRUE(answerer.Running());
  std::string line;
  ASSERT_TRUE(answerer.ReadLine(&line));
  const std::string bound = "link-echo: bound 127.0.0.1:";
  ASSERT_EQ(0u, line.find(bound)) << line;
  const unsigned long boundPort = std::strtoul(line.c_str() + bound.size(), nullptr, 10);
  ASSERT_NE(std::string::npos, line.find(" peer 127.0.0.1:" + std::to_string(portA) + "\n")) << line;
  ASSERT_TRUE(boundPort > 0 && boundPort <= 65535 && boundPort != portA) << line;
  const uint16_t portB = uint16_t(boundPort);
  const std::string fromA = " --link udp --link-port " + std::to_string(portA) + " --link-peer 127.0.0.1:" +
                            std::to_string(portB);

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
  std::string raw;
  EXPECT_EQ(1, z8RunTool("link-echo --raw " + badPath + " --timeout-ms 0" + fromA, &raw))
      << raw;  // it does not come back

  std::string sender;
  const int senderStatus = z8RunTool("link-echo --count 20 --timeout-ms " + c_silenceMs + fromA, &sender);
  EXPECT_EQ(0, senderStatus) << sender;
  EXPECT_EQ(20u, CountOf(sender, "link-echo: from 127.0.0.1:" + std::to_string(portB) + " length 15"));
  EXPECT_NE(std::string::npos, sender.find("counter 20 types 10\n")) << sender;
  EXPECT_NE(std::string::npos,
            sender.find("sent 20 received 20 delivered 20 dropped 0 (sender 0, length 0, magic 0, "
                        "counter 0, message 0, queue 0)"))
      << sender;

  // A sender that did not finish leaves the answerer short of its 20 answers.
  if (senderStatus != 0) answerer.Kill();
  std::string rest;
  EXPECT_EQ(0, answerer.Finish(&rest)) << rest;
  close(third);
  EXPECT_EQ(20u, CountOf(rest, "link-echo: from 127.0.0.1:" + std::to_string(portA)));
  EXPECT_NE(std::string::npos,
            rest.find("sent 20 received 22 delivered 20 dropped 2 (sender 1, length 0, magic 0, counter 0, "
                      "message 1, queue 0)"))
      << rest;
}

}  // namespace
