// The front end's shared items as the host GS shows them, in the game's own
// fonts and pictures: the menu bar at rest on its third entry, the title
// half way through a roll, a trail of three screen names.
#include <memory>
#include <string>
#include <vector>

#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/scene/QL_Viewport.h"
#include "tests/graphics/ps2/display/display_test_util.h"
#include "tests/graphics/ps2/immediate/built_font.h"
#include "ui/UI_ItemMenuBar.h"
#include "ui/UI_ItemScreenNames.h"
#include "ui/UI_ItemTitle.h"

namespace {

// The game's pictures by name, made from data/src/textures as console
// textures; what they do not hold they answer with nothing.
class PictureArchive : public qlTextureArchiveSimple {
 public:
  void Add(const std::string& name, const std::string& png) {
    std::string dir = std::string(Z8_BINARY_DIR) + "/front_end_pictures";
    mkdir(dir.c_str(), 0777);
    const std::string dtf = dir + "/" + std::to_string(m_textures.size()) + ".dtf";
    std::string out;
    ASSERT_EQ(0, z8RunTool("dtf-build '" + std::string(Z8_SOURCE_DIR) + "/data/src/textures/" + png + "' '" + dtf +
                               "' --format 02325350",
                           &out))
        << out;
    const std::string bytes = ReadHostFile(dtf);
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    qlxDressilTextureFormat reader(&in);
    ASSERT_TRUE(reader.Read());
    m_textures.emplace_back(new qlTextureNative_Playstation2(reader.GetWidth(), reader.GetHeight(), 32));
    m_textures.back()->ConvertImageFile(reader, 32);
    m_names.push_back(name);
  }
  qlTexture* GetTexture(const char* name) override {
    for (size_t i = 0; i < m_names.size(); ++i)
      if (m_names[i] == name) return m_textures[i].get();
    return nullptr;
  }
  void DeleteTexture(qlTexture*) override {}

 private:
  std::vector<std::string> m_names;
  std::vector<std::unique_ptr<qlTextureNative_Playstation2>> m_textures;
};

class FrontEndPicture : public DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    SelectMode(qlPS2DisplayMode_640x224_NTSC);
    qlImmediate::SetDevice(device);  // items measure their texts as they are set up
  }
  void TearDown() override {
    for (const char* name : {"white39b", "title512"}) qlxFontManager::s_font.erase(name);
    qlImmediate::SetDevice(nullptr);
    DisplayTest::TearDown();
  }
  // The game font under its name, as the font manager would have loaded it.
  void UseFont(BuiltFont& font, const char* file, const char* name) {
    font.Build(file);
    font.font.m_referenceCount = 1;
    qlxFontManager::s_font[name] = &font.font;
  }
  // The picture shows the rectangle of the interface's 640-wide space from
  // (x, y) up and to the right, one unit a pixel.
  void Frame(int w, int h, float x, float y) {
    UseScheme(new qlDefaultRenderScheme(w, h, 32, 24));
    m_w = w;
    m_h = h;
    m_x = x;
    m_y = y;
  }
  // A steel-blue field under the item, so that its dark and translucent
  // parts show; then the mapping.
  void Map() {
    device->SetRenderState(static_cast<qlRenderState>(8), 0);
    device->SetTexture(0, nullptr);
    device->RenderRect(V(0, 0, 0xFF3A5878u), V(float(m_w), float(m_h), 0xFF3A5878u));
    qlImmediate::SetDevice(device);
    qlImmediate::SetViewport(qlViewport(qlDeviceRect(0, 0, float(m_w), float(m_h))));
    qlImmediate::SetCustomRange(qlRect2D{m_x, m_y, m_x + float(m_w), m_y + float(m_h)});
    qlImmediate::SetCoordinateRange(qlImmediate::CoordinateMode_Custom, qlImmediate::ViewportMode_Viewport);
  }
  static int Count(const Picture& p, bool (*test)(uint32_t)) {
    int n = 0;
    for (uint32_t c : p.px) n += test(c);
    return n;
  }
  int m_w = 0, m_h = 0;
  float m_x = 0, m_y = 0;
};

