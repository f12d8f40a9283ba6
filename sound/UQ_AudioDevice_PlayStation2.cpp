/*
 * Drives the sound module on the IOP, the console's I/O processor, through commands and one packet
 * per frame. BeginFrame fetches the module's status block, fills the packet with playing states,
 * finished transfers and voice updates, and sends it; EndFrame ranks the playing voices for the
 * next packet. The fetched status also answers IsDevicePlaying and feeds the counters and the
 * debug manager. Copies into IOP memory run in a fixed set of slots, which BeginFrame empties as
 * they finish. Startup must come before the first frame, because it allocates the status buffer.
 */
#include "sound/UQ_AudioDevice_PlayStation2.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "foundation/ZOR_Profiler.h"
#include "sound/UQ3_Debug.h"
#include "sound/UQ_MusicStream.h"
#include "sound/UQ_ToneLibrary.h"
#include "sound/UQ_Voice3D.h"

namespace {
// Installed as the memory trace callback from DoStartup to DoShutdown, since both queries are
// commands to the module.
void uqAudioSubsystem_TraceMemory() {
  uqAudioDeviceBase* device = uqAudioDeviceBase::s_instance;
  if (!device) return;
  int a, b, c;
  device->QueryIopLocalMemory(a, b, c);
  device->QuerySpuMemory(a, b, c);
}

float MicrosToSeconds(uint32_t micros) { return float(micros) * 1e-6f; }
}  // namespace

// --- Command queue stream -------------------------------------------------------------

void uqFastBinaryMemoryOutputStream::Put(const void* data, unsigned bytes) {
  // The whole item is checked before the copy, and filling the buffer exactly is allowed: 4 bytes
  // at position 60 of 64 still fit.
  if (m_position + bytes > m_size) zorFATAL("uqFastBinaryMemoryOutputStream: buffer of %u bytes full", m_size);
  std::memcpy(m_buffer + m_position, data, bytes);
  m_position += bytes;
}
void uqFastBinaryMemoryOutputStream::Write(bool v) {
  // A bool takes one byte, always 0 or 1, with no padding after it, so a number that follows may
  // sit at an unaligned position. Copying by memcpy makes that legal.
  const uint8_t b = v ? 1 : 0;
  Put(&b, 1);
}
void uqFastBinaryMemoryOutputStream::Write(int32_t v) { Put(&v, 4); }
void uqFastBinaryMemoryOutputStream::Write(float v) { Put(&v, 4); }
// Neither a length nor a terminator is written; a reader has to know the count some other way.
void uqFastBinaryMemoryOutputStream::WriteCharacters(const char* text, unsigned count) { Put(text, count); }

// --- Device -----------------------------------------------------------------------------

uqAudioDevice_PlayStation2::uqAudioDevice_PlayStation2()
    : m_module(),
      m_commandQueue(),
      m_bremProxy(*this),
      m_playingPartEnd(0),
      m_packetPosition(0),
      m_roomKept(8),
      m_currentItem(0),
      m_statusBuffer(nullptr),
      m_statusSize(0),
      m_statusAddress(0),
      m_beginFrameTime(0),
      m_endFrameTime(0),
      m_iopTimes{0, 0, 0},
      m_profileWords{},
      m_lastPacketSize(0),
      m_pendingLoads(0) {
  std::memset(m_packet, 0, sizeof m_packet);
  m_voices.reserve(2000);
  m_microphones.reserve(2000);
  m_playingVoices.reserve(48);
  // -1 marks a channel that plays nothing, which is the state of the whole table until the first
  // status arrives.
  m_channels.assign(c_uqChannelCount, -1);
}

uqAudioDevice_PlayStation2::~uqAudioDevice_PlayStation2() {
  // Done here because in the base destructor the virtual call would reach the empty base
  // DoShutdown and leave the module up.
  if (IsRunning()) Shutdown();
  // Copies may still be running, and their transfer objects are members about to be destroyed.
  for (uqEEToIOPTransferSlot& s : m_slots)
    if (s.owner) s.transfer.WaitUntilAsynchronousTransferComplete();
}

