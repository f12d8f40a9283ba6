#pragma once
// Light nodes exported by modelling tools. They neither cull nor render;
// the scene's lighting for rendering comes from the scene environment.
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/scene/QL_SceneNode.h"

class qlLight : public qlSceneNode {
 public:
  qlLight();
  ~qlLight() override;

  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  float GetIntensity() const { return m_light->intensity; }
  void SetIntensity(float v) { m_light->intensity = v; }
  const qlColor& GetColor() const { return m_light->color; }
  void SetColor(const qlColor& c) { m_light->color = c; }

 private:
  struct Record {
    float intensity = 1.0f;
    qlColor color = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  };
  Record* m_light;
};

// A light with the SoftImage 3D light model.
class qlLightSoftImage : public qlLight {
 public:
  qlLightSoftImage();
  ~qlLightSoftImage() override;

  void TransformCoordinates(const mlTransform& t) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;
  static int GetCodeVersion() { return 1; }

  struct Record {
    int softImageType = 0;
    bool active = true;
    mlVector3D interestPosition;
    float cone = 0.0f;
    float spread = 0.0f;
    float startFalloff = 0.0f;
    float endFalloff = 0.0f;
  };
  Record& GetRecord() { return *m_softImage; }
  const Record& GetRecord() const { return *m_softImage; }

 private:
  Record* m_softImage;
};
