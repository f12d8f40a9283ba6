// The library's own file form: a system's screens and items written and
// read back, in binary and text form.
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "tests/ui/ui_fixture.h"
#include "ui/UI_ItemText.h"
#include "ui/ZD_Item.h"

namespace {

// A concrete zdItem whose Update and Render do nothing, so the tests can create one and look only
// at its stored state. It is written under the type name "Item", and a factory that is to read it
// back needs a method of that name.
class PlainItem : public zdItem {
 public:
  void Update(float) override {}
  void Render() override {}
};

class SerialTest : public UiTest {
 protected:
  // The factory names have to equal the type names in the written form, because reading looks up
  // the method by that name and stops with a fatal error when there is none.
  void SetUp() override {
    UiTest::SetUp();
    m_screens.AddMethod(new NamedMethod<zdScreen, zdScreen>("Screen"));
    m_items.AddMethod(new NamedMethod<PlainItem, zdItem>("Item"));
    m_items.AddMethod(new NamedMethod<RecordingItem, zdItem>("ItemActive"));
  }
  // Two screens: one with a plain and an active item, one empty.
  void Fill(zdSystem& system) {
    // AddScreen has to come before Initialise: the name passed on is the address of the key in the
    // screen map, and find on a name not yet added gives end(), which must not be dereferenced.
    for (const char* name : {"Menu", "Blank"}) {
      zdScreen* screen = system.CreateScreenType("Screen");
      system.AddScreen(name, screen);
      screen->Initialise(&system, &system.GetScreens().find(name)->first);
    }
    zdScreen* menu = system.GetScreen("Menu");
    PlainItem* plain = new PlainItem;
    plain->SetFlags(zdItem::c_flagDisabled | zdItem::c_flagVisible);
    RecordingItem* active = new RecordingItem;
    active->SetResponse(zdInput_Down, "plain");
    active->SetResponse(zdInput_Select, "@push;%Blank");
    // The casts give both pairs one type, which the braced list needs for its element type to be
    // deduced. The items follow the same order as the screens: add first, then initialise with the
    // address of the map key.
    for (auto entry : {std::make_pair("plain", static_cast<zdItem*>(plain)), std::make_pair("go", static_cast<zdItem*>(active))}) {
      menu->AddItem(entry.first, entry.second);
      entry.second->Initialise(menu, &menu->GetItems().find(entry.first)->first);
    }
  }
  std::string Write(zdSystem& system, bool binary) {
    if (binary) {
      bqBinaryGrowingOutputStream out;
      {
        // The inner block ends the serialiser before the stream's contents are taken, so whatever
        // it does on destruction is already in the result.
        bqSerialiser s(out);
        system.Serialise(s);
      }
      return out.Bytes();
    }
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      system.Serialise(s);
    }
    return out.Text();
  }
  // Serialise is the same call as in Write; the kind of stream under the serialiser decides the
  // direction. The length is passed along with the pointer, so zero bytes in the binary form do
  // not cut the input short.
  void Read(zdSystem& system, const std::string& bytes, bool binary) {
    if (binary) {
      bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      system.Serialise(s);
    } else {
      bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      system.Serialise(s);
    }
  }
  // The systems get the addresses of both factories. As fixture members these outlive the systems,
  // which are locals of the test bodies.
  zdFactory<zdItem> m_items;
  zdFactory<zdScreen> m_screens;
};

TEST_F(SerialTest, RoundTripIsByteIdenticalInBothForms) {
  for (bool binary : {true, false}) {
    zdSystem system(&m_items, &m_screens);
    Fill(system);
    const std::string first = Write(system, binary);
    zdSystem again(&m_items, &m_screens);
    Read(again, first, binary);
    ASSERT_EQ(2u, again.GetScreens().size()) << binary;
    zdScreen* menu = again.GetScreen("Menu");
    ASSERT_NE(nullptr, menu);
    ASSERT_EQ(2u, menu->GetRenderOrder().size());
    EXPECT_EQ(zdItem::c_flagDisabled | zdItem::c_flagVisible, menu->GetItem("plain")->GetFlags());
    EXPECT_STREQ("@push;%Blank", menu->GetItem("go")->ProcessInput(zdInput_Select, zdPlayer_1));
    EXPECT_EQ(nullptr, menu->GetItem("go")->ProcessInput(zdInput_Up, zdPlayer_1));
    // Writing the restored system again compares everything the form carries, including fields
    // without a check of their own above.
    EXPECT_EQ(first, Write(again, binary)) << binary;
  }
}

