// Interface sounds: which node plays which tone how loud and where, the
// delayed sound, and the bulk operations around the empty slot.
#include "graphics/scene/QL_Scene.h"
#include "system_fixture.h"

namespace uqtest {
namespace {

// Plays interface sounds through the manager and inspects the voice under each node slot. SetUp
// has to start the facade and enter the intro phase before it fetches the manager, and only then
// can it hand over the listener with EnterUI. Sounds share slots, so a later play replaces what an
// earlier one left in the same node. Loudness is the sound's own value times the static interface
// scale, except for the volume sound. The listener set up here puts sounds at (4, 2.5, 0), the
// point that the position checks start from.
class UISoundTest : public SoundSystemTest {
 public:
  void SetUp() override {
    SoundSystemTest::SetUp();
    StartFacade();
    // Starting the facade leaves sound switched off and no tones loaded; this phase brings both
    // the interface library and the switch.
    soSoundSystem::StartupIntro();
    m_ui = reUISoundManager::s_instance;
    // A listener under a turned parent: sounds go half a unit along its X axis.
    qlSceneNode* camera = new qlSceneNode();  // the scene's
    camera->SetParent(&m_scene, 0);
    camera->SetPosition(mlVector3D(4.0f, 2.0f, 0.0f));
    // A quarter turn about Z carries the X axis onto Y, so half a unit along X becomes (0, 0.5,
    // 0), and (4, 2, 0) turns into (4, 2.5, 0).
    camera->SetOrientation(mlQuaternion(mlAxis_Z, 1.5707964f));
    m_listener = new qlSceneNode();
    m_listener->SetParent(camera, 0);
    m_ui->EnterUI(m_listener);
  }
  void TearDown() override {
    // The base TearDown calls Shutdown once more, so that call has to accept a facade that is
    // already down.
    soSoundSystem::Shutdown();
    SoundSystemTest::TearDown();
  }
  static void ExpectAt(const mlVector3D& expected, const mlVector3D& got) {
    EXPECT_NEAR(expected.x, got.x, 1e-3f);  // fast trigonometry
    EXPECT_NEAR(expected.y, got.y, 1e-3f);  // fast trigonometry
    EXPECT_NEAR(expected.z, got.z, 1e-3f);  // fast trigonometry
  }

