#pragma once
// uiPopUpOverlay: one message in a box in the middle of the screen, drawn
// over whatever screen is up; a message wider than the screen less 64 units
// each side breaks into lines. Its owner sets the message, draws it once a
// frame after the screens and clears it when the condition has passed.
#include "foundation/ZOR_String.h"

class qlxText2D;
class qlxText2DContext;
class qlxText2DStyle;

class uiPopUpOverlay {
 public:
  static const char* const c_fontName;  // "univ20"

  uiPopUpOverlay();
  ~uiPopUpOverlay();

  void SetMessage(const zorString& message) { m_message = message; }
  void ClearMessage() { m_message.clear(); }
  const zorString& GetMessage() const { return m_message; }
  void RenderMessage();
  void RenderMsgBox(float left, float top, float right, float bottom);

 private:
  uiPopUpOverlay(const uiPopUpOverlay&) = delete;
  uiPopUpOverlay& operator=(const uiPopUpOverlay&) = delete;
  qlxText2D* m_text;
  qlxText2DStyle* m_style;
  qlxText2DContext* m_context;
  zorString m_message;
};
