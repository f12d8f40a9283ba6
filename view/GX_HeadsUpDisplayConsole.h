#pragma once
// The race message console: up to sixteen queued messages of up to four
// lines, wrapped at 25 characters, aged on the simulation clock and drawn
// by priority: the first busy class of 0-3 (0 most urgent) and all of 4.
#include <vector>

#include "graphics/assets/QL_Color.h"
#include "view/GX_HudComponent.h"

class gxText2DAdaptor;

class gxHeadsUpDisplayConsole : public gxHeadsUpDisplayComponentBasicText {
 public:
  enum Color : int {
    Color_Yellow = 0,
    Color_Red = 1,
    Color_Green = 2,
    Color_Cyan = 3,
    Color_Yellow2 = 4,
    Color_White = 5,
    Color_Magenta = 6,
    Color_Orange = 7,
  };
  enum Format : int { Format_Left = 0, Format_Centred = 1 };
  enum Priority : int { Priority_0 = 0, Priority_1, Priority_2, Priority_3, Priority_Always };
  static constexpr int c_maxMessages = 16;
  static constexpr int c_maxLines = 4;
  static constexpr int c_lineCapacity = 64;
  static constexpr int c_wrapColumn = 25;

  struct Line {
    Line();
    Line(const char* text, Color colour, gxText2DAdaptor* textObject, Format format, float spacing);
    char text[c_lineCapacity];
    float spacing;
    gxText2DAdaptor* textObject;
    Color colour;
    Format format;
  };

  struct Message {
    Message() : Message(0.0f, Priority_Always, false) {}
    Message(float time, Priority priority, bool holdUntilShown);
    void AddLine(const Line& line);
    float GetHeight(float gap) const;
    int lineCount;
    Line lines[c_maxLines];
    float time;
    Priority priority;
    bool holdUntilShown;
    bool shown;
  };

  gxHeadsUpDisplayConsole();
  ~gxHeadsUpDisplayConsole() override {}

  void Print(const Message& message);
  void Print(const char* text, float time, Color colour, gxText2DAdaptor* textObject, Format format,
             Priority priority, bool holdUntilShown, float spacing);

  void Initialise() override { m_initialisePending = true; }
  void Update(float dt) override;
  void Render() override;

  static qlColor GetColor(int colour);
  // Drawn scale and height of a line in its text object's font.
  static float LineScale(const gxText2DAdaptor* text);
  static float LineHeight(const gxText2DAdaptor* text);
  static void WrapLongLines(Message& m);

  const std::vector<Message>& GetMessages() const { return m_messages; }
  int GetPriorityCount(int p) const { return m_priorityCounts[p]; }

 private:
  float RenderPriority(int priority, float y);
  void Queue(Message& m);

  std::vector<Message> m_messages;
  int m_priorityCounts[5];
  bool m_initialisePending;
};