void uqAudioDevice_PlayStation2::DoStartup() {
  m_module.Startup();
  alignas(64) int32_t reply[16] = {};
  // The reply gives the IOP address of the status block and its size in bytes, which
  // RefreshDeviceStatus uses each frame. Commands whose reply is read at once pass true as the
  // last argument; those without a reply pass false.
  m_module.SendCommand(23, nullptr, 0, reply, sizeof reply, true);
  m_statusAddress = osIOPAddress(reply[0]);
  m_statusSize = reply[1] > 0 ? unsigned(reply[1]) : 0;
  // Frees the buffer of an earlier startup; on the first one the pointer is null and free does
  // nothing.
  std::free(m_statusBuffer);
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up to
  // whole 64-byte blocks: 100 becomes 128, and 0 still gets 64.
  m_statusBuffer = static_cast<uint8_t*>(std::aligned_alloc(64, (std::max(m_statusSize, 1u) + 63) / 64 * 64));
  std::memset(m_statusBuffer, 0, m_statusSize);
  osIOPMemoryServices_PS2::RegisterAudioSubsystemMemoryTraceCallback(uqAudioSubsystem_TraceMemory);
}

void uqAudioDevice_PlayStation2::DoShutdown() {
  // Removed before the module goes down, because the callback sends it commands.
  osIOPMemoryServices_PS2::RegisterAudioSubsystemMemoryTraceCallback(nullptr);
  m_module.Shutdown();
  std::free(m_statusBuffer);
  // The null pointer makes the debug refresh read zeros, and makes a frame begun without a new
  // startup fatal.
  m_statusBuffer = nullptr;
}

// The shared body of the three memory queries, which differ only in the command number. The first
// three words of the reply are handed back in order.
void uqAudioDevice_PlayStation2::QueryMemory(int call, int& a, int& b, int& c) {
  alignas(64) int32_t reply[16] = {};
  m_module.SendCommand(call, nullptr, 0, reply, sizeof reply, true);
  a = reply[0];
  b = reply[1];
  c = reply[2];
}

void uqAudioDevice_PlayStation2::QueryIopMemory(int& a, int& b, int& c) {
  uqPerformanceManagerWarning("uqAudioDevice_PlayStation2::QueryIopMemory");
  QueryMemory(24, a, b, c);
}
void uqAudioDevice_PlayStation2::QuerySpuMemory(int& a, int& b, int& c) {
  uqPerformanceManagerWarning("uqAudioDevice_PlayStation2::QuerySpuMemory");
  QueryMemory(25, a, b, c);
}
void uqAudioDevice_PlayStation2::QueryIopLocalMemory(int& a, int& b, int& c) {
  uqPerformanceManagerWarning("uqAudioDevice_PlayStation2::QueryIopLocalMemory");
  QueryMemory(26, a, b, c);
}

void uqAudioDevice_PlayStation2::SilenceVoices() {
  uqPerformanceManagerWarning("uqAudioDevice_PlayStation2::SilenceVoices");
  m_module.SendCommand(33, nullptr, 0, nullptr, 0, false);
}

void uqAudioDevice_PlayStation2::DoSetMono(bool mono) {
  uqPerformanceManagerWarning("uqAudioDevice_PlayStation2::SetMono");
  alignas(64) int32_t send[16] = {};
  send[0] = mono ? 1 : 0;
  m_module.SendCommand(34, send, sizeof send, nullptr, 0, false);
}

// Answers from the last status block fetched, so a voice started since then is not seen yet. The
// binary search depends on the sort at the end of RefreshDeviceStatus.
bool uqAudioDevice_PlayStation2::IsDevicePlaying(int handle) const {
  return std::binary_search(m_playingVoices.begin(), m_playingVoices.end(), handle);
}

