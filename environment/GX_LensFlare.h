#pragma once
// A lens flare: textured, tinted screen-space squares laid along the line
// from a light's place on screen through the screen's centre, and the sun's
// flare of ten of them, shown as the sun is seen through clear sky.
// Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "racerender/RE_RenderingInfo.h"

class qlTexture;

class reLensFlare {
 public:
  struct Element {
    const qlTexture* texture;
    void* stateBlock;
    float position;  // along the line: -1 on the light, 0 at the centre
    float size;      // half width as a fraction of the screen width
    uint32_t colour;
  };

  reLensFlare();
  ~reLensFlare();

  void SetFlareCount(int n);
  void SetFlare(int index, const qlTexture* texture, uint32_t colour, float position, float size);
  void FreeFlares();
  void Optimise(qlSceneOptimiserInfo& info);
  // Projects through the current view and draws on the device's render target.
  void Render(const mlVector3D& worldPosition, float intensity);
  // The light already on screen: s in pixels, depth z; W by H target, k the
  // vertical size correction.
  void RenderOnScreen(float sx, float sy, float z, float intensity, float width, float height, float k);

  int GetFlareCount() const { return m_count; }
  const Element& GetFlare(int i) const { return m_elements[i]; }

 private:
  reLensFlare(const reLensFlare&) = delete;
  reLensFlare& operator=(const reLensFlare&) = delete;

  Element* m_elements;
  int m_count;
};

class gxSunLensFlare : public reUncullableNodeNoTransform {
 public:
  // "sky\sun_flare_0" and "sky\sun_flare_1" from the texture archive.
  gxSunLensFlare();
  // The same given (tests).
  gxSunLensFlare(const qlTexture* flare0, const qlTexture* flare1);
  ~gxSunLensFlare() override;

  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override { m_flare.Optimise(info); }

  reLensFlare& GetFlare() { return m_flare; }

 private:
  reLensFlare m_flare;
};
