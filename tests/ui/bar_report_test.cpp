// The UI phase loop's menu-bar lines: a bar's move to another entry printed
// once, nothing for a bar first seen, an unmoved bar or an item that is no
// bar, and nothing at all without a reader.
#include <gtest/gtest.h>
#include <stdio.h>

#include <cstdlib>
#include <map>
#include <string>

#include "tools/z8tool/z8_ui_bars.h"
#include "ui/UI_ItemMenuBar.h"
#include "ui/ZD_Item.h"
#include "ui/ZD_Screen.h"

namespace {

// What the fake reader knows: a bar's name to its index and id. It is a static behind a function
// because the reader is a plain function pointer and can carry no state of its own; it outlives a
// test, so the test that fills it clears it.
std::map<std::string, std::pair<int, int>>& Bars() {
  static std::map<std::string, std::pair<int, int>> bars;
  return bars;
}

// Looks the item up by name. An unlisted name returns false and leaves both outputs untouched,
// which is how the text item counts as no bar.
bool ReadBar(const zdItem& item, int* index, int* id) {
  const auto it = Bars().find(item.GetName().c_str());
  if (it == Bars().end()) return false;
  *index = it->second.first;
  *id = it->second.second;
  return true;
}

class NamedItem : public zdItem {
 public:
  explicit NamedItem(const char* name) : m_name(name) {}
  const zorString& GetName() const override { return m_name; }
  const char* GetType() const override { return "Item"; }
  void GetVersion(zorString& version) const override { version = "1"; }
  bool serialiseCheck(zorString&) override { return true; }
  void serialiseData(bqSerialiser&) override {}
  void Update(float) override {}
  void Render() override {}

 private:
  zorString m_name;
};

// A bar as a layout names it.
class NamedBar : public uiItemMenuBar {
 public:
  explicit NamedBar(const char* name) : m_name(name) {}
  const zorString& GetName() const override { return m_name; }

 private:
  zorString m_name;
};

// Runs one report into memory and returns what it printed. The caller keeps the seen map between
// calls, since a move only shows against the positions stored there earlier.
std::string Report(const zdScreen& screen, std::map<const zdItem*, std::pair<int, int>>* seen) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  z8UiReportBars(&screen, seen, out);
  // Closing flushes the stream and settles the buffer pointer and size, so it must come before
  // they are read. The buffer is then ours to free.
  std::fclose(out);
  const std::string s(text, size);
  std::free(text);
  return s;
}

TEST(UiBarReport, PrintsABarOnlyWhenItMoves) {
  const z8UiBarReader before = g_z8UiBarReader;
  zdScreen screen;
  screen.AddItem("Bar", new NamedItem("Bar"));
  screen.AddItem("Text", new NamedItem("Text"));
  std::map<const zdItem*, std::pair<int, int>> seen;
  // Listed before the reader is removed, so the empty report below comes from the missing reader
  // and not from a missing bar.
  Bars()["Bar"] = {0, 4};
  g_z8UiBarReader = nullptr;
  EXPECT_EQ("", Report(screen, &seen));
  EXPECT_TRUE(seen.empty()) << "no reader, nothing looked at";
  g_z8UiBarReader = &ReadBar;
  EXPECT_EQ("", Report(screen, &seen)) << "first seen";
  EXPECT_EQ("", Report(screen, &seen)) << "not moved";
  Bars()["Bar"] = {1, 7};
  EXPECT_EQ("bar index=1 id=7\n", Report(screen, &seen));
  EXPECT_EQ("", Report(screen, &seen));
  Bars()["Bar"] = {1, 8};
  EXPECT_EQ("bar index=1 id=8\n", Report(screen, &seen)) << "a new id at the same place is a move";
  EXPECT_EQ(1u, seen.size()) << "the text item is no bar";
  g_z8UiBarReader = before;
  Bars().clear();
}

// The tool's wiring fills an empty bar named "MenuBar", no other; its reader
// follows the entry under the highlight through turns both ways and the wrap.
TEST(UiBarReport, KitWiringFillsAnEmptyMenuBarAndItsReaderFollowsTurns) {
  const z8UiBarReader before = g_z8UiBarReader;
  zdScreen screen;
  auto* bar = new NamedBar("MenuBar");
  screen.AddItem("MenuBar", bar);
  screen.AddItem("Other", new NamedBar("Other"));
  screen.AddItem("Text", new NamedItem("Text"));
  // Cleared so that the check below proves the wiring installed the reader.
  g_z8UiBarReader = nullptr;
  z8UiWireKitItems(&screen);
  EXPECT_EQ(6, bar->GetCount());
  // This bar is just as empty as the first, so only its name can have kept it unfilled.
  EXPECT_EQ(0, static_cast<uiItemMenuBar*>(screen.GetItem("Other"))->GetCount());
  EXPECT_EQ(&z8ReadMenuBar, g_z8UiBarReader);
  int index = -1, id = -1;
  EXPECT_FALSE(z8ReadMenuBar(*bar, &index, &id)) << "not set up before it moves in";
  bar->ExecTransition_MoveIn();
  bar->Update(1.0f);
  struct Step {
    zdInput input;
    int index;
  };
  // The first step turns nothing and shows the starting entry, 2 of 0 to 5. Left from 0 wraps to
  // 5, Right from 5 wraps back to 0, and Up moves nothing.
  const Step steps[] = {{zdInput_None, 2}, {zdInput_Right, 3}, {zdInput_Left, 2}, {zdInput_Left, 1},
                        {zdInput_Left, 0}, {zdInput_Left, 5}, {zdInput_Right, 0}, {zdInput_Up, 0}};
  for (const Step& step : steps) {
    SCOPED_TRACE(int(step.input));
    z8UiTurnBars(&screen, step.input, zdPlayer_1);
    // One second outlasts the scroll, so the next turn starts from a bar at rest.
    bar->Update(1.0f);
    ASSERT_TRUE(z8ReadMenuBar(*bar, &index, &id));
    EXPECT_EQ(step.index, index);
    // The wired ids are 100 plus the entry's index, so the wrap to 5 must read 105.
    EXPECT_EQ(100 + step.index, id);
  }
  EXPECT_FALSE(z8ReadMenuBar(*screen.GetItem("Text"), &index, &id));
  g_z8UiBarReader = before;
}

}  // namespace