// --- Frame packet ---------------------------------------------------------------------------

void uqAudioDevice_PlayStation2::Put(const void* data, unsigned bytes) {
  // m_roomKept bytes at the end stay free for the closing tags, so ordinary items run out of room
  // before those do.
  if (m_packetPosition + bytes + m_roomKept > c_uqPacketBytes)
    zorFATAL("uqAudioDevice_PlayStation2: frame packet full, no room for item %d", m_currentItem);
  std::memcpy(m_packet + m_packetPosition, data, bytes);
  m_packetPosition += bytes;
}

void uqAudioDevice_PlayStation2::EnqueueTag(int tag) {
  // Remembered only so that the message about a full packet can name the item being written.
  m_currentItem = tag;
  const int32_t v = tag;
  Put(&v, 4);
}
void uqAudioDevice_PlayStation2::EnqueueInteger(int value) {
  const int32_t v = value;
  Put(&v, 4);
}
void uqAudioDevice_PlayStation2::EnqueueFloat(float value) { Put(&value, 4); }
void uqAudioDevice_PlayStation2::EnqueueVoiceHandle(int handle) { EnqueueInteger(handle); }

void uqAudioDevice_PlayStation2::EnqueueString(const zorString& text) {
  // The length goes into a single byte, so longer text is cut to 250 characters; no terminator is
  // written.
  const unsigned n = unsigned(std::min<size_t>(text.size(), 250));
  // Length byte plus text, rounded up to a multiple of 4 so that the next item starts on a word: 3
  // characters take 4 bytes, 4 characters take 8.
  const unsigned item = (1 + n + 3) & ~3u;
  if (m_packetPosition + item + m_roomKept > c_uqPacketBytes)
    zorFATAL("uqAudioDevice_PlayStation2: frame packet full, no room for item %d", m_currentItem);
  m_packet[m_packetPosition] = uint8_t(n);
  std::memcpy(m_packet + m_packetPosition + 1, text.data(), n);
  m_packetPosition += item;  // the skipped bytes are left as they are
}

bool uqAudioDevice_PlayStation2::EnqueueVoiceUpdate(int handle, int orderingKey, float loudness, float pitch,
                                                    float pan, float mix1, float mix2) {
  // An update is eight words of 4 bytes, tag included. Checking all 32 first means an update is
  // written whole or not at all, and a full packet gives false instead of the fatal error in Put,
  // so the caller can drop the rest.
  if (m_packetPosition + 32 + m_roomKept > c_uqPacketBytes) return false;
  EnqueueTag(18);
  EnqueueVoiceHandle(handle);
  EnqueueFloat(loudness);
  EnqueueFloat(pitch);
  EnqueueFloat(pan);
  EnqueueInteger(orderingKey);
  EnqueueFloat(mix1);
  EnqueueFloat(mix2);
  return true;
}

void uqAudioDevice_PlayStation2::SendFramePacket() {
  const unsigned length = m_packetPosition;
  // Sent in whole 64-byte blocks: 100 bytes go out as 128. The extra bytes hold whatever was in
  // the buffer, and they come after the closing tag 1.
  m_module.SendCommand(21, m_packet, (length + 63) / 64 * 64, nullptr, 0, false);
  m_lastPacketSize = length;
  m_packetPosition = 0;
  // Room for the two closing tags, 21 and 1, at 4 bytes each.
  m_roomKept = 8;
}

// --- Frames ------------------------------------------------------------------------------------

