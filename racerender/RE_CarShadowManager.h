#pragma once
// Car shadows. Every car that is not a player's car (and every car while
// projected shadows are off) throws a texture shadow: seven quads (body,
// four wheels, two wings) flat under the car from one shared texture,
// drawn by the car-shadow manager as one batch. A player's car may instead
// project its shadow onto the track: the manager keeps the texture that
// shadow is drawn into and the track surfaces that receive it, sorted by
// track sector, with a second (slot 1) state that darkens them by it. The
// manager owns every shadow handed to it. Main thread only.
#include <vector>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_SceneNode.h"

class gxCarModel;
class mlMatrix4x4;
class qlRenderDevicePrimitive;
class qlTexture;
class qlTextureGroup;
class qlTextureGroupRegion;
class reCarModelGeometryInfo;
class reDisplayListManager;
class reSceneDisplay;
class reTextureRenderSurface;

// The projected shadows' render target.
extern const char* const g_renderedShadowTexture;
// Off: a projected shadow draws nothing onto the track.
extern bool g_carShadowApplyTexture;

class reCarShadow {
 public:
  virtual ~reCarShadow() {}
  virtual void Update() {}
  virtual void Render() {}
};

class reCarShadowManager : public qlSceneNode {
 public:
  reCarShadowManager();
  ~reCarShadowManager() override;

  void Update() override;
  void Render() override;

  // The manager owns it from now on.
  void AddShadow(reCarShadow* shadow);
  void RemoveAllCars();
  int GetShadowCount() const { return static_cast<int>(m_shadows.size()); }
  reCarShadow* GetShadow(int i) const { return m_shadows[size_t(i)]; }

  // Draws the projected shadow's texture onto the receivers of the track
  // sector nearest the position (nothing over no sector), lit by opacity.
  // Called between CacheDisplayListSettings and RestoreDisplayListSettings.
  virtual void RenderProjectedShadow(const mlVector3D& position, const mlMatrix4x4& projection1,
                                     const mlMatrix4x4& projection2, int motionContext, float opacity);
  virtual void CacheDisplayListSettings() {}
  virtual void RestoreDisplayListSettings() {}
  virtual void CreateRenderedShadowSurface();
  // A state block and the projective shader block for every receiver, in
  // the texture group's region.
  virtual void CompileReceiverShaders();
  virtual void BuildReceiverPVS(qlSceneNode* root);

  // The receivers of the track under root (nodes marked 0x100000), their
  // states compiled into the region for the group; once per track.
  void SetupProjectedShadows(qlSceneNode* root, qlTextureGroupRegion* region, qlTextureGroup* group);
  void ShutdownProjectedShadows();

  reTextureRenderSurface* GetShadowSurface() const { return m_shadowSurface; }
  reSceneDisplay* GetSceneDisplay() const { return m_sceneDisplay; }
  reDisplayListManager* GetDisplayLists() const { return m_displayLists; }
  bool GetDebugReceivers() const { return m_debugReceivers; }
  bool GetDualProjection() const { return m_dualProjection; }
  void SetDebugReceivers(bool on) { m_debugReceivers = on; }
  void SetDualProjection(bool on) { m_dualProjection = on; }

  static reCarShadowManager* s_instance;

 protected:
  bool m_debugReceivers;
  bool m_dualProjection;

 private:
  std::vector<reCarShadow*> m_shadows;
  reTextureRenderSurface* m_shadowSurface;
  reSceneDisplay* m_sceneDisplay;
  reDisplayListManager* m_displayLists;
  qlTextureGroupRegion* m_textureRegion;
  qlTextureGroup* m_textureGroup;
};

// The game's manager: the receivers' shadowed pass lives in state and
// shader slot 1 (slot 0 stays their normal look), and the settings cached
// around a projected shadow are those of the first view's scene display.
class gxCarShadowManager : public reCarShadowManager {
 public:
  gxCarShadowManager();
  ~gxCarShadowManager() override {}

  void RenderProjectedShadow(const mlVector3D& position, const mlMatrix4x4& projection1,
                             const mlMatrix4x4& projection2, int motionContext, float opacity) override;
  void CacheDisplayListSettings() override;
  void RestoreDisplayListSettings() override;
  void CompileReceiverShaders() override;
};

class gxCarTextureShadow : public reCarShadow {
 public:
  static const int s_cullLOD;
  static const int s_accurateLOD;
  static const float s_heightOffset;
  static const float s_maxOpacity;
  static const float s_minOpacity;
  static const mlVector2D s_tlWheelCorner;
  static const mlVector2D s_crWheelCorner;

  enum Quad { Quad_Body, Quad_WheelFL, Quad_WheelFR, Quad_WheelRL, Quad_WheelRR, Quad_FrontWing, Quad_RearWing, Quad_Count };

  // Six strip vertices (z 0) with their texture coordinates; the second
  // half mirrors the first about the second corner's y.
  struct gxQuad {
    void Set(const mlVector2D& c0, const mlVector2D& c1, const mlVector2D& t0, const mlVector2D& t1);
    void Render(qlRenderDevicePrimitive* r, const mlTransform& t, uint32_t colour) const;
    mlVector3D position[6];
    mlVector2D uv[6];
  };

  // The entry, when given, is not read: the layout is fixed.
  gxCarTextureShadow(gxCarModel* model, const reCarModelGeometryInfo* info);
  ~gxCarTextureShadow() override {}
  void Render() override;

  // What Render would draw now: false when the car throws no shadow. The
  // quads drawn are marked in drawn[]; the colour is 0xAARRGGBB.
  bool Prepare(mlTransform* transform, uint32_t* colour, bool drawn[Quad_Count]) const;
  const gxQuad& GetQuad(int i) const { return m_quads[i]; }
  qlTexture* GetTexture() const { return m_texture; }

 private:
  gxCarModel* m_model;
  qlTexture* m_texture;
  gxQuad m_quads[Quad_Count];
  mlTransform m_transform;
};
