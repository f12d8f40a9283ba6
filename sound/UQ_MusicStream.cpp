/*
 * Drives one music stream in the sound module, by two routes. Calls 144 to 148 go out at once and
 * wait for the module, while tags 48 to 53 and 55 are queued in the device's frame packet and
 * leave with a later BeginFrame. An immediate command can therefore reach the module before a tag
 * queued earlier in the same frame. Streams fed with sent data also use the device's transfer
 * slots, found again by the stream's handle.
 */
#include "sound/UQ_MusicStream.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "sound/UQ3_Debug.h"
#include "sound/UQ_AudioDevice_PlayStation2.h"

int uqMusicStream::GetNextTunePartIndex() const {
  // Warns because the PlayStation 2 version makes a call that blocks until the module has
  // answered; the three methods below do the same.
  uqPerformanceManagerWarning("uqMusicStream::GetNextTunePartIndex");
  return DoGetNextTunePartIndex();
}

void uqMusicStream::SetCurrentTunePartIndex(int index) {
  uqPerformanceManagerWarning("uqMusicStream::SetCurrentTunePartIndex");
  DoSetCurrentTunePartIndex(index);
}

void uqMusicStream::SetBufferOptions(int a, int b) {
  uqPerformanceManagerWarning("uqMusicStream::SetBufferOptions");
  DoSetBufferOptions(a, b);
}

void uqMusicStream::WaitUntilSynchronised() {
  uqPerformanceManagerWarning("uqMusicStream::WaitUntilSynchronised");
  DoWaitUntilSynchronised();
}

uqMusicStream_PlayStation2::uqMusicStream_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask)
    : uqMusicStream(device, mask),
      m_handle(-1),
      m_pitchBend(1.0f),
      m_loudness(1.0f),
      m_transferPending(false),
      m_receiveBuffer(0),
      m_receiveBufferSize(0) {
  uqPerformanceManagerWarning("uqMusicStream_PlayStation2::uqMusicStream_PlayStation2");
  alignas(64) int32_t send[16] = {};
  send[0] = 8192;
  send[1] = 1;
  // Only the sent-data bit is passed on; other attribute bits stay on this side.
  send[2] = int32_t(mask & Attribute_SentData);
  alignas(64) int32_t reply[16] = {};
  m_device->SendIopCommand(144, send, sizeof send, reply, sizeof reply, true);
  m_handle = reply[0];
  if (m_handle == -1) zorFATAL("Create music stream failed!");
}

uqMusicStream_PlayStation2::~uqMusicStream_PlayStation2() {
  uqPerformanceManagerWarning("uqMusicStream_PlayStation2::~uqMusicStream_PlayStation2");
  // Transfers are cancelled while the handle still names a living stream, before call 145 gives it
  // up.
  if (IsSentData() && m_transferPending) CancelTransfers();
  alignas(64) int32_t send[16] = {};
  send[0] = m_handle;
  m_device->SendIopCommand(145, send, sizeof send, nullptr, 0, true);
}

// Only a slot still busy with our data is cancelled: a block that has arrived
// leaves none, and asking for it would be a fatal error.
void uqMusicStream_PlayStation2::CancelTransfers() {
  if (m_device->HasEEToIOPTransfer(m_handle)) m_device->CancelAllEEToIOPTransfers(m_handle);
  // Cleared even when no slot was busy, so a later stop or destruction does not look for transfers
  // again.
  m_transferPending = false;
}

// Words 0 to 3 hold the integers, and the floats follow at bytes 16 and 20. SetPitchBend(1.5) on a
// new stream sends {handle, 5, 0, 0, 1.5, 1.0}. A reply array needs room for two words, as both
// are written.
void uqMusicStream_PlayStation2::MusicCommand(int call, int command, int i0, int i1, float f0, float f1,
                                              int32_t* reply) const {
  alignas(64) uint8_t send[64] = {};
  const int32_t words[4] = {m_handle, command, i0, i1};
  std::memcpy(send, words, sizeof words);
  std::memcpy(send + 16, &f0, 4);
  std::memcpy(send + 20, &f1, 4);
  // The module replies into this aligned 64-byte block rather than the caller's small array, and
  // the two useful words are copied out afterwards.
  alignas(64) int32_t replyBuffer[16] = {};
  m_device->SendIopCommand(call, send, sizeof send, reply ? replyBuffer : nullptr, reply ? sizeof replyBuffer : 0,
                           true);
  if (reply) {
    reply[0] = replyBuffer[0];
    reply[1] = replyBuffer[1];
  }
}

