// z8tool link-echo: link packets through the socket service by the game's
// own socket calls, to try a link between two processes or hosts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/pf_options.h"
#include "platform/sock/pf_sock.h"
#include "race/WK_Socket.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The game's socket calls, with the last reply kept for the printout.
struct LinkClient {
  // Each Receive writes over these bytes, so a packet needed later has to be copied out first.
  uint8_t data[wkSystem::c_packetMax];
  SockAddress from{0, 0};

  void Send(const uint8_t* bytes, uint32_t size) { wkSystem::Send(int(c_sockSocketId), int(size), bytes); }
  // Returns 0 both for no packet and for a negative length from the service. In those cases the
  // sender's address keeps its last value.
  uint32_t Receive() {
    int tag = 0;
    unsigned address0 = 0, address1 = 0;
    const int length = wkSystem::Receive(&tag, &address0, &address1, data);
    if (length > 0) from = SockAddress{address0, address1};
    return length > 0 ? uint32_t(length) : 0;
  }
};

// Appends to out without clearing it. An empty file counts as success and adds nothing, so
// LinkEcho tests for emptiness itself.
bool ReadLinkFile(const char* path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  // fread gives 0 at the end of the file and on an error alike; ferror tells them apart and has to
  // be asked before fclose.
  const bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// One link packet: sent counter, received counter, message 10 with the counter.
std::vector<uint8_t> LinkPacket(uint32_t sent, uint32_t received) {
  // The 15 bytes are 2 of magic, low byte first, 4 for each of the two counters, 1 for the message
  // type and 4 for the message's own copy of the sent counter.
  std::vector<uint8_t> p(15);
  p[0] = uint8_t(c_sockLinkMagic);
  p[1] = uint8_t(c_sockLinkMagic >> 8);
  sockPutLe32(&p[2], sent);
  sockPutLe32(&p[6], received);
  p[10] = 10;
  sockPutLe32(&p[11], sent);
  return p;
}

// The steady clock does not jump when the system time is set, so differences between two calls are
// true waiting times. A single value means nothing by itself.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int LinkEcho(int argc, char** argv) {
  // A count of -1 marks that --count was not given, and a stopAfter of 0 means no limit, a value
  // the option itself cannot set.
  long count = -1, timeoutMs = 2000, stopAfter = 0;
  bool answer = false;
  const char* rawPath = nullptr;
  std::vector<char*> hostArgs{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--count" && hasValue) {
      if (!hostParseInt(argv[++i], 0, 1000000, &count)) return z8ToolUsage("link-echo");
    } else if (a == "--timeout-ms" && hasValue) {
      if (!hostParseInt(argv[++i], 0, 3600000, &timeoutMs)) return z8ToolUsage("link-echo");
    } else if (a == "--raw" && hasValue) {
      rawPath = argv[++i];
    } else if (a == "--stop-after" && hasValue) {
      if (!hostParseInt(argv[++i], 1, 1000000, &stopAfter)) return z8ToolUsage("link-echo");
    } else if (a == "--answer") {
      answer = true;
    } else if (a.compare(0, 6, "--link") == 0) {
      hostArgs.push_back(argv[i]);
      // "--link-port=N" is one argument while "--link-port N" is two, so without an equals sign
      // the next argument goes along to the host's parser.
      if (a.find('=') == std::string::npos && hasValue) hostArgs.push_back(argv[++i]);
    } else {
      return z8ToolUsage("link-echo");
    }
  }
  const char* rest[1];
  int restCount = 0;
  if (hostOptionsParse(int(hostArgs.size()), hostArgs.data(), rest, 1, &restCount) != HOST_OPTIONS_OK ||
      restCount != 0) {
    return z8ToolUsage("link-echo");
  }
  // This stands before the default is filled in, so it refuses only a 0 the user typed.
  if (rawPath && count == 0) {
    std::fprintf(stderr, "link-echo: --count 0 with --raw sends nothing\n");
    return 2;
  }
  if (count < 0) count = rawPath ? 1 : 0;
  std::vector<uint8_t> raw;
  if (rawPath) {
    if (!ReadLinkFile(rawPath, &raw)) {
      std::fprintf(stderr, "link-echo: cannot read %s\n", rawPath);
      return 1;
    }
    if (raw.empty() || raw.size() > c_sockPacketMax) {
      std::fprintf(stderr, "link-echo: %s holds %zu bytes; a packet is 1 to %u\n", rawPath, raw.size(),
                   c_sockPacketMax);
      return 1;
    }
  }
  if (!sockStartFromOptions()) return 1;
  if (sockCurrentTransport() == SOCK_TRANSPORT_NONE) {
    // The default transport: no socket, so a bound address would be a lie.
    std::fprintf(stderr, "link-echo: the link transport is none: nothing is bound and nothing is sent; "
                         "--link udp sends\n");
    sockStop();
    return 1;
  }
  char local[32], peer[32];
  std::printf("link-echo: bound %s peer %s\n", sockFormatAddress(sockLocalAddress(), local, sizeof local),
              sockFormatAddress(sockPeerAddress(), peer, sizeof peer));
  std::fflush(stdout);

  LinkClient client;
  if (!wkSystem::Bind()) {
    std::fprintf(stderr, "link-echo: the socket service does not answer\n");
    return 1;
  }
  // Counters run from 1 to count, hence one entry more than count; entry 0 stays unused.
  std::vector<bool> back(size_t(count) + 1, false);
  long cameBack = 0, answered = 0;
  uint32_t lastReceived = 0;
  for (long i = 1; i <= count; ++i) {
    const std::vector<uint8_t> p = rawPath ? raw : LinkPacket(uint32_t(i), lastReceived);
    client.Send(p.data(), uint32_t(p.size()));
  }

  // Silence is measured from here until the first packet, then from the latest packet received.
  int64_t last = NowMs();
  while (sockCurrentTransport() != SOCK_TRANSPORT_NONE) {
    // With --answer the loop goes on after all have come back, and with a count of 0 there is
    // nothing to wait for, so silence ends both.
    if (count > 0 && cameBack == count && !answer) break;
    const int64_t left = timeoutMs - (NowMs() - last);
    if (left <= 0 || !sockWaitForData(int(left))) {
      // A wait may end early without data; only a full silence leaves the loop. With 2000 ms
      // allowed and 500 gone, the next wait is at most 1500.
      if (NowMs() - last >= timeoutMs) break;
      continue;
    }
    const uint32_t length = client.Receive();
    if (length == 0) continue;
    last = NowMs();
    const uint8_t* data = client.data;
    const uint32_t counter = sockGetLe32(data + 2);
    lastReceived = counter;
    uint8_t types[c_sockPacketMax];
    const int n = sockPacketMessageTypes(data, length, types, int(sizeof types));
    std::string typeList;
    for (int t = 0; t < n; ++t) typeList += (t ? "," : "") + std::to_string(types[t]);
    std::printf("link-echo: from %s length %u counter %u types %s\n",
                sockFormatAddress(client.from, peer, sizeof peer),
                length, counter, typeList.empty() ? "-" : typeList.c_str());
    // Raw packets are all alike, so equal bytes are simply counted, up to count. Numbered ones are
    // ticked off in back, so a duplicate of counter 3 does not count twice.
    if (rawPath) {
      if (length == raw.size() && std::memcmp(data, raw.data(), length) == 0 && cameBack < count)
        ++cameBack;
    } else if (counter >= 1 && counter <= uint32_t(count) && !back[counter]) {
      back[counter] = true;
      ++cameBack;
    }
    if (answer) {
      const std::vector<uint8_t> copy(data, data + length);
      client.Send(copy.data(), length);
      // The answers are counted only when a limit is set, as the first test stops the increment
      // otherwise.
      if (stopAfter > 0 && ++answered >= stopAfter) {
        wkSystem::WaitForCommand();  // the last answer is on its way before the service stops
        break;
      }
    }
  }
  const SockCounts c = sockCounts();
  char text[200];
  std::printf("%s\n", sockFormatCounts(c, text, sizeof text));
  if (c.sendRefused || c.sendErrors)
    std::printf("sends refused %u, failed %u\n", c.sendRefused, c.sendErrors);
  sockStop();
  // A run that only answers has a count of 0 and so ends with status 0 even when nothing arrived.
  return cameBack == count ? 0 : 1;
}

const z8ToolCommand s_linkEcho(
    "link-echo",
    "link-echo [--link none|udp] [--link-bind ADDR] [--link-port PORT] [--link-peer ADDR:PORT] "
    "[--count N] [--answer [--stop-after N]] [--raw FILE] [--timeout-ms T]",
    "sends N link packets (or FILE's bytes N times, N 1 by default) through the socket service; "
    "--answer sends each delivered packet back (and ends after N answers with --stop-after); ends "
    "when all came back or after T ms (2000) of silence; status 0 when all N came back; refused "
    "with the transport none (the default), which sends nothing",
    LinkEcho);

}  // namespace