void uqAudioDevice_PlayStation2::RefreshDeviceStatus() {
  if (!m_statusBuffer) zorFATAL("uqAudioDevice_PlayStation2::RefreshDeviceStatus: m_statusBuffer is NULL");
  m_module.FetchIopMemory(m_statusBuffer, m_statusAddress, int(m_statusSize));
  // Reads one word of the block, or 0 where the block is too short to hold it, so a small status
  // block gives zeros rather than stray memory.
  const auto word = [this](unsigned offset) {
    int32_t v = 0;
    if (offset + 4 <= m_statusSize) std::memcpy(&v, m_statusBuffer + offset, 4);
    return v;
  };
  for (int i = 0; i < 3; ++i) {
    // These three words are floats, so their bits are copied unchanged instead of being converted
    // from integer.
    const int32_t w = word(unsigned(4 * i));
    std::memcpy(&m_iopTimes[i], &w, 4);
  }
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_IOPBeginFrameTime, m_iopTimes[0]);
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_IOPEndFrameTime, m_iopTimes[1]);
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_IOPProcessFramePacketTime, m_iopTimes[2]);
  for (int i = 0; i < 6; ++i) m_profileWords[i] = word(unsigned(12 + 4 * i));
  m_pendingLoads = word(36);
  g_uqPendingToneLibraryLoadRequests = m_pendingLoads;

  const int32_t count = word(40);
  // A count of -1 leaves the playing list and the channel table as the previous status set them.
  if (count == -1) return;
  m_playingVoices.clear();
  // A count of 0, or one outside 1 to 63, leaves the playing list empty.
  if (count >= 1 && count <= 63) {
    // Only what the table and the block hold is read.
    int n = std::min(count, c_uqChannelCount);
    // Whole handles that fit between the channel offset and the end of the block. The comparison
    // comes first because the unsigned subtraction would wrap to a huge number for a block shorter
    // than the offset.
    const int inBlock = m_statusSize > unsigned(c_uqStatusChannels) ? int((m_statusSize - c_uqStatusChannels) / 4) : 0;
    n = std::min(n, inBlock);
    for (int i = 0; i < n; ++i) {
      const int32_t h = word(unsigned(c_uqStatusChannels + 4 * i));
      m_channels[size_t(i)] = h;
      // Idle channels stay in the channel table but are kept out of the playing list.
      if (h != -1) m_playingVoices.push_back(h);
    }
  }
  // Channels come in channel order, not handle order, and IsDevicePlaying searches by halving.
  std::sort(m_playingVoices.begin(), m_playingVoices.end());
}

void uqAudioDevice_PlayStation2::DoBeginFrame() {
  const uint32_t start = zorProfiler::GetCurrentMicros();
  // Fetched before the packet is filled, so IsDevicePlaying answers from this frame's status while
  // the voices write their states.
  RefreshDeviceStatus();
  const uint32_t afterStatus = zorProfiler::GetCurrentMicros();
  for (uqMicrophone3D_PlayStation2* m : m_microphones) m->Update();
  for (uqVoice3D_PlayStation2* v : m_voices) v->EnqueuePlayingState();
  for (uqEEToIOPTransferSlot& s : m_slots) {
    // The module is told of a copy, by tag and handle, only once the data has arrived, and the
    // slot is then free again. Copies still running are looked at again next frame.
    if (s.owner && s.transfer.IsAsynchronousTransferComplete()) {
      EnqueueTag(s.tag);
      EnqueueInteger(s.handle);
      s.owner = nullptr;
    }
  }
  // Each closing tag is written into the room kept for it.
  m_roomKept = 4;
  // Lowering the kept room from 8 to 4 releases just enough for this tag. The voice updates that
  // follow cannot touch the last 4 bytes, which are released for tag 1 after the loop.
  EnqueueTag(21);
  for (uqVoice3D_PlayStation2* v : m_voices) {
    // The order dates from the last EndFrame, and voices may have started or stopped since, so
    // each one is tested instead of relying on m_playingPartEnd.
    if (!v->IsClientPlaying()) continue;
    // Written in priority order, so the quietest are the ones left out.
    if (!v->EnqueueUpdate()) {
      zorTraceOutput("uqAudioDevice_PlayStation2: frame packet full, voice updates from voice %d dropped\n",
                     v->GetHandle());
      break;
    }
  }
  const uint32_t sendStart = zorProfiler::GetCurrentMicros();
  m_roomKept = 0;
  EnqueueTag(1);
  SendFramePacket();
  m_commandQueue.Reset();
  const uint32_t end = zorProfiler::GetCurrentMicros();
  // The unsigned difference stays right when the 32-bit count wraps between the readings: from
  // 0xFFFFFFF0 to 0x10 is 32 microseconds.
  m_beginFrameTime = MicrosToSeconds(end - start);
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_BeginFrameTime, m_beginFrameTime);
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_DeviceStatusRetrievalTime,
                                        MicrosToSeconds(afterStatus - start));
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_FramePacketTransmitTime,
                                        MicrosToSeconds(end - sendStart));
}

