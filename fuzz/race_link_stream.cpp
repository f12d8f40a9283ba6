// The link in-stream as the race reads it: arbitrary datagrams from the peer
// pass the socket service (its filter included) and reach reLinkSystem, whose
// packets are read message by message through GetMessage and the in stream,
// the race's payloads as the race link reads them. Input: one byte of set-up
// (bit 0: connect as the leading console first; bits 1-3: local target cars,
// 0-4), then datagrams, each a little-endian 16-bit length and its bytes.
// Aborts: a message type the filter should have kept out, a read past the in
// buffer, a state outside 0-4. Parsed: a packet reached the reader.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_fork.h"
#include "platform/ee/ee_kernel.h"
#include "platform/sif/sif_iop.h"
#include "platform/sock/pf_sock.h"
#include "race/RE_LinkSystem.h"

namespace {

void RequireLink(bool condition) {
  if (!condition) std::abort();
}

const SockAddress c_linkFuzzLocal{0x7F000001, 27101};
const SockAddress c_linkFuzzPeer{0x7F000001, 27100};

// One packet's messages, the race's types read as the race link reads them.
void ReadRacePacket(reLinkSystem& link, int targets) {
  bqBinaryMemoryInputStream& in = link.GetMessageDataStream();
  for (unsigned char type = link.GetMessage(); type != 0; type = link.GetMessage()) {
    switch (type) {
      case 4: {
        unsigned id = 0;
        int n = 0;
        in.Serialise(id);
        in.Serialise(n);
        RequireLink(n >= 0 && n <= reLinkSystem::c_bufferBytes);
        for (int i = 0; i < n; ++i) {
          char c;
          in.Serialise(c);
        }
        unsigned char a, b;
        int last;
        in.Serialise(a);
        in.Serialise(b);
        in.Serialise(last);
        break;
      }
      case 5: {
        unsigned char player, input;
        in.Serialise(player);
        in.Serialise(input);
        RequireLink(input <= 6);
        break;
      }
      case 6: {
        unsigned char message;
        in.Serialise(message);
        RequireLink(message <= 1);
        break;
      }
      case 8: {
        unsigned char index, controller;
        in.Serialise(index);
        in.Serialise(controller);
        RequireLink(index < 4 && (controller == 1 || controller == 3));
        // A slave reads its word whatever the byte; without a target car the
        // word follows a master's byte only.
        if (index < targets || controller == 1) {
          unsigned word;
          in.Serialise(word);
        }
        break;
      }
      case 9: break;
      case 10: {
        unsigned frame;
        in.Serialise(frame);
        break;
      }
      case 11: {
        int count;
        in.Serialise(count);
        RequireLink(count >= 0 && count <= 4);
        for (int i = 0; i < targets; ++i) {
          unsigned sum;
          in.Serialise(sum);
        }
        break;
      }
      default:
        RequireLink(type <= 3);  // 7 and above 11 would stop the game
        link.DefaultMessageHandler(type);
        break;
    }
    RequireLink(in.Good());
  }
  RequireLink(in.Good());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int s_runs = 0;
  if (size < 1) return 0;
  if (++s_runs % 64 == 1) {
    sifIopReset();
    eeKernelReset();
  }
  if (!sockStart(SockConfig{SOCK_TRANSPORT_PAIR, c_linkFuzzLocal, c_linkFuzzPeer})) std::abort();
  {
    reLinkSystem link;
    const int targets = (data[0] >> 1) & 7;
    const int localTargets = targets > 4 ? 4 : targets;
    link.SetConnectable(true);
    if (data[0] & 1) {
      // The peer's search packet, then this end's SlaveMe: connected.
      const uint8_t hello[] = {0xEF, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 2};
      sockPairSend(hello, sizeof hello);
      if (link.CheckMessages(0)) ReadRacePacket(link, localTargets);
      link.SendMessages();
      link.PutMessage(1);
      link.SendMessages();
      RequireLink(link.IsConnected());
    }
    size_t at = 1;
    int packets = 0;
    while (at + 2 <= size && packets < 64) {
      const size_t length = size_t(data[at]) | size_t(data[at + 1]) << 8;
      at += 2;
      const size_t n = length < size - at ? length : size - at;
      sockPairSend(data + at, uint32_t(n));
      at += n;
      ++packets;
      while (link.CheckMessages(0)) {
        RequireLink(link.GetReceivedSize() >= uint32_t(reLinkSystem::c_headerBytes) &&
                    link.GetReceivedSize() <= uint32_t(wkSystem::c_packetMax));
        FuzzParsed();
        ReadRacePacket(link, localTargets);
        RequireLink(link.GetState() >= reLinkSystem::State_Off && link.GetState() <= reLinkSystem::State_Connected);
      }
      link.SendMessages();
    }
  }
  sockStop();
  return 0;
}
