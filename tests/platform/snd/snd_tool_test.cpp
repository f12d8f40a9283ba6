// z8tool's sound commands, run as a program: a recipe's tone through the
// library builder, the voice engine and the analysis.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include "tests/z8_run.h"

namespace {

const std::string c_tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";

int Tool(const std::string& arguments, std::string* output) { return z8RunTool(arguments, output); }

class SoundTool : public testing::Test {
 public:
  void SetUp() override {
    // A fatal failure here skips the test body, but TearDown still runs, with m_dir empty.
    if (access(c_tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
    // mkdtemp replaces the X's in place, so this must be a writable array.
    char dir[] = "/tmp/z8stXXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_dir = dir;
  }
  void TearDown() override {
    // With no directory made there is nothing to remove.
    if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  // The name is relative to m_dir, and its directories must exist already, because fopen creates
  // only the file. A failed assertion leaves this helper but not the test that called it.
  void Write(const std::string& name, const std::string& text) {
    FILE* f = std::fopen((m_dir + "/" + name).c_str(), "w");
    ASSERT_NE(nullptr, f);
    std::fputs(text.c_str(), f);
    std::fclose(f);
  }
  std::string m_dir;
};

TEST_F(SoundTool, RecipeToneAtTheAskedPitchAndSide) {
  Write("beep.txt", "tone wave=sine freq=500 rate=22050 seconds=0.5 gain=0.5\n");
  Write("ui.list", "Beep beep.txt\n");
  std::string out;
  ASSERT_EQ(0, Tool("tlb-build '" + m_dir + "/ui.list' '" + m_dir + "/ui.tlb'", &out)) << out;
  ASSERT_EQ(0, Tool("snd-info '" + m_dir + "/ui.tlb'", &out)) << out;
  // 0.5 s at 22050 Hz gives the 11025 samples listed.
  EXPECT_NE(std::string::npos, out.find("    0  22050    11025    0.500  -            Beep")) << out;
  // BEEP finds the tone stored as Beep, since names match without regard to case.
  ASSERT_EQ(0, Tool("tlb-render '" + m_dir + "/ui.tlb' BEEP '" + m_dir + "/out.wav' --pitch 2 --pan 1 --seconds 0.2", &out)) << out;
  ASSERT_EQ(0, Tool("snd-info '" + m_dir + "/out.wav' --windows 2", &out)) << out;
  // Pitch 2 doubles 500 Hz; pan +1 puts it all on the right.
  EXPECT_NE(std::string::npos, out.find("     1  left     0.0000  0.0000  0.0")) << out;
  // The peak stays near the recipe's gain of 0.5 because a full pan does not weaken the side it
  // favours. The measured frequency lands just under 1000 Hz.
  EXPECT_NE(std::string::npos, out.find("     1  right    0.4998  0.3529  995.0")) << out;
  // A tone that is not in the library exits with 1, a command without its file argument with 2.
  EXPECT_EQ(1, Tool("tlb-render '" + m_dir + "/ui.tlb' Missing '" + m_dir + "/x.wav'", &out));
  EXPECT_NE(std::string::npos, out.find("no tone \"Missing\"")) << out;
  EXPECT_EQ(2, Tool("snd-info", &out));
}

// A SOURCE from the root names its file wherever the list is.
TEST_F(SoundTool, ListsTakeAnAbsoluteSourceAsItIs) {
  ASSERT_EQ(0, mkdir((m_dir + "/lists").c_str(), 0777));
  Write("beep.txt", "tone freq=440 rate=8000 seconds=0.05\n");
  for (const char* kind : {"tlb", "alb"}) {
    SCOPED_TRACE(kind);
    const std::string list = m_dir + "/lists/" + kind + ".list", out = m_dir + "/out." + kind;
    // The list sits in a subdirectory while the recipe is one level up, so joining the source to
    // the list's own directory would not find it.
    Write(std::string("lists/") + kind + ".list", "Beep " + m_dir + "/beep.txt\n");
    std::string text;
    ASSERT_EQ(0, Tool(std::string(kind) + "-build '" + list + "' '" + out + "'", &text)) << text;
    ASSERT_EQ(0, Tool("snd-info '" + out + "'", &text)) << text;
    EXPECT_NE(std::string::npos, text.find("Beep")) << text;
  }
}

}  // namespace

namespace {

// Builds a small source tree and checks that each list lands at the same relative path under
// disc/Z8_DEMO, without its .list ending: sounds/UI.tlb.list becomes sounds/UI.tlb.
TEST_F(SoundTool, BuildDataMakesLooseSoundFiles) {
  std::system(("mkdir -p '" + m_dir + "/data/src/sounds/Music'").c_str());
  Write("data/src/sounds/beep.txt", "tone freq=880 rate=8000 seconds=0.05\n");
  Write("data/src/sounds/UI.tlb.list", "Select beep.txt\n");
  // A stream list holds just a source, with no name before it, and the path is taken from the
  // list's directory, hence the step up out of Music.
  Write("data/src/sounds/Music/Theme.vs.list", "../beep.txt\n");
  std::string out;
  ASSERT_EQ(0, Tool("build-data '" + m_dir + "/data' '" + m_dir + "/disc'", &out)) << out;
  ASSERT_EQ(0, Tool("snd-info '" + m_dir + "/disc/Z8_DEMO/sounds/UI.tlb'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("Select")) << out;
  ASSERT_EQ(0, Tool("snd-info '" + m_dir + "/disc/Z8_DEMO/sounds/Music/Theme.vs'", &out)) << out;
  // 0.05 s at 8000 Hz is 400 frames.
  EXPECT_NE(std::string::npos, out.find("stream: 8000 Hz, 1 channel, 400 frames")) << out;
  // Added last, since one list with a missing source makes the whole build fail. The output must
  // name the file that was not found.
  Write("data/src/sounds/Bad.tlb.list", "Select missing.txt\n");
  EXPECT_EQ(1, Tool("build-data '" + m_dir + "/data' '" + m_dir + "/disc2'", &out));
  EXPECT_NE(std::string::npos, out.find("missing.txt")) << out;
}

}  // namespace
