/*
 * Keeps the library's development state in statics: an option table, a set of counters and a
 * snapshot of voices and channels. The first option query or test setting runs Load, which empties
 * the table, so queries answer their defaults until a test stores something. The counters exist
 * only between Startup and Shutdown, while the debug manager appears on first use and lasts until
 * it is destroyed.
 */
#include "sound/UQ3_Debug.h"

#include "foundation/ZOR_Debug.h"

namespace uqDebugOptionsInternal {
std::map<zorString, zorString>* g_optionMap = new std::map<zorString, zorString>();
}

namespace {
bool s_optionsLoaded = false;
}

void uqDebugOptions::Load() {
  s_optionsLoaded = true;
  uqDebugOptionsInternal::g_optionMap->clear();
}

bool uqDebugOptions::IsLoaded() { return s_optionsLoaded; }

zorString uqDebugOptions::QueryStringOption(const zorString& name, const zorString& defaultValue) {
  if (!s_optionsLoaded) Load();
  const auto it = uqDebugOptionsInternal::g_optionMap->find(name);
  return it == uqDebugOptionsInternal::g_optionMap->end() ? defaultValue : it->second;
}

bool uqDebugOptions::QueryBoolOption(const zorString& name, bool defaultValue) {
  // The empty default marks an option that is not set, so an option stored with empty text also
  // gives defaultValue. Of other texts only "true", in any letter case, counts as true: "TRUE"
  // does, "1" does not.
  const zorString text = QueryStringOption(name, zorString());
  if (text.empty()) return defaultValue;
  return zorStringCompareNoCase(text.c_str(), "true") == 0;
}

void uqDebugOptions::SetOptionForTesting(const zorString& name, const zorString& text) {
  // Load clears the table, so it has to run before the store; otherwise the next query would load
  // and wipe the option.
  if (!s_optionsLoaded) Load();
  (*uqDebugOptionsInternal::g_optionMap)[name] = text;
}

void uqDebugOptions::ResetForTesting() {
  s_optionsLoaded = false;
  uqDebugOptionsInternal::g_optionMap->clear();
}

// --- Performance counters -------------------------------------------------------

uqPerformanceManager* uqPerformanceManager::s_instance = nullptr;

uqPerformanceManager::uqPerformanceManager() : m_values(uqPerformanceCounter_Count, 0.0f) {
  // Same order as the enum, so one index serves both GetNames and GetValues.
  static const char* const s_names[uqPerformanceCounter_Count] = {
      "BeginFrameTime",           "EndFrameTime",
      "IOPBeginFrameTime",        "IOPEndFrameTime",
      "FramePacketTransmitTime",  "DeviceStatusRetrievalTime",
      "IOPProcessFramePacketTime"};
  for (const char* n : s_names) m_names.push_back(n);
}

void uqPerformanceManager::Startup() {
  if (!s_instance) s_instance = new uqPerformanceManager();
}

void uqPerformanceManager::Shutdown() {
  delete s_instance;
  s_instance = nullptr;
}

void uqPerformanceManager::SetCounterValue(uqPerformanceCounter counter, float value) {
  // With no manager the value is dropped, so the device can report counters without checking for
  // one.
  if (!s_instance || counter < 0 || counter >= uqPerformanceCounter_Count) return;
  s_instance->m_values[size_t(counter)] = value;
}

void uqPerformanceManagerWarning(const char* name) { zorPerformanceManagerWarning("%s\n", name); }

// --- Debug manager ----------------------------------------------------------------

uqDebugManager* uqDebugManager::s_instance = nullptr;

uqDebugManager* uqDebugManager::GetInstance() {
  if (!s_instance) s_instance = new uqDebugManager();
  return s_instance;
}

void uqDebugManager::DestroyForTesting() {
  delete s_instance;
  s_instance = nullptr;
}

void uqDebugManager::SetVoiceInformation(int index, const uqDebugVoiceInformation& info) {
  if (index < 0) return;
  // The list grows to reach the index and never shrinks here: index 4 on an empty list makes five
  // entries, the first four with default values.
  if (m_voices.size() < size_t(index) + 1) m_voices.resize(size_t(index) + 1);
  m_voices[size_t(index)] = info;
}

void uqDebugManager::SetChannelInformation(int index, const uqDebugChannelInformation& info) {
  if (index < 0) return;
  if (m_channels.size() < size_t(index) + 1) m_channels.resize(size_t(index) + 1);
  m_channels[size_t(index)] = info;
}
