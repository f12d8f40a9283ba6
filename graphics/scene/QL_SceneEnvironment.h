#pragma once
// The scene's environment: its one directional light and its depth fog. Each
// qlScene owns one. The scene display applies the light to the render device
// while it culls and again before its lists render, and wraps every display
// list's render in a fog pass; a list's fog render mode says whether the
// console fog draws a full-screen pass after it. The fog table is rebuilt
// lazily, at the next fog pass after a change the setters let through.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/scene/QL_HeapObject.h"

class qlxSceneFog_PS2;

class qlSceneLighting {
 public:
  qlSceneLighting();
  void SetLightState(const mlVector3D& direction, const qlColor& colour, float factor1, float factor2);
  void GetLightState(mlVector3D& direction, qlColor& colour, float& factor1, float& factor2) const;

 private:
  qlColor m_colour;
  mlVector3D m_direction;
  float m_factor1;
  float m_factor2;
};

enum qlFogType : int {
  qlFogType_None = 0,
  qlFogType_Linear = 1,
  qlFogType_Exponential = 2,
  qlFogType_Exponential2 = 3,
};

enum qlFogRenderMode : int {
  qlFogRenderMode_None = 0,
  qlFogRenderMode_Pass = 1,
  qlFogRenderMode_MarkedPixels = 2,  // the pass limited to the pixels the list drew
  // No pass: the list's meshes fog through their own fog shader blocks.
  qlFogRenderMode_OwnShader = 3,
};

constexpr int c_qlFogDisplayListCount = 16;

class qlSceneFog {
 public:
  qlSceneFog();
  ~qlSceneFog();

  // Each stores the value and invalidates the table only on a change beyond
  // its tolerance; a value within it is not stored.
  void SetType(qlFogType type);
  void SetColor(const qlColor& colour);
  void SetVisibility(float visibility);
  void SetFogNearRatio(float ratio);
  void SetMinTransparency(float transparency);
  void SetMaxTransparency(float transparency);
  qlFogType GetType() const { return m_type; }
  const qlColor& GetColor() const { return m_colour; }
  float GetVisibility() const { return m_visibility; }
  float GetFogNearRatio() const { return m_nearRatio; }
  float GetMinTransparency() const { return m_minTransparency; }
  float GetMaxTransparency() const { return m_maxTransparency; }

  // Lists 0-15; another index is a fatal error.
  void SetFogRenderMode(int list, qlFogRenderMode mode);
  qlFogRenderMode GetFogRenderMode(int list) const;

  void SetFogFreeFirstEntry(bool on) { m_fogFreeFirstEntry = on; }
  bool GetFogFreeFirstEntry() const { return m_fogFreeFirstEntry; }
  void InvalidateFogTable() { m_fogTableValid = false; }
  bool IsFogTableValid() const { return m_fogTableValid; }

  // The density at which 2% of the light is left at the visibility distance.
  static float ConvertVisibilityToDensity(float visibility);

  // The passes drive the console fog; they are defined beside it
  // (graphics/ps2/QLX_SceneFog_PS2.cpp), which also creates it on first use.
  void UpdateFogTableIfNecessary();
  void BeginFogPass(int list);
  void EndFogPass(int list);
  qlxSceneFog_PS2& GetPS2Fog();

 private:
  qlSceneFog(const qlSceneFog&) = delete;
  qlSceneFog& operator=(const qlSceneFog&) = delete;
  void MarkFogTableValid() { m_fogTableValid = true; }

  qlFogType m_type;
  qlColor m_colour;
  float m_nearRatio;
  float m_visibility;
  float m_minTransparency;
  float m_maxTransparency;
  qlFogRenderMode m_renderMode[c_qlFogDisplayListCount];
  qlHeapObject* m_ps2Fog;  // a qlxSceneFog_PS2, owned
  bool m_fogFreeFirstEntry;
  bool m_fogTableValid;
};

class qlSceneEnvironment : public qlHeapObject {
 public:
  qlSceneEnvironment() {}
  ~qlSceneEnvironment() override {}

  // The light on the render device: ambient (render state 9), render values
  // 5 and 6, and light 0.
  virtual void ApplyRenderState();

  // The renderer, which sits above the scene graph, fills this when it is
  // linked in; without one nothing is applied.
  static void (*s_applyLighting)(const qlSceneLighting& lighting);

  qlSceneFog& GetFog() { return m_fog; }
  qlSceneLighting& GetLighting() { return m_lighting; }

 private:
  qlSceneLighting m_lighting;
  qlSceneFog m_fog;
};

// ln(0.02): the share of light left at the fog's visibility distance.
extern const float qlLogFogVisibilityThreshold;
