// The replay recorder and player over race cars on flat ground: the stream
// it writes, playback that repeats a drive bit for bit, the saved form and
// the refusal of damaged replays.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "car/RE_Car.h"
#include "car/RE_CarController.h"
#include "car/car_physics_fixture.h"
#include "race/CO_RaceControlHooks.h"
#include "race/RE_CarControllers.h"
#include "race/RE_Entrant.h"
#include "race/RE_CarSync.h"
#include "race/RE_ReplayManager.h"
#include "tests/z8_fatal.h"

namespace {

// A controller whose word the test sets.
class Scripted : public reCarController {
 public:
  // The controllers are plain array members of the fixture, so the test holds a reference of its
  // own and their lifetime does not hang on the cars' references.
  Scripted() { AddReference(); }
  void Update() override {}
  void PutLinkControllerMessage(unsigned char) override {}
  void OnLinkControllerMessage() override {}
  void UseLatestControllerInputs() override {}
  void Set(uint32_t word) { m_packed = word; }
};

// Stands in the target car's seat during playback; the tests read its packed word back to see what
// the replay delivered.
class Ghost : public reGhostCarController {
 public:
  Ghost() { AddReference(); }
};

// A drive that steers, brakes and shifts; the low byte carries noise that
// must never reach the replay.
uint32_t DriveWord(int f) {
  // Steering sits in bits 16-23 and makes three runs: 0x7F for frames 0-39, 0xC0 for 40-79, 0x50
  // from 80. Frames 101-109 swap the accelerator for the brake, and frame 30 alone shifts up. A
  // drive has to be at least 110 frames long to contain all of this.
  uint32_t word = reCarInput_Accelerate | 0x5Au;
  const int steer = f < 40 ? 0x7F : f < 80 ? 0xC0 : 0x50;
  word |= uint32_t(steer) << 16;
  if (f > 100 && f < 110) word = (word & ~uint32_t(reCarInput_Accelerate)) | reCarInput_Brake;
  if (f == 30) word |= reCarInput_GearUp;
  return word;
}

// Two cars 60 units apart, each with its own workshop, scripted controller and ghost controller.
// RecordDrive and PlayDrive run the same frame order on car 0, so the hashes they return can be
// compared frame by frame.
class ReplayTest : public CarPhysicsTest {
 protected:
  void SetUp() override {
    CarPhysicsTest::SetUp();
    for (int i = 0; i < 2; ++i) {
      // The car is handed a raw pointer to its workshop, so the workshop is built first and has to
      // outlive the car.
      m_setups.emplace_back(new reCarPhysicsWorkshop());
      m_setups.back()->CreatePlayerHandlingSettings();
      m_setups.back()->SetToDefaultCarHandling(1);
      PrepareWorkshop(m_setups.back().get());
      m_race.emplace_back(new reCar());
      const zorString ai = "z8AI";
      // The second car in AI mode: each mode has its own collision material.
      m_race.back()->Initialise("z8int", "car", "Teams/T00", reCar::DriveMode_Normal,
                                i == 0 ? reCar::PhysicsMode_Player : reCar::PhysicsMode_AI, &ai, true,
                                m_setups.back().get());
      m_race.back()->SetCarCarCollisions(false);
      Place(i);
    }
  }
  void TearDown() override {
    // Controllers are detached before the cars go, and the cars go before the workshops they point
    // to; the base fixture is taken down last because it was set up first.
    for (auto& c : m_race) c->SetController(nullptr);
    m_race.clear();
    m_setups.clear();
    CarPhysicsTest::TearDown();
  }
  void Place(int i) {
    m_race[size_t(i)]->TeleportCar(mlVector3D(0.0f, 60.0f * float(i), 0.5f), mlQuaternion(mlAxis_Z, 0.0f));
  }
  // One fixed 0.02 step in three passes: the chosen cars update, then the collision world, then
  // the cars take up its results. Recording and playback must both step through here, or their
  // state hashes would part.
  void Step(int cars) {
    for (int i = 0; i < cars; ++i) m_race[size_t(i)]->Update(0.02f);
    m_collision->Update(0.02f);
    for (int i = 0; i < cars; ++i) m_race[size_t(i)]->PostCollisionUpdate();
  }
  // Records car 0 driven frames frames by DriveWord, the frame order of a
  // race frame; the state hash after every frame.
  std::vector<uint64_t> RecordDrive(reReplayManager& m, int frames) {
    reCar& car = *m_race[0];
    car.SetController(&m_scripted[0]);
    // Tests call this several times on one manager, and a source car left from an earlier call
    // would change the car count in the stream.
    m.ClearSourceCars();
    m.AddSourceCar(&car);
    m.StartRecording();
    std::vector<uint64_t> hashes;
    for (int f = 0; f < frames; ++f) {
      // The word is set before Record and Record comes before Step, so slot f holds the word that
      // drives frame f. The hash is taken after the step and the custom data.
      m_scripted[0].Set(DriveWord(f));
      m.Record();
      Step(1);
      m.UpdateCustomData();
      hashes.push_back(reCarSync::StateHash(car));
    }
    // Stopping alone does not replace the replay that can be played; committing does.
    m.StopRecording();
    m.CommitRecording();
    return hashes;
  }
  // The mirror of RecordDrive, with Playback where Record was. The frames argument is an upper
  // limit: asked for 200 frames of a 150-frame recording, it returns 150 hashes, because the
  // Playback call that finds the end adds none.
  std::vector<uint64_t> PlayDrive(reReplayManager& m, int frames, std::vector<uint32_t>* words = nullptr) {
    reCar& car = *m_race[0];
    car.SetController(&m_ghosts[0]);
    m.ClearTargetCars();
    m.AddTargetCar(&car);
    m.StartPlayback();
    std::vector<uint64_t> hashes;
    for (int f = 0; f < frames && m.IsPlaying(); ++f) {
      m.Playback();
      if (!m.IsPlaying()) break;  // the recording's end
      if (words) words->push_back(m_ghosts[0].GetPackedWord());
      Step(1);
      m.UpdateCustomData();
      hashes.push_back(reCarSync::StateHash(car));
    }
    return hashes;
  }
  // The saved form as the race writes it: session id, the block, the seed.
  static std::string Save(reReplayManager& m, int session = 20, unsigned seed = 4321) {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      s.Serialise(session);
      m.Serialise(s);
      s.Serialise(seed);
    }
    return out.Bytes();
  }
  // Reads in the order Save wrote. The seed comes after the replay block, so getting the right
  // seed back shows that the block consumed exactly its own bytes. Success needs both a good
  // stream and no named fault.
  static bool Load(reReplayManager& m, const std::string& bytes, unsigned* seed = nullptr) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    int session = 0;
    s.Serialise(session);
    m.Serialise(s);
    unsigned read = 0;
    s.Serialise(read);
    if (seed) *seed = read;
    return s.Good() && m.GetLoadFault().what.empty();
  }
  // Bytes before the first run slot: a count word (4), the header chunk (3), then for each car a
  // count word and a state chunk with its type byte, and last the count word still open. With a
  // state of S bytes that is 16 + S for one car and 21 + 2S for two.
  int Prefix(int cars) {
    int n = 4 + 3 + 4;
    for (int i = 0; i < cars; ++i) n += 4 + 1 + reReplayManager::StateChunkSize(*m_race[size_t(i)]);
    return n;
  }

  std::vector<std::unique_ptr<reCarPhysicsWorkshop>> m_setups;
  std::vector<std::unique_ptr<reCar>> m_race;
  Scripted m_scripted[2];
  Ghost m_ghosts[2];
};

