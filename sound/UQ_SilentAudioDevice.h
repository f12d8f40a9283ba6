#pragma once
// A device whose voices play nowhere: sound nodes and zones can be made,
// placed and written without the sound module (tools, benchmarks, fuzzing).
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_Voice3D.h"

class uqSilentVoice3D : public uqVoice3D {
 public:
  uqSilentVoice3D() : uqVoice3D(nullptr, 0) {}

 protected:
  bool DoIsAttributeSupported(uqAttribute) const override { return true; }
};

class uqSilentAudioDevice : public uqAudioDeviceBase {
 public:
  void QueryIopMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void QuerySpuMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void QueryIopLocalMemory(int& a, int& b, int& c) override { a = b = c = 0; }
  void SilenceVoices() override {}

 protected:
  uqVoice3D* DoCreateVoice3D(unsigned) override { return new uqSilentVoice3D(); }
  void DoDeleteVoice3D(uqVoice3D* v) override { delete v; }
};
