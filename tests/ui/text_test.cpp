// Text items from the sample layout and in code: conversions, font counts,
// origins, prefixes; the pop-up overlay's box and frame.
#include <algorithm>

#include "graphics/ps2/QLX_FontManager.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "graphics/ps2/immediate/text_font.h"
#include "graphics/ps2/text/recording_device.h"
#include "tests/ui/ui_fixture.h"
#include "racerender/RE_TextureArchive.h"
#include "ui/NV_StringTable.h"
#include "ui/UI_ItemLine.h"
#include "ui/UI_ItemText.h"
#include "ui/UI_PopUpOverlay.h"

namespace {

// Glyphs drawn through a text object's callback: their left edges.
std::vector<float>& Glyphs() {
  // The glyph callback is a plain function pointer without room for an object, so it has to reach
  // its list through a function. Tests clear the list before the Render they measure.
  static std::vector<float> xs;
  return xs;
}
void NoteGlyph(float x0, float, float, float, float, float, float, float) { Glyphs().push_back(x0); }

// Adds to the recording device a fixed screen size and the 2D lines, which the pop-up test
// compares. A line is kept as its two end points in a rectangle, with the colour of its first end.
class PopUpDevice : public RecordingDevice {
 public:
  void GetViewport(qlDeviceViewport& v) override {
    v.width = 640;
    v.height = 448;
  }
  void RenderLine2D(const qlScreenVertex& a, const qlScreenVertex& b) override {
    lines.push_back(qlDeviceRect(a.x, a.y, b.x, b.y));
    lineColours.push_back(a.colour);
  }
  std::vector<qlDeviceRect> lines;
  std::vector<uint32_t> lineColours;
};

// A device 640 x 448, immediate mode on it, and the test font cached under
// "univ20" with one reference the test keeps.
class TextTest : public UiTest {
 protected:
  // The font starts with a reference count of 1, held by the test. An item that takes and gives
  // back the font ends at 1 again, so the count does not fall to zero while the fixture owns the
  // font. The two added glyphs are 5 wide.
  void SetUp() override {
    UiTest::SetUp();
    m_device.mode.width = 640;
    m_device.mode.height = 448;
    qlImmediate::SetDevice(&m_device);
    m_font.font.m_referenceCount = 1;
    m_font.Add('+', 64, 5, mlVector2D());
    m_font.Add('-', 80, 5, mlVector2D());
    m_font.font.AddTexture("testfont", 0);
    qlxFontManager::s_font["univ20"] = &m_font.font;
    Glyphs().clear();
  }
  // The font and the device are fixture members that die after this runs, so the font cache and
  // immediate mode must let go of their addresses here.
  void TearDown() override {
    qlxFontManager::s_font.erase("univ20");
    qlImmediate::SetDevice(nullptr);
    UiTest::TearDown();
  }
  // Returns void because ASSERT_TRUE needs that. The dictionary file is put in place along with
  // the layout, and both must be there before the load; the dictionaries are dropped afterwards.
  void LoadSample(zdSystem& system) {
    PutSource("data/UI/PREGAME.tmd", "UI/PREGAME.tmd");
    PutSource("data/UI/SAMPLE.tdb", "UI/SAMPLE.tdb");
    ASSERT_TRUE(system.LoadTrumelDBFile("UI/SAMPLE.tdb", true));
  }
  // Registers the text and line item types and returns the fixture's own factory, so the result
  // can be passed straight to a system and outlives it.
  zdFactory<zdItem>& Items() {
    AddFactoryMethod_zdItemText(m_items);
    AddFactoryMethod_zdItemActiveText(m_items);
    AddFactoryMethod_uiItemText(m_items);
    AddFactoryMethod_uiItemTextWrap(m_items);
    AddFactoryMethod_uiItemLine(m_items);
    return m_items;
  }
  // The library's screen under the game's type name the layout carries.
  zdFactory<zdScreen>& Screens() {
    m_screens.AddMethod(new NamedMethod<zdScreen, zdScreen>("UIScreen"));
    return m_screens;
  }
  PopUpDevice m_device;
  TextFont m_font;
  zdFactory<zdItem> m_items;
  zdFactory<zdScreen> m_screens;
};

TEST_F(TextTest, SampleLayoutConvertsPositionsAlignmentsAndColours) {
  zdSystem system(&Items(), &Screens());
  LoadSample(system);
  ASSERT_EQ(3u, system.GetScreens().size());
  zdScreen* text = system.GetScreen("SampleText");
  struct Case {
    const char* item;
    const char* type;
    float y;
    int32_t horizontal;
    uint32_t colour;
    const char* label;
  } cases[] = {
      {"Title", "UIItemText", 448 - 40, zdTextAlign::Centre, 0xFFFFFFFFu, "KEY_SAMPLE_TITLE"},
      {"Body", "UIItemText", 448 - 120, zdTextAlign::Left, 0x7FFFCC00u, "KEY_SAMPLE_BODY"},
      {"Missing", "UIItemText", 448 - 400, zdTextAlign::Right, 0xFF40C0FFu, "KEY_SAMPLE_NOT_IN_TABLE"},
  };
  // The y values are given as 448 minus the number in the layout, so the title's 40 becomes 408.
  // The cast goes to the library's class, while GetType has to name the game's.
  for (const Case& c : cases) {
    auto* item = dynamic_cast<zdItemText*>(text->GetItem(c.item));
    ASSERT_NE(nullptr, item) << c.item;
    EXPECT_STREQ(c.type, item->GetType()) << c.item;
    EXPECT_EQ(c.y, item->GetY()) << c.item;
    EXPECT_EQ(c.horizontal, item->GetAlignment().horizontal) << c.item;
    EXPECT_EQ(c.colour, qlColorToPacked(item->GetColor())) << c.item;
    EXPECT_EQ(c.label, *item->GetTextLabel()) << c.item;
    EXPECT_EQ(c.label, *item->GetText()) << c.item;  // no table: the label itself
    EXPECT_EQ("univ20", item->GetFontFile()) << c.item;
  }
  // Of the three text items, "Body" is the one checked for a wrapped style.
  EXPECT_EQ(qlxText2DStyle::TextStyleType_Wrapped,
            dynamic_cast<zdItemText*>(text->GetItem("Body"))->GetStyle().GetType());
  auto* rule = dynamic_cast<uiItemLine*>(text->GetItem("Rule"));
  ASSERT_NE(nullptr, rule);
  EXPECT_EQ(0, rule->GetMovement());  // data 1: along x
  EXPECT_EQ(1, rule->GetEaseIn());
  EXPECT_EQ(0xFF20A0FFu, rule->GetStartColorPacked());
  EXPECT_EQ(0xFF808080u, rule->GetEndColorPacked());  // the default stays grey
  auto* edge = dynamic_cast<uiItemLine*>(system.GetScreen("SampleMenu")->GetItem("Edge"));
  ASSERT_NE(nullptr, edge);
  EXPECT_EQ(3, edge->GetMovement());
  // The menu's down response skips the disabled item.
  zdScreen* menu = system.GetScreen("SampleMenu");
  // Going to the screen sets the focus on its default item, which the input below needs as its
  // start.
  system.GoToScreen("SampleMenu", false);
  EXPECT_EQ(menu->GetItem("MenuStart"), menu->GetFocusedItem());
  // A null result means that the screen dealt with the input itself by moving the focus. A
  // response that starts with "%" is handed back to the caller instead, as with select.
  EXPECT_EQ(nullptr, menu->ProcessInput(zdInput_Down, zdPlayer_1));
  EXPECT_EQ(menu->GetItem("MenuOptions"), menu->GetFocusedItem());
  EXPECT_STREQ("%SampleText", menu->ProcessInput(zdInput_Select, zdPlayer_1));
}

TEST_F(TextTest, RefreshTakesTheLabelsAnew) {
  zdSystem system(&Items(), &Screens());
  LoadSample(system);
  nuvesh::stringtable::StringTable table;
  // The table becomes the default after the layout has loaded, so the title still holds its label
  // as text until the refresh.
  table.Add("KEY_SAMPLE_TITLE", "Hello");
  nuvesh::stringtable::SetDefaultStringTable(table);
  auto* title = dynamic_cast<uiItemText*>(system.GetScreen("SampleText")->GetItem("Body"));
  // The second argument is added to the looked-up text. It is not part of the label, so the
  // refresh below loses the " 3" and gives the label alone.
  title->SetTextLabelAndText("KEY_NOT_THERE", " 3");
  EXPECT_EQ("KEY_NOT_THERE 3", *title->GetText());
  system.RefreshAllTextFromLabels();
  EXPECT_EQ("Hello", *system.GetScreen("SampleText")->GetItem("Title")->GetText());
  EXPECT_EQ("KEY_NOT_THERE", *title->GetText());
}

TEST_F(TextTest, ALayoutNeedsARenderDevice) {
  // Loading turns y round with the height of the screen, so it cannot go on without a device. The
  // pointer is put back at the end for the teardown that follows.
  qlRenderDeviceBase::s_instance = nullptr;
  EXPECT_FATAL(
      {
        zdSystem system(&Items(), &Screens());
        LoadSample(system);
      },
      "a layout loaded without a render device");
  qlRenderDeviceBase::s_instance = &m_device;
}

TEST_F(TextTest, FontLoadsOncePerShowingAndLeavesTheFrontEndClass) {
  reTextureArchive archive;
  archive.SetClassForNewTextures(reTextureArchive::TextureClass_Track);
  {
    uiItemText item;
    item.SetFontFile("univ20");
    // Showing the item takes the font: the count goes from the test's 1 to 2. The text item has no
    // move of its own, so asking for a move in makes it active at once.
    item.SetTransition(zdTransition_MoveIn);
    EXPECT_EQ(zdTransition_Active, item.GetTransition());
    EXPECT_EQ(&m_font.font, item.GetFont());
    EXPECT_EQ(2, m_font.font.m_referenceCount);
    // The item counts its loads apart from the font. This makes two loads with still one font
    // reference; going inactive takes off one, and UnloadResources takes off the last and gives
    // the font back.
    item.LoadResources();
    EXPECT_EQ(2, m_font.font.m_referenceCount);
    item.SetTransition(zdTransition_Inactive);
    EXPECT_EQ(1, item.GetResourceCount());
    EXPECT_EQ(2, m_font.font.m_referenceCount);
    item.UnloadResources();
    EXPECT_EQ(1, m_font.font.m_referenceCount);
    EXPECT_EQ(nullptr, item.GetFont());
  }
  // The class was set to Track above, and loading the item's font has changed it. It is not put
  // back, so code that loads track textures afterwards must set its class again.
  EXPECT_EQ(reTextureArchive::TextureClass_FrontEnd, archive.GetClassForNewTextures());
}

TEST_F(TextTest, OriginsFollowTheAlignments) {
  // Eight letters of the test font: 40 units long, 8 high.
  struct Case {
    bool game;
    int32_t horizontal, vertical;
    float x, y;
  } cases[] = {
      {true, zdTextAlign::Right, zdTextAlign::None, 260, 300},  {true, zdTextAlign::Centre, zdTextAlign::Middle, 230, 284},
      {true, zdTextAlign::Left, zdTextAlign::Full, 200, 268},   {false, zdTextAlign::Right, zdTextAlign::Middle, 200, 284},
      {false, zdTextAlign::Centre, zdTextAlign::None, 200, 300}, {false, zdTextAlign::Left, zdTextAlign::Full, 200, 268},
  };
  // The text is 40 by 8 in a box of 100 by 40. For the game's item, right gives x 200 + 100 - 40 =
  // 260 and centre 200 + 30 = 230; the library's item stays at 200 whatever the horizontal
  // alignment. Both use the vertical one: middle gives 300 - 16 = 284, full 300 - 32 = 268.
  for (const Case& c : cases) {
    uiItemText game;
    zdItemText library;
    zdItemText& item = c.game ? game : library;
    item.SetFontFile("univ20");
    item.SetRectangle(200, 300, 100, 40);
    item.SetAlignment(c.horizontal, c.vertical);
    item.SetSize(1.0f);
    item.SetText("abcdefgh");
    item.SetTransition(zdTransition_MoveIn);
    EXPECT_EQ(c.x, item.GetOrigin().x) << c.game << c.horizontal << c.vertical;
    EXPECT_EQ(c.y, item.GetOrigin().y) << c.game << c.horizontal << c.vertical;
    const qlxText2DContext& context = item.GetTextObject()->GetContext();
    // The context runs from the origin to the far edges of the box. With x 260 it is 300 - 260 =
    // 40 wide, and with y 268 it is 40 - 32 = 8 high.
    EXPECT_EQ(300 - c.x, context.m_width);
    EXPECT_EQ(40 - (300 - c.y), context.m_height);
    // Gives the font back before the next case makes new items.
    item.SetTransition(zdTransition_Inactive);
  }
  uiItemText moved;
  moved.SetFontFile("univ20");
  moved.SetRectangle(10, 20, 100, 40);
  moved.SetSize(1.0f);
  moved.SetTransition(zdTransition_MoveIn);
  // The origin is worked out when the item is shown and kept. A later change of position has to be
  // followed by an alignment pass before it shows.
  moved.SetPosition(50, 60);
  EXPECT_EQ(10, moved.GetOrigin().x);  // until the next alignment pass
  moved.Render_SetupAlignment();
  EXPECT_EQ(50, moved.GetOrigin().x);
  moved.SetTransition(zdTransition_Inactive);
}

TEST_F(TextTest, FocusedAndDisabledItemsDrawTheirPrefixBeforeTheText) {
  struct Case {
    bool focused, disabled;
    std::vector<float> xs;
  } cases[] = {{false, false, {200, 205}}, {true, false, {192, 197, 200, 205}}, {false, true, {192, 197, 200, 205}}};
  // Two letters of 5 units stand at 200 and 205. A prefix adds two glyphs at 192 and 197, to the
  // left of the text, so the text itself does not move when the focus changes.
  for (const Case& c : cases) {
    uiItemText item;
    item.SetFontFile("univ20");
    item.SetRectangle(200, 300, 100, 40);
    item.SetSize(1.0f);
    item.SetText("ab");
    item.SetTransition(zdTransition_MoveIn);
    if (c.focused) item.SetFocused(true);
    // SetFlags replaces all flags, so visible has to be given again together with disabled.
    if (c.disabled) item.SetFlags(zdItem::c_flagDisabled | zdItem::c_flagVisible);
    item.GetTextObject()->SetGlyphRenderCallback(&NoteGlyph);
    Glyphs().clear();
    item.Render();
    EXPECT_EQ(c.xs, Glyphs()) << c.focused << c.disabled;
    item.SetTransition(zdTransition_Inactive);
  }
}

TEST_F(TextTest, GameTextDrawsThroughTheRaceTextWithoutPrefixes) {
  uiItemText item;
  item.SetFontFile("univ20");
  item.SetRectangle(200, 300, 100, 40);
  item.SetSize(1.0f);
  item.SetText("ab");
  item.SetTransition(zdTransition_MoveIn);
  item.SetFocused(true);
  item.SetGameText(true);
  item.GetTextObject()->SetGlyphRenderCallback(&NoteGlyph);
  std::vector<float> race;
  // A lambda that is to become a plain function pointer cannot capture, so it reaches the local
  // list through this static pointer. It is set before Render and points to a list that lives
  // until the test ends.
  static std::vector<float>* s_race;
  s_race = &race;
  item.GetGameTextObject().SetGlyphRenderCallback(
      [](float x0, float, float, float, float, float, float, float) { s_race->push_back(x0); });
  Glyphs().clear();
  item.Render();
  EXPECT_TRUE(Glyphs().empty()) << "the library text object stays unused";
  ASSERT_EQ(2u, race.size()) << "two glyphs and no focus prefix";
  EXPECT_FLOAT_EQ(200.0f, race[0]);
  EXPECT_GT(race[1], race[0]);
  item.SetTransition(zdTransition_Inactive);
}

TEST_F(TextTest, PopUpDrawsItsBoxAndFrameAroundTheText) {
  uiPopUpOverlay popUp;
  // Nothing has been set yet, and without a message not even the box is drawn.
  popUp.RenderMessage();
  EXPECT_TRUE(m_device.rects.empty());
  // Fifty letters at size 0.8: 200 units wide, one line of 20.
  popUp.SetMessage(std::string(50, 'a').c_str());
  popUp.RenderMessage();
  ASSERT_EQ(1u, m_device.rects.size());
  // Fifty letters of 5 units at size 0.8 make 200. The box is 10 wider on either side, 220 in all,
  // and centred on the 640 wide screen: 320 - 110 = 210 and 320 + 110 = 430. From 204 to 254 it is
  // 50 high around the line of 20.
  EXPECT_EQ(210, m_device.rects[0].x0);
  EXPECT_EQ(204, m_device.rects[0].y0);
  EXPECT_EQ(430, m_device.rects[0].x1);
  EXPECT_EQ(254, m_device.rects[0].y1);
  EXPECT_EQ(0x80000000u, m_device.rectColours[0]);
  ASSERT_EQ(4u, m_device.lines.size());
  // The frame runs along the edges of the box in the order top, left, right, bottom, and the
  // comparison holds the drawing code to this order.
  const float frame[4][4] = {{210, 204, 430, 204}, {210, 204, 210, 254}, {430, 204, 430, 254}, {210, 254, 430, 254}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(frame[i][0], m_device.lines[i].x0) << i;
    EXPECT_EQ(frame[i][1], m_device.lines[i].y0) << i;
    EXPECT_EQ(frame[i][2], m_device.lines[i].x1) << i;
    EXPECT_EQ(frame[i][3], m_device.lines[i].y1) << i;
    EXPECT_EQ(0xFFFFFFFFu, m_device.lineColours[i]);
  }
  const auto box = std::find(m_device.states.begin(), m_device.states.end(), "7=1");
  // Makes sure four entries follow before box + 4 is formed. If the first state was not found, the
  // distance is 0 and the test stops here.
  ASSERT_LE(4, m_device.states.end() - box);
  EXPECT_EQ((std::vector<std::string>{"7=1", "8=2", "4=2", "8=0"}), std::vector<std::string>(box, box + 4));
  EXPECT_FALSE(m_device.vertices.empty());  // the glyphs
  // The text box is the context the message is drawn in.
  m_device.rects.clear();
  popUp.ClearMessage();
  popUp.RenderMessage();
  EXPECT_TRUE(m_device.rects.empty());
  // A font without its texture draws nothing.
  m_font.font.DeleteTexture();
  popUp.SetMessage("abc");
  popUp.RenderMessage();
  EXPECT_TRUE(m_device.rects.empty());
}

}  // namespace