TEST_F(ReplayTest, PlaybackRepeatsTheRecordedDriveBitForBit) {
  // 150 frames take in the gear shift, both steering changes and the braking of DriveWord.
  reReplayManager m(131072, false);
  const std::vector<uint64_t> recorded = RecordDrive(m, 150);
  ASSERT_TRUE(m.CanPlayback());
  // Somewhere else: playback puts the car back where the recording began.
  m_race[0]->TeleportCar(mlVector3D(200.0f, -100.0f, 0.5f), mlQuaternion(mlAxis_Z, 1.0f));
  std::vector<uint32_t> words;
  const std::vector<uint64_t> played = PlayDrive(m, 200, &words);
  ASSERT_EQ(played.size(), recorded.size()) << "playback ends with the recording";
  // The hash shows that the physics agreed and the word that the input did; comparing words as
  // well tells a wrong input from a drifting simulation.
  for (size_t f = 0; f < recorded.size(); ++f) {
    ASSERT_EQ(played[f], recorded[f]) << "frame " << f;
    EXPECT_EQ(words[f], DriveWord(int(f)) & 0xFFFFFF00u) << "the low byte plays as 0, frame " << f;
  }
  EXPECT_FALSE(m.IsPlaying());
  EXPECT_EQ(m_ghosts[0].GetPackedWord(), uint32_t(reCarInput_NeutralWord)) << "past the end the car is let go";
  // The committed replay survives playback.
  const std::vector<uint64_t> again = PlayDrive(m, 200);
  EXPECT_EQ(again, recorded);
}

