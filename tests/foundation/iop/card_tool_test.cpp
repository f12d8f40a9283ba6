// z8tool's card commands over a card folder, run as the program itself.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const std::string c_tool = Z8_BINARY_DIR "/tools/z8tool";

// Runs z8tool; returns its exit status and its standard output.
int RunTool(const std::string& args, std::string* out = nullptr) {
  FILE* p = popen((c_tool + " " + args + " 2>/dev/null").c_str(), "r");
  std::string text;
  char buffer[256];
  while (p && fgets(buffer, sizeof buffer, p)) text += buffer;
  const int status = p ? pclose(p) : -1;
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(CardTool, PutListGetRemoveAndFormat) {
  if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  char dir[] = "/tmp/z8cardtoolXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string cards = dir;
  const std::string save = "'BXKTQW-80734 GPC01'";
  {
    std::ofstream(cards + "/in.bin", std::ios::binary) << std::string(3000, 's') << "end";
  }
  std::string out;
  EXPECT_EQ(0, RunTool("card-put " + cards + "/cards " + save + " data " + cards + "/in.bin"));
  EXPECT_EQ(0, RunTool("card-ls " + cards + "/cards", &out));
  EXPECT_EQ("port 0: 7996 KB free\nBXKTQW-80734 GPC01/\n", out);
  EXPECT_EQ(0, RunTool("card-ls " + cards + "/cards " + save, &out));
  EXPECT_EQ("      3003  data\n", out);
  // Putting again replaces the file whole.
  {
    std::ofstream(cards + "/short.bin", std::ios::binary) << "short";
  }
  EXPECT_EQ(0, RunTool("card-put " + cards + "/cards " + save + " data " + cards + "/short.bin"));
  EXPECT_EQ(0, RunTool("card-get " + cards + "/cards " + save + " data " + cards + "/out.bin"));
  EXPECT_EQ("short", ReadHostFile(cards + "/out.bin"));

  EXPECT_EQ(1, RunTool("card-get " + cards + "/cards " + save + " missing " + cards + "/x"));
  EXPECT_EQ(1, RunTool("card-rm " + cards + "/cards " + save));  // not empty
  EXPECT_EQ(0, RunTool("card-rm --all " + cards + "/cards " + save));
  EXPECT_EQ(0, RunTool("card-ls " + cards + "/cards", &out));
  EXPECT_EQ("port 0: 8000 KB free\n", out);

  EXPECT_EQ(1, RunTool("card-ls " + cards + "/cards --port 1"));  // no card there
  EXPECT_EQ(0, RunTool("card-format " + cards + "/cards --port 1"));
  EXPECT_EQ(0, RunTool("card-ls " + cards + "/cards --port 1", &out));
  EXPECT_EQ("port 1: 8000 KB free\n", out);
  EXPECT_EQ(2, RunTool("card-ls"));
  std::system(("rm -rf '" + cards + "'").c_str());
}


// A save that does not fit keeps the card's previous file whole.
TEST(CardTool, PutThatDoesNotFitKeepsThePreviousFile) {
  if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  char dir[] = "/tmp/z8cardtoolXXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string cards = dir;
  const std::string previous = std::string(3000 * 1024, 'p');
  {
    std::ofstream(cards + "/filler.bin", std::ios::binary) << std::string(4000 * 1024, 'f');
    std::ofstream(cards + "/old.bin", std::ios::binary) << previous;
    std::ofstream(cards + "/big.bin", std::ios::binary) << std::string(5000 * 1024, 'n');
    std::ofstream(cards + "/small.bin", std::ios::binary) << "small";
  }
  ASSERT_EQ(0, RunTool("card-put " + cards + "/cards S filler " + cards + "/filler.bin"));
  ASSERT_EQ(0, RunTool("card-put " + cards + "/cards S data " + cards + "/old.bin"));
  EXPECT_EQ(1, RunTool("card-put " + cards + "/cards S data " + cards + "/big.bin"));
  EXPECT_EQ(0, RunTool("card-get " + cards + "/cards S data " + cards + "/out.bin"));
  EXPECT_TRUE(ReadHostFile(cards + "/out.bin") == previous);
  // Growing and shrinking in place still replace the file whole.
  EXPECT_EQ(0, RunTool("card-put " + cards + "/cards S data " + cards + "/small.bin"));
  EXPECT_EQ(0, RunTool("card-get " + cards + "/cards S data " + cards + "/out.bin"));
  EXPECT_EQ("small", ReadHostFile(cards + "/out.bin"));
  EXPECT_EQ(0, RunTool("card-put " + cards + "/cards S data " + cards + "/old.bin"));
  EXPECT_EQ(0, RunTool("card-get " + cards + "/cards S data " + cards + "/out.bin"));
  EXPECT_TRUE(ReadHostFile(cards + "/out.bin") == previous);
  std::system(("rm -rf '" + cards + "'").c_str());
}

}  // namespace