void uqAudioDevice_PlayStation2::DoEndFrame() {
  const uint32_t start = zorProfiler::GetCurrentMicros();
  // Moves the playing voices to the front so that only they are recalculated and sorted. The
  // voices behind them end up in no particular order.
  const auto end = std::partition(m_voices.begin(), m_voices.end(),
                                  [](const uqVoice3D_PlayStation2* v) { return v->IsClientPlaying(); });
  m_playingPartEnd = size_t(end - m_voices.begin());
  // A separate pass, so that the sort compares voices which have all been brought up to date.
  for (auto it = m_voices.begin(); it != end; ++it) (*it)->RecalculatePerceivedValues();
  std::sort(m_voices.begin(), end, uqVoice3D_PlayStation2::IsHigherPriority);
  // The first voice in priority order gets 100, the third 102. Voices that are not playing keep
  // the number they last had.
  int order = 100;
  for (auto it = m_voices.begin(); it != end; ++it) (*it)->SetOrderNumber(order++);
  m_endFrameTime = MicrosToSeconds(zorProfiler::GetCurrentMicros() - start);
  uqPerformanceManager::SetCounterValue(uqPerformanceCounter_EndFrameTime, m_endFrameTime);
}

void uqAudioDevice_PlayStation2::DoFlushState() {
  // The ranking made in EndFrame is first used by the next BeginFrame, so it takes a second frame
  // to send updates in the new order. The public calls are used so that the in-frame flag is kept
  // as well.
  for (int i = 0; i < 2; ++i) {
    BeginFrame();
    EndFrame();
  }
}

// --- Objects --------------------------------------------------------------------------------------

uqMicrophone3D* uqAudioDevice_PlayStation2::DoCreateMicrophone3D(unsigned mask) {
  uqMicrophone3D_PlayStation2* m = new uqMicrophone3D_PlayStation2(this, mask);
  // Listed so that BeginFrame updates it; DoDeleteMicrophone3D takes it off the list before
  // freeing it, or the next frame would use a freed object.
  m_microphones.push_back(m);
  return m;
}

void uqAudioDevice_PlayStation2::DoDeleteMicrophone3D(uqMicrophone3D* m) {
  const auto it = std::find(m_microphones.begin(), m_microphones.end(), m);
  if (it != m_microphones.end()) m_microphones.erase(it);
  delete m;
}

uqVoice3D* uqAudioDevice_PlayStation2::DoCreateVoice3D(unsigned mask) {
  uqVoice3D_PlayStation2* v = new uqVoice3D_PlayStation2(this, mask);
  m_voices.push_back(v);
  return v;
}

void uqAudioDevice_PlayStation2::DoDeleteVoice3D(uqVoice3D* v) {
  const auto it = std::find(m_voices.begin(), m_voices.end(), v);
  if (it != m_voices.end()) {
    // Erasing shifts later voices down by one, so the boundary moves only if the voice stood
    // before it: with 5 playing, removing index 2 leaves 4, and removing index 7 leaves 5.
    if (size_t(it - m_voices.begin()) < m_playingPartEnd) --m_playingPartEnd;
    m_voices.erase(it);
  }
  delete v;
}

