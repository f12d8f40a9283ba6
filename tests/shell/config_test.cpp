// The development configuration: page syntax, applying sections, the key
// table, the common setting, committing, the preference file and start-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <unistd.h>

#include "foundation/BQ_FileRepDisk.h"
#include "platform/hostfs/pf_hostfs.h"
#include "shell/SH_GameConfig.h"

namespace {

#include "tests/z8_fatal.h"

// The length goes in separately, so the text needs no terminator. The caller owns the page and
// must keep it for as long as it reads string members parsed from it.
std::unique_ptr<shGameConfigPage> Page(const std::string& text, const char* name = "z8.ini") {
  return std::unique_ptr<shGameConfigPage>(
      shGameConfigPage::CreateFromText(name, text.data(), int32_t(text.size())));
}

// The pages stay alive to the end of the program: string members point into them.
shGameConfigSetting Apply(const std::string& text, const char* section) {
  static std::vector<std::unique_ptr<shGameConfigPage>> s_pages;
  shGameConfigSetting s;
  s_pages.push_back(Page(text));
  // The setting starts from its constructor defaults, so a key that the text does not mention
  // still holds its default in the result.
  s_pages.back()->ParseSection(&s, section);
  return s;
}

TEST(ConfigKeyTable, HasEveryKeyOnceWithItsKindAndDefault) {
  EXPECT_EQ(shGameConfigSetting::c_keyCount, 155);
  int kinds[4] = {0, 0, 0, 0};
  for (int i = 0; i < shGameConfigSetting::c_keyCount; ++i) {
    const shGameConfigKeyInfo& k = shGameConfigSetting::GetKeyInfo(i);
    // Looking each name up again also catches duplicates: if two entries shared a name, FindKey
    // could return only one index for both and one of the two checks would fail.
    EXPECT_EQ(shGameConfigSetting::FindKey(k.name), i) << k.name;
    ++kinds[k.kind];
  }
  // The four counts add up to c_keyCount: 115 + 22 + 3 + 15 = 155. Adding a key means changing its
  // kind's count, the total and perhaps the last index below.
  EXPECT_EQ(kinds[shGameConfigKey_Bool], 115);
  EXPECT_EQ(kinds[shGameConfigKey_Int], 22);
  EXPECT_EQ(kinds[shGameConfigKey_Float], 3);
  EXPECT_EQ(kinds[shGameConfigKey_String], 15);
  EXPECT_STREQ(shGameConfigSetting::GetKeyInfo(0).name, "m_skipUI");
  EXPECT_STREQ(shGameConfigSetting::GetKeyInfo(154).name, "m_multiplayerLODPercentage");
  // An integer in spite of its name, so it can hold more than 0 and 1; the parse test below stores
  // 256 in it.
  EXPECT_EQ(shGameConfigSetting::GetKeyInfo(shGameConfigSetting::FindKey("m_enableVoiceOvers")).kind,
            shGameConfigKey_Int);

  int trueBools = 0;
  const shGameConfigSetting d;
  // GetMemberAddress gives an untyped address, so the kind has to be tested before the cast;
  // reading an int, float or string member as a bool would be wrong.
  for (int i = 0; i < shGameConfigSetting::c_keyCount; ++i)
    if (shGameConfigSetting::GetKeyInfo(i).kind == shGameConfigKey_Bool &&
        *static_cast<const bool*>(d.GetMemberAddress(i)))
      ++trueBools;
  EXPECT_EQ(trueBools, 47);
  EXPECT_FLOAT_EQ(d.m_nearClipDistance, 0.145f);
  EXPECT_FLOAT_EQ(d.m_shortcutPenaltyMultiplier, 0.2f);
  EXPECT_FLOAT_EQ(d.m_shortcutMinimumSpeed, 43.2f);
  EXPECT_EQ(d.m_engineSoundGroupNumber, -1);
  EXPECT_EQ(d.m_voiceoverBufferSize, 8192);
  EXPECT_EQ(d.m_multiplayerLODPercentage, 75);
  EXPECT_EQ(d.m_tyreFrictionModel, 2);
  EXPECT_TRUE(d.m_useHalfFrameRate);
  EXPECT_TRUE(d.m_enable60HzRendering);
  EXPECT_TRUE(d.m_extraPALScanlines);
  EXPECT_FALSE(d.m_skipUI);
  EXPECT_EQ(d.m_playerName, nullptr);
}

TEST(ConfigParse, EveryKindAndNumberForm) {
  const shGameConfigSetting s = Apply(
      "[Common]\n"
      "m_skipUI 0x10\n"
      "m_raceLaps 010\n"
      "m_randomSeed -7\n"
      "m_nearClipDistance 0.5\n"
      "m_playerName Ada Lovelace\n"
      "m_enableSound 0\n"
      "m_enableVoiceOvers 256\n"
      "m_hudVersion\t \t 0x1F\n",
      "Common");
  // Numbers follow the C prefixes: 0x10 is 16, and any value but zero makes a bool true; 010 is
  // octal, hence 8 laps; 0x1F is 31. A run of blanks and tabs separates key from value, while a
  // string keeps the blanks inside it.
  EXPECT_TRUE(s.m_skipUI);
  EXPECT_EQ(s.m_raceLaps, 8);
  EXPECT_EQ(s.m_randomSeed, -7);
  EXPECT_FLOAT_EQ(s.m_nearClipDistance, 0.5f);
  ASSERT_NE(s.m_playerName, nullptr);
  EXPECT_STREQ(s.m_playerName, "Ada Lovelace");
  EXPECT_FALSE(s.m_enableSound);
  EXPECT_EQ(s.m_enableVoiceOvers, 256);  // kept whole; its readers use the low byte
  EXPECT_EQ(s.m_hudVersion, 31);
}

TEST(ConfigParse, ValuesThatAreNotNumbersKeepThePreviousValue) {
  const shGameConfigSetting s = Apply(
      "[Common]\n"
      "m_raceLaps 4\n"
      "m_raceLaps many\n"
      "m_enableFog no\n"
      "m_nearClipDistance far\n"
      "m_nearClipDistance inf\n"
      "m_nearClipDistance nan\n"
      "m_hudVersion 7 laps\n",
      "Common");
  // The first line stores 4 and the failed second one leaves it there, so a bad value does not
  // fall back to the default of 0.
  EXPECT_EQ(s.m_raceLaps, 4);
  EXPECT_TRUE(s.m_enableFog);
  // Words are refused, and so are inf and nan, although C's own number parsing accepts those two;
  // the default stays.
  EXPECT_FLOAT_EQ(s.m_nearClipDistance, 0.145f);
  // A leading number is enough: 7 is taken and the text after it is dropped.
  EXPECT_EQ(s.m_hudVersion, 7);
}

TEST(ConfigParse, SectionsCaseCommentsAndLinesOutsideSections) {
  const std::string text =
      "m_raceLaps 1\n"           // before any section: never applied
      "# a comment\n"
      "[common]\n"
      "M_SKIPUI 1\n"             // keys are case-sensitive
      "#m_raceLaps 2\n"
      "m_raceLaps 3 # not a comment\n"
      "m_unknownKey 5\n"
      "[Other]\n"
      "m_raceLaps 9\n"
      "[Common]\n"
      "m_hudVersion 5\n";
  const shGameConfigSetting s = Apply(text, "Common");
  EXPECT_FALSE(s.m_skipUI);
  // The lower-case section name matches "Common", and a # starts a comment only at the beginning
  // of a line, so this value is read as 3 with the rest ignored. The 9 belongs to another section.
  EXPECT_EQ(s.m_raceLaps, 3);
  EXPECT_EQ(s.m_hudVersion, 5);  // both "Common" sections apply, in order

  auto page = Page(text);
  // Sections of the same name are counted separately, not merged: common, Other, Common. Index 3
  // is therefore one past the end and gives null.
  ASSERT_EQ(page->GetNumberOfSections(), 3);
  EXPECT_STREQ(page->GetSectionName(0), "common");
  EXPECT_STREQ(page->GetSectionName(1), "Other");
  EXPECT_EQ(page->GetSectionName(3), nullptr);
  EXPECT_EQ(page->GetActiveSectionIndex(), 0);
}

TEST(ConfigParse, LaterSectionOfTheSameNameWins) {
  const shGameConfigSetting s =
      Apply("[Common]\nm_raceLaps 3\n[Common]\nm_raceLaps 6\n", "Common");
  EXPECT_EQ(s.m_raceLaps, 6);
}

TEST(ConfigParse, SectionLineForms) {
  auto page = Page(
      "[Common] m_raceLaps 4\n"  // text after the bracket is a key line of it
      "[ Spaced Name ]\n"
      "[No bracket\n"
      "[A]]\n");
  ASSERT_EQ(page->GetNumberOfSections(), 4);
  EXPECT_STREQ(page->GetSectionName(0), "Common");
  // Blanks inside the brackets belong to the name. Without a closing bracket the name is the rest
  // of the line, and a doubled closing bracket leaves the first one in the name.
  EXPECT_STREQ(page->GetSectionName(1), " Spaced Name ");
  EXPECT_STREQ(page->GetSectionName(2), "No bracket");
  EXPECT_STREQ(page->GetSectionName(3), "A]");
  shGameConfigSetting s;
  page->ParseSection(&s, "Common");
  EXPECT_EQ(s.m_raceLaps, 4);  // the text after the bracket is a key line of "Common"
  shGameConfigSetting t;
  // This page is destroyed at the end of the statement, which is harmless here because only an
  // integer is read from t afterwards.
  Page("[Common] extra\n")->ParseSection(&t, "Common");  // a key of no name: ignored
  EXPECT_EQ(t.m_raceLaps, 0);
}

TEST(ConfigParse, BoundedLines) {
  // A last line without a new-line still ends inside the buffer.
  shGameConfigSetting s = Apply("[Common]\nm_playerName Zed", "Common");
  ASSERT_NE(s.m_playerName, nullptr);
  EXPECT_STREQ(s.m_playerName, "Zed");

  // A key line longer than the 512-character work buffer: the value is still
  // the rest of the line in the page.
  const std::string longValue(2000, 'x');
  s = Apply("[Common]\nm_playerName " + longValue + "\nm_raceLaps 2\n", "Common");
  ASSERT_NE(s.m_playerName, nullptr);
  // The string member points at the page's own text, so its length is not bound by the work
  // buffer.
  EXPECT_EQ(std::string(s.m_playerName), longValue);
  EXPECT_EQ(s.m_raceLaps, 2);

  // A key that does not fit the work buffer matches no name.
  s = Apply("[Common]\n" + std::string(600, 'k') + " 1\nm_raceLaps 5\n", "Common");
  // The oversized key must also be consumed as a whole line, or the key after it would not be
  // found.
  EXPECT_EQ(s.m_raceLaps, 5);

  // Keys without values and lines of blanks are skipped.
  s = Apply("[Common]\nm_playerName\n   \t \nm_raceLaps\n", "Common");
  EXPECT_EQ(s.m_playerName, nullptr);
  // A numeric key without a value does not count as zero being assigned; the field merely keeps
  // its default, which is 0 here.
  EXPECT_EQ(s.m_raceLaps, 0);

  // Zero bytes inside the file only end lines early.
  const char withZero[] = "[Common]\nm_raceLaps 3\0junk\nm_hudVersion 4";
  // The size of the array minus one drops the literal's own terminator but keeps the zero in the
  // middle, so the page receives the full text. A length taken with strlen would stop after the 3
  // and lose m_hudVersion.
  auto page = std::unique_ptr<shGameConfigPage>(
      shGameConfigPage::CreateFromText("z8.ini", withZero, int32_t(sizeof withZero - 1)));
  shGameConfigSetting t;
  page->ParseSection(&t, "Common");
  EXPECT_EQ(t.m_raceLaps, 3);
  EXPECT_EQ(t.m_hudVersion, 4);
}

TEST(ConfigParse, EmptyPage) {
  auto page = Page("");
  EXPECT_EQ(page->GetNumberOfSections(), 0);
  EXPECT_EQ(page->GetSectionName(0), nullptr);
  EXPECT_EQ(page->GetActiveSectionStartBuffer(), nullptr);
  EXPECT_EQ(page->GetActiveSectionEndBuffer(), nullptr);
  shGameConfigSetting s;
  // With no section to apply, parsing succeeds quietly and leaves the defaults.
  page->ParseSection(&s, "Common");
  EXPECT_EQ(s.m_raceLaps, 0);
}

TEST(ConfigPage, SectionBuffersAndWrapAround) {
  auto page = Page("[A]\nm_raceLaps 1\n[B]\n[C]\nm_raceLaps 3");
  ASSERT_EQ(page->GetNumberOfSections(), 3);
  // The page ends section names in place, so the start buffer reads as the opening bracket and the
  // name, without the closing bracket. A section ends where the next one starts, which is why the
  // end buffer shows the name of B.
  EXPECT_STREQ(page->GetActiveSectionStartBuffer(), "[A");
  EXPECT_STREQ(page->GetActiveSectionEndBuffer(), "[B");
  page->PrevSection();
  EXPECT_EQ(page->GetActiveSectionIndex(), 2);
  // The last section has no successor, so its end is the end of the text.
  EXPECT_EQ(page->GetActiveSectionEndBuffer(), page->GetTextBuffer() + page->GetTextSize());
  page->NextSection();
  EXPECT_EQ(page->GetActiveSectionIndex(), 0);
  // The setter accepts an index one past the last section; the buffers then answer null instead of
  // pointing outside the text.
  page->SetActiveSectionIndex(3);
  EXPECT_EQ(page->GetActiveSectionStartBuffer(), nullptr);
  EXPECT_EQ(page->GetActiveSectionEndBuffer(), nullptr);

  auto single = Page("[Only]\n");
  single->PrevSection();
  EXPECT_EQ(single->GetActiveSectionIndex(), 0);
}

TEST(ConfigParse, ObserverSeesEveryAppliedLineWithItsLineNumber) {
  struct Seen {
    std::string key;
    int index;
    int line;
  };
  std::vector<Seen> seen;
  auto page = Page("[Common]\n# c\nm_raceLaps 2\nbogus 1\n[Other]\nm_skipUI 1\n[Common]m_hudVersion 3\n");
  shGameConfigSetting s;
  page->ParseSection(&s, "Common",
                     [](void* ctx, const char* key, const char*, int index, int line) {
                       // The lambda captures nothing and reaches the vector through the context
                       // pointer, which is the last argument of ParseSection.
                       static_cast<std::vector<Seen>*>(ctx)->push_back({key, index, line});
                     },
                     &seen);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].key, "m_raceLaps");
  EXPECT_EQ(seen[0].line, 3);
  EXPECT_EQ(seen[1].key, "bogus");
  EXPECT_EQ(seen[1].index, -1);
  EXPECT_EQ(seen[2].key, "m_hudVersion");
  EXPECT_EQ(seen[2].line, 7);
}