TEST_F(ReplayTest, AHeldByteIsOneRunOf256Ticks) {
  // A slot is a run byte and a value byte, one for each of the word's top three bytes, highest
  // first. The run byte holds the ticks less one: 256 held ticks store 255 in 6 bytes, and tick
  // 257 opens a second set of slots with run 0, making 12.
  for (int ticks : {256, 257}) {
    reReplayManager m(131072, false);
    m_race[0]->SetController(&m_scripted[0]);
    m_scripted[0].Set(0x117F2200u);
    m.AddSourceCar(m_race[0].get());
    m.StartRecording();
    for (int t = 0; t < ticks; ++t) m.Record();
    m.StopRecording();
    m.CommitRecording();
    const int prefix = Prefix(1);
    const uint8_t* b = m.GetBuffer();
    // A count word is filled in when a chunk follows its slots; none follows here, so it keeps all
    // bits set.
    EXPECT_EQ(std::memcmp(b + prefix - 4, "\xFF\xFF\xFF\xFF", 4), 0) << "the last count word stays open";
    ASSERT_EQ(m.GetCommittedLength(), prefix + (ticks == 256 ? 6 : 12)) << ticks;
    const uint8_t first[6] = {255, 0x11, 255, 0x7F, 255, 0x22};
    EXPECT_EQ(std::memcmp(b + prefix, first, 6), 0) << ticks;
    if (ticks == 257) {
      const uint8_t second[6] = {0, 0x11, 0, 0x7F, 0, 0x22};
      EXPECT_EQ(std::memcmp(b + prefix + 6, second, 6), 0);
    }
  }
}

