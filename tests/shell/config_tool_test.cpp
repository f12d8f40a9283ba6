// z8tool config-dump and region-dump on hand-written files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/BQ_FileRepDisk.h"
#include "platform/hostfs/pf_hostfs.h"
#include "shell/SH_GameConfig.h"
#include "tests/z8_run.h"

namespace {

struct ToolRun {
  int status;
  std::string out;
};

// Runs z8tool with stderr folded into stdout.
ToolRun Tool(const std::string& args) {
  ToolRun r{-1, ""};
  r.status = z8RunTool(args, &r.out);
  return r;
}

bool HasLine(const std::string& text, const std::string& start) {
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.compare(0, start.size(), start) == 0) return true;
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return false;
}

class ConfigTool : public testing::Test {
 protected:
  void SetUp() override {
    struct stat st;
    if (stat((std::string(Z8_BINARY_DIR) + "/tools/z8tool").c_str(), &st) != 0)
      FAIL() << "z8tool is not built";
  }
  static std::string Fixture(const char* name) { return std::string(Z8_TEST_DIR) + "/data/" + name; }
};

// "name kind value origin", columns as the dump aligns them.
std::string Row(const char* name, const char* kind, const char* value, const char* origin) {
  char line[256];
  std::snprintf(line, sizeof line, "%-36s %-6s %-24s %s", name, kind, value, origin);
  return line;
}

TEST_F(ConfigTool, CommonSettingAsTheGameSeesIt) {
  const ToolRun r = Tool("config-dump " + Fixture("hand.ini"));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(HasLine(r.out, "page hand.ini: 2 section(s): [common] [Race Day]")) << r.out;
  EXPECT_TRUE(HasLine(r.out, Row("m_useHalfFrameRate", "bool", "0", "[Common] line 4"))) << r.out;
  EXPECT_TRUE(HasLine(r.out, Row("m_raceLaps", "int", "3", "[Common] line 5"))) << r.out;
  EXPECT_TRUE(HasLine(r.out, Row("m_nearClipDistance", "float", "0.25", "[Common] line 6")));
  EXPECT_TRUE(HasLine(r.out, Row("m_skipUI", "bool", "0", "default")));
  EXPECT_TRUE(HasLine(r.out, Row("m_playerName", "string", "(null)", "default")));
  EXPECT_TRUE(HasLine(r.out, "ignored: [Common] line 7: \"M_skipUI\" matches no key")) << r.out;
}

TEST_F(ConfigTool, NamedSectionOverCommon) {
  const ToolRun r = Tool("config-dump " + Fixture("hand.ini") + " \"race day\"");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(HasLine(r.out, Row("m_playerName", "string", "\"Two Words\"", "[race day] line 9")))
      << r.out;
  EXPECT_TRUE(HasLine(r.out, Row("m_raceLaps", "int", "3", "[Common] line 5")));
  EXPECT_TRUE(HasLine(r.out, Row("m_skipUI", "bool", "1", "[race day] line 12")));
  EXPECT_TRUE(HasLine(r.out, "ignored: [race day] line 10: m_raceLaps value \"many\" is not a number"));
  EXPECT_TRUE(HasLine(r.out, "ignored: [race day] line 11: m_hudVersion has no value"));
}

TEST_F(ConfigTool, Failures) {
  ToolRun r = Tool("config-dump " + Fixture("no_such.ini"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Failed to load z8.ini -- this file is required."), std::string::npos) << r.out;
  r = Tool("config-dump " + Fixture("hand.ini") + " Missing");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("no section [Missing]"), std::string::npos);
  EXPECT_EQ(Tool("config-dump").status, 2);
}

TEST_F(ConfigTool, PreferenceFileWrittenForTheGame) {
  char pattern[] = "/tmp/z8prefsXXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string ini = "[Common]\nm_raceLaps 1\n[One]\n[Two Words]\n";
  FILE* f = std::fopen((dir + "/z8.ini").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(ini.data(), 1, ini.size(), f);
  std::fclose(f);
  const std::string prefs = dir + "/z8_mem.ini";
  ToolRun r = Tool("config-prefs-write Z8.INI \"two words\" " + prefs);
  ASSERT_EQ(r.status, 0) << r.out;
  struct stat st;
  ASSERT_EQ(stat(prefs.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 512);
  r = Tool("config-prefs-dump " + prefs);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "page \"Z8.INI\"\nsection \"two words\"\n");

  // The game's start-up reads it and makes that section active.
  const std::string oldRoot = pfDataRoot();
  pfSetDataRoot(dir.c_str());
  g_zorUseFinalMedia = false;
  {
    shGameConfig config;
    config.Startup();
    EXPECT_STREQ(config.GetPreviousSectionName(), "two words");
    EXPECT_EQ(config.GetPage(0)->GetActiveSectionIndex(), 2);
    config.Shutdown();
  }
  pfSetDataRoot(oldRoot.c_str());

  EXPECT_EQ(Tool("config-prefs-write z8.ini " + std::string(256, 's') + " " + prefs).status, 2);
  EXPECT_EQ(Tool("config-prefs-write z8.ini One").status, 2);
  std::remove(prefs.c_str());
  std::remove((dir + "/z8.ini").c_str());
  rmdir(dir.c_str());
}

TEST_F(ConfigTool, RegionWriteThenDump) {
  const std::string path = std::string(testing::TempDir()) + "z8_region_tool.txt";
  ToolRun r = Tool("region-write 1 " + path);
  ASSERT_EQ(r.status, 0) << r.out;
  r = Tool("region-dump " + path);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(HasLine(r.out, "RegionCode 1")) << r.out;
  EXPECT_TRUE(HasLine(r.out, "factor 0.5: region 1, broadcast PAL, 25.00000 frames/s, frame time 0.040000 s")) << r.out;
  EXPECT_TRUE(HasLine(r.out, "modes: high 188 (448 lines), low 187 (448 lines); offsets high (12, 58), low (12, 58)")) << r.out;
  EXPECT_TRUE(HasLine(r.out, "after the configuration: high 204 (512 lines), low 195 (480 lines); offsets high (12, 26), low (12, 42)")) << r.out;
  std::remove(path.c_str());

  r = Tool("region-dump " + std::string(Z8_SOURCE_DIR) + "/data/region.txt");
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(HasLine(r.out, "RegionCode 1")) << r.out;

  r = Tool("region-dump " + Fixture("missing_region.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Problem loading region code file, <"), std::string::npos);
  r = Tool("region-dump " + Fixture("broken_region.txt"));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("EndBlock: '}' expected"), std::string::npos) << r.out;
}

}  // namespace
