// z8tool anim-play and anim-dump over a hand-written scene: a prototype, a
// source set with one stream and an embedded actor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/z8_run.h"

namespace {

// Drives the built z8tool through z8RunTool and judges it by its exit status and its captured
// output. The marshal fixture is the common input: it is played, converted to binary and back,
// dumped, and altered to provoke a load report, while the last test dumps scenes that the tool
// generates itself. Files written on the way go into a fresh directory that the fixture makes in
// SetUp and removes in TearDown.
const std::string c_animTool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
const std::string c_marshal = std::string(Z8_TEST_DIR) + "/fixtures/marshal.qtxt";

// Binary mode keeps the bytes exact for the comparisons. A path that cannot be opened gives an
// empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class AnimToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes googletest skip the test body, but TearDown still runs.
    if (access(c_animTool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
    // mkdtemp overwrites the X's in place, so the pattern must be a writable array.
    char pattern[] = "/tmp/z8_animtool_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    m_dir = pattern;
  }
  void TearDown() override {
    // m_dir stays empty when SetUp stopped early, and then there is nothing to remove.
    if (!m_dir.empty()) std::system(("rm -rf '" + m_dir + "'").c_str());
  }
  std::string m_dir;
};

TEST_F(AnimToolTest, PlayPrintsTheNodeTransformsOfTheTableBesideTheFixture) {
  std::string output;
  ASSERT_EQ(0, z8RunTool("anim-play '" + c_marshal + "' --frames 60", &output)) << output;
  EXPECT_EQ(ReadAll(std::string(Z8_TEST_DIR) + "/fixtures/marshal_play60.txt"), output);
  // The same from the binary form.
  const std::string binary = m_dir + "/marshal.qbin";
  ASSERT_EQ(0, z8RunTool("scene-convert '" + c_marshal + "' '" + binary + "'", &output)) << output;
  std::string fromBinary;
  ASSERT_EQ(0, z8RunTool("anim-play '" + binary + "' --frames 60", &fromBinary)) << fromBinary;
  EXPECT_EQ(ReadAll(std::string(Z8_TEST_DIR) + "/fixtures/marshal_play60.txt"), fromBinary);
}

TEST_F(AnimToolTest, TheSceneConvertsTextToBinaryToTextUnchanged) {
  const std::string binary = m_dir + "/marshal.qbin", text = m_dir + "/marshal.qtxt";
  std::string output;
  ASSERT_EQ(0, z8RunTool("scene-convert '" + c_marshal + "' '" + binary + "'", &output)) << output;
  ASSERT_EQ(0, z8RunTool("scene-convert '" + binary + "' '" + text + "'", &output)) << output;
  // The match is byte for byte, so the fixture has to be kept exactly in the form the tool writes,
  // spacing included.
  EXPECT_EQ(ReadAll(c_marshal), ReadAll(text));
}

TEST_F(AnimToolTest, DumpListsTheAnimationBlocksAndEveryLoadReport) {
  std::string output;
  ASSERT_EQ(0, z8RunTool("anim-dump '" + c_marshal + "'", &output)) << output;
  // Each string is searched for on its own, so their order and the lines between them are free.
  // The closing newline pins the end of a line.
  for (const char* line : {"prototype \"AnimProto_Marshal\"\n", "      node \"flag\"\n",
                           "source set \"Marshal Set\": 1 sources\n",
                           "channel yqAnimationOrientation node \"arm\" length 2 spline Linear 3 keys packed none\n",
                           "actor \"Marshal\" embedded prototype \"AnimProto_Marshal\" source set \"Marshal Set\" "
                           "source \"wave\" start 0.5\n"})
    EXPECT_NE(std::string::npos, output.find(line)) << line << output;

  // A prototype renamed away: the actor is linked to a cube and says so.
  std::string scene = ReadAll(c_marshal);
  // Searching with the type name in front hits the prototype's own block; the actor's reference
  // keeps the old name and so no longer resolves.
  const size_t at = scene.find("yqAnimationPrototype \"AnimProto_Marshal\"");
  ASSERT_NE(std::string::npos, at);
  scene.replace(at, std::strlen("yqAnimationPrototype \"AnimProto_Marshal\""), "yqAnimationPrototype \"AnimProto_Other\"");
  const std::string changed = m_dir + "/other.qtxt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(changed, std::ios::binary) << scene;
  // A missing prototype is reported in the output, yet the exit status stays 0.
  ASSERT_EQ(0, z8RunTool("anim-play '" + changed + "' --frames 1", &output)) << output;
  EXPECT_NE(std::string::npos,
            output.find("load report: Embedded actor Marshal could not find prototype AnimProto_Marshal"))
      << output;
  EXPECT_EQ(2, z8RunTool("anim-play '" + changed + "'", &output));  // no frame count
}

TEST_F(AnimToolTest, DumpShowsTheShapeChannelsOfTheGeneratedAssets) {
  const struct {
    // Serves both as the mesh-prim argument and as the name of the scene file.
    const char* kind;
    const char* line;
  } cases[] = {
      {"face", "channel yqAnimationShape node \"face\" length 2 spline Linear 2 keys vertices 25 shapes 2\n"},
      {"flag", "channel yqAnimationShape2 node \"flag\" length 1 spline Linear 2 keys\n"},
  };
  for (const auto& c : cases) {
    const std::string scene = m_dir + "/" + c.kind + ".qtxt";
    std::string output;
    ASSERT_EQ(0, z8RunTool(std::string("mesh-prim ") + c.kind + " '" + scene + "'", &output)) << output;
    ASSERT_EQ(0, z8RunTool("anim-dump '" + scene + "'", &output)) << output;
    EXPECT_NE(std::string::npos, output.find(c.line)) << c.kind << "\n" << output;
  }
}

}  // namespace
