// The floating start-light gantry as startlights-build writes it (the
// scene the game loads, its lamp texture whose right half is the left half
// lit, the archive beside the track's data), and z8tool race's countdown:
// one light a second through the grid hold, all out at the green.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNode.h"
#include "tools/trackbuild/TB_TrackBuild.h"
#include "z8_disc_test.h"

namespace {

std::string SlRead(const std::string& path) {
  std::string bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char b[4096];
    size_t n;
    while ((n = std::fread(b, 1, sizeof b, f)) > 0) bytes.append(b, n);
    std::fclose(f);
  }
  return bytes;
}

class StartLightsTool : public z8DiscTest {};

TEST_F(StartLightsTool, TheGantryHasFiveNamedColumnsOnTheUnlitHalfOfItsLampTexture) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("startlights-build '" + m_dir + "/sl'", &out)) << out;
  const std::string hud = m_dir + "/sl/TracksP/RSM/hud/";
  tbSceneLibrary library;
  bool binary = false;
  std::unique_ptr<qlSceneNode> root(qlSceneFileRead(SlRead(hud + "StartLights.QBIN"), &binary));
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(binary);
  EXPECT_STREQ("StartLights", root->GetName());
  float lastY = 1e9f;
  for (int c = 1; c <= 5; ++c) {
    char name[40];
    std::snprintf(name, sizeof name, "startlights_set01_col%02d", c);
    SCOPED_TRACE(name);
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(root->FindNode(name));
    ASSERT_NE(mesh, nullptr);
    float umin = 1e9f, umax = -1e9f, y = 0.0f, x = -1e9f;
    qlVertexIteratorGroup it(*mesh->GetVertexSet(), qlVertexSet::Read);
    const int n = mesh->GetVertexSet()->GetVertexCount();
    for (int v = 0; v < n; ++v) {
      umin = std::min(umin, it.textureCoords[v].stage[0].x);
      umax = std::max(umax, it.textureCoords[v].stage[0].x);
      y += it.position[v].y / float(n);
      x = std::max(x, it.position[v].x);
      EXPECT_FLOAT_EQ(-1.0f, it.normal[v].x) << "facing the camera";
    }
    mesh->GetVertexSet()->Unlock();
    EXPECT_EQ(0.0f, umin);
    EXPECT_EQ(0.5f, umax) << "the unlit half; lighting slides it half a width";
    EXPECT_LT(y, lastY) << "column 1 on the left (+y), seen from the camera";
    EXPECT_LT(x, 0.0f) << "in front of the beam";
    lastY = y;
  }
  // The texture: the right half is the left half's lamps, lit.
  const std::string dtfBytes = SlRead(hud + "RSM_LIGHTS.dtf");
  bqBinaryMemoryInputStream in(dtfBytes.data(), int(dtfBytes.size()));
  qlxDressilTextureFormat dtf(&in);
  ASSERT_TRUE(dtf.Read());
  ASSERT_EQ(64, dtf.GetWidth());
  auto red = [&](int x, int y) { return int((dtf.GetPixel(x, y) >> 16) & 0xFF); };
  auto green = [&](int x, int y) { return int((dtf.GetPixel(x, y) >> 8) & 0xFF); };
  for (int lampY : {18, 46}) {
    EXPECT_LT(red(16, lampY), 110) << "a dull lens";
    EXPECT_GT(red(48, lampY), 200) << "lit";
    EXPECT_GT(red(48, lampY + 8), 2 * green(48, lampY + 8)) << "lit red";
  }
  EXPECT_EQ(dtf.GetPixel(5, 4), dtf.GetPixel(37, 4)) << "the same housing in both halves";
  // Beside the track's data for a game reading the disc, the pair alone.
  ASSERT_EQ(0, z8RunTool("zip-list '" + m_dir + "/sl/Z8_DEMO/TracksP/RSM/hud/StartLights.zip'", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("2 files; enumeration order: RSM_LIGHTS.DTF STARTLIGHTS.QBIN")) << out;
}

TEST_F(StartLightsTool, TheCountdownLightsOneASecondThroughTheGridHoldAndGoesOutAtTheGreen) {
  std::string out;
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 320 --countdown",
                         &out))
      << out.substr(0, 2000);
  std::istringstream lines(out);
  std::string line;
  std::vector<std::string> lights;
  while (std::getline(lines, line))
    if (line.compare(0, 7, "lights ") == 0) lights.push_back(line);
  // 50 frames a second; the AI's 6 s hold ends at frame 300. Without
  // pictures there is no gantry to show.
  EXPECT_EQ((std::vector<std::string>{"lights 0 lit=0 display=hidden", "lights 50 lit=1 display=hidden",
                                      "lights 100 lit=2 display=hidden", "lights 150 lit=3 display=hidden",
                                      "lights 200 lit=4 display=hidden", "lights 250 lit=5 display=hidden",
                                      "lights 300 lit=0 display=hidden"}),
            lights);
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 60", &out));
  EXPECT_EQ(std::string::npos, out.find("\nlights ")) << "no countdown asked";
  // With the race's sessions their start script drives the lights: a light
  // the frame after each second of the session, not the countdown's.
  ASSERT_EQ(0, z8RunTool("race --data-root '" + m_disc + "' --track RSM --cars 2 --laps 1 --frames 320 --countdown "
                         "--race quick",
                         &out))
      << out.substr(0, 2000);
  // The lights object's lines ("lights F lit=N ..."), not the script's calls ("lights F N").
  std::istringstream raced(out);
  lights.clear();
  while (std::getline(raced, line))
    if (line.compare(0, 7, "lights ") == 0 && line.find(" lit=") != std::string::npos) lights.push_back(line);
  EXPECT_EQ((std::vector<std::string>{"lights 0 lit=0 display=hidden", "lights 51 lit=1 display=hidden",
                                      "lights 101 lit=2 display=hidden", "lights 151 lit=3 display=hidden",
                                      "lights 201 lit=4 display=hidden", "lights 251 lit=5 display=hidden",
                                      "lights 301 lit=0 display=hidden"}),
            lights);
}

}  // namespace
