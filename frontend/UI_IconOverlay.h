#pragma once
// The four banners drawn over whatever is on screen while the memory card is
// written or read, and briefly after it succeeded: auto-saving, auto-loading,
// saved and loaded. They are not screens: each phase executor makes one of
// each at start-up (in that order), draws them after the UI every frame in
// the same order, and deletes them at shut-down. Each class keeps its one
// live object in s_instance, so that the save trigger can force the
// auto-save banner on and a busy banner can start its success banner.
//
// A banner is a panel with two caps around the message and two slanted
// bands of dots scrolling across it; coordinates are pixels of a 640-wide
// display, y up from the foot. Counters count drawn frames. Main thread only.
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/ps2/QLX_Text2D.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/RE_Text2D.h"

class qlTexture;
class qlxFont;
class uiSuccessOverlay;

class uiIconOverlay {
 public:
  static const char* const c_OverlayFont;   // "univ14"
  static const char* const c_panelTexture;  // "ui/AutosaveBack"
  static const char* const c_bandTexture;   // "ui/arrowdot"
  static constexpr float c_centreX = 320.0f;
  static constexpr float c_textY = 108.0f;
  static constexpr float c_panelTop = 127.0f, c_panelBottom = 95.0f;
  static constexpr float c_bandStep = 0.08f, c_bandWrap = 3.0f;

  uiIconOverlay();
  virtual ~uiIconOverlay();
  // Draws the banner and moves its bands on.
  virtual void Render();
  // Whether Render draws it now.
  virtual bool IsShown() const { return true; }

  // The message from the key, and the banner laid out around it.
  void SetUp(const char* key);
  void SetForcedVisible(bool on) { m_forcedVisible = on; }
  bool IsForcedVisible() const { return m_forcedVisible; }

  const zorString& GetMessage() const { return m_message; }
  const mlVector2D& GetTextPosition() const { return m_textPosition; }
  // x0 < x1 < x2 < x3.
  float GetEdge(int i) const { return m_edges[i]; }
  const qlScreenVertex& GetBandVertex(int i) const { return m_band[i]; }

 protected:
  bool m_forcedVisible;

 private:
  uiIconOverlay(const uiIconOverlay&) = delete;
  uiIconOverlay& operator=(const uiIconOverlay&) = delete;

  reText2D m_text;
  qlxFont* m_font;
  qlxText2DStyle m_style;
  zorString m_message;
  mlVector2D m_textPosition;
  qlTexture* m_panelTexture;
  qlTexture* m_bandTexture;
  qlScreenVertex m_panel[2];  // upper edge (v 0), lower edge (v 1)
  float m_edges[4];
  qlScreenVertex m_band[6];
};

// Shown while forced or while the facade loads (1) or saves (2); when it
// goes off with the facade idle after it was seen busy, its success banner
// shows for c_successFrames drawn frames.
class uiBusyOverlay : public uiIconOverlay {
 public:
  static const int c_successFrames = 60;
  explicit uiBusyOverlay(int busyStatus) : m_wasShown(false), m_sawBusy(false), m_busyStatus(busyStatus) {}
  void Render() override;
  bool IsShown() const override;
  bool WasShown() const { return m_wasShown; }

 protected:
  virtual uiSuccessOverlay* GetSuccessOverlay() const = 0;

 private:
  bool m_wasShown;
  bool m_sawBusy;
  int m_busyStatus;
};

// Shown while forced or while frames are left; each drawn frame takes one.
class uiSuccessOverlay : public uiIconOverlay {
 public:
  uiSuccessOverlay() : m_framesLeft(0.0f) {}
  void Render() override;
  bool IsShown() const override { return m_forcedVisible || m_framesLeft > 0.0f; }
  void SetFramesLeft(float frames) { m_framesLeft = frames; }
  float GetFramesLeft() const { return m_framesLeft; }

 private:
  float m_framesLeft;
};

class uiAutoSaveOverlay : public uiBusyOverlay {
 public:
  uiAutoSaveOverlay();
  ~uiAutoSaveOverlay() override;
  static uiAutoSaveOverlay* s_instance;

 protected:
  uiSuccessOverlay* GetSuccessOverlay() const override;
};

class uiAutoLoadOverlay : public uiBusyOverlay {
 public:
  uiAutoLoadOverlay();
  ~uiAutoLoadOverlay() override;
  static uiAutoLoadOverlay* s_instance;

 protected:
  uiSuccessOverlay* GetSuccessOverlay() const override;
};

class uiSaveSuccessOverlay : public uiSuccessOverlay {
 public:
  uiSaveSuccessOverlay();
  ~uiSaveSuccessOverlay() override;
  static uiSaveSuccessOverlay* s_instance;
};

class uiLoadSuccessOverlay : public uiSuccessOverlay {
 public:
  uiLoadSuccessOverlay();
  ~uiLoadSuccessOverlay() override;
  static uiLoadSuccessOverlay* s_instance;
};
