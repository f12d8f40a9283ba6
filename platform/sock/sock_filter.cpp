// The packet filter: nothing reaches the game that its message readers could
// misread, stop on, or read past.
#include "platform/sock/pf_sock.h"

int sockPacketMessageTypes(const uint8_t* data, uint32_t size, uint8_t* types, int capacity) {
  int count = 0;
  uint32_t at = c_sockPacketMin;
  while (at < size) {
    const uint8_t type = data[at++];
    if (type != 0 && types && count < capacity) types[count] = type;
    if (type != 0) ++count;
    const uint32_t left = size - at;
    const uint8_t* p = data + at;
    uint32_t payload = 0;
    switch (type) {
      case 0: return count;
      case 1:  // Null
      case 2:  // HelloAnyoneThere
      case 3:  // SlaveMe
      case 9:  // no source cars
        break;
      case 4: {  // u32, i32 n, n characters, u8, u8, i32
        if (left < 8) return -1;
        const int32_t n = int32_t(sockGetLe32(p + 4));
        if (n < 0 || uint32_t(n) > left - 8 || left - 8 - uint32_t(n) < 6) return -1;
        payload = 8 + uint32_t(n) + 6;
        break;
      }
      case 5:  // player byte (any: outside 1-4 it changes nothing), UI input 0-6
        if (left < 2 || p[1] > 6) return -1;
        payload = 2;
        break;
      case 6:  // UI message 0-1
        if (left < 1 || p[0] > 1) return -1;
        payload = 1;
        break;
      case 8:  // car index 0-3; controller 1 with its input word, or 3 alone
        if (left < 2 || p[0] > 3) return -1;
        if (p[1] == 1) {
          payload = 6;
        } else if (p[1] == 3) {
          payload = 2;
        } else {
          return -1;
        }
        break;
      case 10:  // frame counter
        payload = 4;
        break;
      case 11: {  // count 0-4, one checksum each
        if (left < 4) return -1;
        const int32_t sums = int32_t(sockGetLe32(p));
        if (sums < 0 || sums > 4) return -1;
        payload = 4 + 4 * uint32_t(sums);
        break;
      }
      default: return -1;  // 7 and above 11 would stop the game
    }
    if (payload > left) return -1;
    at += payload;
  }
  return count;
}

SockVerdict sockFilterPacket(const uint8_t* data, uint32_t size, SockAddress from, SockAddress peer,
                             SockCounterMark* mark) {
  if (!(from == peer)) return SOCK_DROP_SENDER;
  if (size < c_sockPacketMin || size > c_sockPacketMax) return SOCK_DROP_LENGTH;
  if ((uint32_t(data[0]) | uint32_t(data[1]) << 8) != c_sockLinkMagic) return SOCK_DROP_MAGIC;
  const uint32_t counter = sockGetLe32(data + 2);
  if (!mark->localConnected) {
    mark->haveMark = false;
  } else if (counter == 0 || (mark->haveMark && int32_t(counter - mark->mark) <= 0)) {
    // A repeat would be taken as the next frame's inputs; a late search
    // packet would reset the received counter and drop a live link.
    return SOCK_DROP_COUNTER;
  } else if (mark->haveMark && counter - mark->mark > c_sockCounterWindow) {
    return SOCK_DROP_WINDOW;
  }
  if (sockPacketMessageTypes(data, size, nullptr, 0) < 0) return SOCK_DROP_MESSAGE;
  if (mark->localConnected) {
    mark->mark = counter;
    mark->haveMark = true;
  }
  return SOCK_DELIVER;
}

void sockNoteSent(const uint8_t* data, uint32_t size, SockCounterMark* mark) {
  if (size < 6 || (uint32_t(data[0]) | uint32_t(data[1]) << 8) != c_sockLinkMagic) return;
  mark->localConnected = sockGetLe32(data + 2) != 0;
  if (!mark->localConnected) mark->haveMark = false;
}

uint32_t SockCounts::DroppedTotal() const {
  uint32_t total = 0;
  for (int i = 0; i < SOCK_VERDICT_COUNT; ++i) total += dropped[i];
  return total;
}
