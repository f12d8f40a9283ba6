// A loaded save image's meta-game portion, read through the hook the
// meta-game manager installs; its replay portion through a double.
#include <gtest/gtest.h>

#include "game/PE_GamePersistence.h"
#include "metagame_fixture.h"
#include "z8_restore.h"

namespace {

// Builds a save image from a meta-game record followed directly by a replay record, then reads the
// two portions back in that order and checks the read position after each. The meta-game part goes
// through the hook that the manager installs; the replay part goes through a test function that
// stores its laps in this variable.
int s_filingReplayLaps = 0;

class FilingTest : public MetaGameTest {
 protected:
  void SetUp() override {
    // Both hooks are recorded before the base SetUp and put back after its TearDown, so changes
    // made by the manager or the test do not reach other tests.
    m_restore(peReplayFiling::s_readMetaGame)(peReplayFiling::s_readReplay);
    MetaGameTest::SetUp();
  }
  void TearDown() override {
    peLoadedReplayReceptacle::DeleteReplayFiling();
    MetaGameTest::TearDown();
    m_restore.Now();
  }
  z8Restore m_restore;
};

TEST_F(FilingTest, MetaGamePortionComesBackThroughTheManagerThenTheReplay) {
  EXPECT_EQ(nullptr, peReplayFiling::s_readMetaGame);
  StartManager();
  ASSERT_NE(nullptr, peReplayFiling::s_readMetaGame) << "installed by the manager";
  m_manager->StartupMetaGame(2);
  ASSERT_TRUE(Current().AddEntrant(AI(5)));
  ASSERT_TRUE(Current().AddEntrant(AI(7)));
  const std::string meta = WriteState(true);
  bqBinaryGrowingOutputStream replayOut;
  {
    bqSerialiser s(replayOut);
    int laps = 12;
    s.BeginBlock("Replay");
    s.TextLabel("Laps");
    s.Serialise(laps);
    s.EndBlock();
  }
  const std::string image = meta + replayOut.Bytes();
  // Another mode is current when the image comes in.
  m_manager->ShutdownMetaGame();
  // Type 1 is current now, so finding type 2 with its two entrants after the load shows they came
  // from the image.
  m_manager->StartupMetaGame(1);

  peReplayFiling::s_readReplay = [](bqSerialiser& s) {
    s.BeginBlock("Replay");
    s.TextLabel("Laps");
    s.Serialise(s_filingReplayLaps);
    s.EndBlock();
    return s.Good();
  };
  s_filingReplayLaps = 0;
  peLoadedReplayReceptacle::s_replayFiling = new peReplayFiling(image.data(), int32_t(image.size()));
  peReplayFiling& f = *peLoadedReplayReceptacle::s_replayFiling;
  f.LoadMetaGamePortion();
  EXPECT_EQ(2, m_manager->GetCurrentType());
  ASSERT_EQ(2, Current().GetEntrantCount());
  EXPECT_EQ(m_world->GetDriver(7), Current().GetEntrant(1)->GetDriver());
  EXPECT_EQ(int32_t(meta.size()), f.GetReadPosition()) << "where the serialiser stopped";
  f.LoadReplayPortion();
  EXPECT_EQ(12, s_filingReplayLaps);
  EXPECT_EQ(int32_t(image.size()), f.GetReadPosition());
  m_manager->ShutdownMetaGame();

  delete m_manager;
  // Cleared because the base TearDown still has to run after this early delete.
  m_manager = nullptr;
  EXPECT_EQ(nullptr, peReplayFiling::s_readMetaGame) << "removed with the manager";
}

}  // namespace
