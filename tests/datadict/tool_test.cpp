// z8tool db-build over the fixtures, run as the program itself: it writes
// only files of the kind and form the game reads back.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "datadict_fixture.h"

namespace {

const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";

class DbToolTest : public DataDictTest {
 protected:
  void SetUp() override {
    DataDictTest::SetUp();
    if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  }
  // Exit status of z8tool run on files of the data root; *errors gets its stderr.
  int DbBuild(const std::string& in, const std::string& out, std::string* errors) {
    const std::string command =
        "'" + c_tool + "' db-build '" + m_root + "/" + in + "' '" + m_root + "/" + out + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    errors->clear();
    char buffer[512];
    while (p && fgets(buffer, sizeof buffer, p)) *errors += buffer;
    const int status = p ? pclose(p) : -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool Exists(const std::string& relative) { return access((m_root + "/" + relative).c_str(), F_OK) == 0; }
};

TEST_F(DbToolTest, BuildRefusesWhatTheGameWouldNotReadBack) {
  std::string errors;
  struct Case {
    const char* in;
    const char* out;
    const char* said;
  } refused[] = {
      {"game.tmd", "game.bdb", "is a dictionary"},
      {"level.tdb", "level.bmd", "is a database"},
      {"base.bmd", "again.tmd", "carries no hints"},
  };
  ASSERT_EQ(0, DbBuild("base.tmd", "base.bmd", &errors)) << errors;
  for (const Case& c : refused) {
    EXPECT_EQ(2, DbBuild(c.in, c.out, &errors)) << c.in;
    EXPECT_NE(std::string::npos, errors.find(c.said)) << errors;
    EXPECT_FALSE(Exists(c.out)) << c.out;
  }
  // What it converts: text to binary, and a binary database back to text.
  ASSERT_EQ(0, DbBuild("game.tmd", "game.bmd", &errors)) << errors;
  ASSERT_EQ(0, DbBuild("level.tdb", "level.bdb", &errors)) << errors;
  ASSERT_EQ(0, DbBuild("level.bdb", "back.tdb", &errors)) << errors;
  tjDatabase db;
  EXPECT_TRUE(db.Open("back.tdb", false)) << g_lastTrumelErrorType;
}

}  // namespace
