#pragma once
// qlCamera: the node a scene display looks through. Its place in the tree
// gives the eye point and orientation; it carries the lens (clip range,
// horizontal field of view in degrees, projection type, parallel width).
#include "graphics/scene/QL_SceneNode.h"

class qlCamera : public qlSceneNode {
 public:
  enum ProjectionType : int {
    ProjectionType_Perspective = 0,
    ProjectionType_Parallel = 1,
  };

  qlCamera();
  ~qlCamera() override;

  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  void SetFieldOfView(float degrees);
  float GetFieldOfView() const { return m_lens->fieldOfView; }
  float GetTanHalfFieldOfView() const { return m_lens->tanHalfFieldOfView; }
  void GetClipRange(float& nearClip, float& farClip) const {
    nearClip = m_lens->nearClip;
    farClip = m_lens->farClip;
  }
  void SetClipRange(float nearClip, float farClip) {
    m_lens->nearClip = nearClip;
    m_lens->farClip = farClip;
  }
  float GetParallelFrustumWidth() const { return m_lens->parallelWidth; }
  void SetParallelFrustumWidth(float width) { m_lens->parallelWidth = width; }
  int GetProjectionType() const { return m_lens->projectionType; }
  void SetProjectionType(int type) { m_lens->projectionType = type; }

 private:
  struct Lens {
    float nearClip = 1.0f;
    float farClip = 10000.0f;
    float fieldOfView = 90.0f;
    float tanHalfFieldOfView = 1.0f;
    float parallelWidth = 100.0f;
    int projectionType = ProjectionType_Perspective;
  };
  Lens* m_lens;
};
