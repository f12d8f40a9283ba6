// On-screen debug text: colour escapes, runs before an escape, clamped
// numbers, the default colour and a device without console text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graphics/assets/QL_Color.h"
#include "graphics/ps2/QLX_ConsoleText.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "view/TS_DebugText.h"

namespace {

// Checks how on-screen debug text is broken up into console calls. A recording console text and
// two fake devices write what they are asked to do into one shared list, and the tests compare
// that list with the calls they expect, in order. The device has to exist before the text, which
// is not handed one and finds it by itself. The list is cleared after set-up, so it holds just the
// calls of the step under test.
std::vector<std::string> g_calls;

class RecordingConsole : public qlxConsoleText {
 public:
  ~RecordingConsole() override { g_calls.push_back("deleted"); }
  void SetColor(uint32_t colour) override {
    char b[32];
    std::snprintf(b, sizeof b, "colour %08X", colour);
    g_calls.push_back(b);
  }
  void Print(int column, int row, const char* format, ...) override {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_calls.push_back(std::to_string(column) + "," + std::to_string(row) + " " + text);
  }
  void PrintAtPixel(int, int, const char*, ...) override { g_calls.push_back("pixel"); }
  void GetFontInfo(int* w, int* h) override { *w = *h = 8; }
};

class ConsoleDevice : public qlRenderDeviceBase {
 public:
  explicit ConsoleDevice(bool hasConsole) : m_hasConsole(hasConsole) {}
  qlRenderDeviceExtension* CreateExtension(const char* id) override {
    if (!m_hasConsole || !qlRenderDeviceExtension::CompareExtensionID(id, qlxConsoleTextExtensionID)) return nullptr;
    return new RecordingConsole;
  }
  void SetRenderState(qlRenderState state, int value) override {
    g_calls.push_back("state " + std::to_string(int(state)) + "=" + std::to_string(value));
  }
  bool m_hasConsole;
};

const qlColor c_blue(0.0f, 0.0f, 1.0f, 1.0f);

// The column moves on by the characters printed, not by the escape: AB at 3 puts CD at 5 and EF at
// 7. ^c- goes back to the colour passed to Print. An escape short of its three numbers is printed
// as it stands. 999 clamps to 255, -7 to 0, and 0042 is 42, or 2A; the overlong red number is
// expected as 0, though it ends in 99.
TEST(DebugText, EscapesSwitchColoursAndMoveTheColumnOn) {
  const struct Case {
    const char* text;
    std::vector<std::string> calls;
  } cases[] = {
      {"AB^c255,0,0,CD^c-EF",
       {"state 8=2", "colour FF0000FF", "3,4 AB", "colour FFFF0000", "5,4 CD", "colour FF0000FF", "7,4 EF"}},
      {"x^C1,2,3,y", {"state 8=2", "colour FF0000FF", "3,4 x", "colour FF010203", "4,4 y"}},
      {"^c12,34 left", {"state 8=2", "colour FF0000FF", "3,4 ^c12,34 left"}},
      {"^c999,-7,0042,!", {"state 8=2", "colour FF0000FF", "colour FFFF002A", "3,4 !"}},
      {"a^c0000000000000000000000000000000099,0,0,b",
       {"state 8=2", "colour FF0000FF", "3,4 a", "colour FF000000", "4,4 b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ConsoleDevice device(true);
    tsDebugText text;
    g_calls.clear();
    text.Print(3, 4, c_blue, "%s", c.text);
    EXPECT_EQ(c.calls, g_calls);
  }
}

TEST(DebugText, ARunBeforeAnEscapePrintsAtMost255Characters) {
  ConsoleDevice device(true);
  tsDebugText text;
  g_calls.clear();
  const std::string run(300, 'r');
  // Call 2 is the clipped run and call 3 the escape's colour. The column moves on by the 255
  // characters printed, not the 300 given, so z lands at 255.
  text.Print(0, 1, c_blue, "%s^c-z", run.c_str());
  ASSERT_EQ(5u, g_calls.size());
  EXPECT_EQ("0,1 " + std::string(255, 'r'), g_calls[2]);
  EXPECT_EQ("255,1 z", g_calls[4]);
}

TEST(DebugText, DefaultColourIsPaleYellowAndTheInstanceIsKnown) {
  {
    // Leaving the inner scope destroys the text before the device, so the deletion can be checked
    // afterwards.
    ConsoleDevice device(true);
    tsDebugText text;
    EXPECT_EQ(&text, tsDebugText::s_instance);
    ASSERT_NE(nullptr, text.GetExtension());
    g_calls.clear();
    text.Print(1, 2, "%d laps", 3);
    EXPECT_EQ((std::vector<std::string>{"state 8=2", "colour FFFFFF7F", "1,2 3 laps"}), g_calls);
    g_calls.clear();
  }
  EXPECT_EQ((std::vector<std::string>{"deleted"}), g_calls) << "the extension goes with the text";
  EXPECT_EQ(nullptr, tsDebugText::s_instance);
}

// A device that keeps its console text, as the console device does, and
// deletes it when it shuts down.
class KeepingDevice : public qlRenderDeviceBase {
 public:
  KeepingDevice() : m_console(new RecordingConsole) {}
  ~KeepingDevice() override { Shutdown(); }
  // The destructor calls this again after an explicit shut-down. The pointer is null by then and
  // deleting it does nothing, so the console is recorded as deleted once.
  void Shutdown() override {
    delete m_console;
    m_console = nullptr;
  }
  qlRenderDeviceExtension* CreateExtension(const char* id) override {
    return qlRenderDeviceExtension::CompareExtensionID(id, qlxConsoleTextExtensionID) ? m_console : nullptr;
  }
  void DeleteExtension(qlRenderDeviceExtension* extension) override {
    // Either entry would show in the list, so an expected list of a single "deleted" also proves
    // that the text asked for no deletion.
    g_calls.push_back(extension == m_console ? "kept" : "deleting what the device owned");
  }
  qlxConsoleText* GetConsoleText() const override { return m_console; }
  void SetRenderState(qlRenderState, int) override {}
  RecordingConsole* m_console;
};

TEST(DebugText, TheDevicesConsoleTextIsNeverDeletedHere) {
  {
    KeepingDevice device;
    tsDebugText text;
    EXPECT_EQ(device.m_console, text.GetExtension());
    g_calls.clear();
    device.Shutdown();
    text.Print(0, 0, "after shut-down");
    EXPECT_EQ(nullptr, text.GetExtension());
  }
  EXPECT_EQ((std::vector<std::string>{"deleted"}), g_calls) << "deleted once, by the device; nothing printed";
  // The device deleted before the text.
  KeepingDevice* device = new KeepingDevice;
  tsDebugText* text = new tsDebugText;
  g_calls.clear();
  delete device;
  EXPECT_EQ(nullptr, text->GetExtension());
  delete text;
  EXPECT_EQ((std::vector<std::string>{"deleted"}), g_calls);
}

TEST(DebugText, WithoutConsoleTextNothingPrints) {
  ConsoleDevice device(false);
  tsDebugText text;
  g_calls.clear();
  // Even the render state call is absent from the list, so Print gives up before it touches the
  // device.
  text.Print(0, 0, "hello ^c1,2,3,");
  EXPECT_TRUE(g_calls.empty());
}

}  // namespace
