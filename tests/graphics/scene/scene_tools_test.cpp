#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "graphics/scene/QL_InformationNode.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "scene_test_util.h"

namespace {

std::string ReadFixture(const char* name) {
  std::string out;
  if (FILE* f = std::fopen((std::string(Z8_TEST_DIR) + "/data/" + name).c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out.append(buffer, n);
    std::fclose(f);
  }
  return out;
}

class SceneToolsTest : public SceneTest {};

TEST_F(SceneToolsTest, HandWrittenSceneConvertsToBinaryAndBackUnchanged) {
  const std::string text = ReadFixture("sample_scene.qtxt");
  ASSERT_FALSE(text.empty());
  bool binary = true;
  qlSceneNode* fromText = qlSceneFileRead(text, &binary);
  ASSERT_NE(nullptr, fromText);
  EXPECT_FALSE(binary);
  const std::string bytes = qlSceneFileWrite(*fromText, true);
  qlSceneNode* fromBinary = qlSceneFileRead(bytes, &binary);
  ASSERT_NE(nullptr, fromBinary);
  EXPECT_TRUE(binary);
  EXPECT_EQ(text, qlSceneFileWrite(*fromBinary, false));
  // The information node's values survive both forms.
  const qlInformationNode* info = dynamic_cast<const qlInformationNode*>(fromBinary->FindNode("pit box"));
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(-2, info->GetIntegerDictionary().at("slot"));
  EXPECT_EQ("blue works team", info->GetStringDictionary().at("team"));
  EXPECT_TRUE(info->GetBooleanDictionary().at("covered"));
  delete fromBinary;
  delete fromText;
}

TEST_F(SceneToolsTest, DumpShowsTheTreeAsLoadedWithUnknownClassesAsReported) {
  const std::string text = ReadFixture("sample_scene.qtxt");
  qlSceneNode* root = qlSceneFileRead(text, nullptr);
  ASSERT_NE(nullptr, root);
  const std::string dump = qlSceneFileDescribe(*root);
  EXPECT_EQ(0u, dump.find("Scene \"pit lane\" position (0 0 0) rotation (1 0 0 0) scale 1 volume <zero> tree "
                          "[(0.000000,0.000000,10.000000) r=250.000000] attributes 0x000028f2\n"));
  EXPECT_NE(std::string::npos, dump.find("\n    LightSoftImage \"floodlight\" position (1 2 0)"));
  delete root;

  // A class the factory does not know loads as a plain, marked node.
  std::string unknown = text;
  unknown.replace(unknown.find("~LightSoftImage"), 15, "~FloodLightRig");
  root = qlSceneFileRead(unknown, nullptr);
  ASSERT_NE(nullptr, root);
  EXPECT_NE(std::string::npos, qlSceneFileDescribe(*root).find("    SceneNode \"FloodLightRig [unsupported]\""));
  delete root;
}

TEST_F(SceneToolsTest, BytesThatHoldNoSceneReadAsNothing) {
  EXPECT_EQ(nullptr, qlSceneFileRead("", nullptr));
  EXPECT_EQ(nullptr, qlSceneFileRead("BREM", nullptr));
  EXPECT_EQ(nullptr, qlSceneFileRead("just words", nullptr));
}

}  // namespace
