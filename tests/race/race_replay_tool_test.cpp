// z8tool race --record and --replay: a recorded race played back in a fresh
// run repeats every car's whole state every frame, with the seed the file
// carries; damaged files are refused naming the fault and its byte.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "z8_disc_test.h"

namespace {

// Each test gets its own temporary folder, so the recording and its damaged copies never collide
// with another run's.
class RaceReplayTool : public z8DiscTest {
 protected:
  void SetUp() override {
    z8DiscTest::SetUp();
    // mkdtemp writes the folder's real name over the six X's, so this has to be a writable array.
    char pattern[] = "/tmp/z8replay_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_folder = pattern;
  }
  // rmdir removes only an empty folder, so both files go first; a test that writes another file
  // here must have it removed here too.
  void TearDown() override {
    std::remove((m_folder + "/race.rpl").c_str());
    std::remove((m_folder + "/bad.rpl").c_str());
    rmdir(m_folder.c_str());
    z8DiscTest::TearDown();
  }
  // Recording and replay share these options, so the hash lines of two runs can be compared one by
  // one.
  int Run(const std::string& args, std::string* out) {
    return z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 4 --laps 2 --frames 300 --player '" +
                         std::string(Z8_SOURCE_DIR) + "/data/src/race/weave.pad' --state-hashes " + args,
                     out);
  }
  static std::vector<std::string> Lines(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
    return out;
  }
  std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void WriteFile(const std::string& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are written out before
    // the tool opens the file.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string m_folder;
};

TEST_F(RaceReplayTool, AReplayRepeatsEveryCarBitForBitAndDamagedFilesAreRefused) {
  const std::string file = m_folder + "/race.rpl";
  std::string recorded, played;
  ASSERT_EQ(Run("--seed 7 --record '" + file + "'", &recorded), 0) << recorded.substr(0, 2000);
  // No --seed: the file's seed drives the AI as it did.
  ASSERT_EQ(Run("--replay '" + file + "'", &played), 0) << played.substr(0, 2000);
  const std::vector<std::string> a = Lines(recorded, "hash "), b = Lines(played, "hash ");
  // One hash line per car per frame: 300 frames of 4 cars make 1200.
  ASSERT_EQ(a.size(), 300u * 4u);
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) ASSERT_EQ(a[i], b[i]) << "line " << i;
  EXPECT_EQ(Lines(recorded, "replay "), (std::vector<std::string>{"replay 0 record", "replay 300 stop", "replay 300 commit"}));
  EXPECT_EQ(Lines(played, "replay ")[0], "replay 0 play");
  // Recorded with another seed the field drives otherwise: the seed matters.
  std::string other;
  ASSERT_EQ(Run("--seed 8", &other), 0);
  EXPECT_NE(Lines(other, "hash "), a);

  const std::string good = ReadFile(file);
  ASSERT_GT(good.size(), 2000u);
  // Overwrites bytes in place and keeps the file's length, so a case differs from the good file
  // only in the field it damages.
  const auto at = [&](size_t where, const std::string& b) {
    std::string s = good;
    s.replace(where, b.size(), b);
    return s;
  };
  struct Case {
    std::string bytes;
    std::string line;
  };
  // The length is four bytes at 8, lowest first: FF FF 02 00 reads as 0x2FFFF, 196607. The data
  // starts at byte 12 and five bytes follow it, the last four being the seed, hence size - 17 and
  // size - 4. The explicit count of 4 keeps the closing zero byte in the string.
  const std::vector<Case> cases = {
      {good.substr(0, 100), "replay data of " + std::to_string(good.size() - 17) + " bytes cut at byte 12"},
      {at(8, std::string("\xFF\xFF\x02\x00", 4)), "replay length 196607 outside 0-131068 at byte 8"},
      {at(17, "x"), "header letter 120, not 'h' at byte 17"},
      {at(23, "\x02"), "chunk type 2, not car 0's state at byte 23"},
      {good.substr(0, good.size() - 2), "seed cut at byte " + std::to_string(good.size() - 4)},
  };
  const std::string bad = m_folder + "/bad.rpl";
  for (const Case& c : cases) {
    WriteFile(bad, c.bytes);
    std::string out;
    EXPECT_EQ(Run("--replay '" + bad + "'", &out), 1) << c.line;
    // The newline pins the end of the message, so a longer byte number that merely starts with the
    // same digits fails.
    EXPECT_NE(out.find("replay refused: " + bad + ": " + c.line + "\n"), std::string::npos) << c.line << "\n"
                                                                                            << out.substr(0, 3000);
    EXPECT_TRUE(Lines(out, "hash ").empty()) << "a refused replay runs no race";
  }
}

}  // namespace
