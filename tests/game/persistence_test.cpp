// The persistence facade: the auto-save state machine, the request queue,
// slot records and checks, the save icon's description and preloaded file,
// the card manager's lifetime, and loaded save images read through hooks.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_MemoryCardPS2.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "game/PE_GamePersistence.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/mc/mc.h"
#include "platform/pf_le.h"
#include "platform/sif/sif_iop.h"
#include "z8_fatal.h"
#include "z8_restore.h"

namespace {

// Runs the persistence facade against a throwaway disc and card folder under /tmp, and looks at
// its state after each call. The auto-save state decides whether save, load and ghost requests
// enter a ring of waiting tasks, which Update or FlushAllTasks then empties. The fixture builds
// the folders, resets the simulated hardware and owns the single facade, so a test that wants a
// second one must delete the first. The last tests hand serialised bytes to a replay filing and
// read them back through hook functions that stand for the game's own readers. These bytes are the
// icon file's content, compared later with what the facade preloaded.
const char c_iconBytes[] = "our icon: a racing car";

void WriteHostFile(const std::string& path, const std::string& bytes) {
  // Binary mode keeps the bytes as they are, and an existing file is replaced.
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

std::string ReadHostFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, not an error, so a missing source module
  // would show up later as an empty copy.
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Saves (names not beginning with ".") in a card's folder; 0 without one.
int SavesOnCard(const std::string& folder) {
  int n = 0;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

// A disc of the card modules and (unless told otherwise) a save icon, and a
// card folder with nothing in it.
class PersistenceTest : public testing::Test {
 protected:
  void SetUp() override {
    // The globals are captured before anything changes them. The filing tests replace the two
    // reader hooks, and those must not leak into the next test.
    m_restore(g_zorUseFinalMedia)(peReplayFiling::s_readMetaGame)(peReplayFiling::s_readReplay);
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/z8persistXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_root = dir;
    const std::string iop = m_root + "/disc/Z8_DEMO/IOP";
    ASSERT_EQ(0, std::system(("mkdir -p '" + iop + "' '" + m_root + "/disc/Z8_DEMO/memcard' '" + m_root +
                              "/cards'").c_str()));
    for (const char* module : {"MCMAN.IRX", "MCSERV.IRX"})
      WriteHostFile(iop + "/" + module, ReadHostFile(std::string(Z8_SOURCE_DIR "/data/Z8_DEMO/IOP/") + module));
    WriteHostFile(m_root + "/disc/Z8_DEMO/memcard/slime1.ico", std::string(c_iconBytes, sizeof c_iconBytes - 1));
    // The simulated processor and card keep state for the whole process, so they are cleared
    // before this test's folders are set.
    sifIopReset();
    mcReset();
    mcSetCardFolder((m_root + "/cards").c_str());
    pfSetDataRoot((m_root + "/disc").c_str());
    bqDirectory::ResetForTesting();
    // Paths such as "memcard/slime1.ico" are looked up under this root, which sits inside the data
    // root set above.
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    g_zorUseFinalMedia = false;
    osIRXManager_PS2::Startup();
  }
  void TearDown() override {
    // The facade goes first because its destructor still works with the card manager and the
    // filing. The IRX manager and the folders it was started on follow once nothing uses them.
    delete m_facade;
    m_facade = nullptr;
    peLoadedReplayReceptacle::DeleteReplayFiling();
    // Deleting the facade normally shuts the card manager down already. The check covers tests
    // where no facade was completed, such as the one with the missing icon.
    if (bqMemoryCardManager::s_instance) bqMemoryCardManager::Shutdown();
    osIRXManager_PS2::Shutdown();
    bqDirectory::ResetForTesting();
    mcReset();
    mcSetCardFolder(nullptr);
    sifIopReset();
    m_restore.Now();
    std::system(("rm -rf '" + m_root + "'").c_str());
  }

  peGamePersistence& Make() {
    // The old pointer is overwritten without a delete. A test that calls Make in a loop must
    // delete the facade and set m_facade to null at the end of each round, or the earlier one
    // leaks.
    m_facade = new peGamePersistence();
    m_facade->SetSlotUpdatesActive(true);
    return *m_facade;
  }
  // Arms the auto-save through slot 0's record, as a load task would fill it.
  void Arm(peGamePersistence& p) {
    // Bytes 0 and 2 are the two that decide the state: both set means armed, byte 0 alone means
    // the save cannot be taken.
    p.GetSlotInfo(0)[0] = 1;
    p.GetSlotInfo(0)[2] = 1;
    p.SetMetaGameAutoSaveParameters(0, peGamePersistence::MetaGame_Progress);
    // A failed ASSERT leaves just this helper, and the calling test runs on.
    ASSERT_EQ(3, p.GetMetaGameAutoSaveState());
  }

  z8Restore m_restore;
  std::string m_root;
  // Owned by the fixture. Whoever deletes it early must also null it, because TearDown deletes it
  // again.
  peGamePersistence* m_facade = nullptr;
};

TEST_F(PersistenceTest, AutoSaveStateFollowsTheSlotRecord) {
  struct Case {
    const char* what;
    bool disableFirst;
    uint8_t usable, canTakeSave;
    int32_t state, slot;
    bool armedOnce;
  };
  // Slot 2 is one past the two real slots and stands for "none chosen". The armed-once flag starts
  // true and turns false on either arming or switching off; a record that cannot take the save
  // leaves it true.
  const Case cases[] = {
      {"records zero: nothing changes", false, 0, 0, 1, 2, true},
      {"records zero after switching off: still off", true, 0, 1, 4, 2, false},
      {"usable, cannot take the save", false, 1, 0, 0, 2, true},
      {"usable and can take it: armed", false, 1, 1, 3, 1, false},
      {"armed again after switching off", true, 1, 1, 3, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    peGamePersistence& p = Make();
    EXPECT_EQ(1, p.GetMetaGameAutoSaveState());
    EXPECT_TRUE(p.IsArmedOnce());
    if (c.disableFirst) p.DisableMetaGameAutoSave();
    uint8_t* record = p.GetSlotInfo(1);
    record[0] = c.usable;
    record[2] = c.canTakeSave;
    record[1] = 7;  // other bytes mean nothing yet
    // The call returns the record it looked at, so the pointers must be equal. The meta game value
    // 5 differs from the initial 1, which shows below that it is kept just in the armed cases.
    EXPECT_EQ(record, p.SetMetaGameAutoSaveParameters(1, static_cast<peGamePersistence::MetaGame>(5)));
    EXPECT_EQ(c.state, p.GetMetaGameAutoSaveState());
    EXPECT_EQ(c.slot, p.GetAutoSaveSlot());
    EXPECT_EQ(c.state == 3 ? 5 : 1, int(p.GetAutoSaveMetaGame()));
    EXPECT_EQ(c.armedOnce, p.IsArmedOnce());
    EXPECT_EQ(0, p.GetStatus());
    delete m_facade;
    m_facade = nullptr;
  }
}

TEST_F(PersistenceTest, RequestsWaitOnlyWhileArmedButFormatAlways) {
  // 0 cannot take it, 1 initial, 3 armed, 4 switched off.
  for (int32_t state : {0, 1, 3, 4}) {
    SCOPED_TRACE(state);
    peGamePersistence& p = Make();
    if (state == 0 || state == 3) {
      p.GetSlotInfo(0)[0] = 1;
      // State 0 and state 3 differ in this byte alone: 0 cannot take the save, 1 arms it.
      p.GetSlotInfo(0)[2] = state == 3;
      p.SetMetaGameAutoSaveParameters(0, peGamePersistence::MetaGame_Progress);
    }
    if (state == 4) p.DisableMetaGameAutoSave();
    ASSERT_EQ(state, p.GetMetaGameAutoSaveState());
    p.AutoSaveMetaGame();
    p.AutoLoadMetaGame();
    p.LoadGhostPortion(6);
    if (state == 3) {
      ASSERT_EQ(3, p.GetQueuedCount());
      EXPECT_EQ(peGamePersistence::Task_AutoSaveMetaGame, p.GetQueuedTask(0));
      EXPECT_EQ(peGamePersistence::Task_AutoLoadMetaGame, p.GetQueuedTask(1));
      EXPECT_EQ(peGamePersistence::Task_LoadGhostPortion, p.GetQueuedTask(2));
      EXPECT_EQ(6, p.GetGhostIndex());
      // Empties the ring, so that the Format below is the one request waiting in every round.
      p.Update();
    } else {
      EXPECT_EQ(0, p.GetQueuedCount());
      EXPECT_EQ(-1, p.GetGhostIndex()) << "a dropped ghost request keeps no index";
    }
    // 2 again means that no slot has been picked yet.
    EXPECT_EQ(2, p.GetFormatSlot());
    p.Format(1);
    ASSERT_EQ(1, p.GetQueuedCount());
    EXPECT_EQ(peGamePersistence::Task_Format, p.GetQueuedTask(0));
    EXPECT_EQ(1, p.GetFormatSlot());
    delete m_facade;
    m_facade = nullptr;
  }
}

TEST_F(PersistenceTest, QueueRingWrapsAndRefusesAFourthRequest) {
  peGamePersistence& p = Make();
  // Without arming, the save, load and ghost requests would be dropped and the ring could not be
  // filled.
  Arm(p);
  p.AutoSaveMetaGame();
  p.Format(0);
  p.AutoLoadMetaGame();
  // The ring has four places and one stays free. With read at 0 and write at 3, one more request
  // would move write to 0, equal to read, which means empty.
  EXPECT_EQ(3, p.GetQueueWriteIndex());
  // A fourth would make the ring read as empty: refused, the three kept.
  p.LoadGhostPortion(2);
  p.Format(1);
  ASSERT_EQ(3, p.GetQueuedCount());
  EXPECT_EQ(3, p.GetQueueWriteIndex());
  // Task numbers in order of request: 2 auto-save, 4 format, 1 auto-load. The ghost request,
  // number 3, was refused.
  EXPECT_EQ(2, p.GetQueuedTask(0));
  EXPECT_EQ(4, p.GetQueuedTask(1));
  EXPECT_EQ(1, p.GetQueuedTask(2));
  // Update retires them all, unexecuted; the indices go on round the ring.
  p.Update();
  EXPECT_EQ(0, p.GetQueuedCount());
  EXPECT_EQ(3, p.GetQueueReadIndex());
  p.LoadGhostPortion(9);
  p.AutoSaveMetaGame();
  // The ghost request fills place 3 and moves write to 0, then the auto-save fills place 0 and
  // moves it to 1. With read at 3 the count is 1 - 3 + 4 = 2.
  EXPECT_EQ(1, p.GetQueueWriteIndex()) << "the write index wraps at four";
  ASSERT_EQ(2, p.GetQueuedCount());
  EXPECT_EQ(3, p.GetQueuedTask(0));
  EXPECT_EQ(2, p.GetQueuedTask(1));
  p.Update();
  EXPECT_EQ(1, p.GetQueueReadIndex());
  EXPECT_EQ(0, p.GetQueuedCount());
}

TEST_F(PersistenceTest, FlushReturnsWithRequestsThatNoTaskCanRun) {
  peGamePersistence& p = Make();
  p.DisableMetaGameAutoSave();
  // Format is the one request accepted while auto-save is off, so both calls wait. The flush has
  // to empty the ring although it runs nothing, otherwise it would never return.
  p.Format(0);
  p.Format(1);
  p.FlushAllTasks();
  EXPECT_EQ(0, p.GetQueuedCount());
  p.FlushAllTasks();  // nothing waiting: returns at once
  EXPECT_EQ(0, p.GetStatus());
  // No task ran: the card folder holds nothing, the records stay zero.
  EXPECT_EQ(0, SavesOnCard(m_root + "/cards/port0"));
  for (int32_t slot : {0, 1})
    for (int i = 0; i < peGamePersistence::c_slotRecordSize; ++i) EXPECT_EQ(0, p.GetSlotInfo(slot)[i]);
}

TEST_F(PersistenceTest, MessageSlotChecksAndSlotNames) {
  peGamePersistence& p = Make();
  EXPECT_EQ(0, p.GetUIMessage());
  p.SetUIMessage(7);
  EXPECT_EQ(7, p.GetUIMessage());
  EXPECT_EQ(0, p.GetUIMessage()) << "handed over once";

  EXPECT_FALSE(p.IsCheckingForSaves());
  EXPECT_EQ(0, p.GetSlotsToCheck());
  p.SetSlotUpdatesCheckForSaves(false);
  EXPECT_EQ(0, p.GetSlotsToCheck()) << "staying off counts nothing";
  p.SetSlotUpdatesCheckForSaves(true);
  EXPECT_TRUE(p.IsCheckingForSaves());
  // Switching on asks for a check of both slots, hence 2. The count is raised by the switch to on
  // and is not taken back by the switch to off.
  EXPECT_EQ(2, p.GetSlotsToCheck());
  p.SetSlotUpdatesCheckForSaves(false);
  EXPECT_FALSE(p.IsCheckingForSaves());
  EXPECT_EQ(2, p.GetSlotsToCheck()) << "switching off leaves the count";

  EXPECT_EQ(2, reLoadSaveSystem::GetSlotCount());
  EXPECT_STREQ("1", reLoadSaveSystem::GetSlotToString(0));
  EXPECT_STREQ("2", reLoadSaveSystem::GetSlotToString(1));
  EXPECT_STREQ("not a slot", reLoadSaveSystem::GetSlotToString(5));
  EXPECT_STREQ("not a slot", reLoadSaveSystem::GetSlotToString(-1));
  // The records lie back to back, ten bytes each. Index 10 of slot 0 is therefore byte 0 of slot
  // 1, and the pointer itself gives no protection against running over.
  EXPECT_EQ(p.GetSlotInfo(0) + 10, p.GetSlotInfo(1));
  // The pointer getter stops the program for a bad slot, whereas the name getter above answers
  // with a text.
  EXPECT_FATAL(p.GetSlotInfo(2), "peGamePersistence::GetSlotInfo -- no slot 2");
  EXPECT_FATAL(p.GetSlotInfo(-1), "peGamePersistence::GetSlotInfo -- no slot -1");
  EXPECT_FATAL(p.SetMetaGameAutoSaveParameters(2, peGamePersistence::MetaGame_Progress),
               "peGamePersistence::SetMetaGameAutoSaveParameters -- no slot 2");
}

TEST_F(PersistenceTest, IconDescriptionBecomesTheCardRecord) {
  peGamePersistence& p = Make();
  const bqMemoryCardIconDataNative& icon = p.GetIconData();
  EXPECT_EQ(1.0f, icon.m_unused);
  for (int l = 0; l < 3; ++l) EXPECT_EQ(0.0f, icon.m_lightDirections[l][3]);
  uint8_t record[bqMemoryCardNative::c_iconRecordSize];
  bqMemoryCardNative::BuildIconRecord(icon, record);  // fatal for a title the card cannot show
  EXPECT_EQ(0, std::memcmp(record, "PS2D", 4));
  // The record holds twice the line-break value: a break of 10 would be stored as 20.
  EXPECT_EQ(2u * icon.m_titleLineBreak, pfGetLe16(record + 6));
  EXPECT_EQ(64u, pfGetLe32(record + 12));
  // The same colour is expected at all four corners. Each takes four 32-bit numbers, so the last
  // begins at 16 + 16 * 3 = 64 and ends at 80, where the light directions start.
  const int32_t corner[4] = {89, 91, 140, 0};
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(corner[k], int32_t(pfGetLe32(record + 16 + 16 * c + 4 * k)));
  const float directions[3][4] = {{5, 15, 5, 0}, {-5, 15, 5, 0}, {0, 0, 0, 0}};
  // Four rows from offset 128 end at 128 + 64 = 192, where the title begins. The first three rows
  // go with the three directions, and the third light is all zero.
  const float colours[4][4] = {{0.5f, 0.5f, 0.5f, 0}, {0.5f, 0.5f, 0.5f, 0}, {0, 0, 0, 0}, {32, 32, 32, 0}};
  for (int l = 0; l < 3; ++l)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(directions[l][k], pfGetLeFloat(record + 80 + 16 * l + 4 * k));
  for (int l = 0; l < 4; ++l)
    for (int k = 0; k < 4; ++k) EXPECT_EQ(colours[l][k], pfGetLeFloat(record + 128 + 16 * l + 4 * k)) << l;
  // The name inside the record is not the name of the file on the disc, slime1.ico. A change to
  // one does not carry over to the other.
  EXPECT_STREQ("hello.ico", reinterpret_cast<const char*>(record + 260));
  EXPECT_NE(0, record[192]) << "a title";

  // The array has a closing zero that was not written to the file, hence the - 1 here and in the
  // comparison.
  ASSERT_EQ(int32_t(sizeof c_iconBytes - 1), p.GetIconFileSize());
  EXPECT_EQ(0, std::memcmp(c_iconBytes, p.GetIconFile(), sizeof c_iconBytes - 1));
  const reLoadSaveSystem::Task_SaveGame& save = peGamePersistence::GetLoadSaveSystem()->GetSaveTask();
  EXPECT_STREQ("Ghosts", save.m_replayBlockName.c_str());
  EXPECT_EQ(18, save.m_replayBlockCount);
  EXPECT_EQ(10240, save.m_replayBlockSize);
  EXPECT_STREQ("BXKTQW-80734 GPC%02d", METAGAME_DIRECTORY);
  EXPECT_FALSE(peCheatsEnabled());
}

TEST_F(PersistenceTest, MissingIconIsFatal) {
  // The file has to go before Make, because the facade loads the icon while it is being
  // constructed.
  std::remove((m_root + "/disc/Z8_DEMO/memcard/slime1.ico").c_str());
  EXPECT_FATAL(Make(), "peGamePersistence - couldn't preload \"memcard/slime1.ico\"");
}

TEST_F(PersistenceTest, CardManagerLivesWithTheFacadeWithOrWithoutACard) {
  for (bool card : {true, false}) {
    SCOPED_TRACE(card ? "card folder" : "no card");
    mcSetCardFolder(card ? (m_root + "/cards").c_str() : nullptr);
    // In the second round this also proves that deleting the first facade cleared the instance.
    EXPECT_EQ(nullptr, peGamePersistence::GetInstance());
    EXPECT_EQ(nullptr, bqMemoryCardManager::s_instance);
    peGamePersistence& p = Make();
    EXPECT_EQ(&p, peGamePersistence::GetInstance());
    EXPECT_NE(nullptr, peGamePersistence::GetLoadSaveSystem());
    ASSERT_NE(nullptr, bqMemoryCardManager::s_instance);
    EXPECT_TRUE(osIRXManager_PS2::IsModuleLoaded("mcserv.irx"));
    // Planted so that the facade's destructor has a filing to delete; the check at the end of the
    // round expects the pointer to be null.
    peLoadedReplayReceptacle::s_replayFiling = new peReplayFiling("x", 1);
    delete m_facade;
    m_facade = nullptr;
    EXPECT_EQ(nullptr, peGamePersistence::GetInstance());
    EXPECT_EQ(nullptr, peGamePersistence::GetLoadSaveSystem());
    EXPECT_EQ(nullptr, bqMemoryCardManager::s_instance) << "shut down with the load/save system";
    EXPECT_EQ(nullptr, peLoadedReplayReceptacle::s_replayFiling);
  }
}

// ---------------------------------------------------------------- filings

// A binary serialiser stream holding one block with one number.
std::string Portion(const char* block, int value) {
  bqBinaryGrowingOutputStream out;
  {
    // The inner scope destroys the serialiser before the bytes are taken, so nothing it might
    // still write is missed.
    bqSerialiser s(out);
    s.BeginBlock(block);
    s.TextLabel("Value");
    s.Serialise(value);
    s.EndBlock();
  }
  return out.Bytes();
}

// The hook can return just success or failure, so the number it read is passed to the test through
// this variable.
int s_replayValue = 0;
bool ReadReplayDouble(bqSerialiser& s) {
  // The calls must come in the same order as in Portion: block, label, value, end. The block name
  // must also match the one the portion was written with.
  s.BeginBlock("Replay");
  s.TextLabel("Value");
  s.Serialise(s_replayValue);
  s.EndBlock();
  return s.Good();
}

TEST_F(PersistenceTest, FilingReadsItsPortionsInTurnAndNeverPastItsEnd) {
  const std::string meta = Portion("Game", 11), replay = Portion("Replay", 42);
  // Two portions with nothing between them, so the second can be found only if the first read
  // stops exactly at its own end.
  const std::string image = meta + replay;
  // Returning whether the value was 11 turns a misread number into a failed read.
  peReplayFiling::s_readMetaGame = [](bqSerialiser& s) {
    int v = 0;
    s.BeginBlock("Game");
    s.TextLabel("Value");
    s.Serialise(v);
    s.EndBlock();
    return v == 11;
  };
  peReplayFiling::s_readReplay = &ReadReplayDouble;
  s_replayValue = 0;
  // The receptacle owns this filing, which is why it is made with new and removed through
  // DeleteReplayFiling. The reference f must not be used after that.
  peLoadedReplayReceptacle::s_replayFiling = new peReplayFiling(image.data(), int32_t(image.size()));
  peReplayFiling& f = *peLoadedReplayReceptacle::s_replayFiling;
  f.LoadMetaGamePortion();
  EXPECT_EQ(int32_t(meta.size()), f.GetReadPosition());
  f.LoadReplayPortion();
  EXPECT_EQ(42, s_replayValue) << "the replay read from where the meta game ended";
  EXPECT_EQ(int32_t(image.size()), f.GetReadPosition());
  // A position equal to the size already counts as past the end, so a third read stops before the
  // hook is called.
  EXPECT_FATAL(f.LoadReplayPortion(), "peReplayFiling::LoadReplayPortion -- read position " +
                                          std::to_string(image.size()) + " past the filing of " +
                                          std::to_string(image.size()) + " bytes");
  peLoadedReplayReceptacle::DeleteReplayFiling();
  EXPECT_EQ(nullptr, peLoadedReplayReceptacle::s_replayFiling);

  peReplayFiling::s_readReplay = nullptr;
  // This filing lives on the stack and is not given to the receptacle, which would otherwise
  // delete it. Its bytes are valid, so the missing hook is the sole reason for the stop.
  peReplayFiling lone(replay.data(), int32_t(replay.size()));
  EXPECT_FATAL(lone.LoadReplayPortion(), "peReplayFiling::LoadReplayPortion -- nothing to read the portion into");
}

}  // namespace