TEST_F(SerialTest, TextItemsRoundTripWithTheirPositionInLayoutTerms) {
  // The written y depends on the screen height, so a device has to exist before anything is
  // written or read.
  StandInDevice device(448);
  AddFactoryMethod_uiItemText(m_items);
  for (bool binary : {true, false}) {
    zdSystem system(&m_items, &m_screens);
    Fill(system);
    zdScreen* menu = system.GetScreen("Menu");
    uiItemText* text = new uiItemText;
    text->SetRectangle(220, 308, 200, 30);
    text->SetAlignment(zdTextAlign::Right, zdTextAlign::None);
    text->SetSize(0.8f);
    text->SetColor(qlColorFromPacked(0x7FFFCC00u));
    text->SetTextLabel("KEY_MENU_START");
    text->SetFontFile("univ14");
    menu->AddItem("label", text);
    text->Initialise(menu, &menu->GetItems().find("label")->first);
    const std::string first = Write(system, binary);
    // The text form shows the conversion: y 308 on a screen 448 high is written as 448 - 308 =
    // 140. Reading turns it round, 448 - 140 = 308, as checked below.
    if (!binary) EXPECT_NE(std::string::npos, first.find("220 140 200 30 right 0.8")) << first;
    zdSystem again(&m_items, &m_screens);
    Read(again, first, binary);
    auto* read = dynamic_cast<uiItemText*>(again.GetScreen("Menu")->GetItem("label"));
    ASSERT_NE(nullptr, read) << binary;
    EXPECT_EQ(308, read->GetY());
    EXPECT_EQ(zdTextAlign::Right, read->GetAlignment().horizontal);
    EXPECT_EQ(0x7FFFCC00u, qlColorToPacked(read->GetColor()));
    EXPECT_EQ("univ14", read->GetFontFile());
    EXPECT_EQ(nullptr, read->ProcessInput(zdInput_Cancel, zdPlayer_1));
    EXPECT_EQ(first, Write(again, binary)) << binary;
  }
}

TEST_F(SerialTest, TextFlagsAreWordsFoundAnywhere) {
  zdSystem system(&m_items, &m_screens);
  Fill(system);
  std::string text = Write(system, false);
  const size_t at = text.find("\"visible disabled \"");
  ASSERT_NE(std::string::npos, at) << text;
  // Both quoted strings are 19 characters long, so the rest of the file keeps its place. The
  // swapped order and the added comma must still give visible and disabled together, which is 5.
  text.replace(at, 19, "\"disabled, visible\"");
  zdSystem again(&m_items, &m_screens);
  Read(again, text, false);
  EXPECT_EQ(5, again.GetScreen("Menu")->GetItem("plain")->GetFlags());
}

TEST_F(SerialTest, ExistingScreensAreSkippedAndUnknownTypesAreFatal) {
  zdSystem system(&m_items, &m_screens);
  Fill(system);
  const std::string text = Write(system, false);
  zdSystem again(&m_items, &m_screens);
  Fill(again);
  // Makes the item differ from the file, which has it disabled and visible. Were the existing
  // screen read over, the disabled flag would come back.
  again.GetScreen("Menu")->GetItem("plain")->SetFlags(zdItem::c_flagVisible);
  Read(again, text, false);
  EXPECT_EQ(zdItem::c_flagVisible, again.GetScreen("Menu")->GetItem("plain")->GetFlags());

  zdFactory<zdScreen> noScreens;
  EXPECT_FATAL(
      {
        zdSystem none(&m_items, &noScreens);
        Read(none, text, false);
      },
      "screen type \"Screen\" not found in factory");
  // The plain item was added before the active one, and its type is the one reported. The brackets
  // are escaped because the expected message is a pattern.
  zdFactory<zdItem> noItems;
  EXPECT_FATAL(
      {
        zdSystem none(&noItems, &m_screens);
        Read(none, text, false);
      },
      "item type \\[Item\\] not found in factory");
  std::string wrong = text;
  const size_t screenVersion = wrong.find("       2\n");
  ASSERT_NE(std::string::npos, screenVersion);
  // The text found is seven spaces and the digit, so offset 7 is the version number itself.
  wrong[screenVersion + 7] = '3';
  EXPECT_FATAL(
      {
        zdSystem bad(&m_items, &m_screens);
        Read(bad, wrong, false);
      },
      "zdSerialSupport::Serialise - version number failure!");
}

// The check takes the last number off the string, whether or not it matches: "1:2" tested against
// 1 fails and still leaves "1". A class can so check its own number and leave the earlier ones to
// the next check. An empty string or a last part that is no number fails.
TEST(SerialVersions, EachClassChecksItsOwnNumber) {
  struct Case {
    const char* version;
    int number;
    bool ok;
    const char* rest;
  } cases[] = {{"1:2", 2, true, "1"}, {"1", 1, true, ""}, {"1:2", 1, false, "1"}, {"", 1, false, ""}, {"1:x", 1, false, "1"}};
  for (const Case& c : cases) {
    zorString v = c.version;
    EXPECT_EQ(c.ok, zdSerialSupport::serialiseCheckTest(v, c.number)) << c.version;
    EXPECT_EQ(c.rest, v) << c.version;
  }
  // The colon goes in just between numbers: the first call gives "1", the second "1:2", the form
  // the check above takes apart from its end.
  zorString built;
  zdSerialSupport::addVersionNumberToString(built, 1);
  zdSerialSupport::addVersionNumberToString(built, 2);
  EXPECT_EQ("1:2", built);
}

}  // namespace
