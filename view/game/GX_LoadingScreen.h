#pragma once
// The loading screen: a still picture drawn into the display's buffers a few
// times and then freed, with a thin progress bar near its foot that is redrawn
// over it as the load's bytes arrive. Main thread only.
#include <cstdint>

#include "game/RE_LoadingBar.h"
#include "graphics/ps2/QL_RenderDevice.h"

class qlTexture;

class gxLoadingBar : public reLoadingBar {
 public:
  gxLoadingBar();
  ~gxLoadingBar() override;
  void Startup() override;
  void Shutdown() override;
  // One whole frame with the bar; the base draws it twice on every step.
  void Render() override;
  void RenderFrameInternal(int bottom, float raise, float scale, float width);
  void SetTexture(qlTexture* texture) { m_texture = texture; }
  qlTexture* GetTexture() const { return m_texture; }

  float m_barWidth;      // on a display 640 wide
  float m_barThickness;  // in 448-line units
  int m_left;            // pixels
  int m_bottomOffset;    // in 448-line units above the bottom

 private:
  qlTexture* m_texture;
};

// Once the demo run has ended, the demo controller's closing card shows
// instead of the track's picture.
struct gxLoadingScreenHooks {
  // After every frame the screen or its bar ends (the host's frame capture).
  static void (*s_afterFrame)();
  static void Reset();
};

class gxLoadingScreen {
 public:
  static constexpr int c_tileCount = 6;
  static const char* const c_trackTextureFilenames[c_tileCount];

  gxLoadingScreen();
  ~gxLoadingScreen();
  virtual void LoadResources();
  virtual void UnloadResources();

  void Activate(int32_t expectedByteCount, bool showTrackBackground, bool unused);
  void Deactivate();
  void RenderFrame();
  void RenderBlankFrame();
  void RenderTrackBackground();
  void LoadTrackBackground();
  int GetTrackIndex() const;

  gxLoadingBar* GetLoadingBar() const { return m_loadingBar; }
  bool IsActive() const { return m_active; }
  bool IsShowingBackground() const { return m_showingBackground; }
  qlTexture* GetTile(int i) const { return m_tiles[i]; }
  const qlScreenVertex* GetTileCorners(int i) const { return m_corners[i]; }

  static gxLoadingScreen* s_instance;

 private:
  gxLoadingBar* m_loadingBar;
  bool m_resourcesLoaded;
  bool m_savedVerticalSync;
  qlTexture* m_tiles[c_tileCount];
  qlTexture* m_barTexture;
  bool m_active;
  bool m_showingBackground;
  qlScreenVertex m_corners[c_tileCount][2];
};