// ---------------------------------------------------------------------------

class ConfigObject : public testing::Test {
 protected:
  void SetUp() override { m_config.reset(new shGameConfig); }
  void TearDown() override {
    // Destroying a configuration that is still running is a fatal error, so it must be shut down
    // first. The start-up section is static and would otherwise carry over into the next test.
    if (m_config->IsRunning()) m_config->Shutdown();
    m_config.reset();
    shGameConfig::SetStartupSection(nullptr);
  }
  std::unique_ptr<shGameConfig> m_config;
};

TEST_F(ConfigObject, ConstructionAndInstance) {
  EXPECT_EQ(shGameConfig::s_instance, m_config.get());
  EXPECT_FALSE(m_config->IsRunning());
  EXPECT_EQ(m_config->GetActivePageIndex(), -1);
  EXPECT_EQ(m_config->GetCommonSettings(), nullptr);
  EXPECT_STREQ(m_config->GetPreviousPageName(), "");
  m_config.reset();
  EXPECT_EQ(shGameConfig::s_instance, nullptr);
  // TearDown dereferences m_config, so the test has to leave an object behind.
  m_config.reset(new shGameConfig);
}

TEST_F(ConfigObject, CommonSettingStartsFromTheDefaultsEachTime) {
  // The literal length must match the text: 9 + 21 + 11 = 41 characters. The page name is in
  // capitals on purpose, since the lookup of z8.ini ignores case.
  m_config->AddPage(shGameConfigPage::CreateFromText(
      "Z8.INI", "[Common]\nm_useHalfFrameRate 0\nm_skipUI 1\n", 41));
  shGameConfigSetting* common = m_config->GetCommonSettings();
  ASSERT_NE(common, nullptr);
  EXPECT_FALSE(common->m_useHalfFrameRate);
  EXPECT_TRUE(common->m_skipUI);
  // The active setting is untouched: only a commit fills it.
  EXPECT_FALSE(m_config->m_activeSetting.m_skipUI);
  common->m_raceLaps = 12;
  // Each call rebuilds the setting from the defaults and the page, so the 12 written by hand is
  // lost. Callers must not keep changes there.
  EXPECT_EQ(m_config->GetCommonSettings()->m_raceLaps, 0);
}

