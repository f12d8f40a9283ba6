// z8tool cam-dump: lists a camera file, writes it back in the other form
// unchanged, and refuses another set's file or extension with status 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_CameraModeOrbit.h"
#include "view/RE_TrackSideCameraManager.h"
#include "z8_run.h"

namespace {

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
  const bool start = !qlSceneNodeFactory::IsStarted();
  if (start) qlSceneNodeFactory::Startup();
  std::string text;
  {
    reTrackSideCameraManager set("Replay");
    set.SetTrackName("RSM");
    reCameraModeFixed* tv = new reCameraModeFixed;
    tv->SetName("tv1");
    tv->qlSceneNode::SetPosition(mlVector3D(120, -18, 7));
    set.AddMode(tv);
    reCameraModeLinearMovement* rail = new reCameraModeLinearMovement;
    rail->SetName("rail");
    rail->SetTimePeriod(4.0f);
    set.AddMode(rail);
    set.AddMode(new reCameraModeOrbitCam);
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      set.Serialise(s);
    }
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
  EXPECT_EQ(text, CamToolRead(dir + "/again.txt"));

  EXPECT_EQ(1, z8RunTool("cam-dump '" + dir + "/Cameras.bin' --set Intro", &output)) << output;
  EXPECT_NE(std::string::npos, output.find("IntroCameraPlacements")) << output;
  EXPECT_EQ(1, z8RunTool("cam-dump '" + dir + "/Cameras.dat' --set Replay", &output)) << output;
  EXPECT_EQ(2, z8RunTool("cam-dump '" + dir + "/Cameras.txt'", &output)) << output;

  for (const char* name : {"/Cameras.txt", "/Cameras.bin", "/again.txt"}) std::remove((dir + name).c_str());
  rmdir(dir.c_str());
  if (start) qlSceneNodeFactory::Shutdown();
}

}  // namespace