uqToneLibrary* uqAudioDevice_PlayStation2::DoCreateToneLibrary(unsigned mask) {
  // Tone libraries, effects and music streams are not listed by the device as voices and
  // microphones are, so BeginFrame and EndFrame do no work on them directly.
  return new uqToneLibrary_PlayStation2(this, mask);
}
void uqAudioDevice_PlayStation2::DoDeleteToneLibrary(uqToneLibrary* t) { delete t; }
uqDigitalFx* uqAudioDevice_PlayStation2::DoCreateDigitalFx(unsigned mask) {
  return new uqDigitalFx_PlayStation2(this, mask);
}
void uqAudioDevice_PlayStation2::DoDeleteDigitalFx(uqDigitalFx* f) { delete f; }
uqMusicStream* uqAudioDevice_PlayStation2::DoCreateMusicStream(unsigned mask) {
  return new uqMusicStream_PlayStation2(this, mask);
}
void uqAudioDevice_PlayStation2::DoDeleteMusicStream(uqMusicStream* s) { delete s; }

void uqAudioDevice_PlayStation2::DoOpenZipArchive(const zorString& a, const zorString& b) {
  m_bremProxy.OpenZipArchive(a, b);
}
void uqAudioDevice_PlayStation2::DoCloseZipArchive(const zorString& a, const zorString& b) {
  m_bremProxy.CloseZipArchive(a, b);
}

void uqAudioDevice_PlayStation2::DoAudit_ShowSoundMemoryFragmentationReport() {
  uqPerformanceManagerWarning("uqAudioDevice_PlayStation2::Audit_ShowSoundMemoryFragmentationReport");
  m_module.SendCommand(256, nullptr, 0, nullptr, 0, false);
}

void uqAudioDevice_PlayStation2::DoAudit_ShowCommandQueueProfileReport() {
  m_module.TraceCommandProfileReport();
  // Reset after the trace, so the next report covers only the commands sent since this one.
  m_module.ResetCommandProfile();
}

// --- Transfer slots --------------------------------------------------------------------------------

void uqAudioDevice_PlayStation2::QueueEEToIOPTransfer(void* source, unsigned size, osIOPAddress iopDestination,
                                                      int tag, int handle) {
  for (uqEEToIOPTransferSlot& s : m_slots) {
    // A set owner marks a slot as taken, from here until BeginFrame finds the copy complete or a
    // cancel releases it.
    if (s.owner) continue;
    s.owner = this;
    s.transfer.SetTransfer(source, iopDestination, int(size));
    // Returns while the copy may still be running, so the source memory must stay valid and
    // unchanged until it completes.
    s.transfer.AsynchronousTransfer();
    s.tag = tag;
    s.handle = handle;
    return;
  }
  zorFATAL("No available EE-to-IOP transfer slots in audio device (all %d in use)", c_uqTransferSlots);
}

bool uqAudioDevice_PlayStation2::HasEEToIOPTransfer(int handle) const {
  // Stays true after the copy itself has finished, until a BeginFrame has written its tag to the
  // packet and released the slot.
  for (const uqEEToIOPTransferSlot& s : m_slots)
    if (s.owner && s.handle == handle) return true;
  return false;
}

void uqAudioDevice_PlayStation2::CancelAllEEToIOPTransfers(int handle) {
  bool found = false;
  for (uqEEToIOPTransferSlot& s : m_slots) {
    if (!s.owner || s.handle != handle) continue;
    // A running copy is waited for, not broken off, so the source memory can be released after
    // this returns. The slot is freed without its tag being sent, and the loop goes on because
    // several slots may carry the same handle.
    s.transfer.WaitUntilAsynchronousTransferComplete();
    s.owner = nullptr;
    found = true;
  }
  // Having nothing to cancel is fatal, so a caller that is unsure asks HasEEToIOPTransfer first.
  if (!found) zorFATAL("No EE-to-IOP transfer slot matching handle %d", handle);
}