TEST_F(ConfigObject, CommonSettingWithoutAPageNamedZ8IniIsTheDefaults) {
  m_config->AddPage(shGameConfigPage::CreateFromText("other.ini", "[Common]\nm_skipUI 1\n", 20));
  // Not null, unlike the case with no pages at all.
  ASSERT_NE(m_config->GetCommonSettings(), nullptr);
  EXPECT_FALSE(m_config->GetCommonSettings()->m_skipUI);
}

TEST_F(ConfigObject, CommitAppliesCommonThenTheActiveSection) {
  const std::string text =
      "[Common]\nm_raceLaps 3\nm_hudVersion 1\n"
      "[Fast]\nm_raceLaps 1\nm_playerName Fast One\n"
      "[Slow]\nm_raceLaps 9\n";
  m_config->AddPage(shGameConfigPage::CreateFromText("z8.ini", text.data(), int32_t(text.size())));
  m_config->SetActivePageIndex(0);
  m_config->m_activeSetting.m_skipUI = true;  // reset by the commit
  m_config->GetPage(0)->SetActiveSectionIndex(1);
  // A commit resets the active setting to the defaults, applies Common and then the active
  // section. So m_raceLaps goes from 0 to 3 to 1, while m_hudVersion keeps the 1 from Common
  // because Fast does not name it.
  m_config->CommitToSection();
  const shGameConfigSetting& a = m_config->m_activeSetting;
  EXPECT_FALSE(a.m_skipUI);
  EXPECT_EQ(a.m_raceLaps, 1);
  EXPECT_EQ(a.m_hudVersion, 1);
  EXPECT_STREQ(a.m_playerName, "Fast One");
  EXPECT_STREQ(m_config->GetPreviousPageName(), "z8.ini");
  EXPECT_STREQ(m_config->GetPreviousSectionName(), "Fast");

  m_config->GetPage(0)->NextSection();
  m_config->CommitToSection();
  EXPECT_EQ(a.m_raceLaps, 9);
  // The name came from Fast, and Slow sets none, so the reset must clear it. The reference a sees
  // this because a commit refills the same object.
  EXPECT_EQ(a.m_playerName, nullptr);
}

