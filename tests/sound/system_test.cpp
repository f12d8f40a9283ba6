// The sound facade: start-up and shut-down order, the phases, the disc
// hand-over around them, reverb, microphones, flushing and the loudness settings.
#include <algorithm>

#include "foundation/ML_Transform.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneNode.h"
#include "system_fixture.h"

namespace uqtest {
namespace {

// Drives the static sound facade through whole life cycles and checks what it leaves behind. Each
// test calls StartFacade itself, and the configuration values a test needs are written before the
// step that reads them, be it the start or a phase. Results are read in three places: the facade's
// and managers' own state, the list of hook calls in m_hooks, and the module log from a position
// noted just before the step. Those lists grow across steps, so a test clears the calls or takes
// LogSize again before it expects an exact result. TearDown shuts the facade down whatever state a
// test ends in.
TEST_F(SoundSystemTest, StartupAndShutdownRunTheManagersInOrderAndOnlyOnce) {
  // Set before the start, because the radio manager is made or left out at that moment; without it
  // the last start-up line below would lack " radio".
  Config().m_enableVoiceOvers = 1;
  StartFacade();
  ASSERT_TRUE(soSoundSystem::IsStarted());
  // The words after each colon are the managers alive during that call. DigitalFx therefore starts
  // before all five, the music pair comes before Environment and the radio before Car. The
  // interface and pit managers appear in no line, so they are made after Car.
  EXPECT_EQ((std::vector<std::string>{"Startup DigitalFx:", "Startup Environment: music themes",
                                      "Startup Car: music themes radio"}),
            m_hooks.calls);
  EXPECT_TRUE(soPitSoundManager::s_instance);
  EXPECT_TRUE(reUISoundManager::s_instance);
  EXPECT_EQ(166666u, reSoundNode::s_iopDelay);
  EXPECT_TRUE(g_uqFastSetToneHack);
  EXPECT_FALSE(g_fileSystemDisabled);     // the disc is back with file reading
  EXPECT_EQ(0, bqGetFileSources());       // the mix was looked for in the archives only
  EXPECT_FALSE(soSoundSystem::IsSoundEnabled());  // until a phase applies the configuration

  // A second start changes nothing: same device, no module call.
  uqAudioDeviceBase* device = soSoundSystem::GetAudioDevice();
  const size_t before = LogSize();
  m_hooks.calls.clear();
  StartFacade();
  EXPECT_EQ(device, soSoundSystem::GetAudioDevice());
  EXPECT_EQ(before, LogSize());
  EXPECT_TRUE(m_hooks.calls.empty());

  // These steps load a tone library and a theme, make a microphone and change a loudness, so that
  // the checks after Shutdown have something to find undone. None of them calls a hook, or the
  // exact list below would contain it.
  soSoundSystem::StartupIntro();
  soSoundSystem::SetMusicLoudness(0.5f);
  soMusicManager::s_instance->LoadMainMenuTheme();
  soSoundSystem::Shutdown();
  // The mirror image of the start: interface and pit managers are gone before Car is told, the
  // radio goes between Car and Environment, and the music pair goes before DigitalFx.
  EXPECT_EQ((std::vector<std::string>{"Shutdown Car: music themes radio",
                                      "Shutdown Environment: music themes", "Shutdown DigitalFx:"}),
            m_hooks.calls);
  EXPECT_FALSE(soSoundSystem::IsStarted());
  EXPECT_FALSE(reUISoundManager::s_instance);
  EXPECT_FALSE(soPitSoundManager::s_instance);
  EXPECT_EQ(nullptr, uqAudioDeviceBase::s_instance);
  EXPECT_EQ(0, soSoundSystem::GetNumberOfMicrophones());
  EXPECT_EQ(nullptr, soSoundSystem::GetUIToneLibrary());
  // Back as before the start, so a new one begins alike.
  EXPECT_EQ(reMusicManager::c_defaultBufferSize, reMusicManager::s_currentBufferSize);
  EXPECT_EQ(1.0f, reMusicManager::s_loudness);
  EXPECT_EQ(reMusicManager::State_Closed, reMusicManager::GetState());
  StartFacade();
  EXPECT_TRUE(soSoundSystem::IsStarted());
}

TEST_F(SoundSystemTest, TheRadioExistsOnlyWithVoiceOversInTheKeysLowestByte) {
  // 256 is 0x100, whose lowest byte is 0, so it counts as off although the key is not zero; 0x101
  // has a lowest byte of 1 and counts as on.
  for (int key : {0, 256, 1, 0x101}) {
    Config().m_enableVoiceOvers = key;
    StartFacade();
    EXPECT_EQ((key & 0xFF) != 0, soRadioSoundManager::Exists()) << key;
    // A later change of the key counts for nothing.
    Config().m_enableVoiceOvers = (key & 0xFF) ? 0 : 1;
    // Callers need not ask Exists first: without a radio the event is dropped, the queue count
    // stays 0 and a removal reports success.
    soRadioSoundManager::PlayEvent(1);
    EXPECT_EQ((key & 0xFF) != 0, soRadioSoundManager::Exists()) << key;
    EXPECT_EQ((key & 0xFF) ? 1 : 0, soRadioSoundManager::GetQueueCount()) << key;
    if (!(key & 0xFF)) {
      EXPECT_TRUE(soRadioSoundManager::RemoveMessageIfPossible(1));
    }
    // The key is read again at the next start, so each value needs a full shutdown before its
    // turn.
    soSoundSystem::Shutdown();
  }
}

TEST_F(SoundSystemTest, PhasesLoadTheirLibrariesAndApplyTheConfiguration) {
  Config().m_monoSound = true;
  // An untouched configuration has music on, so switching it off shows that the phase applies the
  // setting instead of merely enabling everything.
  Config().m_enableMusic = false;
  StartFacade();
  const size_t before = LogSize();
  soSoundSystem::StartupIntro();
  EXPECT_EQ(1, soSoundSystem::GetNumberOfMicrophones());
  ASSERT_TRUE(soSoundSystem::GetUIToneLibrary());
  EXPECT_EQ(8u, soSoundSystem::GetUIToneLibrary()->GetToneNames().size());
  EXPECT_TRUE(soSoundSystem::IsSoundEnabled());
  EXPECT_TRUE(reSoundNode::s_soundEnabled);
  EXPECT_FALSE(soSoundSystem::IsMusicEnabled());
  EXPECT_FALSE(reMusicManager::s_musicEnabled);
  EXPECT_TRUE(soSoundSystem::IsMono());
  EXPECT_EQ(1, CountLog("call 34 (64 bytes)", before));
  EXPECT_TRUE(soMusicManager::s_instance);
  EXPECT_FALSE(g_fileSystemDisabled);
  soSoundSystem::ShutdownIntro();
  EXPECT_EQ(nullptr, soSoundSystem::GetUIToneLibrary());
  EXPECT_EQ(nullptr, soSoundSystem::GetMicrophone(0));

  soSoundSystem::StartupUI();
  EXPECT_TRUE(soSoundSystem::GetMicrophone(0));
  ASSERT_TRUE(soSoundSystem::GetUIToneLibrary());
  // Entering with no listener is allowed. The sound is started so that ShutdownUI has a playing
  // voice to stop.
  reUISoundManager::s_instance->EnterUI(nullptr);
  reUISoundManager::s_instance->PlaySelectSound();
  soSoundSystem::ShutdownUI();
  // The node can still be asked because the interface manager lives until the facade's own
  // Shutdown; the phase drops just the library and the microphone.
  EXPECT_FALSE(VoiceOf(reUISoundManager::s_instance->GetNode(0))->IsClientPlaying());
  EXPECT_EQ(nullptr, soSoundSystem::GetUIToneLibrary());
  EXPECT_EQ(0, soSoundSystem::GetNumberOfMicrophones());

  soSoundSystem::StartupInGame();
  ASSERT_TRUE(soSoundSystem::GetGameToneLibrary());
  // Kept in one local vector because the search below needs begin and end from the same container.
  const std::vector<zorString> tones = soSoundSystem::GetGameToneLibrary()->GetToneNames();
  for (const char* t : {"ui_Select", "hud_Checkpoint", "eng_v10a_medon", "car_Wind_loop", "car_SkidRoad_loop",
                        "col_CrashCar1", "pit_TyreGunRemove1"})
    EXPECT_NE(tones.end(), std::find(tones.begin(), tones.end(), zorString(t))) << t;
  EXPECT_EQ(0, soSoundSystem::GetNumberOfMicrophones());  // the race's views make their own
  soSoundSystem::ShutdownInGame();
  EXPECT_EQ(nullptr, soSoundSystem::GetGameToneLibrary());
}

TEST_F(SoundSystemTest, ARaceWithoutTheFrontEndSetsTheSoundUpItself) {
  StartFacade();
  // A marker value: still 0.25 afterwards means that the phase did not touch the music scale, 1.0
  // means that it reset it.
  reMusicManager::s_loudnessScaleFactor = 0.25f;
  soSoundSystem::StartupInGame();
  EXPECT_FALSE(soSoundSystem::IsSoundEnabled());  // the front end would have done it
  EXPECT_EQ(0.25f, reMusicManager::s_loudnessScaleFactor);
  // The flag is read on entering the phase, so the race has to be left and entered again before it
  // has an effect.
  Config().m_skipUI = true;
  soSoundSystem::ShutdownInGame();
  soSoundSystem::StartupInGame();
  EXPECT_TRUE(soSoundSystem::IsSoundEnabled());
  EXPECT_TRUE(soSoundSystem::IsMusicEnabled());
  EXPECT_EQ(1.0f, reMusicManager::s_loudnessScaleFactor);
}

TEST_F(SoundSystemTest, ReverbIsOnlyWithBothReverbAndSound) {
  struct Case {
    bool reverb, sound;
    const char* expected;
  } cases[] = {{true, true, "Reverb on"}, {true, false, "Reverb off"}, {false, true, "Reverb off"},
               {false, false, "Reverb off"}};
  StartFacade();
  for (const Case& c : cases) {
    Config().m_enableReverb = c.reverb;
    Config().m_enableSound = c.sound;
    m_hooks.calls.clear();
    soSoundSystem::StartupInGame();
    // Comparing the whole list also proves that entering a race calls no other hook. Calls made by
    // ShutdownInGame are cleared at the top of the next round and go unchecked.
    EXPECT_EQ(std::vector<std::string>{c.expected}, m_hooks.calls) << c.reverb << c.sound;
    soSoundSystem::ShutdownInGame();
  }
}

TEST_F(SoundSystemTest, AFileReadBetweenTheHandOversIsFatal) {
  StartFacade();
  g_zorUseFinalMedia = true;
  pfCdSetDiskType(PF_CD_TYPE_PS2DVD);
  bqSetFileSources(2);  // the mix left it at archives only
  bqDirectory::SetRoot("\\Z8_DEMO\\");
  mkdir((m_root + "/Z8_DEMO").c_str(), 0755);
  WriteFile("Z8_DEMO/D.BIN", "data");
  bqFile f;
  // Opened before the disc is handed over, so that the read itself, and not the opening, is what
  // meets the disabled file system.
  ASSERT_TRUE(f.Open("d.bin", "rb"));
  utWaitUntilCDIsAvailableForIOP();
  char c;
  EXPECT_FATAL(f.Read(&c, 1, 1), "EE file system accessed while disabled");
  utWaitUntilCDIsAvailableForEE();
  // The byte is the first one of "data", so the refused read has not moved the file position.
  EXPECT_EQ(1, f.Read(&c, 1, 1));
  EXPECT_EQ('d', c);
  f.Close();
}

TEST_F(SoundSystemTest, MicrophonesSitUnderTheirParentOrAtTheOrigin) {
  StartFacade();
  qlScene scene;
  qlSceneNode& car = *new qlSceneNode();  // the scene's
  car.SetParent(&scene, 0);
  car.SetPosition(mlVector3D(10.0f, 0.0f, 0.0f));
  car.SetOrientation(mlQuaternion(mlAxis_Z, 0.5f));
  soSoundSystem::CreateMicrophone(&car, 1);
  soSoundSystem::CreateMicrophone(nullptr, 2);
  // Slot 0 is empty, so the number counts occupied slots and is not the highest index plus one.
  EXPECT_EQ(2, soSoundSystem::GetNumberOfMicrophones());
  uqxMicrophoneNode* under = soSoundSystem::GetMicrophone(1);
  uqxMicrophoneNode* alone = soSoundSystem::GetMicrophone(2);
  EXPECT_STREQ("Microphone", under->GetName());
  EXPECT_EQ(&car, under->GetParent());
  // No frame runs in this test, so the nodes are updated by hand before their positions are read.
  under->Update();
  alone->Update();
  // The microphone sits one unit behind its parent along the parent's X axis. With the car at x =
  // 10 turned by 0.5 radians, that is about (10 - 0.878, -0.479), or (9.122, -0.479).
  const mlVector3D expected = mlTransform(car.GetOrientation(), car.GetPosition(), 1.0f)
                                  .TransformPoint(mlVector3D(-1.0f, 0.0f, 0.0f));
  EXPECT_NEAR(expected.x, soSoundSystem::GetMicrophonePosition(1).x, 1e-5f);
  EXPECT_NEAR(expected.y, soSoundSystem::GetMicrophonePosition(1).y, 1e-5f);
  EXPECT_EQ(car.GetOrientation().z, soSoundSystem::GetMicrophoneOrientation(1).z);
  EXPECT_EQ(0.0f, soSoundSystem::GetMicrophonePosition(2).x);  // not (-1, 0, 0)
  EXPECT_EQ(1.0f, soSoundSystem::GetMicrophoneOrientation(2).w);

  // Taken off its parent it jumps to the origin.
  soSoundSystem::SetMicrophoneParent(nullptr, 1);
  EXPECT_EQ(nullptr, under->GetParent());
  under->Update();
  EXPECT_EQ(0.0f, soSoundSystem::GetMicrophonePosition(1).x);
  EXPECT_EQ(1.0f, soSoundSystem::GetMicrophoneOrientation(1).w);

  soSoundSystem::DestroyMicrophone(2);
  soSoundSystem::DestroyMicrophone(2);  // an empty slot: nothing
  EXPECT_EQ(1, soSoundSystem::GetNumberOfMicrophones());
  // Creating needs a slot that is both in range and free. Destroying needs only the range, which
  // is why slot 2 could be destroyed twice while -1 is fatal.
  EXPECT_FATAL(soSoundSystem::CreateMicrophone(nullptr, 1), "microphone 1 exists already");
  EXPECT_FATAL(soSoundSystem::CreateMicrophone(nullptr, 4), "microphone 4 is not a listener slot");
  EXPECT_FATAL(soSoundSystem::DestroyMicrophone(-1), "microphone -1 is not a listener slot");
  soSoundSystem::DestroyMicrophone(1);
}

TEST_F(SoundSystemTest, FlushingWaitsForSoundToBeOn) {
  StartFacade();
  size_t before = LogSize();
  soSoundSystem::AudioDeviceFlushState();
  EXPECT_TRUE(LogWith("call 21", before).empty());
  soSoundSystem::SetSoundEnabled(true);
  // With a frame open the flush has to close it and open it again, which accounts for the third
  // packet. The log position is taken afterwards so that this call's own packet is not counted.
  soSoundSystem::AudioDeviceBeginFrame();
  before = LogSize();
  soSoundSystem::AudioDeviceFlushState();
  EXPECT_EQ(3u, LogWith("call 21", before).size());  // two flushed, one reopened
  EXPECT_TRUE(Device().IsInFrame());  // the frame it found open is open again
  soSoundSystem::AudioDeviceEndFrame();
  // The forced flush goes through whatever the switch says.
  soSoundSystem::SetSoundEnabled(false);
  before = LogSize();
  soSoundSystem::AudioDeviceForceFlushState();
  // No frame was open this time, so there is nothing to reopen and two packets remain.
  EXPECT_EQ(2u, LogWith("call 21", before).size());
  EXPECT_FALSE(Device().IsInFrame());
}

TEST_F(SoundSystemTest, LoudnessSettingsReachTheirSounds) {
  Config().m_enableVoiceOvers = 1;
  // Only a non-null address is wanted: GetSubjectCar(0) returns it, and nothing may dereference it
  // as a car.
  m_hooks.car = reinterpret_cast<reCar*>(&m_hooks);
  StartFacade();
  soSoundSystem::StartupIntro();
  reUISoundManager& ui = *reUISoundManager::s_instance;
  ui.PlaySelectSound();
  ui.PlayScrollSound();
  m_hooks.calls.clear();
  soSoundSystem::SetSoundEffectsLoudness(0.5f);
  EXPECT_EQ(0.5f, soSoundSystem::GetSoundEffectsLoudness());
  // Select plays at full loudness and scroll at half, so a setting of 0.5 gives 0.5 and 0.5 * 0.5
  // = 0.25.
  EXPECT_FLOAT_EQ(0.5f, VoiceOf(ui.GetNode(0))->GetLoudness());  // at once, playing or not
  EXPECT_FLOAT_EQ(0.25f, VoiceOf(ui.GetNode(2))->GetLoudness());
  EXPECT_EQ((std::vector<std::string>{"Rescale Car", "Rescale Environment"}), m_hooks.calls);

  soSoundSystem::SetMusicLoudness(0.3f);
  EXPECT_EQ(0.3f, soSoundSystem::GetMusicLoudness());
  // A value above 1 is refused, not clamped: the loudness stays at 0.3 and does not become 1.
  soSoundSystem::SetMusicLoudness(1.5f);
  EXPECT_EQ(0.3f, soSoundSystem::GetMusicLoudness());

  // A voice-over playing keeps its loudness; the next one takes the setting.
  soRadioSoundManager::InitialiseRace();
  soRadioSoundManager::PlayEvent(1);
  soRadioSoundManager::Update(0.04f);
  ASSERT_TRUE(soRadioSoundManager::IsMessagePlaying());
  // Sends out what starting the message has queued, so that a stream line logged later could come
  // only from the new setting.
  GameFrame();
  const std::string radio = "item 48 stream " + std::to_string(HandleOf(soRadioSoundManager::GetStream()));
  size_t before = LogSize();
  soSoundSystem::SetPitRadioLoudness(0.4f);
  GameFrame();
  EXPECT_TRUE(LogWith(radio, before).empty());
  soRadioSoundManager::StopAll();
  GameFrame();
  soRadioSoundManager::PlayEvent(1);
  for (int i = 0; i < 6; ++i) soRadioSoundManager::Update(0.04f);
  // Taken after the updates, because the loudness leaves with the frame. The same prefix still
  // matches, so the second message plays on the same stream handle.
  before = LogSize();
  GameFrame();
  EXPECT_EQ(std::vector<std::string>{radio + " loud 0.4"}, LogWith(radio, before));
  soRadioSoundManager::UninitialiseRace();
}

TEST_F(SoundSystemTest, BulkOperationsReachEveryManager) {
  StartFacade();
  soSoundSystem::SetSoundEnabled(true);
  m_hooks.calls.clear();
  // The pit's sounds are the facade's own: muted, restored and stopped with the rest.
  soSoundSystem::LoadGameToneLibrary("sounds/InGame");
  GameFrame();
  soPitSoundManager& pit = *soPitSoundManager::s_instance;
  soSoundSystem::AudioDeviceBeginFrame();
  pit.PlayFuelPumpingSound(mlVector3D(1, 2, 0));
  soSoundSystem::AudioDeviceEndFrame();
  soSoundSystem::MuteAll();
  EXPECT_EQ(0.0f, VoiceOf(pit.GetFuelNode())->GetLoudness());
  soSoundSystem::RestoreAll();
  EXPECT_LT(0.0f, VoiceOf(pit.GetFuelNode())->GetLoudness());
  const size_t before = LogSize();
  soSoundSystem::StopAllSounds();
  EXPECT_FALSE(VoiceOf(pit.GetFuelNode())->IsClientPlaying());
  // Car comes before Environment in each operation, and DigitalFx is not asked at all.
  EXPECT_EQ((std::vector<std::string>{"Mute Car", "Mute Environment", "Restore Car", "Restore Environment",
                                      "Stop Car", "Stop Environment"}),
            m_hooks.calls);
  EXPECT_EQ(2u, LogWith("call 21", before).size());
  EXPECT_EQ(1, CountLog("call 33 (0 bytes)", before));
}

}  // namespace
}  // namespace uqtest
