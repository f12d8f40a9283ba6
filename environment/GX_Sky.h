#pragma once
// The sky: a gently domed square of procedural cloud texture kept centred
// on the camera (with a steeper copy for the wet-road mirror), and a ring of
// haze and horizon texture around the camera whose colours blend from the
// haze colour to the fog colour with the fog's opacity. Main thread only.
#include <cstdint>

#include "environment/GX_PrimitiveRendererFwd.h"
#include "environment/GX_SkyTexture.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "racerender/RE_RenderingInfo.h"

class qlCamera;
class qlTexture;

extern bool g_gxSetSkyTexture;
extern bool g_gxDoDynamicSkyGeometry;

class gxSkyGeometry {
 public:
  static constexpr int c_maxVertices = 545;
  static constexpr int c_maxRows = 16;

  gxSkyGeometry(int columns, int rows, float heightFactor);
  void Build(uint32_t colour);
  void UpdateVCoordAndColour(float offset, uint32_t colour);
  void Render() const;

  int GetColumns() const { return m_columns; }
  int GetRows() const { return m_rows; }
  // Vertex pair c of row k: 2 (C + 1) k + 2 c (lower edge), + 1 (upper edge).
  const qlPrimitiveVertex& GetVertex(int i) const { return m_vertices[i]; }
  int GetStripLength(int row) const { return m_strips[row]; }

 private:
  int m_columns;
  int m_rows;
  qlPrimitiveVertex m_vertices[c_maxVertices];
  int m_strips[c_maxRows + 1];
  float m_height;
};

class gxSky : public qlSceneNode {
 public:
  gxSky();
  ~gxSky() override;

  void Update() override;
  void Cull() override;
  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override;

  // The world environment's current set-up and sky state, every frame.
  void SetSkySetup(const gxSkySetup& setup, float skyState) {
    m_setup = setup;
    m_skyState = skyState;
  }
  void Pause(bool paused) { m_paused = paused; }

  gxCloudFractal& GetFractal() { return *m_fractal; }
  gxSkyTexturePlaystation2& GetTexture() { return *m_texture; }
  const gxSkySetup& GetSkySetup() const { return m_setup; }
  float GetSkyState() const { return m_skyState; }
  bool IsPaused() const { return m_paused; }
  // The track's wet reflection is drawing its mirrored pass.
  static bool DrawingMirroredPass();
  const gxSkyGeometry& GetMainDome() const { return *m_main; }
  const gxSkyGeometry& GetReflectionDome() const { return *m_reflection; }

  static gxSky* s_instance;

 private:
  gxCloudFractal* m_fractal;
  gxSkyTexturePlaystation2* m_texture;
  gxSkyGeometry* m_main;
  gxSkyGeometry* m_reflection;
  bool m_paused;
  gxSkySetup m_setup;
  float m_skyState;
  void* m_block;
};

class reHazeAndHorizon : public qlSceneNode {
 public:
  reHazeAndHorizon(qlCamera* camera, qlTexture* texture, int wraps, float horizonHeight, float hazeHeight,
                   float horizonTop, float radius, bool reflected);
  ~reHazeAndHorizon() override;

  void Cull() override;
  void Render() override;
  void Optimise(qlSceneOptimiserInfo& info) override;

  void CreateStreams();
  void CreateTopStream();
  void CreateBottomStream(float radius);

  void SetHazeColour(const qlColor& c) { m_hazeColour = c; }
  void SetFogColour(const qlColor& c) { m_fogColour = c; }
  void SetHazeOpacity(float o) { m_hazeOpacity = o; }
  void SetFollow(bool x, bool y, bool z) { m_follow[0] = x; m_follow[1] = y; m_follow[2] = z; }
  float GetCullDistance() const { return m_cullDistance; }
  const qlColor& GetHazeColour() const { return m_hazeColour; }
  const qlColor& GetFogColour() const { return m_fogColour; }
  float GetHazeOpacity() const { return m_hazeOpacity; }
  const qlTexture* GetTexture() const { return m_texture; }

  const reHorizonHazeStream& GetHazeStream() const { return *m_haze; }
  const reHorizonBandStream& GetBandStream() const { return *m_band; }

 private:
  float m_cullDistance;
  int m_wraps;
  float m_horizonHeight;
  float m_hazeHeight;
  float m_horizonTop;
  float m_radius;
  qlTexture* m_texture;
  void* m_blocks[3];
  qlColor m_hazeColour;
  qlColor m_fogColour;
  float m_hazeOpacity;
  qlCamera* m_camera;
  bool m_follow[3];
  reHorizonHazeStream* m_haze;
  reHorizonBandStream* m_band;
};
