// The memory-card classes over the host's card folders.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_MemoryCardPS2.h"
#include "foundation/OS_IRXManager_PS2.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/hostfs/pf_hostfs.h"
#include "platform/mc/mc.h"
#include "platform/sif/sif_iop.h"
#include "platform/sif/sif_modules.h"

namespace {

std::string ReadSavedFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls a result operation the way the game does, once per frame.
bqMemoryCardResult Await(const std::function<bqMemoryCardResult()>& result) {
  for (int frame = 0; frame < 100; ++frame) {
    const bqMemoryCardResult r = result();
    if (r != bqMemoryCardResult_Running) return r;
  }
  ADD_FAILURE() << "the card operation did not finish";
  return bqMemoryCardResult_Failed;
}

class MemoryCardTest : public testing::Test {
 protected:
  void SetUp() override {
    sifIopReset();
    mcReset();
    char dir[] = "/tmp/z8cardXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_folder = dir;
    mcSetCardFolder(m_folder.c_str());
    // The game's own placeholder modules, where the module loader finds them.
    pfSetDataRoot(Z8_SOURCE_DIR "/data");
    bqDirectory::ResetForTesting();
    bqDirectory::SetRoot("\\Z8_DEMO\\");
    g_zorUseFinalMedia = false;
    osIRXManager_PS2::Startup();
    bqMemoryCardManager::Startup();
    m_card = bqMemoryCardManager::s_instance->GetCard(0);
    m_card->SetDirectoryName("BXKTQW-80734 GPC01");
  }
  void TearDown() override {
    if (bqMemoryCardManager::s_instance) bqMemoryCardManager::Shutdown();
    osIRXManager_PS2::Shutdown();
    bqDirectory::ResetForTesting();
    mcReset();
    mcSetCardFolder(nullptr);
    sifIopReset();
    g_zorUseFinalMedia = true;
    std::system(("rm -rf '" + m_folder + "'").c_str());
  }

  std::string SavePath(const std::string& file) const {
    return m_folder + "/port0/BXKTQW-80734 GPC01/" + file;
  }
  bqMemoryCardStatus Status(bqMemoryCard* card = nullptr) {
    card = card ? card : m_card;
    bqMemoryCardStatus status = bqMemoryCardStatus_AccessDenied;
    card->GetCardStatus();
    EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return card->GetCardStatusResult(&status); }));
    return status;
  }
  bqMemoryCardResult Open(const char* name, bqMemoryCardAccessMode mode, bqMemoryCardHandle* handle) {
    m_card->OpenFile(name, mode);
    return Await([&] { return m_card->OpenFileResult(handle); });
  }
  bqMemoryCardResult Write(bqMemoryCardHandle h, const std::string& data) {
    m_card->WriteFile(h, data.data(), uint32_t(data.size()));
    return Await([&] { return m_card->WriteFileResult(); });
  }
  bqMemoryCardResult Close(bqMemoryCardHandle h) {
    m_card->CloseFile(h);
    return Await([&] { return m_card->CloseFileResult(); });
  }
  void Save(const char* name, const std::string& data) {
    bqMemoryCardHandle h = -1;
    ASSERT_EQ(bqMemoryCardResult_Done, Open(name, bqMemoryCardAccessMode_Create, &h));
    ASSERT_EQ(bqMemoryCardResult_Done, Write(h, data));
    ASSERT_EQ(bqMemoryCardResult_Done, Close(h));
  }

  std::string m_folder;
  bqMemoryCard* m_card = nullptr;
};

TEST_F(MemoryCardTest, StartupLoadsTheCardModulesOnce) {
  EXPECT_TRUE(osIRXManager_PS2::IsModuleLoaded("mcman.irx"));
  EXPECT_TRUE(osIRXManager_PS2::IsModuleLoaded("mcserv.irx"));
  EXPECT_EQ(1, bqMemoryCardManager::s_instance->GetCard(1)->GetPort());
  EXPECT_EXIT({ dup2(2, 1); bqMemoryCardManager::Startup(); }, testing::ExitedWithCode(1),
              "bqMemoryCardManager::Startup\\(\\) -- Startup\\(\\) has already been called");
  bqMemoryCardManager::Shutdown();
  EXPECT_EXIT({ dup2(2, 1); bqMemoryCardManager::Shutdown(); }, testing::ExitedWithCode(1),
              "bqMemoryCardManager::Shutdown\\(\\) -- Startup\\(\\) has not been called");
}

