// The message console: wrapping at 25 characters into four lines, the
// sixteen-message queue, ageing and holding, priority classes and colours.
#include "graphics/ps2/immediate/text_font.h"
#include "hud_fixture.h"

namespace {

using Con = gxHeadsUpDisplayConsole;
using HudConsole = HudWorld;

// Reads just the first lineCount slots, so comparing the result with an expected list checks the
// number of lines as well as their text.
std::vector<std::string> ConsoleLines(const Con::Message& m) {
  std::vector<std::string> out;
  for (int i = 0; i < m.lineCount; ++i) out.push_back(m.lines[i].text);
  return out;
}

// WrapLongLines works in place on a message that has one line. In the last case "one two three
// four five" is 23 characters, so the break falls on the space at index 23; "six seven eight nine
// ten" is 24, so the next falls on index 24. The space itself is dropped at each break.
TEST(HudConsoleWrap, LongLinesBreakAtTheLastSpaceOrAfter24Characters) {
  const struct Case {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"abcdefghijklmnopqrstuvwxy", {"abcdefghijklmnopqrstuvwxy"}},  // 25 stays
      {"abcdefghij klmnopqrstuvwxyz", {"abcdefghij", "klmnopqrstuvwxyz"}},
      {"abcdefghijklmnopqrstuvwxyz1234", {"abcdefghijklmnopqrstuvwx", "yz1234"}},
      {"abcdefghijklmnopqrstuvwx y", {"abcdefghijklmnopqrstuvwx", "y"}},  // the space at 24 counts
      // A long remainder wraps again; on the fourth line it is cut there.
      {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
       {"aaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaaaaaaaaaaa", "aaaaaaaaaaaaaaa"}},
      {"one two three four five six seven eight nine ten eleven twelve",
       {"one two three four five", "six seven eight nine ten", "eleven twelve"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Con::Message m(1.0f, Con::Priority_1, false);
    m.AddLine(Con::Line(c.text, Con::Color_Red, nullptr, Con::Format_Left, 3.0f));
    Con::WrapLongLines(m);
    EXPECT_EQ(c.lines, ConsoleLines(m));
    // Each piece has to carry the colour and format of the line it was cut from, not just the
    // first one.
    for (int i = 0; i < m.lineCount; ++i) {
      EXPECT_EQ(Con::Color_Red, m.lines[i].colour);
      EXPECT_EQ(Con::Format_Left, m.lines[i].format);
    }
    // For the 25-character case the last piece is the uncut line itself, so its spacing simply
    // stays at 3.
    EXPECT_FLOAT_EQ(3.0f, m.lines[m.lineCount - 1].spacing) << "the spacing moves to the last piece";
  }
}

// Three short lines fill the first three slots, so the remainder of the fourth has no slot to move
// into. The cut falls at the space after "fourth line that goes on", which is 24 characters, and
// the rest is lost.
TEST(HudConsoleWrap, AFourthLineStillLongIsCutAndItsRestDropped) {
  Con::Message m(1.0f, Con::Priority_1, false);
  m.AddLine(Con::Line("first", Con::Color_White, nullptr, Con::Format_Left, 0.0f));
  m.AddLine(Con::Line("second", Con::Color_White, nullptr, Con::Format_Left, 0.0f));
  m.AddLine(Con::Line("third", Con::Color_White, nullptr, Con::Format_Left, 0.0f));
  m.AddLine(Con::Line("fourth line that goes on and on and on", Con::Color_White, nullptr, Con::Format_Left, 0.0f));
  Con::WrapLongLines(m);
  EXPECT_EQ((std::vector<std::string>{"first", "second", "third", "fourth line that goes on"}), ConsoleLines(m));
  // A line of 63 characters is the most a line holds.
  const std::string longText(80, 'x');
  // Building a std::string from the stored text stops at the terminator, so a size of 63 also
  // shows that the cut text is still terminated.
  Con::Line line(longText.c_str(), Con::Color_White, nullptr, Con::Format_Left, 0.0f);
  EXPECT_EQ(63u, std::string(line.text).size());
}

// The texts run from "0" to "16". A full queue refuses the newcomer and keeps the older messages,
// so the last one stored is "15".
TEST_F(HudConsole, TheSeventeenthMessageIsDroppedAndDefaultTextIsEntryTwo) {
  Con console;
  for (int i = 0; i < 17; ++i)
    console.Print(std::to_string(i).c_str(), 1.0f, Con::Color_White, nullptr, Con::Format_Left, Con::Priority_3,
                  false, 0.0f);
  ASSERT_EQ(16u, console.GetMessages().size());
  EXPECT_STREQ("15", console.GetMessages().back().lines[0].text);
  // The class count follows what was queued, not what was printed: 16 after 17 calls.
  EXPECT_EQ(16, console.GetPriorityCount(3));
  // Every call passed a null text object, which the console replaces with entry two of the
  // manager's table.
  EXPECT_EQ(&m_manager->GetText(2).text, console.GetMessages()[0].lines[0].textObject);
  // The overload that takes a ready-made message obeys the same limit. A priority 0 message is
  // refused too, urgent or not, and its class count stays at zero.
  Con::Message m(1.0f, Con::Priority_0, false);
  m.AddLine(Con::Line("x", Con::Color_White, nullptr, Con::Format_Left, 0.0f));
  console.Print(m);
  EXPECT_EQ(0, console.GetPriorityCount(0));
}

// Three updates of 0.02 make 0.06 seconds, just past the 0.05 of the first message. The third
// message ages along with it, from 1 to 0.94, while the held one keeps its full second.
TEST_F(HudConsole, AgeingHoldsWaitingMessagesAndRemovesExpiredOnes) {
  Con console;
  console.Print("first", 0.05f, Con::Color_White, nullptr, Con::Format_Left, Con::Priority_1, false, 0.0f);
  console.Print("held", 1.0f, Con::Color_White, nullptr, Con::Format_Left, Con::Priority_2, true, 0.0f);
  console.Print("third", 1.0f, Con::Color_White, nullptr, Con::Format_Left, Con::Priority_3, false, 0.0f);
  console.Update(0.02f);
  console.Update(0.02f);
  console.Update(0.02f);  // the first expires here: the others age the same dt
  // Removing the expired message moves the others up, so the held one is now at index 0 and the
  // third at index 1.
  ASSERT_EQ(2u, console.GetMessages().size());
  EXPECT_FLOAT_EQ(1.0f, console.GetMessages()[0].time) << "held until shown";
  EXPECT_NEAR(0.94f, console.GetMessages()[1].time, 1e-6f);
  EXPECT_EQ(0, console.GetPriorityCount(1));
}

// Render draws every priority 4 message first, then a single message from the lowest-numbered
// other class that has one. Here that is the older class 1 warning; the second warning and the
// held class 2 message wait.
TEST_F(HudConsole, OneMessageOfTheMostUrgentClassWithAllOfPriorityFour) {
  gxHeadsUpDisplay* hud = MakeHud();
  Con* console = hud->GetConsole(0);
  console->Render();  // the first draw after the HUD's reset empties the console
  console->Print("first warning", 1.0f, Con::Color_Red, nullptr, Con::Format_Left, Con::Priority_1, false, 0.0f);
  console->Print("second warning", 2.0f, Con::Color_Green, nullptr, Con::Format_Left, Con::Priority_1, false, 0.0f);
  console->Print("held", 1.0f, Con::Color_White, nullptr, Con::Format_Left, Con::Priority_2, true, 0.0f);
  console->Print("always", 1.0f, Con::Color_Cyan, nullptr, Con::Format_Left, Con::Priority_Always, false, 0.0f);
  // Colour 9 lies outside the eight defined colours and checks that an out-of-range index still
  // gets a usable colour.
  console->Print("colour 9", 1.0f, Con::Color(9), nullptr, Con::Format_Left, Con::Priority_Always, false, 0.0f);
  ClearDrawn();
  console->Render();
  EXPECT_EQ((std::vector<std::string>{"always", "colour 9", "first warning"}), Texts());
  const HudDrawn* always = FindDrawn("always");
  ASSERT_NE(nullptr, always);
  EXPECT_FLOAT_EQ(console->m_position.y, always->y) << "priority 4 nearest the console's position";
  EXPECT_EQ(Con::GetColor(Con::Color_Cyan), always->colour);
  EXPECT_EQ(Con::GetColor(0), FindDrawn("colour 9")->colour) << "8 and up draw as yellow";
  EXPECT_EQ(Con::GetColor(Con::Color_Red), FindDrawn("first warning")->colour);
  // Messages share one text object, so a colour left in its style would leak into whatever is
  // drawn with it next.
  EXPECT_EQ(qlColor(1.0f, 1.0f, 1.0f, 1.0f), m_manager->GetText(2).text.GetStyle().GetColor())
      << "the style's colour is put back";
  // Sixty steps of 0.02 make 1.2 seconds. That ends the first warning and both priority 4
  // messages; the second warning aged while it waited, but it began with 2 seconds and so has
  // about 0.8 left to be drawn.
  for (int i = 0; i < 60; ++i) console->Update(0.02f);  // past the first warning's second
  ClearDrawn();
  console->Render();
  EXPECT_EQ((std::vector<std::string>{"second warning"}), Texts());
  EXPECT_TRUE(!console->GetMessages().empty());
  EXPECT_FLOAT_EQ(1.0f, console->GetMessages().back().time) << "the held message has not been shown";
}

// The mode set here takes effect in the following Update, and the same call ages the message from
// 0.5 to 0.4. Render then draws no text but leaves the queue alone.
TEST_F(HudConsole, RaceCompletedDrawsNothingButAgesAndResetEmptiesAtTheNextDraw) {
  gxHeadsUpDisplay* hud = MakeHud();
  Con* console = hud->GetConsole(0);
  console->Render();
  console->Print("done", 0.5f, Con::Color_White, nullptr, Con::Format_Left, Con::Priority_3, false, 0.0f);
  hud->SetMode(0x8);
  hud->Update(0.1f);
  ClearDrawn();
  console->Render();
  EXPECT_TRUE(Texts().empty());
  ASSERT_EQ(1u, console->GetMessages().size());
  EXPECT_NEAR(0.4f, console->GetMessages()[0].time, 1e-6f);
  // Reset leaves the queue as it is. The next Render empties it and brings the class count back to
  // zero with it.
  hud->Reset();
  EXPECT_EQ(1u, console->GetMessages().size()) << "emptied at the draw";
  console->Render();
  EXPECT_TRUE(console->GetMessages().empty());
  EXPECT_EQ(0, console->GetPriorityCount(3));
}

// "Yellow flag: no overtaking" is 26 characters, one too many for a line, so Print breaks it at
// the space after "no".
TEST_F(HudConsole, AWrappedMessageReadsDownwardsAndBlocksStackUpwards) {
  // Lines of a known height: "1" is 8 texels high.
  TextFont font;
  font.Add('1', 64, 5, mlVector2D());
  gxText2DAdaptor& text = m_manager->GetText(2).text;
  qlxFont* const saved = text.m_font;
  text.m_font = &font.font;
  gxHeadsUpDisplay* hud = MakeHud();
  Con* console = hud->GetConsole(0);
  console->Render();
  console->Print("older", 1.0f, Con::Color_White, nullptr, Con::Format_Left, Con::Priority_Always, false, 0.0f);
  console->Print("Yellow flag: no overtaking", 1.0f, Con::Color_White, nullptr, Con::Format_Left,
                 Con::Priority_Always, false, 0.0f);
  ClearDrawn();
  console->Render();
  // The font is a local object, so the shared text gets its own font back before the first ASSERT,
  // which could leave the test early and leave a dangling pointer behind.
  text.m_font = saved;
  // Drawing goes from the bottom up. The older message comes first, at the console's position, and
  // the wrapped one is drawn last line first so that it still reads downwards.
  ASSERT_EQ((std::vector<std::string>{"older", "overtaking", "Yellow flag: no"}), Texts());
  const float y0 = console->m_position.y;
  EXPECT_FLOAT_EQ(y0, FindDrawn("older")->y);
  EXPECT_FLOAT_EQ(y0 - 10.0f, FindDrawn("overtaking")->y) << "a line of 8 and a gap of 2";
  EXPECT_FLOAT_EQ(y0 - 20.0f, FindDrawn("Yellow flag: no")->y) << "the first line on top";
}

// Index 4 is yellow like index 0, and index 8, the first one past the table, falls back to yellow
// as well.
TEST(HudConsoleColours, TheEightColours) {
  const qlColor yellow(0.85f, 0.85f, 0.3f, 1.0f);
  const qlColor want[9] = {yellow,
                           qlColor(0.85f, 0.5f, 0.5f, 1.0f),
                           qlColor(0.5f, 0.85f, 0.5f, 1.0f),
                           qlColor(0.3f, 0.85f, 0.85f, 1.0f),
                           yellow,
                           qlColor(1.0f, 1.0f, 1.0f, 1.0f),
                           qlColor(0.85f, 0.3f, 0.85f, 1.0f),
                           qlColor(0.85f, 0.5f, 0.3f, 1.0f),
                           yellow};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(want[i], Con::GetColor(i)) << i;
}

}  // namespace
