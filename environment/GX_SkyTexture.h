#pragma once
// The sky dome's cloud texture: lattice value noise, an eight-octave fractal
// of it computed a few pixels a frame, and a 256-entry paletted texture that
// takes one new row of that fractal per drift period as a ring buffer. More
// cloud raises the cover offset and shortens the period. Main thread only.
#include <cstdint>

#include "environment/GX_SkySchedule.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"

class gxPalette;

class gxValueNoise {
 public:
  gxValueNoise();
  ~gxValueNoise();

  // Makes the values once; later calls keep them.
  void noise_init();
  // p: the point (x, y, z, unused); the two vectors are the smoothing
  // polynomial's constants, (2, 2, 2, 0) and (3, 3, 3, 0).
  float noise(const float p[4], const float two[4], const float three[4]);

  float Value(int i) const { return m_values[i]; }
  static const uint8_t* Permutation();

 private:
  gxValueNoise(const gxValueNoise&) = delete;
  gxValueNoise& operator=(const gxValueNoise&) = delete;

  float m_values[257];
  int m_initialised;
  const uint8_t* m_perm;
  float m_corners[8];
};

class gxCloudFractal {
 public:
  explicit gxCloudFractal(int size);
  ~gxCloudFractal();

  float FabsNoise(float x, float y, float z);
  float CalculatePixel(float x, float y, float z);
  // One frame's share of the current line; the period's last frame ends it.
  void Scroll();
  // The rest of the current line at once, then the next line.
  void RegenerateLine();
  float Density(int pixel) const { return m_line[pixel]; }
  float InitialTextureCoordy() const;
  void UpdateScrollSpeed(int period);

  int GetSize() const { return m_size; }
  int GetPeriod() const { return m_period; }
  int GetPixelsPerFrame() const { return m_pixelsPerFrame; }
  int GetLineCounter() const { return m_line_counter; }
  int GetPixelCursor() const { return m_cursor; }
  int GetFrameCounter() const { return m_frame; }

 private:
  gxCloudFractal(const gxCloudFractal&) = delete;
  gxCloudFractal& operator=(const gxCloudFractal&) = delete;

  void ComputePixels(int end);
  void AdvanceLine();

  int m_period;
  float m_gain;
  float m_extent;
  int m_size;
  float* m_line;
  gxValueNoise* m_noise;
  float m_depth;
  int m_line_counter;
  float m_lineY;
  float m_texelStep;
  int m_frame;
  int m_cursor;
  int m_pixelsPerFrame;
};

class gxSkyTexturePlaystation2 : public qlTextureNative_Playstation2 {
 public:
  static constexpr int c_shortestPeriod = 15;
  static constexpr int c_longestPeriod = 30;
  static constexpr float c_clearSkyOffset = -0.6f;
  static constexpr float c_overcastOffset = -0.2f;

  gxSkyTexturePlaystation2(int width, int height, gxCloudFractal* fractal);
  ~gxSkyTexturePlaystation2() override;

  virtual void Update(const gxSkySetup& setup, float skyState);
  void Scroll(float skyState);
  void RegenerateFullTexture();
  void GenerateInternalPalette();

  // Density to palette index with the current range, scale and cover offset.
  int DensityToIndex(float density) const;
  uint8_t Texel(int x, int y) const;
  uint32_t PaletteWord(int stored) const;
  float GetCoverOffset() const { return m_coverOffset; }
  float GetTargetOffset() const { return m_targetOffset; }
  int GetCurrentPeriod() const { return m_currentPeriod; }
  void SetScrollingEnabled(bool on) { m_scrolling = on; }
  const gxPalette& GetGradient() const { return *m_gradient; }

 private:
  void WriteLine(int row);

  uint8_t* m_texels;
  uint32_t* m_palette;
  gxCloudFractal* m_fractal;
  int m_width;
  int m_height;
  float m_densityLow;
  float m_densityHigh;
  gxPalette* m_gradient;
  float m_middlePosition;
  int m_frameCounter;
  bool m_scrolling;
  int m_currentPeriod;
  int m_shortestPeriod;
  int m_longestPeriod;
  float m_densityScale;
  float m_coverOffset;
  float m_clearOffset;
  float m_overcastOffset;
  float m_targetOffset;
  gxSkySetup m_stored;
  float m_lastSkyState;
};