TEST_F(MemoryCardTest, StatusTypeFormatAndFreeSpace) {
  EXPECT_EQ(bqMemoryCardStatus_NewCard, Status());
  EXPECT_EQ(bqMemoryCardStatus_SameCard, Status());
  bqMemoryCardType type = 0;
  m_card->GetCardType();
  EXPECT_EQ(bqMemoryCardResult_Done, m_card->GetCardTypeResult(&type));
  EXPECT_EQ(2, type);
  bool formatted = false;
  m_card->IsFormatted();
  EXPECT_EQ(bqMemoryCardResult_Done, m_card->IsFormattedResult(&formatted));
  EXPECT_TRUE(formatted);
  uint32_t free = 0;
  m_card->GetBytesFree();
  EXPECT_EQ(bqMemoryCardResult_Done, m_card->GetBytesFreeResult(&free));
  EXPECT_EQ(c_mcDefaultClusters, free);
  zorString name;
  EXPECT_EQ(bqMemoryCardResult_Done, m_card->GetCardName(&name));
  EXPECT_EQ("Memory Card", name);

  // No card in port 1; then an unformatted one.
  bqMemoryCard* second = bqMemoryCardManager::s_instance->GetCard(1);
  EXPECT_EQ(bqMemoryCardStatus_NoCard, Status(second));
  EXPECT_EQ(bqMemoryCardResult_NoCard, second->GetCardName(&name));
  mkdir((m_folder + "/port1").c_str(), 0755);
  EXPECT_EQ(bqMemoryCardStatus_NewCard, Status(second));
  second->IsFormatted();
  second->IsFormattedResult(&formatted);
  EXPECT_FALSE(formatted);
  second->Format();
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return second->FormatResult(); }));
  second->IsFormatted();
  second->IsFormattedResult(&formatted);
  EXPECT_TRUE(formatted);
}

TEST_F(MemoryCardTest, AResultPolledWhileTheRequestRunsChangesNothing) {
  mcSetCompletionPolls(2);
  bqMemoryCardStatus status = bqMemoryCardStatus_AccessDenied;
  m_card->GetCardStatus();
  EXPECT_EQ(bqMemoryCardResult_Running, m_card->GetCardStatusResult(&status));
  EXPECT_EQ(bqMemoryCardResult_Running, m_card->GetCardStatusResult(&status));
  EXPECT_EQ(bqMemoryCardStatus_AccessDenied, status);
  EXPECT_TRUE(m_card->OperationInProgress());
  EXPECT_EQ(bqMemoryCardResult_Done, m_card->GetCardStatusResult(&status));
  EXPECT_EQ(bqMemoryCardStatus_NewCard, status);
  EXPECT_FALSE(m_card->OperationInProgress());
}

// The platform writes a request's answers into the card when the request
// finishes: a card deleted before that takes its request with it.
TEST_F(MemoryCardTest, ShutdownWithARequestRunningLeavesNoneBehind) {
  mcSetCompletionPolls(5);
  m_card->GetCardStatus();
  bqMemoryCardStatus status;
  EXPECT_EQ(bqMemoryCardResult_Running, m_card->GetCardStatusResult(&status));
  bqMemoryCardManager::Shutdown();
  int command = 0, result = 0;
  EXPECT_EQ(MC_SYNC_IDLE, sceMcSync(MC_SYNC_POLL, &command, &result));
  // A card busy without a platform request leaves another card's request alone.
  bqMemoryCardManager::Startup();
  bqMemoryCard* second = bqMemoryCardManager::s_instance->GetCard(1);
  bqMemoryCardNative* extra = new bqMemoryCardNative(0, 0);
  extra->GetCardType();
  second->GetCardStatus();
  delete extra;
  EXPECT_EQ(MC_SYNC_RUNNING, sceMcSync(MC_SYNC_POLL, &command, &result));
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return second->GetCardStatusResult(&status); }));
}

