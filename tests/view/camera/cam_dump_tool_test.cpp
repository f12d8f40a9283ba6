// z8tool cam-dump: lists a camera file, writes it back in the other form
// unchanged, and refuses another set's file or extension with status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_CameraModeOrbit.h"
#include "view/RE_TrackSideCameraManager.h"
#include "z8_run.h"

namespace {

// Checks cam-dump on a small set built in memory and saved as text, then checks the demo circuit's
// camera files as cam-build writes them. The first test follows the set from text to binary and
// back to text and tries the refusals; the second parses the tool's printed answers to see which
// camera is shown along the lap. Both work in a temporary folder of their own and empty it at the
// end. CamToolWrite and CamToolRead carry whole files as bytes, and a failed close counts as a
// failed write because buffered data may be lost there.
bool CamToolWrite(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string CamToolRead(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
  std::fclose(f);
  return out;
}

TEST(CamDumpTool, ListsWritesBackAndRefuses) {
  // The factory is shared by the whole process, so it is shut down at the end only if this test
  // started it.
  const bool start = !qlSceneNodeFactory::IsStarted();
  if (start) qlSceneNodeFactory::Startup();
  std::string text;
  {
    reTrackSideCameraManager set("Replay");
    set.SetTrackName("RSM");
    reCameraModeFixed* tv = new reCameraModeFixed;
    tv->SetName("tv1");
    // The qualified name calls the scene node's own SetPosition, whatever the camera classes
    // declare under that name.
    tv->qlSceneNode::SetPosition(mlVector3D(120, -18, 7));
    set.AddMode(tv);
    reCameraModeLinearMovement* rail = new reCameraModeLinearMovement;
    rail->SetName("rail");
    rail->SetTimePeriod(4.0f);
    set.AddMode(rail);
    set.AddMode(new reCameraModeOrbitCam);
    bqTextStringOutputStream out;
    {
      // The serialiser has its own block so that it is destroyed, and done with the stream, before
      // the text is taken.
      bqSerialiser s(out);
      set.Serialise(s);
    }
    // Copied out because the stream ends with this block, while the text is needed for the final
    // comparison.
    text.assign(out.Text().c_str(), out.Text().size());
  }
  char dirTemplate[] = "/tmp/z8_camdump_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dirTemplate));
  const std::string dir = dirTemplate;
  ASSERT_TRUE(CamToolWrite(dir + "/Cameras.txt", text));

  std::string output;
  ASSERT_EQ(0, z8RunTool("cam-dump '" + dir + "/Cameras.txt' --set Replay --write '" + dir + "/Cameras.bin'", &output))
      << output;
  EXPECT_NE(std::string::npos, output.find("3 cameras")) << output;
  EXPECT_NE(std::string::npos, output.find("CameraModeFixed \"tv1\" pos 120.000 -18.000 7.000")) << output;
  EXPECT_NE(std::string::npos, output.find("CameraModeLinearMovement \"rail\"")) << output;
  EXPECT_NE(std::string::npos, output.find("CameraModeOrbitCam")) << output;

  // The binary form written back reads as the same set.
  ASSERT_EQ(0, z8RunTool("cam-dump '" + dir + "/Cameras.bin' --set Replay --write '" + dir + "/again.txt'", &output))
      << output;
  // The text has been through the binary form by now, so a field that either direction dropped or
  // rounded would show as a difference.
  EXPECT_EQ(text, CamToolRead(dir + "/again.txt"));

  // The same file that reads as Replay is refused as Intro, with the expected kind named in the
  // message.
  EXPECT_EQ(1, z8RunTool("cam-dump '" + dir + "/Cameras.bin' --set Intro", &output)) << output;
  EXPECT_NE(std::string::npos, output.find("IntroCameraPlacements")) << output;
  EXPECT_EQ(1, z8RunTool("cam-dump '" + dir + "/Cameras.dat' --set Replay", &output)) << output;
  // Leaving out --set is a mistake in the command itself, hence 2 and not 1.
  EXPECT_EQ(2, z8RunTool("cam-dump '" + dir + "/Cameras.txt'", &output)) << output;

  for (const char* name : {"/Cameras.txt", "/Cameras.bin", "/again.txt"}) std::remove((dir + name).c_str());
  rmdir(dir.c_str());
  if (start) qlSceneNodeFactory::Shutdown();
}

}  // namespace

namespace {

// The demo circuit's six files: each reads as its set, the television
// cameras number 16 to 20 with rising trigger points, and walking the lap
// shows them in order.
TEST(CamBuildTool, DemoCircuitFilesReadAndTheTvCamerasFollowTheLap) {
  char dirTemplate[] = "/tmp/z8_cambuild_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dirTemplate));
  const std::string dir = dirTemplate;
  const std::string circuit = std::string(Z8_SOURCE_DIR) + "/data/src/circuits/rsm";
  std::string output;
  ASSERT_EQ(0, z8RunTool("cam-build '" + circuit + "' '" + dir + "'", &output)) << output;
  // Pairs of file name and the set name it must be read under.
  const char* sets[][2] = {{"Cameras.txt", "Replay"},     {"introCam.txt", "TrackIntro"},
                           {"preRaceCam.txt", "PreRace"}, {"winCam.txt", "Win"},
                           {"attractCam.txt", "Attract"}, {"pitCam.txt", "Pit"}};
  for (const auto& s : sets)
    EXPECT_EQ(0, z8RunTool("cam-dump '" + dir + "/" + s[0] + "' --set " + s[1] + " --track '" + circuit + "'", &output))
        << s[0] << "\n" << output;

  // Becomes "0,50,100" and so on up to 4350: 88 distances in one argument, so a single run answers
  // for the whole lap.
  std::string at;
  // Within the 4.5 km lap.
  for (int d = 0; d < 4400; d += 50) at += (at.empty() ? "" : ",") + std::to_string(d);
  ASSERT_EQ(0, z8RunTool("cam-dump '" + dir + "/Cameras.txt' --set Replay --track '" + circuit + "' --at " + at,
                         &output))
      << output;
  // The tool prints these words when trigger points are out of order, so their absence is the
  // check.
  EXPECT_EQ(std::string::npos, output.find("do not rise")) << output;
  int count = 0;
  {
    // The camera count is the number after the first colon and space; atoi stops at the first
    // character that is not a digit.
    const size_t p = output.find(": ");
    ASSERT_NE(std::string::npos, p);
    count = std::atoi(output.c_str() + p + 2);
  }
  EXPECT_GE(count, 16);
  EXPECT_LE(count, 20);
  // Past the first trigger, the camera shown never goes back and reaches the last.
  std::vector<int> shown;
  // Answers after the first must begin a line, so an "at " inside a line is not taken for one. The
  // 7 skips the word "camera " to reach the number.
  for (size_t p = output.find("at "); p != std::string::npos; p = output.find("\nat ", p + 1)) {
    const size_t c = output.find("camera ", p);
    shown.push_back(std::atoi(output.c_str() + c + 7));
  }
  ASSERT_FALSE(shown.empty());
  int previous = -1, seen = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    // With 16 cameras the lap may read 15, 15, 0, 1 and so on to 15. The leading 15s are skipped,
    // since they would make the following 0 look like a step back and would satisfy the check for
    // the last camera too early.
    if (shown[i] == count - 1 && previous <= 0) continue;  // before the first trigger: the last camera
    EXPECT_GE(shown[i], previous) << i;
    previous = shown[i];
    seen = std::max(seen, shown[i]);
  }
  EXPECT_EQ(count - 1, seen);
  for (const auto& s : sets) std::remove((dir + "/" + s[0]).c_str());
  rmdir(dir.c_str());
}

}  // namespace