  qlScene m_scene;
  qlSceneNode* m_listener = nullptr;
  reUISoundManager* m_ui = nullptr;
};

TEST_F(UISoundTest, EachPlayUsesItsSlotToneAndLoudnessInFrontOfTheListener) {
  struct Case {
    void (*play)(reUISoundManager*);
    int slot;
    const char* tone;
    float loudness, pitch;
  } cases[] = {
      {[](reUISoundManager* m) { m->PlaySelectSound(); }, 0, "ui_Select", 1.0f, 1.0f},
      {[](reUISoundManager* m) { m->PlayPauseSound(); }, 0, "ui_Select", 1.0f, 1.0f},
      {[](reUISoundManager* m) { m->PlayBackSound(); }, 0, "ui_Back", 1.0f, 1.0f},
      {[](reUISoundManager* m) { m->PlayToggleSound(); }, 0, "ui_Toggle", 1.0f, 1.0f},
      {[](reUISoundManager* m) { m->PlayChangeValueSound(); }, 2, "ui_ChangeValue", 0.7f, 1.0f},
      {[](reUISoundManager* m) { m->PlayConfirmSound(); }, 2, "ui_Confirm", 1.0f, 1.0f},
      {[](reUISoundManager* m) { m->PlayInvalidSound(); }, 2, "ui_Invalid", 1.0f, 1.0f},
      {[](reUISoundManager* m) { m->PlayScrollSound(); }, 2, "ui_Scroll", 0.5f, 1.0f},
      {[](reUISoundManager* m) { m->PlayStartHighSound(); }, 4, "hud_Histart", 1.0f, 1.0f},
      {[](reUISoundManager* m) { m->PlayStartLowSound(); }, 3, "hud_Histart", 1.0f, 0.5f},
      {[](reUISoundManager* m) { m->PlayCheckpointSound(); }, 5, "hud_Checkpoint", 1.0f, 1.0f},
  };
  // A scale other than 1 shows that each play applies it: change value, for example, should reach
  // 0.7 * 0.8 = 0.56.
  reSoundNode::s_UISoundLoudnessScale = 0.8f;
  const mlVector3D front(4.0f, 2.5f, 0.0f);
  for (const Case& c : cases) {
    // Nothing is stopped between the cases. Slots 0 and 2 serve four sounds each, so every play
    // must overwrite the tone and loudness left by the one before.
    c.play(m_ui);
    const reSoundNode* node = m_ui->GetNode(c.slot);
    const uqVoice3D_PlayStation2* v = VoiceOf(node);
    EXPECT_EQ(c.tone, std::string(v->GetToneName().c_str())) << c.tone;
    EXPECT_FLOAT_EQ(c.loudness * 0.8f, v->GetLoudness()) << c.tone;
    EXPECT_FLOAT_EQ(c.pitch, v->GetPitchBend()) << c.tone;
    EXPECT_TRUE(v->IsClientPlaying()) << c.tone;
    ExpectAt(front, node->GetPosition());
  }
  // A loudness step of none keeps the last one asked for.
  m_ui->PlayScrollSound();
  // Scroll has left slot 2 at 0.5 * 0.8 = 0.4; the invalid sound must bring it back to 1.0 * 0.8.
  m_ui->PlayInvalidSound();
  EXPECT_FLOAT_EQ(0.8f, VoiceOf(m_ui->GetNode(2))->GetLoudness());

  m_ui->PlaySound("ui_Confirm");
  const uqVoice3D_PlayStation2* general = VoiceOf(m_ui->GetNode(11));
  EXPECT_EQ("ui_Confirm", std::string(general->GetToneName().c_str()));
  EXPECT_EQ(5.0f, general->GetMinDistance());
  EXPECT_FLOAT_EQ(0.8f, general->GetLoudness());
  // Slot 1 holds no node, so code that walks the slots has to test for null.
  EXPECT_EQ(nullptr, m_ui->GetNode(1));
  EXPECT_STREQ("UI General Sound", m_ui->GetNode(11)->GetName().c_str());
}

TEST_F(UISoundTest, ListenerPositionWithoutParentOrListener) {
  qlSceneNode alone;
  alone.SetPosition(mlVector3D(1.0f, 2.0f, 3.0f));
  m_ui->EnterGame(&alone);
  // Without a parent the node's own position comes back as it stands.
  ExpectAt(mlVector3D(1.0f, 2.0f, 3.0f), m_ui->GetListenerPosition());
  // Also makes the manager let go of a node that lives on this test's stack and is gone before
  // TearDown runs.
  m_ui->ExitGame();
  m_ui->PlaySelectSound();  // no listener: at the origin
  ExpectAt(mlVector3D(0.0f, 0.0f, 0.0f), m_ui->GetNode(0)->GetPosition());
}

TEST_F(UISoundTest, ADelayedSoundPlaysInTheUpdateThatTakesItsDelayPastZero) {
  m_ui->PlaySound("ui_Back", 1.0f);
  EXPECT_FALSE(VoiceOf(m_ui->GetNode(11))->IsClientPlaying());
  m_ui->Update(0.4f);
  m_ui->Update(0.4f);
  EXPECT_FALSE(VoiceOf(m_ui->GetNode(11))->IsClientPlaying());
  // 1.0 - 0.4 - 0.4 leaves 0.2; the next step takes it to -0.2, and that update plays the sound.
  EXPECT_NEAR(0.2f, m_ui->GetDelay(), 1e-6f);
  m_ui->Update(0.4f);
  EXPECT_TRUE(VoiceOf(m_ui->GetNode(11))->IsClientPlaying());
  EXPECT_EQ("ui_Back", std::string(VoiceOf(m_ui->GetNode(11))->GetToneName().c_str()));

  // Dropped by StopAll and by leaving the screen; a delay of 0 never plays.
  struct Case {
    const char* what;
    void (*drop)(reUISoundManager*);
  } drops[] = {{"StopAll", [](reUISoundManager* ui) { ui->StopAll(); }},
               {"ExitUI", [](reUISoundManager* ui) { ui->ExitUI(); }},
               {"no delay", [](reUISoundManager*) {}}};
  for (const Case& c : drops) {
    // Silences slot 11, which is still playing from the part above, and the next line gives back
    // the listener that the ExitUI case takes away.
    m_ui->StopAll();
    m_ui->EnterUI(m_listener);
    m_ui->PlaySound("ui_Scroll", std::string(c.what) == "no delay" ? 0.0f : 1.0f);
    m_ui->Update(0.4f);
    c.drop(m_ui);
    // Together with the update before the drop this makes 5 * 0.4 = 2.0, well past the delay of
    // 1.0, so a sound still waiting would have played by now.
    for (int i = 0; i < 4; ++i) m_ui->Update(0.4f);
    EXPECT_FALSE(VoiceOf(m_ui->GetNode(11))->IsClientPlaying()) << c.what;
  }
}

TEST_F(UISoundTest, PlayingSoundsFollowTheListener) {
  m_ui->PlaySelectSound();
  m_ui->PlayStartHighSound();
  m_listener->SetPosition(mlVector3D(0.0f, 0.0f, 3.0f));
  // Sounds are moved in Update. The camera turns about Z only, so the listener's step of 3 along Z
  // stays 3 in the world.
  m_ui->Update(0.02f);
  ExpectAt(mlVector3D(4.0f, 2.5f, 3.0f), m_ui->GetNode(0)->GetPosition());
  ExpectAt(mlVector3D(4.0f, 2.5f, 0.0f), m_ui->GetNode(4)->GetPosition());  // the start lights stay
}

TEST_F(UISoundTest, TheVolumeSoundPlaysThroughMuteAndStopsSilenced) {
  m_ui->PlaySelectSound();
  m_ui->PlayVolumeSound("ui_Scroll", 0.6f);
  const uqVoice3D_PlayStation2* volume = VoiceOf(m_ui->GetNode(10));
  // The scale is 1 here, so this alone does not show that it is ignored. The check after
  // RescaleAll does: at a scale of 0.5 a scaled voice would drop to 0.3.
  EXPECT_FLOAT_EQ(0.6f, volume->GetLoudness());
  m_ui->MuteAll();  // slot 1 is empty and skipped
  EXPECT_EQ(0.0f, VoiceOf(m_ui->GetNode(0))->GetLoudness());
  EXPECT_FLOAT_EQ(0.6f, volume->GetLoudness());
  m_ui->RestoreAll();
  EXPECT_FLOAT_EQ(1.0f, VoiceOf(m_ui->GetNode(0))->GetLoudness());
  reSoundNode::s_UISoundLoudnessScale = 0.5f;
  // Carries the new scale to voices that are already playing: slot 0 goes from 1.0 to 1.0 * 0.5.
  m_ui->RescaleAll();
  EXPECT_FLOAT_EQ(0.5f, VoiceOf(m_ui->GetNode(0))->GetLoudness());
  EXPECT_FLOAT_EQ(0.6f, volume->GetLoudness());  // not rescaled either
  m_ui->StopVolumeSound();
  EXPECT_EQ(0.0f, volume->GetLoudness());
  EXPECT_FALSE(volume->IsClientPlaying());
  m_ui->StopAll();
  EXPECT_FALSE(VoiceOf(m_ui->GetNode(0))->IsClientPlaying());
}

}  // namespace
}  // namespace uqtest