TEST_F(ReplayTest, CustomDataIsWrittenInOrderAndReplayed) {
  // One car: steering wheel, set-up, pit time, no separator. Two: each car's
  // chunks end with a separator whenever any car has some due.
  for (int cars : {1, 2}) {
    reReplayManager m(131072, false);
    for (int i = 0; i < cars; ++i) {
      // The cars are used again for the second pass, and playback in the first leaves a pit time
      // of 12.5 on car 0, so the state is reset here.
      m_race[size_t(i)]->m_pitTime = reCar::c_PitTime_NotSet;
      m_race[size_t(i)]->m_setupChanged = false;
      m_race[size_t(i)]->SetController(&m_scripted[i]);
      m_scripted[i].Set(0x007F0000u);
      m_scripted[i].m_steeringWheel = 0;
      m.AddSourceCar(m_race[size_t(i)].get());
    }
    m.StartRecording();
    // This tick has nothing due, so the stream holds slots alone up to the chunks of the second
    // Record.
    m.Record();
    reCar& car = *m_race[0];
    m_scripted[0].m_steeringWheel = 1;
    car.m_setupChanged = true;
    car.m_pitTime = 12.5f;
    m.Record();
    // Record clears what it has written; otherwise the third Record would write the set-up and pit
    // time again and the length checked below would be too long.
    EXPECT_FALSE(car.m_setupChanged);
    EXPECT_EQ(car.m_pitTime, reCar::c_PitTime_NotSet);
    m.Record();
    m.StopRecording();
    m.CommitRecording();
    const uint8_t* b = m.GetBuffer();
    // The first tick wrote 6 bytes of slots for each car. The second tick's words are the same and
    // only lengthen those runs, so its first chunk follows directly.
    int at = Prefix(cars) + 6 * cars;
    EXPECT_EQ(b[at], 2);
    EXPECT_EQ(b[at + 1], 1);
    uint32_t count;
    std::memcpy(&count, b + Prefix(cars) - 4, 4);
    // The count is in values, three for each car and tick: one tick before the chunk gives 3 for
    // one car and 6 for two.
    EXPECT_EQ(count, uint32_t(3 * cars)) << "the count word before the chunk";
    // Past the chunk's type and value, then the 4-byte count word that follows each chunk.
    at += 2 + 4;
    EXPECT_EQ(b[at], 3);
    EXPECT_EQ(std::memcmp(b + at + 1, "BREM", 4), 0);
    at += 1 + reReplayManager::SetupChunkSize() + 4;
    EXPECT_EQ(b[at], 4);
    float pit;
    std::memcpy(&pit, b + at + 1, 4);
    EXPECT_EQ(pit, 12.5f);
    at += 5 + 4;
    // The held words add no slots: what follows is the separators alone.
    if (cars == 2) {
      // A separator is 5 bytes with its count word, so two of them account for the last 10 bytes.
      EXPECT_EQ(b[at], 5);
      EXPECT_EQ(b[at + 5], 5) << "car 1 gets its separator too";
      at += 10;
    }
    EXPECT_EQ(m.GetCommittedLength(), at) << cars;
    // Played back, the chunks reach the targets.
    for (int i = 0; i < cars; ++i) m_race[size_t(i)]->SetController(&m_ghosts[i]);
    for (int i = 0; i < cars; ++i) m.AddTargetCar(m_race[size_t(i)].get());
    m_ghosts[0].m_steeringWheel = 0;
    reEntrant player(reEntrant::Type_Player, 1);
    reEntrant* (*saved)(const reCar*) = coRaceControlHooks::s_getEntrant;
    // The hook is a plain function pointer, so the lambda cannot capture the entrant and reaches
    // it through a static, set afresh in each pass because the entrant is local to the loop.
    static reEntrant* s_player;
    s_player = &player;
    coRaceControlHooks::s_getEntrant = [](const reCar*) { return s_player; };
    g_pitMenuExited_Player1 = false;
    m.StartPlayback();
    ASSERT_TRUE(m.IsPlaying());
    // The first tick plays before any chunk, so the wheel value stays 0; the second delivers the
    // chunks recorded with it.
    m.Playback();
    EXPECT_EQ(m_ghosts[0].m_steeringWheel, 0);
    m.Playback();
    EXPECT_EQ(m_ghosts[0].m_steeringWheel, 1);
    EXPECT_EQ(car.m_pitTime, 12.5f);
    EXPECT_TRUE(g_pitMenuExited_Player1);
    // The hook goes back before the entrant it returns leaves scope.
    coRaceControlHooks::s_getEntrant = saved;
    g_pitMenuExited_Player1 = false;
  }
}

