/*
 * Splits each class into public calls and protected virtual slots: callers use the plain methods,
 * and the PlayStation 2 subclasses fill the slots with module commands. Both bases keep the device
 * pointer and an attribute mask, and their default slots do nothing or give a neutral answer, so a
 * new subclass must supply just the attribute test. A library has its handle once constructed, and
 * is then loaded and polled until available.
 */
#pragma once
// Tone libraries (sets of named sounds loaded into the module) and the
// module's digital effect (its reverb).
#include <vector>

#include "foundation/ZOR_String.h"
#include "sound/UQ_AudioDevice.h"

class uqAudioDevice_PlayStation2;

class uqToneLibrary {
 public:
  uqToneLibrary(uqAudioDevice_PlayStation2* device, uqAttribute mask) : m_device(device), m_mask(mask) {}
  virtual ~uqToneLibrary() {}
  bool IsAttributeSupported(uqAttribute a) const { return DoIsAttributeSupported(a); }
  void Load(const zorString& fileName);
  void Unload() { DoUnload(); }
  bool IsAvailable() const { return DoIsAvailable(); }
  std::vector<zorString> GetToneNames() const { return DoGetToneNames(); }

 protected:
  virtual bool DoIsAttributeSupported(uqAttribute a) const = 0;
  virtual void DoLoad(const zorString&) {}
  virtual void DoUnload() {}
  // A library type with no asynchronous loading counts as ready at once.
  virtual bool DoIsAvailable() const { return true; }
  virtual std::vector<zorString> DoGetToneNames() const { return std::vector<zorString>(); }

  // Not owned. The PlayStation 2 destructor still sends through it, so the device must outlive the
  // library.
  uqAudioDevice_PlayStation2* m_device;
  uqAttribute m_mask;
};

class uqToneLibrary_PlayStation2 : public uqToneLibrary {
 public:
  uqToneLibrary_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask);  // call 80
  ~uqToneLibrary_PlayStation2() override;                                            // call 81
  int GetHandle() const { return m_handle; }

 protected:
  // One shared bit is enough: with mask 5, attribute 6 passes (5 & 6 = 4) and attribute 2 fails.
  bool DoIsAttributeSupported(uqAttribute a) const override { return (m_mask & a) > 0; }
  void DoLoad(const zorString& fileName) override;
  void DoUnload() override;
  bool DoIsAvailable() const override;
  std::vector<zorString> DoGetToneNames() const override;

 private:
  // Assigned by the module in reply to call 80; -1 there is fatal, so later commands do not test
  // it.
  int m_handle;
};

class uqDigitalFx {
 public:
  uqDigitalFx(uqAudioDevice_PlayStation2* device, uqAttribute mask) : m_device(device), m_mask(mask) {}
  virtual ~uqDigitalFx() {}
  bool IsAttributeSupported(uqAttribute a) const { return DoIsAttributeSupported(a); }
  void SelectEffect(const zorString& name) { DoSelectEffect(name); }
  void SetReturnLevel(float level) { DoSetReturnLevel(level); }

 protected:
  virtual bool DoIsAttributeSupported(uqAttribute a) const = 0;
  virtual void DoSelectEffect(const zorString&) {}
  virtual void DoSetReturnLevel(float) {}
  virtual void DoSetDelay(float) {}
  virtual void DoSetFeedback(float) {}

  uqAudioDevice_PlayStation2* m_device;
  uqAttribute m_mask;
};

class uqDigitalFx_PlayStation2 : public uqDigitalFx {
 public:
  uqDigitalFx_PlayStation2(uqAudioDevice_PlayStation2* device, uqAttribute mask) : uqDigitalFx(device, mask) {}
  // The slots with no public operation of their own.
  void SetDelay(float seconds) { DoSetDelay(seconds); }
  void SetFeedback(float f) { DoSetFeedback(f); }

 protected:
  bool DoIsAttributeSupported(uqAttribute a) const override { return (m_mask & a) > 0; }
  void DoSelectEffect(const zorString& name) override;
  void DoSetReturnLevel(float level) override;
  void DoSetDelay(float seconds) override;
  void DoSetFeedback(float f) override;

 private:
  // Sends a blocking command; shared by delay (command 3) and feedback (command 4).
  void SendValue(int command, float value);
};
