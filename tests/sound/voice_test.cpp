// Voices and microphones: what a listener perceives (distance, pan, Doppler),
// the priority order, microphone choice, box sources, tone libraries, the
// effect, and what the module plays from it.
#include <cmath>

#include "sound_fixture.h"

namespace uqtest {
namespace {

// Places voices and microphones on a started device, runs frames and reads what the listener
// perceives. The perceived values are worked out during a frame, so a test changes its inputs
// first, calls Frame and then asks the voice. The module learns them one frame later, which is why
// tests that look at packets or at device playback run a second Frame. With the microphones used
// here +Y is left and gives a pan of -1, while -Y is right and gives +1. Loudness falls off as the
// minimum distance of 4 divided by the actual distance.
class VoiceTest : public SoundLibraryTest {
 public:
  void SetUp() override {
    SoundLibraryTest::SetUp();
    Start();
  }
  uqMicrophone3D* Microphone(const mlVector3D& at) {
    uqMicrophone3D* m = m_device->CreateMicrophone3D(60);
    m->SetPosition(at);
    // Forward and up. Their cross product, (1, 0, 0) x (0, 0, 1) = (0, -1, 0), is the right-hand
    // side that the pan checks rely on.
    m->SetOrientation(mlVector3D(1, 0, 0), mlVector3D(0, 0, 1));  // right is -Y
    return m;
  }
  // The voice comes back already playing, since a stopped one counts as silent. It has no tone
  // yet; tests that need one set it themselves.
  uqVoice3D_PlayStation2* Voice(const mlVector3D& at) {
    uqVoice3D_PlayStation2* v = static_cast<uqVoice3D_PlayStation2*>(m_device->CreateVoice3D(60));
    v->SetPosition(at);
    v->Play();
    return v;
  }
};

TEST_F(VoiceTest, LoudnessIsClampedAndTheToneGoesByCallOrPacket) {
  uqVoice3D_PlayStation2* v = Voice(mlVector3D());
  const float cases[][2] = {{1.7f, 1.0f}, {-0.2f, 0.0f}, {0.25f, 0.25f}};
  for (const auto& c : cases) {
    v->SetLoudness(c[0]);
    EXPECT_EQ(c[1], v->GetLoudness()) << c[0];
  }
  size_t before = LogSize();
  v->SetTone("Engine");
  EXPECT_EQ((std::vector<std::string>{"call 67 (192 bytes)"}), Log(before));
  // With the flag on, the new tone travels as an item in the next frame's packet instead of in a
  // call of its own. The name on the client side changes at once either way.
  g_uqFastSetToneHack = true;
  v->SetTone("Skid");
  EXPECT_EQ("Skid", v->GetToneName());
  before = LogSize();
  Frame();
  EXPECT_EQ(1, CountLog("item 19 voice 1 tone \"Skid\"", before));
}

TEST_F(VoiceTest, DistancePanAndDopplerAsHeardAtTheMicrophone) {
  Microphone(mlVector3D());
  // Speeds along the line of sight are held to 340. Receding at 400 therefore gives 343 / (343 +
  // 340), about 0.5, and approaching gives 343 / (343 - 340), about 114, which is then cut to 4.
  // Loudness at a distance of 100 is 4 / 100 = 0.04.
  struct Case {
    mlVector3D position, velocity;
    float loudness, pitch, pan;
  } cases[] = {
      {{0, 0.00005f, 0}, {}, 1.0f, 1.0f, 0.0f},                    // raised to 0.0001: full, centred
      {{0, 8, 0}, {}, 0.5f, 1.0f, -1.0f},                          // minimum distance 4 at 8: half
      {{0, -8, 0}, {}, 0.5f, 1.0f, 1.0f},
      {{2, 0, 0}, {}, 1.0f, 1.0f, 0.0f},                           // nearer than 4: full
      {{0, 100, 0}, {0, -400, 0}, 0.04f, 4.0f, -1.0f},             // approaching: 343/3, held to 4
      {{0, 100, 0}, {0, 400, 0}, 0.04f, 343.0f / 683.0f, -1.0f},   // receding
      {{0, 100, 0}, {0, 0, 400}, 0.04f, 1.0f, -1.0f},              // across the line of sight
  };
  for (const Case& c : cases) {
    uqVoice3D_PlayStation2* v = Voice(c.position);
    v->SetVelocity(c.velocity);
    Frame();
    EXPECT_FLOAT_EQ(c.loudness, v->GetPerceivedLoudness()) << c.position.y;
    EXPECT_FLOAT_EQ(c.pitch, v->GetPerceivedPitch()) << c.velocity.y;
    EXPECT_FLOAT_EQ(c.pan, v->GetPan()) << c.position.y;
    // Deleted so that each case is heard with a single voice on the device.
    m_device->DeleteVoice3D(v);
  }
}

TEST_F(VoiceTest, DopplerSwitchesAndAnInaudibleVoiceKeepsPitchAndPan) {
  Microphone(mlVector3D());
  uqVoice3D_PlayStation2* v = Voice(mlVector3D(0, -100, 0));
  v->SetVelocity(mlVector3D(0, 400, 0));
  v->SetPitchBend(2.0f);
  Frame();
  // Moving toward the listener gives the full Doppler factor of 4. The pitch bend multiplies it
  // after the limit: 2 * 4 = 8.
  EXPECT_FLOAT_EQ(8.0f, v->GetPerceivedPitch());
  v->SetDopplerState(false);
  Frame();
  EXPECT_FLOAT_EQ(2.0f, v->GetPerceivedPitch());
  v->SetDopplerState(true);
  // Either switch is enough to leave the plain pitch bend: the voice's own one above, or this one
  // for all voices.
  g_uqEnableDoppler = false;
  Frame();
  EXPECT_FLOAT_EQ(2.0f, v->GetPerceivedPitch());
  g_uqEnableDoppler = true;
  // Below 0.001 of attenuation: silent, the rest as it was.
  v->SetPosition(mlVector3D(0, 5000, 0));
  Frame();
  EXPECT_EQ(0.0f, v->GetPerceivedLoudness());
  EXPECT_FLOAT_EQ(2.0f, v->GetPerceivedPitch());
  EXPECT_FLOAT_EQ(1.0f, v->GetPan());
  // The record carries what was worked out at the last EndFrame.
  Frame();
  const std::vector<int32_t> p = LastPacket();
  EXPECT_EQ((std::vector<int32_t>{21, 18, v->GetHandle(), Bits(0.0f), Bits(2.0f), Bits(1.0f), 50100, Bits(0.0f),
                                  Bits(1.0f), 1}),
            p);
}

TEST_F(VoiceTest, PriorityOrderGroupThenLoudnessThenHandle) {
  Microphone(mlVector3D());
  uqVoice3D_PlayStation2* a = Voice(mlVector3D());
  uqVoice3D_PlayStation2* b = Voice(mlVector3D());
  uqVoice3D_PlayStation2* c = Voice(mlVector3D());
  uqVoice3D_PlayStation2* d = Voice(mlVector3D());
  uqVoice3D_PlayStation2* quiet = Voice(mlVector3D());
  a->SetLoudness(0.5f);
  b->SetLoudness(0.5f);
  c->SetLoudness(0.9f);
  d->SetLoudness(0.1f);
  d->SetPriorityGroup(0);
  // Stopped while its loudness is still full, so its low rank can come only from not playing.
  quiet->Stop();
  Frame();
  EXPECT_EQ(100, d->GetOrderNumber());  // group 0 first, however quiet
  EXPECT_EQ(101, c->GetOrderNumber());  // then the loudest
  EXPECT_EQ(102, a->GetOrderNumber());  // equal loudness: the lower handle
  EXPECT_EQ(103, b->GetOrderNumber());
  Frame();
  std::vector<int32_t> keys;
  const std::vector<int32_t> p = LastPacket();
  // The key stands five words after the item number 18. Skipping seven more words, plus the loop's
  // own step, passes the whole record, so that a handle or value equal to 18 is not taken for a
  // new item.
  for (size_t i = 0; i + 1 < p.size(); ++i)
    if (p[i] == 18) keys.push_back(p[i + 5]), i += 7;
  // The order numbers return as sort keys, with 50000 added outside group 0. There are four keys
  // for five voices: the stopped one sends no record.
  EXPECT_EQ((std::vector<int32_t>{100, 50101, 50102, 50103}), keys);
  // A voice the client has stopped never goes first; it counts as silent.
  struct Case {
    uqVoice3D_PlayStation2 *x, *y;
    bool first;
  } cases[] = {{quiet, d, false}, {d, quiet, true}, {a, b, true}, {b, a, false}, {quiet, a, false}};
  for (const Case& k : cases)
    EXPECT_EQ(k.first, uqVoice3D_PlayStation2::IsHigherPriority(k.x, k.y)) << k.x->GetHandle() << k.y->GetHandle();
}

TEST_F(VoiceTest, TheNearestMicrophoneHearsAndTheFirstOnATie) {
  uqMicrophone3D* north = Microphone(mlVector3D(0, 10, 0));
  Microphone(mlVector3D(0, -10, 0));
  uqVoice3D_PlayStation2* v = Voice(mlVector3D());
  Frame();
  // Both microphones are 10 away, so the first one made wins; seen from y = 10 the voice lies
  // toward -Y, its right.
  EXPECT_FLOAT_EQ(1.0f, v->GetPan());  // from the first: the voice lies to its right
  v->SetPosition(mlVector3D(0, -5, 0));
  Frame();
  // At y = -5 the second microphone is 5 away and the first 15. The voice is now on the left of
  // the nearer one, at 4 / 5 = 0.8.
  EXPECT_FLOAT_EQ(-1.0f, v->GetPan());
  EXPECT_FLOAT_EQ(0.8f, v->GetPerceivedLoudness());
  // A preferred microphone wins over a nearer one: the voice is heard from 15 away, on the right
  // again.
  v->SetPreferredMicrophone(north);
  Frame();
  EXPECT_FLOAT_EQ(1.0f, v->GetPan());
  EXPECT_FLOAT_EQ(4.0f / 15.0f, v->GetPerceivedLoudness());
}

TEST_F(VoiceTest, ABoxSourceIsHeardFromItsNearestPoint) {
  uqMicrophone3D* m = Microphone(mlVector3D());
  mlTransform box;
  box.SetTranslation(mlVector3D(0, 20, 0));
  // The second argument holds half sizes: around y = 20 the box reaches from 14 to 26. Its nearest
  // point to the origin is at 14, hence 4 / 14.
  uqBoxPositionBehaviour behaviour(box, mlVector3D(2, 6, 2));
  // Far from the box on purpose: once a behaviour is set, the voice's own position no longer
  // counts.
  uqVoice3D_PlayStation2* v = Voice(mlVector3D(100, 100, 100));
  v->SetPositionBehaviour(&behaviour);
  Frame();
  EXPECT_NEAR(4.0f / 14.0f, v->GetPerceivedLoudness(), 1e-5f);
  EXPECT_NEAR(-1.0f, v->GetPan(), 1e-5f);
  m->SetPosition(mlVector3D(1, 22, 1));  // inside: heard where the listener is
  Frame();
  EXPECT_EQ(1.0f, v->GetPerceivedLoudness());
  EXPECT_EQ(0.0f, v->GetPan());
  // From y = 40 the nearest face is the far one, at 20 + 6 = 26.
  behaviour.SetReferencePosition(mlVector3D(0, 40, 0));
  EXPECT_NEAR(26.0f, behaviour.GetPosition().y, 1e-4f);
}

TEST_F(VoiceTest, ToneLibrariesLoadListAndBecomeAvailable) {
  WriteLibrary("ui.tlb", {Tone("Beep", 22050, 2205, false), Tone("Hum", 22050, 2205, true)});
  uqToneLibrary* lib = m_device->CreateToneLibrary(0);
  sndTestSetLoadDelay(2);
  lib->Load("ui.tlb");
  EXPECT_FALSE(lib->IsAvailable());
  EXPECT_EQ(1, g_uqPendingToneLibraryLoadRequests);
  for (int i = 0; i < 3; ++i) Frame();  // pending until its packet, then two more
  EXPECT_EQ(1, m_device->GetPendingToneLibraryLoads());
  Frame();
  EXPECT_EQ(0, m_device->GetPendingToneLibraryLoads());
  // Two conditions must both hold: the load has finished, and a second has gone by since the
  // request. So far only the first one does.
  EXPECT_FALSE(lib->IsAvailable());  // not a second since the request yet
  Frame(50);
  EXPECT_TRUE(lib->IsAvailable());
  EXPECT_EQ((std::vector<zorString>{"Beep", "Hum"}), lib->GetToneNames());
  size_t before = LogSize();
  lib->Unload();
  EXPECT_EQ((std::vector<std::string>{"call 82 (192 bytes)"}), Log(before));
  before = LogSize();
  m_device->DeleteToneLibrary(lib);
  EXPECT_EQ((std::vector<std::string>{"call 81 (64 bytes)"}), Log(before));
}

TEST_F(VoiceTest, EffectSelectionDelayAndReturnLevel) {
  uqDigitalFx_PlayStation2* fx = static_cast<uqDigitalFx_PlayStation2*>(m_device->CreateDigitalFx(0));
  const size_t before = LogSize();
  fx->SelectEffect("Studio C");
  fx->SetDelay(0.25f);
  fx->SetFeedback(0.5f);
  fx->SetReturnLevel(0.75f);
  Frame();
  // Selecting an effect, the delay and the feedback each make a call at once. The return level
  // waits for the frame and is listed as an item of its packet, after call 21.
  EXPECT_EQ((std::vector<std::string>{"call 129 (192 bytes)", "call 128 (64 bytes)", "call 128 (64 bytes)",
                                      "call 21 (64 bytes)", "item 32 return 0.75", "item 21", "item 1"}),
            Log(before));
  m_device->DeleteDigitalFx(fx);
}

TEST_F(VoiceTest, TheModulePlaysTheVoiceOnItsPanSideAndEndsAOneShot) {
  WriteLibrary("fx.tlb", {Tone("Hum", 48000, 4800, true, 500), Tone("Tick", 48000, 2400, false, 500)});
  uqToneLibrary* lib = m_device->CreateToneLibrary(0);
  lib->Load("fx.tlb");
  Microphone(mlVector3D());
  uqVoice3D_PlayStation2* v = Voice(mlVector3D(0, -8, 0));  // to the right
  v->SetTone("Hum");
  Frame();
  Frame();
  // Switched on once the voice is running, so that the silence before its start is not captured.
  sndTestCaptureSamples(true);
  Frame(5);
  Frame();
  const std::vector<int16_t>& s = sndTestSamples();
  ASSERT_FALSE(s.empty());
  double left = 0, right = 0;
  // Samples are interleaved, left then right.
  for (size_t i = 0; i + 1 < s.size(); i += 2) {
    left += std::abs(s[i]);
    right += std::abs(s[i + 1]);
  }
  // The added 1 keeps the test meaningful when the left side is completely silent: the right side
  // must then still exceed 100.
  EXPECT_GT(right, 100 * (left + 1));
  EXPECT_TRUE(v->IsDevicePlaying());
  // A one-shot of 50 ms leaves its channel; the next status block says so.
  uqVoice3D_PlayStation2* tick = Voice(mlVector3D(0, 8, 0));
  tick->SetTone("Tick");
  Frame();
  Frame();
  EXPECT_TRUE(tick->IsDevicePlaying());
  Frame(5);
  Frame();
  EXPECT_FALSE(tick->IsDevicePlaying());
  // The looping tone goes on, so only the one-shot's own end has freed a channel.
  EXPECT_TRUE(v->IsDevicePlaying());
  m_device->DeleteToneLibrary(lib);
}

}  // namespace
}  // namespace uqtest