TEST_F(ReplayTest, AFullBufferEndsMidTickAndPlaybackLetsTheLaterCarsGo) {
  // Two cars whose words change every tick, in a buffer that fills up.
  const int size = Prefix(2) + 4 + 1024 + 40;
  reReplayManager m(size, false);
  for (int i = 0; i < 2; ++i) {
    m_race[size_t(i)]->SetController(&m_scripted[i]);
    m.AddSourceCar(m_race[size_t(i)].get());
  }
  m.StartRecording();
  int ticks = 0;
  std::vector<uint32_t> sent[2];
  while (m.IsRecording()) {
    for (int i = 0; i < 2; ++i) {
      // All three recorded bytes differ from the tick before, so no run grows and each car costs 6
      // bytes a tick: car 0 sends 00 01 00, then 07 02 01. The low byte stays 0 so that the played
      // word can be compared whole.
      const uint32_t w = uint32_t(ticks * 7 + i * 3) << 24 | uint32_t(ticks + 1) << 16 | uint32_t(i + ticks) << 8;
      m_scripted[i].Set(w);
      sent[i].push_back(w);
    }
    m.Record();
    ++ticks;
  }
  m.CommitRecording();
  ASSERT_TRUE(m.CanPlayback());
  // A full tick is 12 bytes for two cars, so a length 6 past a whole number of ticks means the
  // buffer ended after car 0 and before car 1.
  ASSERT_EQ(m.GetCommittedLength() % 12, (Prefix(2) + 6) % 12) << "the last tick holds car 0 alone";
  for (int i = 0; i < 2; ++i) m_race[size_t(i)]->SetController(&m_ghosts[i]);
  for (int i = 0; i < 2; ++i) m.AddTargetCar(m_race[size_t(i)].get());
  m.StartPlayback();
  for (int t = 0; t < ticks; ++t) {
    ASSERT_TRUE(m.IsPlaying()) << t;
    m.Playback();
    EXPECT_EQ(m_ghosts[0].GetPackedWord(), sent[0][size_t(t)]) << t;
    // Car 1's word for the last tick was set but never stored, so that tick is left out here and
    // checked after the loop.
    if (t + 1 < ticks) EXPECT_EQ(m_ghosts[1].GetPackedWord(), sent[1][size_t(t)]) << t;
  }
  EXPECT_EQ(m_ghosts[1].GetPackedWord(), uint32_t(reCarInput_NeutralWord)) << "car 1 got no values on the last tick";
  EXPECT_FALSE(m.IsPlaying());
}

TEST_F(ReplayTest, HeadersCopiesCommitsAndFreeing) {
  // The 20-frame replay made here is the one the refused playback, the empty recording and the
  // copies below must leave alone.
  reReplayManager m(131072, false);
  RecordDrive(m, 20);
  const int length = m.GetCommittedLength();
  // Two targets for a one-car recording: nothing happens.
  m_race[0]->SetController(&m_ghosts[0]);
  m_race[1]->SetController(&m_ghosts[1]);
  m.AddTargetCar(m_race[0].get());
  m.AddTargetCar(m_race[1].get());
  m.StartPlayback();
  EXPECT_FALSE(m.IsPlaying());
  // An empty recording keeps the replay.
  m.StartRecording();
  m.StopRecording();
  EXPECT_EQ(m.GetCommittedLength(), length);
  reReplayManager empty(131072, false);
  empty.AddSourceCar(m_race[0].get());
  empty.CommitRecording();
  EXPECT_FALSE(empty.CanPlayback()) << "nothing recorded, nothing to commit";
  // CopyTo: one byte short refuses and changes nothing; enough room copies.
  reReplayManager shortOne(length - 1 + 4, false), fits(length + 4, false);
  RecordDrive(shortOne, 3);
  const int before = shortOne.GetCommittedLength();
  EXPECT_FALSE(m.CopyTo(&shortOne));
  EXPECT_EQ(shortOne.GetCommittedLength(), before);
  ASSERT_TRUE(m.CopyTo(&fits));
  EXPECT_EQ(std::memcmp(fits.GetBuffer(), m.GetBuffer(), size_t(length)), 0);
  // A new recording replaces the committed one.
  const std::vector<uint64_t> second = RecordDrive(m, 10);
  EXPECT_EQ(PlayDrive(m, 30), second);
  // A recording whose start does not fit after the committed one is cut:
  // committing it keeps the replay there was.
  reReplayManager tight(length + 4 + length / 2, false);
  const std::vector<uint64_t> kept = RecordDrive(tight, 20);
  ASSERT_EQ(tight.GetCommittedLength(), length);
  RecordDrive(tight, 5);
  EXPECT_EQ(tight.GetCommittedLength(), length);
  EXPECT_EQ(PlayDrive(tight, 30), kept);
  // Freed: nothing records or plays.
  m.FreeBuffer();
  EXPECT_FALSE(m.CanPlayback());
  // A source car is added so that the refusal comes from the freed buffer and not from having
  // nothing to record.
  m.AddSourceCar(m_race[0].get());
  m.StartRecording();
  EXPECT_FALSE(m.IsRecording());
  m.StartPlayback();
  EXPECT_FALSE(m.IsPlaying());
}

