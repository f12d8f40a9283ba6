// Loading layouts into a system, activating screens, the state stack.
#include <map>

#include "tests/ui/ui_fixture.h"
#include "ui/ZD_Item.h"

namespace {

// The types form two chains: MenuScreen builds on Screen, and Button on ItemActive on Item, while
// Odd adds nothing to Item. A line such as ":Item" takes in the parent's fields at that place,
// which fixes the order in which an instance lists its values.
const char* const c_dictionary =
    "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n"
    "\t~Screen\n\t{\n"
    "\t\tString\t\"False\"\t\"m_Name\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_DefaultFocus\"\t\"\"\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransInSpeed\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransOutSpeed\"\t0\t\"\"\n"
    "\t}\n"
    "\t~MenuScreen\n\t{\n\t\t:Screen\n\t}\n"
    "\t~Item\n\t{\n"
    "\t\tString\t\"False\"\t\"m_Name\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"Parent_Screen_Name\"\t\"\"\t\"\"\n"
    "\t\tEnum\t\"False\"\t\"m_Flag\"\t\"Enabled\"\t\"[Enabled,Disabled,Visible]\"\n"
    "\t}\n"
    "\t~ItemActive\n\t{\n\t\t:Item\n"
    "\t\tString\t\"False\"\t\"m_UpResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_DownResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_LeftResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_RightResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_SelectResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_CancelResponse\"\t\"\"\t\"\"\n"
    "\t}\n"
    "\t~Button\n\t{\n\t\t:ItemActive\n\t}\n"
    "\t~Odd\n\t{\n\t\t:Item\n\t}\n"
    "}\n";

// One instance for Database. The values stand in dictionary order with the parent's fields first,
// so a Button has name, screen name and flag, then the up, down, left, right, select and cancel
// responses. Strings need their own quotes within the text.
struct Object {
  const char* type;
  int id;
  std::vector<std::string> values;  // "" = Default, else the NotDefault text
};

// A layout database over the dictionary "ui.tmd".
std::string Database(const std::vector<Object>& objects) {
  // The head repeats the field names of the dictionary without types or defaults. A field added to
  // one of the two has to be added to the other, and to the counts below.
  std::string s =
      "3506\n~IncludedFiles\n{\n\t\"ui.tmd\"\n}\n~FileDictionary\n{\n"
      "\t~Screen\n\t{\n\t\t\"m_Name\"\n\t\t\"m_DefaultFocus\"\n\t\t\"m_TransInSpeed\"\n\t\t\"m_TransOutSpeed\"\n\t}\n"
      "\t~MenuScreen\n\t{\n\t\t\":Screen\"\n\t}\n"
      "\t~Item\n\t{\n\t\t\"m_Name\"\n\t\t\"Parent_Screen_Name\"\n\t\t\"m_Flag\"\n\t}\n"
      "\t~ItemActive\n\t{\n\t\t\":Item\"\n\t\t\"m_UpResponse\"\n\t\t\"m_DownResponse\"\n\t\t\"m_LeftResponse\"\n"
      "\t\t\"m_RightResponse\"\n\t\t\"m_SelectResponse\"\n\t\t\"m_CancelResponse\"\n\t}\n"
      "\t~Button\n\t{\n\t\t\":ItemActive\"\n\t}\n"
      "\t~Odd\n\t{\n\t\t\":Item\"\n\t}\n"
      "}\n~Instances\n{\n";
  for (const Object& o : objects) {
    s += std::string("\t~") + o.type + "\n\t{\n\t\tObjectId:       " + std::to_string(o.id) + "\n";
    // The number of value lines an instance needs: a Button has 3 from Item and 6 from ItemActive,
    // an Odd just the 3 from Item, and the two screen types 4. A further type with another number
    // of fields needs its own case here.
    const size_t n = std::string(o.type) == "Button" ? 9 : std::string(o.type) == "Odd" ? 3 : 4;
    // Values left off at the end count as empty, so {"\"Blank\""} gives a name and three Default
    // lines. An explicit empty string has to be given as a pair of quotes, since "" means Default.
    for (size_t i = 0; i < n; ++i)
      s += i < o.values.size() && !o.values[i].empty() ? "\t\tNotDefault " + o.values[i] + "\n" : "\t\tDefault\n";
    s += "\t}\n";
  }
  return s + "}\n";
}

// Asks for a field no dictionary type has, to bring about the fatal error for a missing data item
// while a layout is loaded.
class MissingFieldItem : public RecordingItem {
 public:
  void TrumelToZandor() override { GetTjData(m_tjObject, "m_Nothing"); }
};

class SystemTest : public UiTest {
 protected:
  // Both screen types get a method, but of the items just Button does. Odd is left out on purpose:
  // the error test needs an item type that the dictionary knows and the factory does not.
  void SetUp() override {
    UiTest::SetUp();
    Put("ui.tmd", c_dictionary);
    m_screens.AddMethod(new NamedMethod<RecordingScreen, zdScreen>("Screen"));
    m_screens.AddMethod(new NamedMethod<RecordingScreen, zdScreen>("MenuScreen"));
    m_items.AddMethod(new NamedMethod<RecordingItem, zdItem>("Button"));
  }
  // Gives names instead of pointers, so a failed comparison shows which items stand in which
  // order.
  std::vector<std::string> RenderOrder(zdScreen* screen) {
    std::vector<std::string> names;
    for (zdItem* item : screen->GetRenderOrder()) names.push_back(item->GetName().c_str());
    return names;
  }
  zdFactory<zdItem> m_items;
  zdFactory<zdScreen> m_screens;
};

TEST_F(SystemTest, LoadBuildsScreensByTypeChainAndItemsInIdOrder) {
  // The objects are out of id order, and the item with id 9 comes before the screen it names. Its
  // parent must be found all the same, and "First" with id 5 must come ahead of "Second" with id
  // 9.
  Put("menu.tdb", Database({
                      {"Button", 9, {"\"Second\"", "\"Main\"", "", "\"First\""}},
                      {"MenuScreen", 2, {"\"Main\"", "\"First\"", "2", "3"}},
                      {"Button", 5, {"\"First\"", "\"Main\"", "1", "", "\"Second\""}},
                      {"Screen", 1, {"\"Blank\""}},
                  }));
  zdSystem system(&m_items, &m_screens);
  ASSERT_TRUE(system.LoadTrumelDBFile("menu.tdb", false));
  ASSERT_EQ(2u, system.GetScreens().size());
  zdScreen* main = system.GetScreen("Main");
  ASSERT_NE(nullptr, main);
  EXPECT_EQ("Main", main->GetName());
  EXPECT_EQ(&system, main->GetParentSystem());
  // The MenuScreen values arrive in field order: name, default focus, then 2 and 3 as the speeds
  // in and out.
  EXPECT_EQ("First", main->GetDefaultFocusedItemName());
  EXPECT_EQ(2.0f, main->GetTransInSpeed());
  EXPECT_EQ(3.0f, main->GetTransOutSpeed());
  EXPECT_EQ((std::vector<std::string>{"First", "Second"}), RenderOrder(main));
  zdItem* first = main->GetItem("First");
  EXPECT_EQ(main, first->GetParentScreen());
  EXPECT_EQ(zdItem::c_flagDisabled, first->GetFlags());  // "m_Flag" 1
  // This item left "m_Flag" at its default, which gives visible and active. Its fourth value is
  // the up response checked next.
  EXPECT_EQ(zdItem::c_flagVisible | zdItem::c_flagActive, main->GetItem("Second")->GetFlags());
  EXPECT_STREQ("First", main->GetItem("Second")->ProcessInput(zdInput_Up, zdPlayer_1));
  // The dictionaries stay unless asked to go; the objects are gone either way.
  EXPECT_NE(nullptr, tjDictionaryManager::GetObject("Button"));
  // The second argument asks for the dictionaries to be dropped after loading. The file is read a
  // second time here, so the system already has both screens and both items.
  ASSERT_TRUE(system.LoadTrumelDBFile("menu.tdb", true));
  EXPECT_EQ(nullptr, tjDictionaryManager::GetObject("Button"));
  EXPECT_EQ(2u, main->GetRenderOrder().size());  // the second load's copies are refused
}

TEST_F(SystemTest, SecondScreenOrItemOfOneNameIsRefused) {
  Put("dup.tdb", Database({
                     {"Screen", 1, {"\"Main\"", "", "5"}},
                     {"MenuScreen", 2, {"\"Main\"", "", "7"}},
                     {"Button", 3, {"\"A\"", "\"Main\""}},
                     {"Button", 4, {"\"A\"", "\"Main\"", "1"}},
                 }));
  zdSystem system(&m_items, &m_screens);
  ASSERT_TRUE(system.LoadTrumelDBFile("dup.tdb", false));
  ASSERT_EQ(1u, system.GetScreens().size());
  // The speed 5 belongs to the object with id 1; 7 would mean that the later screen had replaced
  // it.
  EXPECT_EQ(5.0f, system.GetScreen("Main")->GetTransInSpeed());
  ASSERT_EQ(1u, system.GetScreen("Main")->GetRenderOrder().size());
  // The value 3 is visible and active, the result of a default "m_Flag". The second "A" has
  // "m_Flag" 1 and would have left the item disabled.
  EXPECT_EQ(3, system.GetScreen("Main")->GetItem("A")->GetFlags());
}

TEST_F(SystemTest, MissingFileLeavesTheSystemUnchanged) {
  zdSystem system(&m_items, &m_screens);
  EXPECT_FALSE(system.LoadTrumelDBFile("absent.tdb", true));
  EXPECT_TRUE(system.GetScreens().empty());
}

TEST_F(SystemTest, LoadErrorsAreFatalAndSayWhat) {
  struct Case {
    std::vector<Object> objects;
    const char* pattern;
  } cases[] = {
      {{{"Odd", 1, {"\"X\"", "\"Main\""}}, {"Screen", 2, {"\"Main\""}}}, "newitem expected but not created from object Odd"},
      {{{"Button", 1, {"\"X\"", "\"Nowhere\""}}}, "item \"X\" names no screen \"Nowhere\" in bad.tdb"},
  };
  // Both cases use one file name, so Put replaces the file before each load, and the second
  // pattern can name "bad.tdb".
  for (const Case& c : cases) {
    Put("bad.tdb", Database(c.objects));
    EXPECT_FATAL(
        {
          zdSystem system(&m_items, &m_screens);
          system.LoadTrumelDBFile("bad.tdb", false);
        },
        c.pattern);
  }
  // An empty screen factory: the file is sound and its type is in the dictionary, so the load gets
  // as far as creating the screen and stops there.
  zdFactory<zdScreen> none;
  Put("bad.tdb", Database({{"MenuScreen", 1, {"\"Main\""}}}));
  EXPECT_FATAL(
      {
        zdSystem system(&m_items, &none);
        system.LoadTrumelDBFile("bad.tdb", false);
      },
      "newscreen expected but not created from object MenuScreen");
  // SetUp has already registered a method for "Button". This later one has to take its place, or
  // the load would make a RecordingItem and go through without an error.
  m_items.AddMethod(new NamedMethod<MissingFieldItem, zdItem>("Button"));
  Put("bad.tdb", Database({{"Screen", 1, {"\"Main\""}}, {"Button", 7, {"\"X\"", "\"Main\""}}}));
  EXPECT_FATAL(
      {
        zdSystem system(&m_items, &m_screens);
        system.LoadTrumelDBFile("bad.tdb", false);
      },
      "object 7 of type \"Button\" has no data item \"m_Nothing\"");
}

// Screens of one item each, with chosen speeds (a screen without items
// reports itself inactive).
class ActivationTest : public SystemTest {
 protected:
  // Writes and loads a file with one screen and its item, replacing the file of the call before.
  // The ids 1 and 2 can be used again because a load's objects do not outlast it. EXPECT_TRUE is
  // used because the ASSERT forms need a function that returns void.
  zdScreen* Add(zdSystem& system, const char* name, float in, float out) {
    const std::string quoted = std::string("\"") + name + "\"";
    Put("one.tdb", Database({{"Screen", 1, {quoted, "", std::to_string(in), std::to_string(out)}},
                             {"Button", 2, {"\"Item\"", quoted}}}));
    EXPECT_TRUE(system.LoadTrumelDBFile("one.tdb", false));
    return system.GetScreen(name);
  }
};

TEST_F(ActivationTest, GoToScreenWithAndWithoutWait) {
  zdSystem system(&m_items, &m_screens);
  zdScreen* a = Add(system, "A", 0, 1);
  zdScreen* b = Add(system, "B", 0, 1);
  // An unknown name is refused and leaves the system as it was, with nothing showing.
  EXPECT_FALSE(system.GoToScreen("C", false));
  EXPECT_TRUE(system.IsInactive());
  // No active screen: waiting starts at once.
  EXPECT_TRUE(system.GoToScreen("A", true));
  EXPECT_EQ(a, system.GetActiveScreen());
  EXPECT_EQ(zdTransition_Active, a->GetTransitionState());
  EXPECT_FALSE(system.GoToScreen("A", false));  // already showing
  // With wait B waits for A to move out.
  EXPECT_TRUE(system.GoToScreen("B", true));
  EXPECT_EQ(zdTransition_MoveOut, a->GetTransitionState());
  EXPECT_EQ(b, system.GetPendingScreen());
  EXPECT_FALSE(system.IsInactive());
  // Half of the way out at speed 1, so A is still moving and B has to stay pending. The next step
  // brings the total to 1.25, past the end.
  system.Update(0.5f);
  EXPECT_EQ(b, system.GetPendingScreen());
  system.Update(0.75f);  // A goes inactive; B is activated in the same frame
  EXPECT_EQ(zdTransition_Inactive, a->GetTransitionState());
  EXPECT_EQ(b, system.GetActiveScreen());
  EXPECT_EQ(nullptr, system.GetPendingScreen());
  EXPECT_EQ(zdTransition_Active, b->GetTransitionState());
  // Without wait both move at once, and a screen gone inactive starts again.
  EXPECT_TRUE(system.GoToScreen("A", false));
  EXPECT_EQ(zdTransition_MoveOut, b->GetTransitionState());
  EXPECT_EQ(zdTransition_Active, a->GetTransitionState());
}

TEST_F(ActivationTest, WaitingOnAScreenWithoutOutSpeedStartsAtOnce) {
  zdSystem system(&m_items, &m_screens);
  // An out speed of 0 leaves nothing to wait for, so B starts within the GoToScreen call although
  // waiting was asked for. Its own in speed of 2 then shows as a move in, where a speed of 0 would
  // make it active at once.
  zdScreen* a = Add(system, "A", 0, 0);
  zdScreen* b = Add(system, "B", 2, 0);
  system.GoToScreen("A", false);
  EXPECT_TRUE(system.GoToScreen("B", true));
  EXPECT_EQ(zdTransition_Inactive, a->GetTransitionState());
  EXPECT_EQ(b, system.GetActiveScreen());
  EXPECT_EQ(zdTransition_MoveIn, b->GetTransitionState());
  EXPECT_EQ(nullptr, system.GetPendingScreen());
}

TEST_F(ActivationTest, ScreensRenderInNameOrderWhileShowing) {
  zdSystem system(&m_items, &m_screens);
  // The screens are added in reverse order of name, so the result cannot come from the order of
  // loading.
  Add(system, "TrackSelect", 1, 1);
  Add(system, "MainMenu", 1, 1);
  Add(system, "Credits", 1, 1);
  system.GoToScreen("MainMenu", false);
  // Long enough for MainMenu to finish moving in. Going on to TrackSelect without waiting then has
  // one screen moving out and one moving in, and both draw; Credits was never shown and stays out
  // of the log.
  system.Update(2.0f);
  system.GoToScreen("TrackSelect", false);
  // Drops what loading and updating may have logged, so that the list holds this one Render.
  UiLog().clear();
  system.Render();
  EXPECT_EQ((std::vector<std::string>{"render MainMenu", "render Item", "render TrackSelect", "render Item"}), UiLog());
  system.Shutdown(true);
  EXPECT_TRUE(system.IsInactive());
}

TEST_F(ActivationTest, PopStateReturnsAndRefocuses) {
  // The eighth value of "B" is its select response. The five empty ones before it keep the flag
  // and the four directions at their defaults.
  Put("menu.tdb", Database({
                      {"Screen", 1, {"\"Main\"", "\"A\""}},
                      {"Screen", 2, {"\"Options\""}},
                      {"Button", 3, {"\"A\"", "\"Main\""}},
                      {"Button", 4, {"\"B\"", "\"Main\"", "", "", "", "", "", "\"@push;%Options\""}},
                  }));
  zdSystem system(&m_items, &m_screens);
  ASSERT_TRUE(system.LoadTrumelDBFile("menu.tdb", false));
  zdScreen* main = system.GetScreen("Main");
  system.PopState();  // empty: nothing
  system.GoToScreen("Main", false);
  // The focus has to differ from the screen's default "A", or the state could not show that the
  // focused item was saved.
  main->SetFocusedItem("B");
  // The screen acts on the "@push" part itself by saving a state, and returns just the rest. Going
  // to "Options" is left to the caller, as done below.
  EXPECT_STREQ("%Options", main->ProcessInput(zdInput_Select, zdPlayer_1));
  ASSERT_EQ(1u, system.GetStates().size());
  EXPECT_EQ("Main", system.GetStates()[0].GetReturnScreenName());
  EXPECT_EQ("B", system.GetStates()[0].GetFocusedItemName());
  EXPECT_EQ(zdState::c_flagWait, system.GetStates()[0].GetFlags());
  system.GoToScreen("Options", false);
  // Moves the focus away while the saved state still says "B", so that PopState has to put it
  // back.
  main->SetFocusedItem("A");
  system.PopState();
  EXPECT_EQ(main, system.GetActiveScreen());
  EXPECT_EQ(main->GetItem("B"), main->GetFocusedItem());
  EXPECT_TRUE(system.GetStates().empty());
  // Already on the screen: only the focus returns.
  system.PushState(zdState("Main", "A"));
  system.PopState();
  EXPECT_EQ(main->GetItem("A"), main->GetFocusedItem());
  // A state whose screen is gone stays on the stack.
  system.PushState(zdState("Gone", "A"));
  system.PopState();
  EXPECT_EQ(1u, system.GetStates().size());
}

}  // namespace
