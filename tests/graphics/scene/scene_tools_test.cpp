#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>

#include "graphics/scene/QL_InformationNode.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "scene_test_util.h"
#include "tests/z8_run.h"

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

TEST_F(SceneToolsTest, DumpKeepsLongNamesAndDeepNodesWhole) {
  // A chain 300 deep whose leaf has a 600-character name: every line still
  // carries its node's class, whole name and attributes.
  qlSceneNode* root = new qlSceneNode;
  qlSceneNode* leaf = root;
  for (int i = 0; i < 300; ++i) {
    qlSceneNode* child = new qlSceneNode;
    child->SetParent(leaf, c_qlSceneNodeInsertTail);
    leaf = child;
  }
  const std::string name(600, 'n');
  leaf->SetName(name.c_str());
  const std::string dump = qlSceneFileDescribe(*root);
  const std::string expected = std::string(600, ' ') + "SceneNode \"" + name + "\" position (0 0 0)";
  const size_t at = dump.find(expected);
  ASSERT_NE(std::string::npos, at);
  EXPECT_TRUE(at == 0 || dump[at - 1] == '\n');
  EXPECT_NE(std::string::npos, dump.find("attributes 0x000000f2\n", at));
  EXPECT_EQ(301, std::count(dump.begin(), dump.end(), '\n'));
  delete root;
}

TEST_F(SceneToolsTest, ATreeTheTextFormCannotCarryIsNotWritten) {
  // The text form has no escape for a double quote in a name.
  qlSceneNode root;
  qlSceneNode* child = new qlSceneNode;
  child->SetName("say \"cheese\"");
  child->SetParent(&root, 0);
  bool ok = true;
  EXPECT_EQ("", qlSceneFileWrite(root, false, &ok));
  EXPECT_FALSE(ok);
  const std::string bytes = qlSceneFileWrite(root, true, &ok);
  EXPECT_TRUE(ok);
  qlSceneNode* back = qlSceneFileRead(bytes, nullptr);
  ASSERT_NE(nullptr, back);
  EXPECT_STREQ("say \"cheese\"", back->GetFirstChild()->GetName());
  delete back;
}

TEST_F(SceneToolsTest, BytesThatHoldNoSceneReadAsNothing) {
  EXPECT_EQ(nullptr, qlSceneFileRead("", nullptr));
  EXPECT_EQ(nullptr, qlSceneFileRead("BREM", nullptr));
  EXPECT_EQ(nullptr, qlSceneFileRead("just words", nullptr));
}

TEST_F(SceneToolsTest, Z8toolConvertsTextToBinaryAndBackUnchanged) {
  const std::string tool = std::string(Z8_BINARY_DIR) + "/tools/z8tool";
  if (access(tool.c_str(), X_OK) != 0) FAIL() << "z8tool is not built";
  char pattern[] = "/tmp/z8_scene_tool_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  const std::string input = std::string(Z8_TEST_DIR) + "/data/sample_scene.qtxt";
  EXPECT_EQ(0, std::system((tool + " scene-convert " + input + " " + dir + "/s.qbin").c_str()));
  EXPECT_EQ(0, std::system((tool + " scene-convert " + dir + "/s.qbin " + dir + "/s.qtxt").c_str()));
  FILE* f = std::fopen((dir + "/s.qtxt").c_str(), "rb");
  std::string back;
  if (f) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) back.append(buffer, n);
    std::fclose(f);
  }
  EXPECT_EQ(ReadFixture("sample_scene.qtxt"), back);
  // Wrong use and unreadable files are refused with the tool's statuses.
  EXPECT_EQ(2 << 8, std::system((tool + " scene-dump 2>/dev/null").c_str()));
  EXPECT_EQ(1 << 8, std::system((tool + " scene-dump " + dir + "/missing.qbin 2>/dev/null").c_str()));
  std::system(("rm -rf " + dir).c_str());
}

// The game's models as the disc holds them read with no display: each one a
// tree with its mesh.
TEST_F(SceneToolsTest, Z8toolDumpsEveryModelOfTheDisc) {
  char pattern[] = "/tmp/z8_scene_models_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(pattern));
  const std::string dir = pattern;
  std::string out;
  const std::string disc = z8DataDisc(dir, &out);
  ASSERT_FALSE(disc.empty()) << out;
  const std::string zip = "'" + disc + "/Z8_DEMO/Z8Data.zip'";
  ASSERT_EQ(0, z8RunTool("zip-list " + zip, &out)) << out;
  std::vector<std::string> models;
  size_t from = 0;
  for (size_t end; (end = out.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = out.substr(from, end - from);
    const size_t name = line.rfind(' ');
    if (name != std::string::npos && line.compare(name + 1, 7, "MODELS/") == 0) models.push_back(line.substr(name + 1));
  }
  EXPECT_GE(models.size(), 2u);
  for (const std::string& m : models) {
    SCOPED_TRACE(m);
    ASSERT_EQ(0, z8RunCommand("'" + std::string(Z8_BINARY_DIR) + "/tools/z8tool' zip-cat " + zip + " " + m + " > '" +
                                  dir + "/model.qbin'",
                              &out));
    EXPECT_EQ(0, z8RunTool("scene-dump '" + dir + "/model.qbin'", &out)) << out;
    EXPECT_EQ(0u, out.find("Mesh \"")) << out;
  }
  z8RunCommand("rm -rf '" + dir + "'", &out);
}

}  // namespace
