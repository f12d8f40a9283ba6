/*
 * Turns tone library and reverb calls into numbered commands for the sound module, sent through
 * the PlayStation 2 device. Creating a library blocks for a handle, which the later library
 * commands carry in their first word. A load returns without waiting and records itself in two
 * globals that the availability test reads. Delay and feedback go out as blocking commands, while
 * the return level joins the device's queue.
 */
#include "sound/UQ_ToneLibrary.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_Profiler.h"
#include "sound/UQ3_Debug.h"
#include "sound/UQ_AudioDevice_PlayStation2.h"
#include "sound/UQ_Voice3D.h"

void uqToneLibrary::Load(const zorString& fileName) {
  uqPerformanceManagerWarning("uqToneLibrary::Load");
  DoLoad(fileName);
}

namespace {
// Call 81/82/83 layout: {handle, command, 0, index}, a string at 16.
void SendLibraryCommand(uqAudioDevice_PlayStation2* device, int call, int handle, int command, int index,
                        const zorString* text, void* reply, unsigned replySize, bool wait) {
  alignas(64) static uint8_t s_send[192];
  const int32_t words[4] = {handle, command, 0, index};
  std::memcpy(s_send, words, sizeof words);
  if (text) uqPutSendString(s_send, sizeof s_send, 16, *text, call);
  device->SendIopCommand(call, s_send, sizeof s_send, reply, replySize, wait);
}
}  // namespace

uqToneLibrary_PlayStation2::uqToneLibrary_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask)
    : uqToneLibrary(device, mask), m_handle(-1) {
  uqPerformanceManagerWarning("uqToneLibrary_PlayStation2::uqToneLibrary_PlayStation2");
  alignas(64) int32_t reply[16] = {};
  m_device->SendIopCommand(80, nullptr, 0, reply, sizeof reply, true);
  m_handle = reply[0];
  if (m_handle == -1) zorFATAL("Create tone library failed!");
}

uqToneLibrary_PlayStation2::~uqToneLibrary_PlayStation2() {
  uqPerformanceManagerWarning("uqToneLibrary_PlayStation2::~uqToneLibrary_PlayStation2");
  alignas(64) int32_t send[16] = {};
  send[0] = m_handle;
  m_device->SendIopCommand(81, send, sizeof send, nullptr, 0, false);
}

void uqToneLibrary_PlayStation2::DoLoad(const zorString& fileName) {
  SendLibraryCommand(m_device, 82, m_handle, 0, 0, &fileName, nullptr, 0, false);
  g_uqPendingToneLibraryLoadRequests++;
  g_uqTimeOfLastToneLibraryRequest = zorProfiler::GetCurrentTime();
}

// Load and unload share call 82: the second word is 0 to load and 1 to unload. The pending count
// and request time are left alone here.
void uqToneLibrary_PlayStation2::DoUnload() {
  const zorString empty;
  SendLibraryCommand(m_device, 82, m_handle, 1, 0, &empty, nullptr, 0, false);
}

// The count and time are globals, not kept per library, so a load in one holds back the others.
// With a request at 10.0, a query at 10.8 gives false even if the count is zero; at 11.5 the count
// decides.
bool uqToneLibrary_PlayStation2::DoIsAvailable() const {
  if (zorProfiler::GetCurrentTime() - g_uqTimeOfLastToneLibraryRequest <= 1.0f) return false;
  return g_uqPendingToneLibraryLoadRequests == 0;
}

std::vector<zorString> uqToneLibrary_PlayStation2::DoGetToneNames() const {
  uqPerformanceManagerWarning("uqToneLibrary_PlayStation2::GetToneNames");
  alignas(64) char reply[128];
  std::memset(reply, 0, sizeof reply);
  // Command 2 asks for the number of tones, and command 3 then fetches one name per index, so
  // three tones cost four blocking calls.
  SendLibraryCommand(m_device, 83, m_handle, 2, 0, nullptr, reply, sizeof reply, true);
  int32_t count;
  std::memcpy(&count, reply, 4);
  std::vector<zorString> names;
  for (int i = 0; i < count; ++i) {
    // Cleared per name, so a shorter reply leaves no tail of the one before it. The text starts at
    // byte 4, giving at most 124 characters.
    std::memset(reply, 0, sizeof reply);
    SendLibraryCommand(m_device, 83, m_handle, 3, i, nullptr, reply, sizeof reply, true);
    // The name is read within the reply, terminated or not.
    size_t n = 0;
    while (4 + n < sizeof reply && reply[4 + n]) ++n;
    names.push_back(zorString(reply + 4, n));
  }
  return names;
}

// --- Digital effect ---------------------------------------------------------------------

void uqDigitalFx_PlayStation2::DoSelectEffect(const zorString& name) {
  alignas(64) static uint8_t s_send[192];
  const int32_t command = 0;
  std::memcpy(s_send, &command, 4);
  uqPutSendString(s_send, sizeof s_send, 4, name, 129);
  m_device->SendIopCommand(129, s_send, sizeof s_send, nullptr, 0, false);
}

void uqDigitalFx_PlayStation2::DoSetReturnLevel(float level) {
  m_device->EnqueueTag(32);
  m_device->EnqueueFloat(level);
}

// The layout is the command, the value, then a zero float, in the first 12 bytes of 64.
void uqDigitalFx_PlayStation2::SendValue(int command, float value) {
  alignas(64) uint8_t send[64] = {};
  const float zero = 0.0f;
  std::memcpy(send, &command, 4);
  std::memcpy(send + 4, &value, 4);
  std::memcpy(send + 8, &zero, 4);
  m_device->SendIopCommand(128, send, sizeof send, nullptr, 0, true);
}

void uqDigitalFx_PlayStation2::DoSetDelay(float seconds) { SendValue(3, seconds); }
void uqDigitalFx_PlayStation2::DoSetFeedback(float f) { SendValue(4, f); }