TEST_F(MemoryCardTest, FilesOfTheSaveDirectory) {
  bool exists = true;
  zorString found = "x";
  m_card->DoesFileExist("data");
  EXPECT_EQ(bqMemoryCardResult_FileNotFound, Await([&] { return m_card->DoesFileExistResult(&exists, &found); }));
  bqMemoryCardHandle h = -1;
  EXPECT_EQ(bqMemoryCardResult_NoSuchFile, Open("data", bqMemoryCardAccessMode_Read, &h));
  EXPECT_EQ(-1, h);
  // Creating makes the directory; writing an existing file finds it there (-4).
  Save("data", "lap times");
  EXPECT_EQ(bqMemoryCardResult_Done, Open("data", bqMemoryCardAccessMode_Write, &h));
  EXPECT_EQ(bqMemoryCardResult_Done, Write(h, "LAP"));
  m_card->Seek(h, 4);
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->SeekResult(); }));
  char buffer[32] = {};
  uint32_t got = 0;
  m_card->ReadFile(h, buffer, sizeof buffer);
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->ReadFileResult(&got); }));
  EXPECT_EQ(5u, got);
  EXPECT_STREQ("times", buffer);
  EXPECT_EQ(bqMemoryCardResult_Done, Close(h));
  EXPECT_EQ(bqMemoryCardResult_BadHandle, Close(h));
  EXPECT_EQ("LAP times", ReadSavedFile(SavePath("data")));
  EXPECT_EQ(bqMemoryCardResult_NoSuchFile, Open("other", bqMemoryCardAccessMode_Write, &h));

  m_card->DoesFileExist("data");
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->DoesFileExistResult(&exists, &found); }));
  EXPECT_TRUE(exists);
  EXPECT_EQ("data", found);
  m_card->DoesFileExist("missing");
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->DoesFileExistResult(&exists, &found); }));
  EXPECT_FALSE(exists);
  EXPECT_EQ("", found);
  uint32_t size = 99;
  m_card->GetFileSize("data");
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->GetFileSizeResult(&size); }));
  EXPECT_EQ(9u, size);
  m_card->GetFileSize("missing");
  EXPECT_EQ(bqMemoryCardResult_Failed, Await([&] { return m_card->GetFileSizeResult(&size); }));
  EXPECT_EQ(0u, size);

  m_card->Delete("");
  EXPECT_EQ(bqMemoryCardResult_DirectoryNotEmpty, Await([&] { return m_card->DeleteResult(); }));
  m_card->Delete("data");
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->DeleteResult(); }));
  m_card->Delete("data");
  EXPECT_EQ(bqMemoryCardResult_NoSuchFile, Await([&] { return m_card->DeleteResult(); }));
  m_card->Delete("");
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->DeleteResult(); }));
}

TEST_F(MemoryCardTest, AnswersOfAMissingOrUnformattedCard) {
  mcSetCardFolder(nullptr);
  bqMemoryCardHandle h = 0;
  EXPECT_EQ(bqMemoryCardResult_NoCard, Open("data", bqMemoryCardAccessMode_Create, &h));
  EXPECT_EQ(bqMemoryCardResult_NoCard, Open("data", bqMemoryCardAccessMode_Read, &h));
  EXPECT_EQ(bqMemoryCardStatus_NoCard, Status());
  mcSetCardFolder(m_folder.c_str());
  Status();
  unlink((m_folder + "/port0/.z8card").c_str());
  EXPECT_EQ(bqMemoryCardResult_NotFormatted, Open("data", bqMemoryCardAccessMode_Create, &h));
  m_card->Delete("data");
  EXPECT_EQ(bqMemoryCardResult_NotFormatted, Await([&] { return m_card->DeleteResult(); }));
  mcSetCapacity(0);
  m_card->Format();
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->FormatResult(); }));
  EXPECT_EQ(bqMemoryCardResult_CardFull, Open("data", bqMemoryCardAccessMode_Create, &h));
}

// Reads and seeks on a handle the card does not know, or after the card has
// gone; formatting an absent card fails without the no-card answer.
TEST_F(MemoryCardTest, ReadSeekAndFormatAnswers) {
  Save("data", "0123456789");
  bqMemoryCardHandle h = -1;
  ASSERT_EQ(bqMemoryCardResult_Done, Open("data", bqMemoryCardAccessMode_Read, &h));
  bqMemoryCardNative* card = static_cast<bqMemoryCardNative*>(m_card);
  char buffer[16];
  uint32_t got = 99;
  const std::function<bqMemoryCardResult(bqMemoryCardHandle)> read = [&](bqMemoryCardHandle handle) {
    m_card->ReadFile(handle, buffer, sizeof buffer);
    return Await([&] { return m_card->ReadFileResult(&got); });
  };
  const std::function<bqMemoryCardResult(bqMemoryCardHandle)> seek = [&](bqMemoryCardHandle handle) {
    m_card->Seek(handle, 3);
    return Await([&] { return m_card->SeekResult(); });
  };
  for (const auto* op : {&read, &seek}) {
    EXPECT_EQ(bqMemoryCardResult_Done, (*op)(h));
    EXPECT_EQ(h, card->GetOpenHandle());
    EXPECT_EQ(bqMemoryCardResult_BadHandle, (*op)(h + 1));
    EXPECT_EQ(-1, card->GetOpenHandle());
  }
  EXPECT_EQ(0u, got);  // a failed read delivers nothing
  bqMemoryCardHandle second = -1;
  ASSERT_EQ(bqMemoryCardResult_Done, Open("data", bqMemoryCardAccessMode_Read, &second));
  mcSetCardFolder(nullptr);
  EXPECT_EQ(bqMemoryCardResult_NoCard, read(h));
  EXPECT_EQ(bqMemoryCardResult_NoCard, seek(second));
  m_card->Format();
  EXPECT_EQ(bqMemoryCardResult_Failed, Await([&] { return m_card->FormatResult(); }));
  bool formatted = true;
  m_card->IsFormatted();
  m_card->IsFormattedResult(&formatted);
  EXPECT_FALSE(formatted);
}

