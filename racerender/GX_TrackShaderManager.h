#pragma once
// gxTrackShaderManager: the road ("road" in the track scene) drawn several
// ways. The track optimisation compiles it into extra state-block and
// shader-block slots (a wet pass over the reflection, a high-contrast pass,
// a projected highlight); each frame the manager picks the dry highlight or
// the wet reflection from the sky state and wetness, sets the colours the
// road's shaders read and tells the track-surface list which way to draw.
// The road's render behaviour places the highlight's spotlight, or the
// reflection's projector, just before the road is drawn.
// One instance (s_instance); main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_RenderStateGroup.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_Projector.h"

class qlTexture;
class qlTextureGroup;

// The road's specular map, under "effects/ps2/".
extern const char* const c_gxRoadSpecularMapName;

// Every element's two textures and packed render states, in tree order.
class gxRoadPassState {
 public:
  struct ElementState {
    qlTexture* stage0;
    qlTexture* stage1;
    qlRenderStatePackedGroup group;
  };
  void Reserve(int count) { m_states.reserve(size_t(count > 0 ? count : 0)); }
  void Gather(qlSceneNode* root);
  // Puts what Gather saw back, element by element, as far as both go.
  void Apply(qlSceneNode* root) const;
  int GetCount() const { return int(m_states.size()); }
  const ElementState& Get(int i) const { return m_states[size_t(i)]; }

 private:
  std::vector<ElementState> m_states;
};

// Every element of the surface gets an all-zero render-state group.
class qlVisitor_SetRoadPass1Properties : public qlVisitor_MeshSurface {
 public:
  void Visit(qlMeshSurface& surface) const override;
};

class gxRoadTextureSpecularRenderBehaviour : public qlSceneNodeRenderBehaviour {
 public:
  gxRoadTextureSpecularRenderBehaviour();
  ~gxRoadTextureSpecularRenderBehaviour() override {}
  void PreRender() override;
  void PostRender() override {}

  float GetGroundHeight() const { return m_groundHeight; }
  const mlVector3D& GetPreviousSpot(int view) const { return m_previousSpot[view & 1]; }

  // The spotlight's cone for a camera at height eyeZ over a plane at
  // planeZ: held in [0, pi].
  static float SpotAngle(float eyeZ, float planeZ);
  // The highlight's fade from the view and sun directions' ground parts.
  static float FadeFactor(const mlVector3D& viewDirection, const mlVector3D& sunDirection);

  static reProjectiveTextureEnvironment s_environment;
  static mlVector3D s_specularSunDirection;
  static float s_specularHeightFactor;
  static float s_specularAngleSize;
  // Where the current view's subject car is; null or false: no car.
  static bool (*s_getViewedCarPosition)(mlVector3D* position);

 private:
  int m_heightHint;
  float m_groundHeight;
  mlVector3D m_previousSpot[2];
};

extern float g_fadeFactor;

class gxTrackShaderManager : public qlSceneNode {
 public:
  static constexpr int c_slotCount = 5;
  static constexpr int c_formatCount = 3;

  gxTrackShaderManager(qlSceneNode* trackScene, const qlColor& specularColor, bool reducedDetail);
  ~gxTrackShaderManager() override;

  void Update() override;
  void Render() override {}

  void AddRoadTexturesToTextureGroup(qlTextureGroup* group, qlTextureGroup* overflow, int limit);
  void FirstPassCompileStateBlocks();
  void PostOptimise();

  static void AddTexturesToTextureGroup(qlSceneNode* node, qlTextureGroup* group, qlTextureGroup* overflow,
                                        int limit);
  static void CompileStateBlocks(qlSceneNode* node);
  static void SetPassProperties(qlSceneNode* node, const qlRenderStatePackedGroup& group, qlTexture* texture,
                                bool clearStage1);
  static void SetHighConPassProperties(qlSceneNode* node, const qlRenderStatePackedGroup& group);
  void SetShadersForPasses(qlSceneNode* node) const;

  bool IsSpecularEnabled() const { return m_specularEnabled; }
  qlSceneNode* GetRoad() const { return m_road; }
  float GetSpecularAmount() const { return m_specularAmount; }
  float GetWetValue() const { return m_wetValue; }
  qlTexture* GetRoadSpecularMap() const { return m_roadSpecularMap; }
  // The block for a shader-block slot (0, 2, 3, 4, 5) and vertex format
  // (5, 7, 11); 0x80000000 for any other.
  uint32_t GetShaderBlock(int slot, int format) const;

  static gxTrackShaderManager* s_instance;
  static int32_t s_renderPass;  // 0 dry highlight, 1 wet
  static qlColor s_roadColor;

 private:
  void InitialiseRenderStateBlocks();
  void InitialiseShaderBlocks();

  uint32_t m_shaderBlocks[c_slotCount][c_formatCount];
  qlColor m_specularColor;
  bool m_specularEnabled;
  qlSceneNode* m_road;
  float m_wetValue;
  qlTexture* m_roadSpecularMap;
  float m_specularAmount;
};

// To the group while it fits (at or below the limit), else to the overflow
// group; nothing when either holds it already.
void gxAddTextureToGroupWithOverflow(qlTexture* texture, qlTextureGroup* group, qlTextureGroup* overflow, int limit);
int gxGetTreeElementCount(qlSceneNode* node);
