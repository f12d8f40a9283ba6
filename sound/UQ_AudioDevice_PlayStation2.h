#pragma once
// The PlayStation 2 audio device: the module link, the frame packet of tagged
// words sent once per frame, the copy of the module's status block, the voice
// and microphone lists, and four stream-data transfer slots. BeginFrame sends
// what the previous frame queued; EndFrame orders the playing voices.
#include <cstdint>
#include <vector>

#include "foundation/OS_IOPMemoryServices_PS2.h"
#include "foundation/OS_SIFDMAController_PS2.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_IopModule.h"

class uqVoice3D_PlayStation2;
class uqMicrophone3D_PlayStation2;

constexpr unsigned c_uqPacketBytes = 16128;
constexpr int c_uqChannelCount = 48;
constexpr int c_uqTransferSlots = 4;
constexpr int c_uqStatusChannels = 44;  // byte offset of the first channel word

// Writes bools, ints, floats and raw characters over a fixed buffer.
class uqFastBinaryMemoryOutputStream {
 public:
  uqFastBinaryMemoryOutputStream(uint8_t* buffer, unsigned size) : m_buffer(buffer), m_size(size), m_position(0) {}
  void Write(bool v);
  void Write(int32_t v);
  void Write(float v);
  void WriteCharacters(const char* text, unsigned count);
  void Reset() { m_position = 0; }
  unsigned GetPosition() const { return m_position; }

 private:
  void Put(const void* data, unsigned bytes);
  uint8_t* m_buffer;
  unsigned m_size;
  unsigned m_position;
};

// A queue of commands for the module; nothing in this program writes to it.
class uqSIFCommandQueue {
 public:
  uqSIFCommandQueue() : m_stream(m_buffer, c_uqPacketBytes) {}
  void Reset() { m_stream.Reset(); }
  uqFastBinaryMemoryOutputStream& GetStream() { return m_stream; }

 private:
  alignas(64) uint8_t m_buffer[c_uqPacketBytes];
  uqFastBinaryMemoryOutputStream m_stream;
};

struct uqEEToIOPTransferSlot {
  uqAudioDevice_PlayStation2* owner = nullptr;  // null while free
  osSIFDMAController_PS2::EEToIOPTransfer transfer;
  int tag = 0;
  int handle = -1;
};

class uqAudioDevice_PlayStation2 : public uqAudioDeviceBase {
 public:
  uqAudioDevice_PlayStation2();
  ~uqAudioDevice_PlayStation2() override;

  void QueryIopMemory(int& a, int& b, int& c) override;
  void QuerySpuMemory(int& a, int& b, int& c) override;
  void QueryIopLocalMemory(int& a, int& b, int& c) override;
  void SilenceVoices() override;

  void SendIopCommand(int command, void* send, unsigned sendSize, void* receive, unsigned receiveSize,
                      bool wait) {
    m_module.SendCommand(command, send, sendSize, receive, receiveSize, wait);
  }
  bool IsDevicePlaying(int handle) const;

  // Frame packet items, at the write position. An item that would not leave
  // room for the closing tags is a fatal error naming it.
  void EnqueueTag(int tag);
  void EnqueueInteger(int value);
  void EnqueueFloat(float value);
  void EnqueueVoiceHandle(int handle);
  void EnqueueString(const zorString& text);
  // Tag 18 and its record; false (and a trace) once the packet is full.
  bool EnqueueVoiceUpdate(int handle, int orderingKey, float loudness, float pitch, float pan, float mix1,
                          float mix2);

  void QueueEEToIOPTransfer(void* source, unsigned size, osIOPAddress iopDestination, int tag, int handle);
  void CancelAllEEToIOPTransfers(int handle);
  bool HasEEToIOPTransfer(int handle) const;

  const std::vector<uqVoice3D_PlayStation2*>& GetVoices() const { return m_voices; }
  const std::vector<uqMicrophone3D_PlayStation2*>& GetMicrophones() const { return m_microphones; }
  const std::vector<int>& GetPlayingVoices() const { return m_playingVoices; }
  const std::vector<int>& GetChannelTable() const { return m_channels; }
  const uint8_t* GetPacketBuffer() const { return m_packet; }
  unsigned GetPacketPosition() const { return m_packetPosition; }
  unsigned GetLastPacketSize() const { return m_lastPacketSize; }
  int GetPendingToneLibraryLoads() const { return m_pendingLoads; }
  uqIopModule& GetModule() { return m_module; }
  const uqEEToIOPTransferSlot& GetTransferSlot(int i) const { return m_slots[i]; }

 protected:
  void DoStartup() override;
  void DoShutdown() override;
  void DoBeginFrame() override;
  void DoEndFrame() override;
  void DoFlushState() override;
  void DoSetMono(bool mono) override;
  uqMicrophone3D* DoCreateMicrophone3D(unsigned mask) override;
  void DoDeleteMicrophone3D(uqMicrophone3D* m) override;
  uqVoice3D* DoCreateVoice3D(unsigned mask) override;
  void DoDeleteVoice3D(uqVoice3D* v) override;
  uqToneLibrary* DoCreateToneLibrary(unsigned mask) override;
  void DoDeleteToneLibrary(uqToneLibrary* t) override;
  uqDigitalFx* DoCreateDigitalFx(unsigned mask) override;
  void DoDeleteDigitalFx(uqDigitalFx* f) override;
  uqMusicStream* DoCreateMusicStream(unsigned mask) override;
  void DoDeleteMusicStream(uqMusicStream* s) override;
  void DoOpenZipArchive(const zorString& a, const zorString& b) override;
  void DoCloseZipArchive(const zorString& a, const zorString& b) override;
  void DoRefreshDebugManager() const override;
  void DoAudit_ShowSoundMemoryFragmentationReport() override;
  void DoAudit_ShowCommandQueueProfileReport() override;

 private:
  void RefreshDeviceStatus();
  void SendFramePacket();
  void Put(const void* data, unsigned bytes);
  void QueryMemory(int call, int& a, int& b, int& c);

  uqIopModule m_module;
  uqSIFCommandQueue m_commandQueue;
  uqBremProxy_PlayStation2 m_bremProxy;
  uqEEToIOPTransferSlot m_slots[c_uqTransferSlots];
  std::vector<uqMicrophone3D_PlayStation2*> m_microphones;
  std::vector<uqVoice3D_PlayStation2*> m_voices;
  size_t m_playingPartEnd;
  alignas(64) uint8_t m_packet[c_uqPacketBytes];
  unsigned m_packetPosition;
  unsigned m_roomKept;  // for the closing tags still to come: 21 and 1, then 1, then none
  int m_currentItem;    // the tag of the item being written
  uint8_t* m_statusBuffer;
  unsigned m_statusSize;
  osIOPAddress m_statusAddress;
  std::vector<int> m_playingVoices;
  std::vector<int> m_channels;
  float m_beginFrameTime, m_endFrameTime;
  float m_iopTimes[3];
  int32_t m_profileWords[6];
  unsigned m_lastPacketSize;
  int m_pendingLoads;
};