TEST_F(MemoryCardTest, FullDeniedAndTooManyOpenFiles) {
  Save("data", "x");
  std::vector<bqMemoryCardHandle> handles;
  bqMemoryCardHandle h = -1;
  for (int i = 0; i < c_mcMaxOpenFiles; ++i) {
    ASSERT_EQ(bqMemoryCardResult_Done, Open("data", bqMemoryCardAccessMode_Read, &h));
    handles.push_back(h);
  }
  EXPECT_EQ(bqMemoryCardResult_TooManyOpenFiles, Open("data", bqMemoryCardAccessMode_Read, &h));
  // A read-only handle refuses writes; the card forgets the handle.
  EXPECT_EQ(bqMemoryCardResult_AccessDenied, Write(handles[0], "y"));
  EXPECT_EQ(-1, static_cast<bqMemoryCardNative*>(m_card)->GetOpenHandle());
  for (bqMemoryCardHandle each : handles) Close(each);

  mkdir(SavePath("folder").c_str(), 0755);
  EXPECT_EQ(bqMemoryCardResult_AccessDenied, Open("folder", bqMemoryCardAccessMode_Read, &h));
  mcSetCapacity(2);
  ASSERT_EQ(bqMemoryCardResult_Done, Open("data", bqMemoryCardAccessMode_Write, &h));
  EXPECT_EQ(bqMemoryCardResult_CardFull, Write(h, std::string(2000, 'z')));
  EXPECT_EQ("x", ReadSavedFile(SavePath("data")));
  Close(h);
}

bqMemoryCardIconDataNative SampleIcon() {
  bqMemoryCardIconDataNative d;
  d.m_backgroundTransparency = 0.5f;
  d.m_backgroundRed = 0.6953125f;
  d.m_backgroundGreen = 1.0f;
  d.m_backgroundBlue = 0.25f;
  for (int l = 0; l < 3; ++l) {
    for (int k = 0; k < 4; ++k) {
      d.m_lightDirections[l][k] = float(l * 4 + k) * 0.5f - 2.0f;
      d.m_lightColours[l][k] = float(k) * 0.25f + float(l) * 0.01f;
    }
  }
  d.m_ambientColour[0] = 1.0f;
  d.m_ambientColour[1] = 0.1f;
  d.m_ambientColour[2] = 0.2f;
  d.m_ambientColour[3] = 0.3f;
  d.m_title = "Grand Prix";
  d.m_titleLineBreak = 5;
  d.m_listIconFileName = "gpc.ico";
  d.m_copyIconFileName = "gpc.ico";
  d.m_deleteIconFileName = "del.ico";
  return d;
}

std::vector<uint8_t> ExpectedIconRecord() {
  std::vector<uint8_t> r(964, 0);
  auto u32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) r[at + i] = uint8_t(v >> (8 * i));
  };
  auto f32 = [&](size_t at, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    u32(at, bits);
  };
  std::memcpy(r.data(), "PS2D", 4);
  r[6] = 10;  // second line at byte 10
  u32(12, 64);
  for (int c = 0; c < 4; ++c) {
    u32(16 + 16 * c, 89);
    u32(20 + 16 * c, 128);
    u32(24 + 16 * c, 32);
  }
  const bqMemoryCardIconDataNative d = SampleIcon();
  for (int l = 0; l < 3; ++l) {
    for (int k = 0; k < 3; ++k) {
      f32(80 + 16 * l + 4 * k, d.m_lightDirections[l][k]);
      f32(128 + 16 * l + 4 * k, d.m_lightColours[l][k + 1]);
    }
  }
  f32(176, 0.1f);
  f32(180, 0.2f);
  f32(184, 0.3f);
  const uint8_t title[] = {0x82, 0x66, 0x82, 0x92, 0x82, 0x81, 0x82, 0x8E, 0x82, 0x84,
                           0x81, 0x40, 0x82, 0x6F, 0x82, 0x92, 0x82, 0x89, 0x82, 0x98};
  std::memcpy(r.data() + 192, title, sizeof title);
  std::memcpy(r.data() + 260, "gpc.ico", 7);
  std::memcpy(r.data() + 324, "gpc.ico", 7);
  std::memcpy(r.data() + 388, "del.ico", 7);
  return r;
}

