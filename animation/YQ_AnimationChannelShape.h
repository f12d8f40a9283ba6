#pragma once
// Shape channels. yqAnimationShape ("yqAnimationShape") drives a vertex-blend
// mesh: a float spline picks a position along a list of shapes, and the two
// neighbouring shapes' vertex sets (owned by the channel) are added to the
// mesh as blends weighted by the fraction. yqAnimationShape2
// ("yqAnimationShape2") sets a vertex tween's shape value from a float
// spline. Splines and vertex sets handed to a channel are owned by it.
#include <vector>

#include "animation/YQ_AnimationChannel.h"
#include "animation/YQ_AnimationSplines.h"

class qlVertexSet;

extern const zorString yqAnimationChannelShape_TypeName;
extern const zorString yqAnimationChannelShape2_TypeName;

class yqAnimationShape : public yqAnimationChannel {
 public:
  yqAnimationShape();
  ~yqAnimationShape() override;

  float GetLength() const override;
  void ApplyToNode(InstanceData* instance, float time, float weight) override;
  void ResetNode(InstanceData* instance) override;
  void TransformCoordinates(const mlTransform& t) override;
  int GetMemorySize() const override;
  const zorString& GetChannelType() const override { return yqAnimationChannelShape_TypeName; }
  bool VerifyNode(const yqAnimationActorNodeData* record) const override;
  void CloneData(yqAnimationChannel& target) const override;
  void SerialiseData(bqSerialiser& s, int version) override;
  int GetCodeVersion() const override { return 3; }
  int GetOldestSupportedVersion() const override { return 2; }
  InstanceData* GetInstanceData(yqAnimationActorNodeData* record, InstanceData* existing) override;

  // Removes every blend of the record's mesh.
  void ClearNode(yqAnimationActorNodeData* record);
  // Takes one reference of each set; mapping[shape] is a set's index or
  // negative for a shape without one.
  void SetShapes(int vertexCount, const std::vector<qlVertexSet*>& sets, const std::vector<int32_t>& mapping);
  void SetSpline(yqAnimationSpline<float>* spline);
  yqAnimationSpline<float>* GetSpline() const { return m_spline; }
  int GetVertexCount() const { return m_vertexCount; }
  int GetVertexSetCount() const { return int(m_sets.size()); }
  qlVertexSet* GetVertexSet(int i) const { return m_sets[size_t(i)]; }
  const std::vector<int32_t>& GetShapeMapping() const { return m_mapping; }

 private:
  void ReleaseSets();

  int32_t m_vertexCount;
  std::vector<qlVertexSet*> m_sets;
  std::vector<int32_t> m_mapping;
  yqAnimationSpline<float>* m_spline;
};

class yqAnimationShape2 : public yqAnimationChannel {
 public:
  yqAnimationShape2() : m_spline(nullptr) {}
  ~yqAnimationShape2() override;

  float GetLength() const override;
  void ApplyToNode(InstanceData* instance, float time, float weight) override;
  void ResetNode(InstanceData* instance) override;
  void TransformCoordinates(const mlTransform&) override {}
  int GetMemorySize() const override;
  const zorString& GetChannelType() const override { return yqAnimationChannelShape2_TypeName; }
  bool VerifyNode(const yqAnimationActorNodeData* record) const override;
  void CloneData(yqAnimationChannel& target) const override;
  void SerialiseData(bqSerialiser& s, int version) override;
  int GetCodeVersion() const override { return 1; }
  InstanceData* GetInstanceData(yqAnimationActorNodeData* record, InstanceData* existing) override;

  void SetSpline(yqAnimationSpline<float>* spline);
  yqAnimationSpline<float>* GetSpline() const { return m_spline; }

 private:
  yqAnimationSpline<float>* m_spline;
};
