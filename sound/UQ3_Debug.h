#pragma once
// Development aids of the sound library: the options table, the performance
// counters the device fills every frame, the performance warning of calls that
// wait for the module, and the debug manager's snapshot of voices, channels
// and profile figures. Main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

// Options choosing module files and traces. No options source is read in this
// program, so every query answers its default.
class uqDebugOptions {
 public:
  static zorString QueryStringOption(const zorString& name, const zorString& defaultValue);
  static bool QueryBoolOption(const zorString& name, bool defaultValue);
  static void Load();
  static bool IsLoaded();
  // Tests: an option as an options source would give it, and back to unloaded.
  static void SetOptionForTesting(const zorString& name, const zorString& text);
  static void ResetForTesting();
};

namespace uqDebugOptionsInternal {
extern std::map<zorString, zorString>* g_optionMap;
}

enum uqPerformanceCounter : int {
  uqPerformanceCounter_BeginFrameTime = 0,
  uqPerformanceCounter_EndFrameTime = 1,
  uqPerformanceCounter_IOPBeginFrameTime = 2,
  uqPerformanceCounter_IOPEndFrameTime = 3,
  uqPerformanceCounter_FramePacketTransmitTime = 4,
  uqPerformanceCounter_DeviceStatusRetrievalTime = 5,
  uqPerformanceCounter_IOPProcessFramePacketTime = 6,
  uqPerformanceCounter_Count = 7,
};

class uqPerformanceManager {
 public:
  static void Startup();
  static void Shutdown();
  static void SetCounterValue(uqPerformanceCounter counter, float value);

  const std::vector<float>& GetValues() const { return m_values; }
  const std::vector<zorString>& GetNames() const { return m_names; }

  static uqPerformanceManager* s_instance;

 private:
  uqPerformanceManager();
  std::vector<float> m_values;
  std::vector<zorString> m_names;
};

// The support library's performance warning with the operation's name.
void uqPerformanceManagerWarning(const char* name);

struct uqDebugVoiceInformation {
  mlVector3D position;
  mlVector3D velocity;
  float pitchBend = 1.0f;
  float loudness = 1.0f;
  float minDistance = 0.0f;
  float maxDistance = 0.0f;
  zorString toneName;
  bool clientPlaying = false;
  bool devicePlaying = false;
  float effectsMixLevel1 = 0.0f;
  float effectsMixLevel2 = 0.0f;
  int handle = -1;
  float perceivedLoudness = 0.0f;
  float perceivedPitch = 1.0f;
  float pan = 0.0f;
  int priorityGroup = 0;
  int orderNumber = 0;
};

struct uqDebugChannelInformation {
  zorString name;
  int handle = -1;
};

struct uqDebugProfileInformation {
  uint32_t figures[19] = {};
};

struct uqDebugExtraInformation {
  int pendingToneLibraryLoads = 0;
};

class uqDebugManager {
 public:
  static uqDebugManager* GetInstance();  // made on first use
  static void DestroyForTesting();

  void SetVoiceInformation(int index, const uqDebugVoiceInformation& info);
  void SetChannelInformation(int index, const uqDebugChannelInformation& info);
  void SetProfileInformation(const uqDebugProfileInformation& info) { m_profile = info; }
  void SetExtraInformation(const uqDebugExtraInformation& info) { m_extra = info; }

  const std::vector<uqDebugVoiceInformation>& GetVoices() const { return m_voices; }
  const std::vector<uqDebugChannelInformation>& GetChannels() const { return m_channels; }
  const uqDebugProfileInformation& GetProfile() const { return m_profile; }
  const uqDebugExtraInformation& GetExtra() const { return m_extra; }

  static uqDebugManager* s_instance;

 private:
  std::vector<uqDebugVoiceInformation> m_voices;
  std::vector<uqDebugChannelInformation> m_channels;
  uqDebugProfileInformation m_profile;
  uqDebugExtraInformation m_extra;
};