TEST(IconRecord, IsThePlatformsRecordByteForByte) {
  uint8_t record[bqMemoryCardNative::c_iconRecordSize];
  std::memset(record, 0xAB, sizeof record);
  bqMemoryCardNative::BuildIconRecord(SampleIcon(), record);
  EXPECT_EQ(ExpectedIconRecord(), std::vector<uint8_t>(record, record + sizeof record));
}

TEST(IconRecord, OutOfRangeValuesAndLongTextsStayInsideTheirFields) {
  bqMemoryCardIconDataNative d = SampleIcon();
  d.m_backgroundTransparency = -1.0f;
  d.m_backgroundRed = 1e30f;
  d.m_backgroundGreen = -1e30f;
  d.m_title = std::string(50, 'A').c_str();
  d.m_listIconFileName = std::string(100, 'n').c_str();
  uint8_t record[bqMemoryCardNative::c_iconRecordSize];
  bqMemoryCardNative::BuildIconRecord(d, record);
  uint32_t v;
  std::memcpy(&v, record + 12, 4);
  EXPECT_EQ(0u, v);
  std::memcpy(&v, record + 16, 4);
  EXPECT_EQ(0x7FFFFFFFu, v);
  std::memcpy(&v, record + 20, 4);
  EXPECT_EQ(0x80000000u, v);
  for (int i = 0; i < 34; ++i) {
    EXPECT_EQ(0x82, record[192 + 2 * i]);
    EXPECT_EQ(0x60, record[193 + 2 * i]);
  }
  EXPECT_EQ(63u, strnlen(reinterpret_cast<char*>(record + 260), 64));
  EXPECT_EQ(0, record[324 + 7]);
}

TEST(TitleConversion, ShiftJisFullWidthForms) {
  const struct {
    char c;
    uint8_t first, second;
  } table[] = {
      {'a', 0x82, 0x81}, {'z', 0x82, 0x9A}, {'A', 0x82, 0x60}, {'Z', 0x82, 0x79}, {'0', 0x82, 0x4F},
      {'9', 0x82, 0x58}, {' ', 0x81, 0x40}, {'(', 0x81, 0x69}, {')', 0x81, 0x6A},
      // No full-width form here: a blank, so a player's name cannot stop the game.
      {'!', 0x81, 0x40}, {'-', 0x81, 0x40}, {'\xE9', 0x81, 0x40},
  };
  for (const auto& t : table) {
    char area[bqMemoryCardNative::c_titleBytes] = {t.c, 'b'};
    bqMemoryCardNative::ConvertToWChar(area);
    EXPECT_EQ(t.first, uint8_t(area[0])) << t.c;
    EXPECT_EQ(t.second, uint8_t(area[1])) << t.c;
    EXPECT_EQ(0x82, uint8_t(area[2]));
    EXPECT_EQ(0x82, uint8_t(area[3]));
    for (int i = 4; i < 68; ++i) ASSERT_EQ(0, area[i]) << i;
  }
}

TEST_F(MemoryCardTest, IconDataReachesTheCardAndAFailedWriteReleasesEverything) {
  Save("data", "x");
  m_card->WriteIconData(SampleIcon());
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->WriteIconDataResult(); }));
  const std::string written = ReadSavedFile(SavePath("icon.sys"));
  const std::vector<uint8_t> expected = ExpectedIconRecord();
  EXPECT_EQ(std::string(expected.begin(), expected.end()), written);

  // Too little room for the record: the card is full, the file is closed again.
  mcSetCapacity(2);  // the directory and data: nothing left for the record
  m_card->Delete("icon.sys");
  Await([&] { return m_card->DeleteResult(); });
  m_card->WriteIconData(SampleIcon());
  EXPECT_EQ(bqMemoryCardResult_CardFull, Await([&] { return m_card->WriteIconDataResult(); }));
  EXPECT_FALSE(m_card->OperationInProgress());
  EXPECT_EQ(0, mcOpenFileCount());
  EXPECT_EQ(0u, ReadSavedFile(SavePath("icon.sys")).size());
}

