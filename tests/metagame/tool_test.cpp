// z8tool scn-dump run as the program itself.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";

// The command goes through the shell with standard error joined to standard output, so messages
// can be searched in one string; callers quote their own paths. The result is the exit code, or -1
// when the tool did not exit normally.
int RunTool(const std::string& args, std::string* output) {
  FILE* p = popen(("'" + c_tool + "' " + args + " 2>&1").c_str(), "r");
  output->clear();
  char buffer[512];
  while (p && fgets(buffer, sizeof buffer, p)) *output += buffer;
  const int status = p ? pclose(p) : -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Write(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(nullptr, f);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[512];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) out.append(b, n);
    std::fclose(f);
  }
  return out;
}

TEST(ScnDumpTool, ListsWritesBackAndRefuses) {
  if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  char pattern[] = "/tmp/z8scn_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  Write(dir + "/a.scn", "# races\n[Race]\n\tTrack mon\n\tKey \"a b\"\n\tRewardKey\n\tKey gold\nGeneral\n\tLocked t\n");
  std::string out;
  ASSERT_EQ(0, RunTool("scn-dump '" + dir + "/a.scn' --write '" + dir + "/b.scn'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("race #0"));
  EXPECT_NE(std::string::npos, out.find("  rewardkey #1\n    key = gold"));
  EXPECT_NE(std::string::npos, out.find("locked = true"));
  EXPECT_NE(std::string::npos, out.find("racetype = Weekend (default)"));
  const std::string written = ReadFile(dir + "/b.scn");
  // The writer normalises: names go to lower case, key comes before track, t becomes true, and the
  // Key following RewardKey is nested one tab deeper as the reward's. Dumping that result again
  // has to reproduce it byte for byte.
  EXPECT_EQ("race\n\tkey \"a b\"\n\ttrack mon\n\trewardkey\n\t\tkey gold\ngeneral\n\tlocked true\n", written);
  ASSERT_EQ(0, RunTool("scn-dump '" + dir + "/b.scn' --write '" + dir + "/c.scn'", &out)) << out;
  EXPECT_EQ(written, ReadFile(dir + "/c.scn"));

  // 130 characters go past the limit of 128, which stops both the listing and the writing back.
  Write(dir + "/long.scn", "Race\nTrack " + std::string(130, 'x') + "\n");
  EXPECT_EQ(1, RunTool("scn-dump '" + dir + "/long.scn'", &out));
  EXPECT_NE(std::string::npos, out.find("128 characters"));
  EXPECT_EQ(1, RunTool("scn-dump '" + dir + "/long.scn' --write '" + dir + "/d.scn'", &out));
  EXPECT_NE(std::string::npos, out.find("cannot write"));
  EXPECT_EQ(1, RunTool("scn-dump '" + dir + "/none.scn'", &out));
  // With no file named, any failing exit code will do.
  EXPECT_NE(0, RunTool("scn-dump", &out));
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
