// Screens and items built in code: transitions, the reported mode, input
// commands, navigation, flags, focus and resource counts.
#include "tests/ui/ui_fixture.h"
#include "ui/ZD_Item.h"

namespace {

// A screen made without layout data: the constructor sets its name and the two transition speeds,
// and Add hangs recording items on it. The hooks of screen and items go to the shared UiLog, which
// lets a test compare their order.
class TestScreen : public RecordingScreen {
 public:
  TestScreen(const char* name, float in, float out) : m_ownName(name) {
    // Initialise is given the address of the name, not a copy, so the string lives in the object
    // as m_ownName; it is already built when this body runs.
    Initialise(nullptr, &m_ownName);
    m_inSpeed = in;
    m_outSpeed = out;
  }
  void SetDefaultFocus(const char* name) { m_defaultFocus = name; }
  // Adds a recording item under the name and returns it for the test to drive. The screen owns it,
  // so tests never delete it.
  RecordingItem* Add(const char* name) {
    RecordingItem* item = new RecordingItem;
    AddItem(name, item);
    // AddItem has to come first: the item's name is the address of the key in the screen's item
    // map, and without the entry find would return end().
    item->Initialise(this, &GetItems().find(name)->first);
    return item;
  }
  zorString m_ownName;
};

// A request walks the cycle Inactive, MoveIn, Active, MoveOut, Inactive one state at a time until
// it reaches its target, and at each step the screen's hook runs before the item's. A speed of 0
// ends that move at once, so asking for MoveIn with in = 0 runs on to Active. From Active, asking
// for MoveIn goes through MoveOut and Inactive first.
TEST(ScreenTransitions, HooksRunInCycleOrder) {
  struct Case {
    float in, out;
    zdTransition from, to;
    std::vector<std::string> hooks;
    zdTransition end;
  } cases[] = {
      {1, 1, zdTransition_Inactive, zdTransition_MoveIn, {"S MoveIn", "a MoveIn"}, zdTransition_MoveIn},
      {0, 1, zdTransition_Inactive, zdTransition_MoveIn, {"S MoveIn", "a MoveIn", "S Active", "a Active"}, zdTransition_Active},
      {1, 0, zdTransition_Active, zdTransition_MoveOut, {"S MoveOut", "a MoveOut", "S Inactive", "a Inactive"}, zdTransition_Inactive},
      {1, 1, zdTransition_Active, zdTransition_Inactive, {"S MoveOut", "a MoveOut", "S Inactive", "a Inactive"}, zdTransition_Inactive},
      {1, 1, zdTransition_Active, zdTransition_MoveIn,
       {"S MoveOut", "a MoveOut", "S Inactive", "a Inactive", "S MoveIn", "a MoveIn"}, zdTransition_MoveIn},
  };
  for (const Case& c : cases) {
    TestScreen screen("S", c.in, c.out);
    screen.Add("a");
    screen.SetTransition(c.from);
    // Reaching the starting state can log hooks of its own, so they are cleared before the
    // transition under test.
    UiLog().clear();
    screen.SetTransition(c.to);
    EXPECT_EQ(c.hooks, UiLog()) << c.from << "->" << c.to;
    EXPECT_EQ(c.end, screen.GetTransitionState());
    EXPECT_EQ(c.end, screen.GetItem("a")->GetTransition());
  }
}

// The fraction grows by speed times time and the state changes only once it has gone past the
// bound. Here 0.5 x 2 gives exactly 1 and 0.25 x 4 takes off exactly 1; these values are exact in
// binary, so comparing floats with EXPECT_EQ holds.
TEST(ScreenTransitions, ProgressNeedsToPassItsBounds) {
  TestScreen screen("S", 2, 4);
  screen.Add("a");
  screen.SetTransition(zdTransition_MoveIn);
  EXPECT_EQ(0.0f, screen.GetTransitionFraction());
  screen.Update(0.5f);  // exactly 1: still moving in
  EXPECT_EQ(1.0f, screen.GetTransitionFraction());
  EXPECT_EQ(zdTransition_MoveIn, screen.GetTransitionState());
  // 0.02 more passes 1, which ends the move; the fraction still reads 1, not 1.02.
  screen.Update(0.01f);
  EXPECT_EQ(zdTransition_Active, screen.GetTransitionState());
  EXPECT_EQ(1.0f, screen.GetTransitionFraction());
  screen.SetTransition(zdTransition_MoveOut);
  screen.Update(0.25f);  // exactly 0: still moving out
  EXPECT_EQ(0.0f, screen.GetTransitionFraction());
  EXPECT_EQ(zdTransition_MoveOut, screen.GetTransitionState());
  screen.Update(0.01f);
  EXPECT_EQ(zdTransition_Inactive, screen.GetTransitionState());
}

TEST(ScreenTransitions, ReportedModeFollowsMovingItems) {
  TestScreen empty("E", 0, 0);
  empty.SetTransition(zdTransition_Active);
  EXPECT_EQ(zdTransition_Inactive, empty.GetTransitionMode());  // no items: nothing shows

  // The mode is worked out from the items: one that is moving decides it, otherwise one Active
  // item is enough for Active, and with both Inactive it is Inactive.
  TestScreen screen("S", 0, 0);
  RecordingItem* a = screen.Add("a");
  RecordingItem* b = screen.Add("b");
  screen.SetTransition(zdTransition_Active);
  EXPECT_EQ(zdTransition_Active, screen.GetTransitionMode());
  EXPECT_FALSE(screen.IsTransitionDirty());
  b->SetTransition(zdTransition_MoveOut);  // marks the screen dirty
  EXPECT_TRUE(screen.IsTransitionDirty());
  EXPECT_EQ(zdTransition_MoveOut, screen.GetTransitionMode());
  b->SetTransition(zdTransition_Inactive);
  EXPECT_EQ(zdTransition_Active, screen.GetTransitionMode());
  a->SetTransition(zdTransition_MoveOut);
  a->SetTransition(zdTransition_Inactive);
  EXPECT_EQ(zdTransition_Inactive, screen.GetTransitionMode());
}

TEST(ScreenFocus, MovingInFocusesTheDefaultFirst) {
  TestScreen screen("S", 1, 1);
  screen.Add("a");
  screen.Add("b");
  screen.SetDefaultFocus("b");
  screen.SetTransition(zdTransition_MoveIn);
  EXPECT_EQ(screen.GetItem("b"), screen.GetFocusedItem());
  EXPECT_TRUE(screen.GetItem("b")->IsFocused());
  screen.SetFocusedItem("a");
  EXPECT_FALSE(screen.GetItem("b")->IsFocused());
  // An unknown name leaves the focus where it was. The next move in then keeps "a" and does not
  // return to the default "b", which is taken only when nothing has the focus.
  screen.SetFocusedItem("nothing");
  screen.SetTransition(zdTransition_Inactive);
  screen.SetTransition(zdTransition_MoveIn);
  EXPECT_EQ(screen.GetItem("a"), screen.GetFocusedItem());  // kept
}

TEST(ItemFlags, SetFlagsDropsWhatCannotBe) {
  // Pairs of flags set and flags read back. Of these values, bit 2 survives only in 3, with bit 1
  // set and bit 4 clear: 7 becomes 5 and 6 becomes 4.
  const int cases[][2] = {{2, 0}, {7, 5}, {6, 4}, {3, 3}, {1, 1}, {4, 4}};
  for (const auto& c : cases) {
    RecordingItem item;
    item.SetFlags(c[0]);
    EXPECT_EQ(c[1], item.GetFlags()) << c[0];
  }
  RecordingItem disabled;
  disabled.SetFlags(zdItem::c_flagDisabled);
  disabled.SetFocused(true);
  EXPECT_EQ(zdItem::c_flagVisible | zdItem::c_flagActive, disabled.GetFlags());
}

TEST(ItemFlags, AnInactiveFocusedItemHandsTheFocusToTheDefault) {
  TestScreen screen("S", 0, 0);
  RecordingItem* a = screen.Add("a");
  RecordingItem* b = screen.Add("b");
  screen.SetDefaultFocus("a");
  screen.SetFocusedItem("b");
  b->SetFlags(zdItem::c_flagDisabled);
  EXPECT_EQ(a, screen.GetFocusedItem());
  EXPECT_TRUE(a->IsFocused());
  EXPECT_FALSE(b->IsFocused());
  // The default itself: the screen's focus stays, the item's flag goes.
  a->SetFlags(zdItem::c_flagVisible);
  // The screen's focused item and the item's own focus flag can therefore disagree.
  EXPECT_EQ(a, screen.GetFocusedItem());
  EXPECT_FALSE(a->IsFocused());
}

// Only the first load and the last unload return true: the count goes 1, 2, 1, 0.
TEST(ItemResources, LoadsAreCounted) {
  RecordingItem item;
  EXPECT_TRUE(item.LoadResources());
  EXPECT_FALSE(item.LoadResources());
  EXPECT_FALSE(item.UnloadResources());
  EXPECT_TRUE(item.UnloadResources());
  EXPECT_EQ(0, item.GetResourceCount());
}

TEST(ItemInput, SelectLatchReadsOnce) {
  RecordingItem item;
  item.SetResponse(zdInput_Select, "$Next");
  EXPECT_STREQ("$Next", item.ProcessInput(zdInput_Select, zdPlayer_2));
  // Select sets the latch, and reading it clears it, so the second read gives 0.
  EXPECT_EQ(1.0f, item.GetFloat());
  EXPECT_EQ(0.0f, item.GetFloat());
  EXPECT_EQ(nullptr, item.ProcessInput(zdInput(7), zdPlayer_1));
  EXPECT_EQ(nullptr, item.ProcessInput(zdInput_None, zdPlayer_1));
}

// A response starting with $ or @ is handed back to the caller; a plain item name moves the focus
// and returns null. When the named item is disabled, its own response to the same input is
// followed in turn.
TEST(ScreenInput, CommandsAndNavigation) {
  TestScreen screen("Menu", 0, 0);
  RecordingItem* start = screen.Add("start");
  RecordingItem* locked = screen.Add("locked");
  RecordingItem* options = screen.Add("options");
  RecordingItem* loopA = screen.Add("loopA");
  RecordingItem* loopB = screen.Add("loopB");
  locked->SetFlags(zdItem::c_flagDisabled);
  loopA->SetFlags(zdItem::c_flagDisabled);
  loopB->SetFlags(zdItem::c_flagDisabled);
  EXPECT_EQ(nullptr, screen.ProcessInput(zdInput_Down, zdPlayer_1));  // nothing focused
  screen.SetFocusedItem("start");
  start->SetResponse(zdInput_Down, "locked");
  locked->SetResponse(zdInput_Down, "options");
  start->SetResponse(zdInput_Select, "$Race");
  start->SetResponse(zdInput_Cancel, "@pop");
  start->SetResponse(zdInput_Left, "@sound;beep");
  start->SetResponse(zdInput_Right, "loopA");
  loopA->SetResponse(zdInput_Right, "loopB");
  loopB->SetResponse(zdInput_Right, "loopA");  // never back to the start
  start->SetResponse(zdInput_Up, "locked");
  locked->SetResponse(zdInput_Up, "start");  // back to where it started
  EXPECT_STREQ("$Race", screen.ProcessInput(zdInput_Select, zdPlayer_1));
  EXPECT_STREQ("@pop", screen.ProcessInput(zdInput_Cancel, zdPlayer_1));
  EXPECT_STREQ("@sound;beep", screen.ProcessInput(zdInput_Left, zdPlayer_1));
  // loopA and loopB name each other and are both disabled, so the search must give up by itself,
  // with the focus unmoved.
  EXPECT_EQ(nullptr, screen.ProcessInput(zdInput_Right, zdPlayer_1));
  EXPECT_EQ(start, screen.GetFocusedItem());
  EXPECT_EQ(nullptr, screen.ProcessInput(zdInput_Up, zdPlayer_1));
  EXPECT_EQ(start, screen.GetFocusedItem());
  // Down passes over the disabled "locked" to "options". It comes last because it moves the focus
  // away from "start", which the checks above rely on.
  EXPECT_EQ(nullptr, screen.ProcessInput(zdInput_Down, zdPlayer_1));
  EXPECT_EQ(options, screen.GetFocusedItem());
  // The render order moves; unknown names do not.
  EXPECT_TRUE(screen.ChangeItemRenderOrder("options", false));
  // False puts the item at the front of the render order, true at the back.
  EXPECT_EQ(options, screen.GetRenderOrder().front());
  EXPECT_TRUE(screen.ChangeItemRenderOrder("options", true));
  EXPECT_EQ(options, screen.GetRenderOrder().back());
  EXPECT_FALSE(screen.ChangeItemRenderOrder("nothing", true));
}

TEST(ScreenItems, ASecondItemOfOneNameIsDrawnButNotNamed) {
  TestScreen screen("S", 0, 0);
  RecordingItem* first = screen.Add("a");
  RecordingItem* second = new RecordingItem;
  screen.AddItem("a", second);
  // The name keeps pointing to the first item, while the render order holds both.
  EXPECT_EQ(first, screen.GetItem("a"));
  EXPECT_EQ(2u, screen.GetRenderOrder().size());
  // Deleting the screen deletes both once (the sanitizer run checks it).
}

}  // namespace
