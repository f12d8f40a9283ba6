#pragma once
// The game's render scheme: the supersampling scheme as it stands (the game
// shell makes it 512 x 448, 16-bit back buffer, 16-bit fronts, 24-bit depth,
// scale 1 across and 2 down).
#include "graphics/ps2/QL_RenderScheme.h"

class reSupersamplingRenderSchemeProfile : public qlSupersamplingRenderScheme {
 public:
  reSupersamplingRenderSchemeProfile(int width, int height, int backBits, int frontBits, int depthBits, float scaleX,
                                     float scaleY)
      : qlSupersamplingRenderScheme(width, height, backBits, frontBits, depthBits, scaleX, scaleY) {}
  void EndFrame() override { qlSupersamplingRenderScheme::EndFrame(); }
};