TEST_F(ConfigObject, PagesWrapAround) {
  m_config->AddPage(shGameConfigPage::CreateFromText("a.ini", "", 0));
  m_config->SetActivePageIndex(0);
  m_config->PrevPage();
  // With a single page, stepping back wraps onto the page itself; with two, it goes from 0 to 1.
  EXPECT_EQ(m_config->GetActivePageIndex(), 0);
  m_config->AddPage(shGameConfigPage::CreateFromText("b.ini", "", 0));
  m_config->PrevPage();
  EXPECT_EQ(m_config->GetActivePageIndex(), 1);
  m_config->NextPage();
  EXPECT_EQ(m_config->GetActivePageIndex(), 0);
  EXPECT_STREQ(m_config->GetPageName(1), "b.ini");
  EXPECT_EQ(m_config->GetPageName(2), nullptr);
}

TEST_F(ConfigObject, PreviousSettingSelectsPageAndSectionIgnoringCase) {
  m_config->AddPage(shGameConfigPage::CreateFromText("a.ini", "[X]\n", 4));
  m_config->AddPage(shGameConfigPage::CreateFromText("z8.ini", "[One]\n[Two]\n", 12));
  m_config->SetActivePageIndex(1);
  m_config->GetPage(1)->SetActiveSectionIndex(1);
  // Stores the names of the current page and section, z8.ini and Two, as the previous setting. The
  // two lines after it move the selection away, so that the call in the opposite direction has
  // something to restore.
  m_config->SetActiveSettingToPreviousSetting();
  m_config->SetActivePageIndex(0);
  m_config->GetPage(1)->SetActiveSectionIndex(0);
  m_config->SetPreviousSettingToActiveSetting();
  EXPECT_EQ(m_config->GetActivePageIndex(), 1);
  EXPECT_EQ(m_config->GetPage(1)->GetActiveSectionIndex(), 1);
}