// Pixels are 0xAABBGGRR.
bool Yellowish(uint32_t c) { return (c & 0xFF) > 0xB0 && ((c >> 8) & 0xFF) > 0x80 && ((c >> 16) & 0xFF) < 0x70; }
bool Bright(uint32_t c) { return (c & 0xFF) > 0xD0 && ((c >> 8) & 0xFF) > 0xD0 && ((c >> 16) & 0xFF) > 0xD0; }
bool Black(uint32_t c) { return (c & 0xFFFFFF) < 0x101010u; }
bool DarkBlue(uint32_t c) {
  return (c & 0xFF) < 0x20 && ((c >> 8) & 0xFF) < 0x30 && ((c >> 16) & 0xFF) > 0x28 && ((c >> 16) & 0xFF) < 0x50;
}

TEST_F(FrontEndPicture, MenuBarAtRestOnItsThirdEntry) {
  BuiltFont white;
  UseFont(white, "white39b", "white39b");
  PictureArchive pictures;
  pictures.Add("ui\\arrowdot", "ui/arrowdot.png");
  pictures.Add("ui\\wipe_large", "ui/wipe_large.png");
  pictures.Add("ui/pregame/effects/BRONZE", "ui/pregame/effects/BRONZE.png");
  Frame(384, 48, 128, 47);
  uiItemMenuBar bar;
  const char* entries[] = {"Time Trial", "Quick Race", "Grand Prix", "Championship", "Options"};
  bar.SetMax(5);
  for (int k = 0; k < 5; ++k) bar.SetMenuItem(k, zorString(entries[k]), k == 4, -1, false);
  bar.SetDefault(3);
  bar.LoadResources();
  bar.ExecTransition_MoveIn();
  bar.ExecTransition_Active();
  EXPECT_EQ(2, bar.GetActiveItemID());
  const Picture p = Show([&] {
    Map();
    bar.Render();
  });
  // The highlight under the chosen entry, its black text on it, the
  // neighbours in white on the band.
  EXPECT_GT(Count(p, Yellowish), 800);
  EXPECT_GT(Count(p, Bright), 300);
  EXPECT_GT(Count(p, Black), 384 * 10);  // the band
  z8ExpectGolden("menu_bar_at_rest", p.px, p.width, p.height);
  bar.UnloadResources();
}

TEST_F(FrontEndPicture, TitleHalfWayThroughARoll) {
  BuiltFont title;
  UseFont(title, "title512", "title512");
  PictureArchive pictures;
  pictures.Add("ui/pregame/effects/Title_lines", "ui/pregame/effects/Title_lines.png");
  Frame(256, 96, 0, 328);
  uiItemTitle bar;
  bar.Load();
  bar.RollLetters(zorString("Quick Race"), true, false);
  bar.Update(1.0f);
  bar.RollLetters(zorString("Grand Prix"), true, false);
  bar.Update(0.12f);  // the first letters new, the middle squeezed, the last still old
  const Picture p = Show([&] {
    Map();
    bar.Render();
  });
  EXPECT_GT(Count(p, Bright), 150);
  z8ExpectGolden("title_mid_roll", p.px, p.width, p.height);
  uiItemTitle::Unload();
}

TEST_F(FrontEndPicture, ThreeScreenNames) {
  BuiltFont white;
  UseFont(white, "white39b", "white39b");
  Frame(320, 48, 0, 384);
  uiItemScreenNames names;
  names.LoadResources();
  names.ExecTransition_MoveIn();
  const char* levels[][2] = {{"Main Menu", "Menu"}, {"Quick Race", "Race"}, {"Track", ""}};
  for (const auto& l : levels) {
    uiItemScreenNames::SetPushPopToScreen(zorString(l[0]), false);
    uiItemScreenNames::SetBlock2ndTextLable(zorString(l[1]), false);
    for (int i = 0; i < 15; ++i) names.Update(0.02f);
  }
  const Picture p = Show([&] {
    Map();
    names.Render();
  });
  EXPECT_GT(Count(p, Yellowish), 300);  // the current block
  EXPECT_GT(Count(p, DarkBlue), 300);   // the two behind it
  z8ExpectGolden("screen_names_three", p.px, p.width, p.height);
  names.UnloadResources();
  uiItemScreenNames::m_ActiveBlocks = 0;
}

}  // namespace