TEST_F(ReplayTest, PlayingToACarWithoutAGhostControllerIsFatal) {
  reReplayManager m(131072, false);
  RecordDrive(m, 5);
  m_race[0]->SetController(&m_scripted[0]);
  m.AddTargetCar(m_race[0].get());
  EXPECT_FATAL(m.StartPlayback(), "cannot play replay to target car 0 without ghost car controller");
}

TEST_F(ReplayTest, TheSavedFormRoundTripsAndSkipsAnotherManagersSyncBlocks) {
  reReplayManager m(131072, false);
  m.AllocateSyncBlocks(1000);
  m_race[0]->SetController(&m_scripted[0]);
  m.AddSourceCar(m_race[0].get());
  m.StartRecording();
  for (int f = 0; f < 30; ++f) {
    m_scripted[0].Set(DriveWord(f));
    m.Record();
    // One sync block for each tick, taken after Record and before the step. The playback loop
    // below calls UpdateCarSync at the same point, since blocks taken on different sides of a step
    // would not agree.
    m.UpdateCarSync();
    Step(1);
  }
  m.StopRecording();
  m.CommitRecording();
  ASSERT_EQ(m.GetCommittedSyncBlocks(), 30);
  const std::string saved = Save(m);
  // Read by a manager with blocks: the blocks come back.
  reReplayManager withSync(131072, false);
  withSync.AllocateSyncBlocks(100);
  unsigned seed = 0;
  ASSERT_TRUE(Load(withSync, saved, &seed));
  EXPECT_EQ(seed, 4321u);
  EXPECT_EQ(withSync.GetCommittedSyncBlocks(), 30);
  ASSERT_EQ(withSync.GetCommittedLength(), m.GetCommittedLength());
  EXPECT_EQ(std::memcmp(withSync.GetBuffer(), m.GetBuffer(), size_t(m.GetCommittedLength())), 0);
  // Without: the blocks are skipped and the seed after them is the seed.
  reReplayManager plain(131072, false);
  seed = 0;
  ASSERT_TRUE(Load(plain, saved, &seed));
  EXPECT_EQ(seed, 4321u);
  // The plain copy lacks 30 blocks of 12 bytes and the two words ahead of them, block size and
  // block count: 368 bytes. The sync flag byte is written either way.
  EXPECT_EQ(Save(plain).size(), saved.size() - 30 * 12 - 8) << "saved again without blocks";
  // Played against the blocks, every tick agrees.
  Place(0);
  m_race[0]->SetController(&m_ghosts[0]);
  withSync.AddTargetCar(m_race[0].get());
  withSync.StartPlayback();
  ASSERT_TRUE(withSync.IsPlaying());
  for (int f = 0; f < 30; ++f) {
    withSync.Playback();
    withSync.UpdateCarSync();
    // The comparison has to come before the step: it sets the state playback has reached against
    // the block recorded for the same tick.
    ASSERT_EQ(withSync.GetLastComparison(0), 7u) << f;
    Step(1);
  }
}