// Start-up through the file layer, over a data root of our own.
class ConfigStartup : public ConfigObject {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/z8cfgXXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    m_oldRoot = pfDataRoot();
    // The root has to be redirected before a test calls Startup, which looks for its files there.
    // The old root is kept for TearDown.
    pfSetDataRoot(m_dir.c_str());
    g_zorUseFinalMedia = false;  // a development host, not the disc
    ConfigObject::SetUp();
  }
  void TearDown() override {
    // The configuration is shut down while its data root still exists. The files go before the
    // directory, since rmdir removes only an empty one; removing a file that a test did not write
    // just fails without effect.
    ConfigObject::TearDown();
    pfSetDataRoot(m_oldRoot.c_str());
    std::remove((m_dir + "/z8.ini").c_str());
    std::remove((m_dir + "/z8_mem.ini").c_str());
    rmdir(m_dir.c_str());
  }
  void Write(const char* name, const std::string& bytes) {
    FILE* f = std::fopen((m_dir + "/" + name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // Builds the 512-byte preference record: the page name at offset 0 and the section name at 256,
  // each padded with zeros. Every replacement is as long as what it replaces, so the size stays
  // 512. A name of 256 characters or more fills its field and leaves no terminator.
  static std::string Preference(const std::string& page, const std::string& section) {
    std::string bytes(512, '\0');
    bytes.replace(0, std::min<size_t>(page.size(), 256), page.substr(0, 256));
    bytes.replace(256, std::min<size_t>(section.size(), 256), section.substr(0, 256));
    return bytes;
  }
  std::string m_dir;
  std::string m_oldRoot;
};

const char kIni[] =
    "# development configuration\n"
    "[Common]\n"
    "m_useHalfFrameRate 0\n"
    "m_playerName Common Name\n"
    "[Race]\n"
    "m_skipUI 1\n"
    "m_raceLaps 2\n";

TEST_F(ConfigStartup, ReadsZ8IniAndKeepsDefaultsActive) {
  Write("z8.ini", kIni);
  m_config->Startup();
  EXPECT_TRUE(m_config->IsRunning());
  EXPECT_EQ(m_config->GetPageCount(), 1);
  EXPECT_EQ(m_config->GetActivePageIndex(), 0);
  EXPECT_STREQ(m_config->GetPageName(0), "z8.ini");
  EXPECT_EQ(m_config->GetPage(0)->GetActiveSectionIndex(), 0);
  EXPECT_FALSE(m_config->m_activeSetting.m_skipUI);
  ASSERT_NE(m_config->GetCommonSettings(), nullptr);
  // The default is true, so false shows that the page was really read even though the active
  // setting has not changed.
  EXPECT_FALSE(m_config->GetCommonSettings()->m_useHalfFrameRate);
}

TEST_F(ConfigStartup, PreferenceFileChoosesTheSection) {
  Write("z8.ini", kIni);
  Write("z8_mem.ini", Preference("Z8.INI", "race"));
  m_config->Startup();
  EXPECT_STREQ(m_config->GetPreviousSectionName(), "race");
  // Both names differ in case from the file, Z8.INI and race, and still match; Race is section 1.
  EXPECT_EQ(m_config->GetPage(0)->GetActiveSectionIndex(), 1);
  EXPECT_FALSE(m_config->m_activeSetting.m_skipUI);  // chosen, not committed
}

TEST_F(ConfigStartup, UnterminatedPreferenceNamesAreCut) {
  Write("z8.ini", kIni);
  Write("z8_mem.ini", std::string(512, 'A'));
  m_config->Startup();
  // Neither 256-byte half holds a zero, so each name is cut to 255 characters to leave room for
  // its terminator. No page or section has such a name, and the selection stays at section 0.
  EXPECT_EQ(std::strlen(m_config->GetPreviousPageName()), 255u);
  EXPECT_EQ(std::strlen(m_config->GetPreviousSectionName()), 255u);
  EXPECT_EQ(m_config->GetPage(0)->GetActiveSectionIndex(), 0);
}

TEST_F(ConfigStartup, HostOptionCommitsANamedSection) {
  Write("z8.ini", kIni);
  shGameConfig::SetStartupSection("RACE");
  m_config->Startup();
  const shGameConfigSetting& a = m_config->m_activeSetting;
  // Unlike the preference file, this option commits as well as selects, so values from both Race
  // and Common arrive in the active setting.
  EXPECT_TRUE(a.m_skipUI);
  EXPECT_EQ(a.m_raceLaps, 2);
  EXPECT_FALSE(a.m_useHalfFrameRate);
  EXPECT_STREQ(a.m_playerName, "Common Name");
}

TEST_F(ConfigStartup, StringsDoNotDangleAfterShutdown) {
  Write("z8.ini", kIni);
  shGameConfig::SetStartupSection("Race");
  m_config->Startup();
  ASSERT_NE(m_config->GetCommonSettings()->m_playerName, nullptr);
  ASSERT_NE(m_config->m_activeSetting.m_playerName, nullptr);
  m_config->Shutdown();
  // Shutdown drops the pages that own the text, so string members of both settings must become
  // null; plain values need no such reset.
  EXPECT_EQ(m_config->m_activeSetting.m_playerName, nullptr);
  EXPECT_EQ(m_config->m_commonSetting.m_playerName, nullptr);
  EXPECT_EQ(m_config->m_activeSetting.m_raceLaps, 2);  // other members stay
  EXPECT_EQ(m_config->GetPageCount(), 0);
}

TEST_F(ConfigStartup, FatalErrors) {
  // No z8.ini has been written yet, so start-up fails, and Shutdown then has no running
  // configuration to end.
  EXPECT_FATAL(m_config->Startup(),
              "Failed to load z8.ini -- this file is required.");
  EXPECT_FATAL(m_config->Shutdown(),
              "shGameConfig::Shutdown\\(\\) -- Startup/Shutdown mismatched");
  Write("z8.ini", kIni);
  m_config->Startup();
  EXPECT_FATAL(m_config->Startup(),
              "shGameConfig::Startup\\(\\) -- Startup/Shutdown mismatched");
  // The release must not take effect in this process: m_config is used again right after this
  // check.
  EXPECT_FATAL(delete m_config.release(),
              "shGameConfig::~shGameConfig\\(\\) -- Startup/Shutdown mismatched");
  m_config->Shutdown();
  shGameConfig::SetStartupSection("Missing");
  shGameConfig other;
  // The section name is static, so it reaches this second object too. Unlike an unknown name in
  // the preference file, an unknown name given here is fatal.
  EXPECT_FATAL(other.Startup(), "no section \\[Missing\\] in z8.ini");
}

}  // namespace
