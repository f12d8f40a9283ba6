#pragma once
// The front end's 3D background over small models of our own: each model
// a named root with the nodes its builder and animation look for, in a zip
// of the backgrounds' folder; the UI screen fader and a recording device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/BQ_ZipWriter.h"
#include "frontend/UI_ItemModelBG.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "racerender/GX_ModelArchive.h"
#include "tests/ui/game_ui_fixture.h"
#include "ui/UI_ScreenFader.h"
#include "z8_restore.h"

class ModelBGTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    restore(reModelArchive::s_instance)(qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes)(
        qlRenderDeviceBase::s_instance)(uiModelBG::s_instance);
    qlSceneNodeFactory::Startup();
    qlNameRegistry::Startup();
    RegisterSceneNodeTypes();
    qlSceneNodeSerialisationState::fatalErrorOnUnknownNodeTypes = false;
    device.mode.width = 640;
    device.mode.height = 512;
    qlRenderDeviceBase::s_instance = &device;
    uiCounterAnimation::ResetTimes();
    archive = new gxModelArchive;
  }
  void TearDown() override {
    delete archive;
    qlNameRegistry::Shutdown();
    qlSceneNodeFactory::Shutdown();
    UiTest::TearDown();
  }
  // A root named as the model with plain child nodes of these names.
  void PutModel(const char* name, const std::vector<std::string>& children) {
    qlSceneNode root;
    root.SetName(name);
    for (const std::string& c : children) {
      qlSceneNode* n = new qlSceneNode;
      n->SetName(c.c_str());
      n->SetParent(&root, c_qlSceneNodeInsertTail);
    }
    bool ok = false;
    const std::string bytes = qlSceneFileWrite(root, true, &ok);
    ASSERT_TRUE(ok);
    bqZipWriter zip;
    const std::string member = std::string(name) + ".qbin";
    zip.AddFile(member.c_str(), bytes.data(), bytes.size());
    Put(std::string("ui/pregame/backgrounds/") + name + ".zip", zip.Finish());
  }
  // Every model but the one named.
  void PutModels(const char* except = "") {
    std::vector<std::string> clock = {"Dots"};
    for (const char* row : {"Top", "Mid", "Bot"}) {
      for (int i = 1; i <= 6; ++i) clock.push_back(std::string(row) + "_0" + std::to_string(i));
      clock.push_back(std::string(row) + "_7");
    }
    const struct {
      const char* name;
      std::vector<std::string> children;
    } models[] = {
        {"wheel", {"hub", "tyre"}},
        {"lights", {"gantry"}},
        {"World", {"globe"}},
        {"nums_mod", clock},
        {"helmet", {"shell"}},
        {"CogP1", {"cyl3", "cyl4", "cyl5", "cyl7", "cyl6", "cyl8"}},
        {"CogP2", {"cyl14", "cyl13", "cyl12", "cyl10", "cyl9", "cyl15"}},
        {"reef", {"leaves"}},
        {"trophy", {"cup"}},
    };
    for (const auto& m : models)
      if (std::string(m.name) != except) PutModel(m.name, m.children);
  }
  uiModelBG* LoadedBackground() {
    PutModels();
    uiModelBG* bg = new uiModelBG;
    bg->Load();
    return bg;
  }
  static bool Shown(const qlSceneNode* n) { return n && (n->GetAttributes() & 3u) == 3u; }

  GameUiDevice device;
  uiScreenFader fader;
  gxModelArchive* archive = nullptr;
  z8Restore restore;
};