// --- Debug -----------------------------------------------------------------------------------------

void uqAudioDevice_PlayStation2::DoRefreshDebugManager() const {
  uqDebugManager* manager = uqDebugManager::GetInstance();
  for (size_t i = 0; i < m_voices.size(); ++i) {
    const uqVoice3D_PlayStation2* v = m_voices[i];
    uqDebugVoiceInformation info;
    info.position = v->GetPosition();
    info.velocity = v->GetVelocity();
    info.pitchBend = v->GetPitchBend();
    info.loudness = v->GetLoudness();
    info.minDistance = v->GetMinDistance();
    info.maxDistance = 0.0f;
    info.toneName = v->GetToneName();
    info.clientPlaying = v->IsClientPlaying();
    info.devicePlaying = IsDevicePlaying(v->GetHandle());
    info.effectsMixLevel1 = v->GetEffectsMixLevel1();
    info.effectsMixLevel2 = v->GetEffectsMixLevel2();
    info.handle = v->GetHandle();
    info.perceivedLoudness = v->GetPerceivedLoudness();
    info.perceivedPitch = v->GetPerceivedPitch();
    info.pan = v->GetPan();
    info.priorityGroup = v->GetPriorityGroup();
    info.orderNumber = v->GetOrderNumber();
    // The index is the place in m_voices, which EndFrame reorders, so an entry can show a
    // different voice from one refresh to the next; the handle tells them apart. Entries past the
    // current number of voices keep their old contents.
    manager->SetVoiceInformation(int(i), info);
  }
  for (size_t i = 0; i < m_channels.size(); ++i) {
    uqDebugChannelInformation info;
    info.handle = m_channels[i];
    // This handle value is shown as a reserved channel and is not looked up among the voices; an
    // idle channel, -1, keeps an empty name.
    if (info.handle == 0x10000) {
      info.name = "<reserved>";
    } else if (info.handle != -1) {
      // Stands in when no voice has the handle, for example "<57>"; otherwise the voice's tone
      // name replaces it.
      info.name = zorFormatString("<%d>", info.handle);
      for (const uqVoice3D_PlayStation2* v : m_voices)
        if (v->GetHandle() == info.handle) {
          info.name = v->GetToneName();
          break;
        }
    }
    manager->SetChannelInformation(int(i), info);
  }
  uqDebugProfileInformation p;
  // The figures are unsigned words, so floats are stored by their bits and a reader must copy them
  // back the same way: 1.0f becomes 0x3F800000.
  const auto bits = [](float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  const auto word = [this](unsigned offset) {
    int32_t v = 0;
    // The buffer is null before startup and after shutdown, and those words then read as 0.
    if (m_statusBuffer && offset + 4 <= m_statusSize) std::memcpy(&v, m_statusBuffer + offset, 4);
    return uint32_t(v);
  };
  p.figures[0] = bits(m_beginFrameTime);
  p.figures[1] = bits(m_endFrameTime);
  p.figures[2] = uint32_t(m_voices.size());
  p.figures[3] = 0;
  p.figures[4] = zorMemoryAllocator::GetTotalFree();
  p.figures[5] = zorMemoryAllocator::GetLargestFree();
  p.figures[6] = word(36);
  p.figures[7] = word(40);
  p.figures[8] = word(44);
  // The IOP times fill figures 9 to 11 as float bits, the profile words fill 12 to 17 as integers,
  // and the packet size before rounding takes 18, the last of the 19.
  for (int i = 0; i < 3; ++i) p.figures[9 + i] = bits(m_iopTimes[i]);
  for (int i = 0; i < 6; ++i) p.figures[12 + i] = uint32_t(m_profileWords[i]);
  p.figures[18] = m_lastPacketSize;
  manager->SetProfileInformation(p);
  uqDebugExtraInformation extra;
  extra.pendingToneLibraryLoads = m_pendingLoads;
  manager->SetExtraInformation(extra);
}