TEST_F(MemoryCardTest, CopiesFromTheDiscAndNeverToIt) {
  m_card->OpenFile("dummy", bqMemoryCardAccessMode_Create);  // makes the directory
  bqMemoryCardHandle h;
  Await([&] { return m_card->OpenFileResult(&h); });
  Close(h);
  m_card->CopyFileFromDisk("/IOP", "MCMAN.IRX");
  EXPECT_EQ(bqMemoryCardResult_Done, Await([&] { return m_card->CopyFileFromDiskResult(); }));
  EXPECT_EQ(ReadSavedFile(Z8_SOURCE_DIR "/data/Z8_DEMO/IOP/MCMAN.IRX"), ReadSavedFile(SavePath("MCMAN.IRX")));
  EXPECT_EQ(0, mcOpenFileCount());

  m_card->CopyFileToDisk("MCMAN.IRX", "/IOP");
  EXPECT_EQ(bqMemoryCardResult_Failed, Await([&] { return m_card->CopyFileToDiskResult(); }));
  EXPECT_FALSE(m_card->OperationInProgress());

  EXPECT_EXIT({ dup2(2, 1); m_card->CopyFileFromDisk("/IOP", "NONE.IRX"); }, testing::ExitedWithCode(1),
              "bqMemoryCardNative::CopyFileFromDisk\\(\\) -- Error opening source file");
}

TEST_F(MemoryCardTest, ProgrammingErrorsAreFatal) {
  const struct {
    std::function<void(bqMemoryCard*)> call;
    const char* message;
  } cases[] = {
      {[](bqMemoryCard* c) { c->Tell(0); }, "bqMemoryCardNative::Tell\\(\\) -- Not implemented yet"},
      {[](bqMemoryCard* c) { c->TellResult(nullptr); }, "bqMemoryCardNative::TellResult\\(\\) -- Not implemented yet"},
      {[](bqMemoryCard* c) { c->IsEndOfFile(0); }, "bqMemoryCardNative::IsEndOfFile\\(\\) -- Not implemented yet"},
      {[](bqMemoryCard* c) { c->IsEndOfFileResult(nullptr); },
       "bqMemoryCardNative::IsEndOfFileResult\\(\\) -- Not implemented yet"},
      {[](bqMemoryCard* c) { c->OpenFile("x", bqMemoryCardAccessMode(3)); },
       "bqMemoryCardNative::OpenFile\\(\\) -- Invalid accessMode"},
      {[](bqMemoryCard* c) {
         c->GetCardStatus();
         c->GetCardType();
       },
       "bqMemoryCardNative::GetCardType\\(\\) -- operation 1 is still in progress"},
      {[](bqMemoryCard* c) {
         c->GetCardStatus();
         c->GetCardStatus();
       },
       "bqMemoryCardNative::GetCardStatus\\(\\) -- operation 1 is still in progress"},
      {[](bqMemoryCard* c) { c->DeleteResult(); }, "bqMemoryCardNative::DeleteResult\\(\\) -- no such operation"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT({ dup2(2, 1); c.call(m_card); }, testing::ExitedWithCode(1), c.message) << c.message;
  }
}

TEST_F(MemoryCardTest, RefusedPlatformRequestsNameTheCallSite) {
  // Without the card service every request is refused at its start.
  sifIopReset();
  EXPECT_EXIT({ dup2(2, 1); m_card->GetCardStatus(); }, testing::ExitedWithCode(1),
              "bqMemoryCardNative::bqMemoryCardNative\\(\\) -- Error calling sceMcGetInfo\\(\\)");
  EXPECT_EXIT({ dup2(2, 1); m_card->OpenFile("x", bqMemoryCardAccessMode_Create); }, testing::ExitedWithCode(1),
              "bqMemoryCardNative::OpenFile\\(\\) -- Error calling sceMcMkdir\\(\\)");
  EXPECT_EXIT({ dup2(2, 1); m_card->Format(); }, testing::ExitedWithCode(1),
              "bqMemoryCardNative::Format\\(\\) -- Error calling sceMcFormat\\(\\)");
}

}  // namespace
