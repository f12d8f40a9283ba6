// What the meta-game answers race control while its manager lives: the game
// type, the current track's shortcut values, the entrants' pit plans by id and
// which human an entrant is; once the manager is gone race control's defaults
// answer again.
#include <gtest/gtest.h>

#include "metagame_fixture.h"
#include "race/CO_RaceControlHooks.h"

class RaceControlAnswersTest : public MetaGameTest {
 protected:
  void SetUp() override {
    MetaGameTest::SetUp();
    coRaceControlHooks::Reset();
    // RSM with shortcut values of its own.
    Put("Metagame/Env4.tdb",
        WorldDatabase({{"Track", {{"ID", "0"}, {"Name", "Mont Ridge"}, {"Abbreviation", "mon"}, {"FullRaceLapCount", "53"}}},
                       {"Track", {{"ID", "1"}, {"Name", "Rosmere"}, {"Abbreviation", "RSM"}, {"FullRaceLapCount", "60"},
                                  {"ShortcutPointMax", "7.5"}, {"ShortcutPointsDeductedPerLap", "1.25"}}}}));
  }
  void TearDown() override {
    coRaceControlHooks::Reset();
    MetaGameTest::TearDown();
  }
};

TEST_F(RaceControlAnswersTest, ManagerAnswersWhileItLives) {
  mgMetaGameManager& m = StartManager();
  m.StartupMetaGame(2);
  mgMetaGame& game = Current();
  ASSERT_TRUE(game.AddEntrant(Player(0, 1)));
  ASSERT_TRUE(game.AddEntrant(AI(2)));
  ASSERT_TRUE(game.AddEntrant(Player(4, 2)));
  EXPECT_EQ(2, coRaceControlHooks::GetGameType());
  EXPECT_EQ(2, coRaceControlHooks::GetHumanPlayerCount());

  // No current race: no shortcut values.
  EXPECT_EQ(0.0f, coRaceControlHooks::GetShortcutPointMax());
  mgRace::SetInstance(game.GetMetaRace(1));
  EXPECT_EQ(7.5f, coRaceControlHooks::GetShortcutPointMax());
  EXPECT_EQ(1.25f, coRaceControlHooks::GetShortcutPointsDeductedPerLap());
  mgRace::SetInstance(game.GetMetaRace(0));
  EXPECT_EQ(0.0f, coRaceControlHooks::GetShortcutPointMax());

  // The race holds copies of the entrants: plans and players go by id.
  for (int32_t i = 0; i < 3; ++i) {
    const mgEntrant copy = *game.GetEntrant(i);
    EXPECT_EQ(&game.GetEntrant(i)->GetPitStops(), coRaceControlHooks::GetPitStops(&copy)) << i;
  }
  const mgEntrant first = *game.GetPlayerEntrant(1);
  const mgEntrant second = *game.GetPlayerEntrant(2);
  EXPECT_EQ(0, coRaceControlHooks::GetPlayerIndex(&first));
  EXPECT_EQ(1, coRaceControlHooks::GetPlayerIndex(&second));
  mgEntrant stranger = AI(6);
  stranger.SetID(99);
  EXPECT_EQ(nullptr, coRaceControlHooks::GetPitStops(&stranger));
  EXPECT_EQ(nullptr, coRaceControlHooks::GetPitStops(nullptr));

  delete m_manager;
  m_manager = nullptr;
  mgMetaGame::s_instance = nullptr;
  mgRace::UnsetInstance();
  EXPECT_EQ(-1, coRaceControlHooks::GetGameType());
  EXPECT_EQ(1, coRaceControlHooks::GetHumanPlayerCount());
  EXPECT_EQ(nullptr, coRaceControlHooks::GetPitStops(&first));
}

TEST_F(RaceControlAnswersTest, ManagerLeavesOtherAnswersInPlace) {
  // Another owner's answers stay when the manager goes.
  StartManager();
  static int32_t (*const other)() = [] { return 11; };
  coRaceControlHooks::s_getGameType = other;
  delete m_manager;
  m_manager = nullptr;
  EXPECT_EQ(11, coRaceControlHooks::GetGameType());
}
