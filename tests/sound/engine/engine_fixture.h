#pragma once
// Engine sounds over the sound library and module: a device with one
// microphone, a configuration choosing the model, and data records made in
// the test.
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "shell/SH_GameConfig.h"
#include "sound/SO_EngineSound.h"
#include "sound/SO_EngineSoundData.h"
#include "sound/SO_EngineSoundImpl.h"
#include "sound/sound_fixture.h"

namespace uqtest {

class EngineSoundTest : public SoundLibraryTest {
 public:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    Start();
    m_microphone = m_device->CreateMicrophone3D(60);
    m_microphone->SetPosition(mlVector3D(0, 0, 0));
    m_microphone->SetOrientation(mlVector3D(1, 0, 0), mlVector3D(0, 0, 1));
    m_config = new shGameConfig();
  }
  void TearDown() override {
    delete soEngineSoundDatabase::s_instance;
    delete m_config;
    SoundLibraryTest::TearDown();
  }
  shGameConfigSetting& Config() { return m_config->m_activeSetting; }

  // A record whose channel n is "toneN".
  static soEngineSoundData Data(int dampingSize) {
    soEngineSoundData d;
    d.m_version = 1;
    d.m_engineType = "test engine";
    for (int i = 0; i < soEngineSoundData::c_channelCount; ++i) d.m_channels[i] = "tone" + std::to_string(i + 1);
    d.m_dampingBufferSize = dampingSize;
    return d;
  }
  static std::string Text(soEngineSoundData& d) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      d.Serialise(s);
    }
    return out.Text();
  }
  static uqVoice3D_PlayStation2& Voice(const reSoundNode* n) {
    return *static_cast<uqVoice3D_PlayStation2*>(n->GetVoice());
  }
  // The loudness a node asked for, before the engine category's scale.
  static float Loudness(const reSoundNode* n) {
    return Voice(n).GetLoudness() / reSoundNode::GetLoudnessScale(reSoundNode::ManagerType_Engine);
  }

  shGameConfig* m_config = nullptr;
  uqMicrophone3D* m_microphone = nullptr;
};

}  // namespace uqtest
