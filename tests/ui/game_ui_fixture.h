#pragma once
// Shared by the game UI's tests (UI system, game screen, banners, in-game
// screens): a recording device 640 wide of a chosen height with immediate
// mode on it; the test font cached as "univ14" and "univ20" (letters 5
// units wide, the space 3); a default string table of the test's own; the
// game links and persistence reads scripted. Everything is put back.
#include <map>
#include <string>
#include <vector>

#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/immediate/text_font.h"
#include "graphics/ps2/text/recording_device.h"
#include "tests/ui/ui_fixture.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_GameLinks.h"
#include "ui/UI_Screen.h"

// Render states are kept, so a banner can read one back.
class GameUiDevice : public RecordingDevice {
 public:
  void SetRenderState(qlRenderState state, int value) override {
    RecordingDevice::SetRenderState(state, value);
    values[int(state)] = value;
  }
  int GetRenderState(qlRenderState state) override {
    auto it = values.find(int(state));
    return it == values.end() ? 0 : it->second;
  }
  void GetViewport(qlDeviceViewport& v) override {
    v.width = mode.width;
    v.height = mode.height;
  }
  void RenderLine2D(const qlScreenVertex& a, const qlScreenVertex& b) override {
    lines.push_back(qlDeviceRect(a.x, a.y, b.x, b.y));
  }
  void Clear() {
    rects.clear();
    rectColours.clear();
    triangles.clear();
    lines.clear();
    states.clear();
    vertices.clear();
  }
  std::map<int, int> values;
  std::vector<qlDeviceRect> lines;
};

class ScriptedLinks : public uiGameLinks {
 public:
  bool IsReplaying() override { return replaying; }
  reText2D* GetHeadsUpText() override { return hudText; }
  bool GetOptionsItemsState() override { return optionsItems; }
  int32_t GetPlayMode() override { return playMode; }
  void ClearTwoPlayerMenuFlag() override { ++flagCleared; }
  // Kept here, so the demo controller's flag stays as it was.
  void SetControllerRequired(bool required) override { controllerRequired = required; }
  bool IsControllerRequired() override { return controllerRequired; }
  bool controllerRequired = false;
  bool replaying = false;
  reText2D* hudText = nullptr;
  bool optionsItems = true;
  int32_t playMode = 0;
  int flagCleared = 0;
};

// The facade's two reads, scripted: the status, and the one message.
struct ScriptedFacade {
  static int32_t& Status() {
    static int32_t s = 0;
    return s;
  }
  static int32_t& Message() {
    static int32_t m = 0;
    return m;
  }
  static int& MessageReads() {
    static int n = 0;
    return n;
  }
  static int32_t GetStatus() { return Status(); }
  static int32_t GetUIMessage() {
    ++MessageReads();
    const int32_t m = Message();
    Message() = 0;
    return m;
  }
};

class GameUiTest : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    UseHeight(448);
    qlImmediate::SetDevice(&m_device);
    for (TextFont* f : {&m_font, &m_font20}) {
      f->font.m_referenceCount = 1;
      for (char c : {'+', '-', '%', 'A', 'B', 'C'}) f->Add(c, 64, 5, mlVector2D());
    }
    qlxFontManager::s_font["univ14"] = &m_font.font;
    qlxFontManager::s_font["univ20"] = &m_font20.font;
    nuvesh::stringtable::SetDefaultStringTable(m_table);
    uiGameLinks::Install(&m_links);
    ScriptedFacade::Status() = 0;
    ScriptedFacade::Message() = 0;
    ScriptedFacade::MessageReads() = 0;
    uiPersistenceReader::s_getStatus = &ScriptedFacade::GetStatus;
    uiPersistenceReader::s_getUIMessage = &ScriptedFacade::GetUIMessage;
    uiScreen::m_localised = false;
  }
  void TearDown() override {
    uiPersistenceReader::Reset();
    uiGameLinks::Install(nullptr);
    nuvesh::stringtable::ResetDefaultStringTable();
    qlxFontManager::s_font.erase("univ14");
    qlxFontManager::s_font.erase("univ20");
    qlImmediate::SetDevice(nullptr);
    uiScreen::m_localised = false;
    UiTest::TearDown();
  }
  void UseHeight(int height) {
    m_device.mode.width = 640;
    m_device.mode.height = height;
    qlImmediate::SetDevice(&m_device);  // the mapping follows the mode
  }
  // The fonts' references the test does not hold.
  int FontReferences() const { return m_font.font.m_referenceCount - 1; }
  int Font20References() const { return m_font20.font.m_referenceCount - 1; }

  GameUiDevice m_device;
  TextFont m_font;    // "univ14"
  TextFont m_font20;  // "univ20"
  nuvesh::stringtable::StringTable m_table;
  ScriptedLinks m_links;
};