void uqMusicStream_PlayStation2::DoOpen(const zorString& name) {
  // The order of tag, handle and text is the record's layout; the module has no other way to tell
  // the items apart.
  m_device->EnqueueTag(49);
  m_device->EnqueueInteger(m_handle);
  m_device->EnqueueString(name);
}

void uqMusicStream_PlayStation2::DoClose() {
  m_device->EnqueueTag(50);
  m_device->EnqueueInteger(m_handle);
}

void uqMusicStream_PlayStation2::DoPlay() {
  m_device->EnqueueTag(51);
  m_device->EnqueueInteger(m_handle);
}

void uqMusicStream_PlayStation2::DoStop() {
  if (IsSentData()) {
    // The stop call has finished before any transfer is cancelled. It goes out at once, while a
    // stream played from a file stops through the frame packet.
    MusicCommand(147, 4, 0, 0, 0.0f, 0.0f, nullptr);
    if (m_transferPending) CancelTransfers();
  } else {
    m_device->EnqueueTag(52);
    m_device->EnqueueInteger(m_handle);
  }
}

void uqMusicStream_PlayStation2::DoSetPitchBend(float f) {
  m_pitchBend = f;
  // The command carries both values, so the remembered loudness goes along with the new pitch
  // bend.
  MusicCommand(147, 5, 0, 0, m_pitchBend, m_loudness, nullptr);
}

void uqMusicStream_PlayStation2::DoSetLoudness(float l) {
  m_loudness = l;
  m_device->EnqueueTag(48);
  m_device->EnqueueInteger(m_handle);
  m_device->EnqueueFloat(l);
}

void uqMusicStream_PlayStation2::DoSetLooping(bool on) { MusicCommand(147, 7, on ? 1 : 0, 0, 0.0f, 0.0f, nullptr); }

void uqMusicStream_PlayStation2::DoSwitchTune(const zorString& name, bool flag) {
  m_device->EnqueueTag(53);
  m_device->EnqueueInteger(m_handle);
  m_device->EnqueueInteger(flag ? 1 : 0);
  m_device->EnqueueString(name);
}

int uqMusicStream_PlayStation2::DoGetNextTunePartIndex() const {
  int32_t reply[2] = {};
  // Reading goes through call 148 with a reply; only the first reply word is used.
  MusicCommand(148, 11, 0, 0, 0.0f, 0.0f, reply);
  return reply[0];
}

void uqMusicStream_PlayStation2::DoSetCurrentTunePartIndex(int index) {
  MusicCommand(147, 10, index, 0, 0.0f, 0.0f, nullptr);
}

void uqMusicStream_PlayStation2::DoSetBufferOptions(int a, int b) { MusicCommand(147, 8, a, b, 0.0f, 0.0f, nullptr); }

void uqMusicStream_PlayStation2::DoWaitUntilSynchronised() { MusicCommand(147, 9, 0, 0, 0.0f, 0.0f, nullptr); }

void uqMusicStream_PlayStation2::DoOpenForStreamData(int bufferSize) {
  m_receiveBufferSize = bufferSize;
  alignas(64) int32_t send[16] = {};
  send[0] = m_handle;
  send[1] = 2;
  send[2] = bufferSize;
  alignas(64) int32_t reply[16] = {};
  m_device->SendIopCommand(146, send, sizeof send, reply, sizeof reply, true);
  // The module returns the address of the buffer it made in its own memory; zero means that it
  // made none.
  m_receiveBuffer = osIOPAddress(reply[0]);
  if (m_receiveBuffer == 0) zorFATAL("Create music stream failed!");
}

void uqMusicStream_PlayStation2::DoSendStreamData(void* data, int size) {
  // The destination is the start of the receive buffer for each block, so OpenForStreamData must
  // have supplied its address first. Tag 54 and the handle travel with the slot.
  m_device->QueueEEToIOPTransfer(data, unsigned(size), m_receiveBuffer, 54, m_handle);
  m_transferPending = true;
}

void uqMusicStream_PlayStation2::DoFlushStreamData() {
  m_device->EnqueueTag(55);
  m_device->EnqueueInteger(m_handle);
}