TEST_F(ReplayTest, DamagedReplaysAreRefusedNamingTheFaultAndItsOffset) {
  reReplayManager source(131072, false);
  RecordDrive(source, 40);
  const std::string good = Save(source);
  const int L = source.GetCommittedLength();
  const int data = 4 + 4 + 4;  // magic, session id, length
  const int state = reReplayManager::StateChunkSize(*m_race[0]);
  // One damaged replay and the refusal expected of it. The offset counts from the start of the
  // saved form for faults found on loading, and from the start of the stream for those found by
  // CheckStream.
  struct Case {
    const char* name;
    std::string bytes;
    const char* what;
    int offset;
    bool onLoad;  // refused on loading, else when checked against the cars
  };
  // Overwrites bytes of the good form in place. Near the end a longer patch makes the file longer,
  // since replace stops at the last byte: the 9-byte sync patch covers the 5 bytes of flag and
  // seed and adds 4.
  const auto put = [&](int at, const std::string& b) {
    std::string s = good;
    s.replace(size_t(at), b.size(), b);
    return s;
  };
  const auto word = [](uint32_t w) { return std::string(reinterpret_cast<const char*>(&w), 4); };
  // A stream committed shorter by n bytes, the saved form around it kept whole.
  const auto cut = [&](int n) {
    // The length word at byte 8 is lowered to match, so loading succeeds and the fault is left for
    // CheckStream to find.
    std::string s = good;
    s.erase(size_t(data + L - n), size_t(n));
    return s.replace(8, 4, word(uint32_t(L - n)));
  };
  // Some numbers behind the cases: one car has 3 values a tick, so a count of 4 is not whole
  // ticks. Cutting one byte leaves half of a two-byte slot, which starts at L - 2. The unknown
  // chunk needs its count word set to 3, one tick, so that the reader looks for a chunk there at
  // all. Five claimed sync blocks would need 60 bytes, and the file ends at the count.
  const std::vector<Case> cases = {
      {"length past the capacity", put(8, word(131069)), "replay length 131069 outside 0-131068", 8, true},
      {"negative length", put(8, word(0xFFFFFFF0u)), "replay length -16 outside", 8, true},
      {"data cut", good.substr(0, size_t(data + L - 1)), "replay data of", data, true},
      {"sync flag cut", good.substr(0, size_t(data + L)), "sync flag cut", data + L, true},
      {"sync size", put(data + L, std::string("\x01", 1) + word(13)), "sync block size 13, not 12", data + L + 1, true},
      {"sync cut", put(data + L, std::string("\x01", 1) + word(12) + word(5)), "sync section of 5 blocks cut",
       data + L + 9, true},
      {"first count", put(data, word(3)), "first count word 3, not 0", data, true},
      {"header letter", put(data + 5, "x"), "header letter 120", data + 5, true},
      {"no cars", put(data + 6, std::string("\0", 1)), "0 cars, not 1-8", data + 6, true},
      {"nine cars", put(data + 6, "\x09"), "9 cars, not 1-8", data + 6, true},
      {"state chunk type", put(data + 11, "\x02"), "chunk type 2, not car 0's state", 11, false},
      {"state magic", put(data + 12, "BREX"), "car state without its serialiser header", 12, false},
      {"count not whole ticks", put(data + 12 + state, word(4)), "count word 4 not whole ticks", 12 + state, false},
      {"run slot cut", cut(1), "run slot cut", L - 1 - 1, false},
      {"an unknown chunk", put(data + Prefix(1) + 6, "\x09").replace(size_t(data + 12 + state), 4, word(3)),
       "unexpected chunk type 9", Prefix(1) + 6, false},
  };
  for (const Case& c : cases) {
    reReplayManager m(131072, false);
    const bool loaded = Load(m, c.bytes);
    if (c.onLoad) {
      EXPECT_FALSE(loaded) << c.name;
      EXPECT_NE(m.GetLoadFault().what.find(c.what), std::string::npos) << c.name << ": " << m.GetLoadFault().what;
      EXPECT_EQ(m.GetLoadFault().offset, c.offset) << c.name;
      EXPECT_FALSE(m.CanPlayback()) << c.name;
      continue;
    }
    // These cases must load first; their faults show only once the stream is read against the size
    // of the car's state.
    ASSERT_TRUE(loaded) << c.name << ": " << m.GetLoadFault().what;
    reReplayManager::Fault fault;
    EXPECT_FALSE(m.CheckStream(&state, 1, &fault)) << c.name;
    EXPECT_NE(fault.what.find(c.what), std::string::npos) << c.name << ": " << fault.what;
    EXPECT_EQ(fault.offset, c.offset) << c.name;
    // A failed check also withdraws the replay, even though loading had accepted it.
    EXPECT_FALSE(m.CanPlayback()) << c.name;
  }
  // The whole file is accepted, and so is the check against the car.
  reReplayManager m(131072, false);
  // The undamaged form has to pass both stages, which shows that the refusals above come from the
  // damage alone.
  ASSERT_TRUE(Load(m, good));
  reReplayManager::Fault fault;
  EXPECT_TRUE(m.CheckStream(&state, 1, &fault)) << fault.what;
  EXPECT_EQ(m.GetCommittedLength(), L);
}

}  // namespace
