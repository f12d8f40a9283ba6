/*
 * Gives callers one music stream interface and implements it for the PlayStation 2 sound module.
 * The public methods are not virtual and pass on to protected Do methods, which a platform class
 * overrides; the base versions do nothing, apart from the attribute test, which must be supplied.
 * A stream either opens a named file or, with the sent-data attribute, calls OpenForStreamData and
 * then sends blocks.
 */
#pragma once
// Music streams: long sounds the module plays from an album or stream file,
// or from blocks the main processor sends (attribute bit 0).
#include <cstdint>

#include "foundation/OS_IOPMemoryServices_PS2.h"
#include "foundation/ZOR_String.h"
#include "sound/UQ_AudioDevice.h"

class uqAudioDevice_PlayStation2;

class uqMusicStream {
 public:
  enum : uqAttribute { Attribute_SentData = 1 };

  uqMusicStream(uqAudioDevice_PlayStation2* device, uqAttribute mask) : m_device(device), m_mask(mask) {}
  // Virtual, so deleting through a base pointer also runs the platform destructor, which releases
  // the module's stream.
  virtual ~uqMusicStream() {}

  bool IsAttributeSupported(uqAttribute a) const { return DoIsAttributeSupported(a); }
  void Open(const zorString& name) { DoOpen(name); }
  void Close() { DoClose(); }
  // Must come before SendStreamData, which sends to the buffer address obtained here.
  void OpenForStreamData(int bufferSize) { DoOpenForStreamData(bufferSize); }
  void SendStreamData(void* data, int size) { DoSendStreamData(data, size); }
  void FlushStreamData() { DoFlushStreamData(); }
  void Play() { DoPlay(); }
  void Stop() { DoStop(); }
  void SetLoudness(float l) { DoSetLoudness(l); }
  void SetLooping(bool on) { DoSetLooping(on); }
  void SwitchTune(const zorString& name, bool flag) { DoSwitchTune(name, flag); }
  // This and the next three are defined in the source file, where they issue a performance warning
  // before passing on.
  int GetNextTunePartIndex() const;
  void SetCurrentTunePartIndex(int index);
  void SetBufferOptions(int a, int b);
  void WaitUntilSynchronised();

 protected:
  virtual bool DoIsAttributeSupported(uqAttribute a) const = 0;
  virtual void DoOpen(const zorString&) {}
  virtual void DoClose() {}
  virtual void DoOpenForStreamData(int) {}
  virtual void DoSendStreamData(void*, int) {}
  virtual void DoFlushStreamData() {}
  virtual void DoPlay() {}
  virtual void DoStop() {}
  // Has no public counterpart in this class; SetPitchBend in the PlayStation 2 class reaches it.
  virtual void DoSetPitchBend(float) {}
  virtual void DoSetLoudness(float) {}
  virtual void DoSetLooping(bool) {}
  virtual void DoSwitchTune(const zorString&, bool) {}
  virtual int DoGetNextTunePartIndex() const { return 0; }
  virtual void DoSetCurrentTunePartIndex(int) {}
  virtual void DoSetBufferOptions(int, int) {}
  virtual void DoWaitUntilSynchronised() {}

  // Not owned. The platform destructor still sends through it, so the device must outlive its
  // streams.
  uqAudioDevice_PlayStation2* m_device;
  uqAttribute m_mask;
};

class uqMusicStream_PlayStation2 : public uqMusicStream {
 public:
  uqMusicStream_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask);  // call 144
  ~uqMusicStream_PlayStation2() override;                                            // call 145

  int GetHandle() const { return m_handle; }
  bool IsTransferPending() const { return m_transferPending; }
  osIOPAddress GetReceiveBuffer() const { return m_receiveBuffer; }
  void SetPitchBend(float f) { DoSetPitchBend(f); }  // no public operation in the game

 protected:
  // One shared bit is enough: with a mask of 1, asking for 1 or 3 gives true, and asking for 2 or
  // 0 gives false.
  bool DoIsAttributeSupported(uqAttribute a) const override { return (m_mask & a) > 0; }
  void DoOpen(const zorString& name) override;
  void DoClose() override;
  void DoOpenForStreamData(int bufferSize) override;
  void DoSendStreamData(void* data, int size) override;
  void DoFlushStreamData() override;
  void DoPlay() override;
  void DoStop() override;
  void DoSetPitchBend(float f) override;
  void DoSetLoudness(float l) override;
  void DoSetLooping(bool on) override;
  void DoSwitchTune(const zorString& name, bool flag) override;
  int DoGetNextTunePartIndex() const override;
  void DoSetCurrentTunePartIndex(int index) override;
  void DoSetBufferOptions(int a, int b) override;
  void DoWaitUntilSynchronised() override;

 private:
  bool IsSentData() const { return (m_mask & Attribute_SentData) != 0; }
  void CancelTransfers();
  // Call 147 or 148: {handle, command, i0, i1, f0, f1}.
  void MusicCommand(int call, int command, int i0, int i1, float f0, float f1, int32_t* reply) const;

  // The module's number for this stream, carried by its calls, tags and transfers. A constructed
  // stream never holds -1, as that reply is fatal.
  int m_handle;
  float m_pitchBend;
  // Kept because the pitch-bend command has to send the loudness too; both start at 1.0.
  float m_loudness;
  // Set by each send and cleared only by CancelTransfers, so it can stay true after the data has
  // arrived. The device's slots tell whether a transfer is really busy.
  bool m_transferPending;
  // An address in the module's memory, not one to dereference here; zero until OpenForStreamData
  // succeeds.
  osIOPAddress m_receiveBuffer;
  int m_receiveBufferSize;
};
