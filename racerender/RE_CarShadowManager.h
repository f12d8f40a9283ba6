#pragma once
// Car shadows. Every car that is not a player's car (and every car while
// projected shadows are off) throws a texture shadow: seven quads (body,
// four wheels, two wings) flat under the car from one shared texture,
// drawn by the car-shadow manager as one batch. The manager owns every
// shadow handed to it. Main thread only.
#include <vector>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_SceneNode.h"

class gxCarModel;
class qlRenderDevicePrimitive;
class qlTexture;
class reCarModelGeometryInfo;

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

  static reCarShadowManager* s_instance;

 private:
  std::vector<reCarShadow*> m_shadows;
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
