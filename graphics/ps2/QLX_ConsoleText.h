#pragma once
// Console text: printf-style debug text on a fixed character grid in the
// console font, a render-device extension independent of the game's fonts.
// The generic form draws one sprite per character through the device's
// primitive drawing; the console form keeps a colour and prints nothing.
// Text is formatted into 256 characters (longer output is cut); characters
// below 32 or past the font texture's cells draw nothing. Main thread only.
#include <cstdarg>
#include <cstdint>

#include "graphics/ps2/QL_RenderDevice.h"

class qlxConsoleFont_SGI;
struct qlPrimitiveVertex;

extern const char* const qlxConsoleTextExtensionID;

class qlxConsoleText : public qlRenderDeviceExtension {
 public:
  static constexpr int c_textCapacity = 256;

  ~qlxConsoleText() override {}
  virtual void SetColor(uint32_t colour) = 0;
  __attribute__((format(printf, 4, 5))) virtual void Print(int column, int row, const char* format, ...) = 0;
  __attribute__((format(printf, 4, 5))) virtual void PrintAtPixel(int x, int y, const char* format, ...) = 0;
  // The cell size in frame-buffer pixels.
  virtual void GetFontInfo(int* width, int* height) = 0;
};

enum qlxConsoleProperty : int {
  qlxConsoleProperty_Width = 0,
  qlxConsoleProperty_Height = 1,
};

class qlxConsoleText_Generic : public qlxConsoleText {
 public:
  // The given device, else the current one.
  explicit qlxConsoleText_Generic(qlRenderDeviceBase* device);
  ~qlxConsoleText_Generic() override;

  void SetColor(uint32_t colour) override { m_colour = colour; }
  __attribute__((format(printf, 4, 5))) void Print(int column, int row, const char* format, ...) override;
  __attribute__((format(printf, 4, 5))) void PrintAtPixel(int x, int y, const char* format, ...) override;
  void GetFontInfo(int* width, int* height) override;
  virtual void SetConsoleProperty(int property, float value);
  virtual float GetConsoleProperty(int property);

  void PrintAtPixelVarArg(int x, int y, const char* format, va_list args);
  // Sprites for text with its top-left corner at (x, y): two vertices a
  // character drawn; returns the vertex count.
  int MakeVertices(int x, int y, const char* text, qlPrimitiveVertex* out, int capacity);
  bool IsUsable() const { return m_usable; }
  uint32_t GetColor() const { return m_colour; }

 private:
  qlRenderDeviceBase* m_device;
  uint32_t m_colour;
  qlxConsoleFont_SGI* m_font;  // owned
  bool m_usable;
  float m_consoleWidth;
  float m_consoleHeight;
  int m_glyphsPerRow;
  int m_cellCount;  // cells the font texture holds
  float m_glyphFractionWidth;
  float m_glyphFractionHeight;
};

class qlxConsoleText_Playstation2 : public qlxConsoleText {
 public:
  explicit qlxConsoleText_Playstation2(qlRenderDeviceBase* device);

  void SetColor(uint32_t colour) override;
  __attribute__((format(printf, 4, 5))) void Print(int column, int row, const char* format, ...) override;
  __attribute__((format(printf, 4, 5))) void PrintAtPixel(int x, int y, const char* format, ...) override;
  void GetFontInfo(int* width, int* height) override {
    *width = 8;
    *height = 8;
  }
  void PrintAtPixelVarArg(int x, int y, const char* format, va_list args) {}
  uint32_t GetColor() const { return m_colour; }
  uint32_t GetGSColor() const { return m_gsColour; }

 private:
  uint32_t m_colour;
  uint32_t m_gsColour;  // red and blue exchanged, alpha 0x80
  qlRenderDeviceBase* m_device;
};
