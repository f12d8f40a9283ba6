#pragma once
// The channels of ordinary streams: translation, rotation (relative and
// absolute), uniform scale, visibility and timed triggers. Each samples its
// spline at the controller's time and weight onto its node. The rotation
// classes are named "Orientation" in files. Splines handed to a channel are
// owned by it.
#include "animation/YQ_AnimationChannel.h"
#include "animation/YQ_AnimationSplines.h"

extern const zorString yqAnimationChannelTranslation_TypeName;
extern const zorString yqAnimationChannelRotation_TypeName;
extern const zorString yqAnimationChannelAbsoluteRotation_TypeName;
extern const zorString yqAnimationChannelScale_TypeName;
extern const zorString yqAnimationChannelVisibility_TypeName;
extern const zorString yqAnimationChannelTrigger_TypeName;

// position = the node's position + the spline's value x weight.
class yqAnimationTranslation : public yqAnimationChannel {
 public:
  yqAnimationTranslation() : m_spline(nullptr) {}
  ~yqAnimationTranslation() override;

  float GetLength() const override;
  void ApplyToNode(InstanceData* instance, float time, float weight) override;
  void ResetNode(InstanceData* instance) override;
  void TransformCoordinates(const mlTransform& t) override;
  int GetMemorySize() const override;
  const zorString& GetChannelType() const override { return yqAnimationChannelTranslation_TypeName; }
  void CloneData(yqAnimationChannel& target) const override;
  bool Reduce(const yqAnimationStream_ReductionParameters& parameters) override;
  void SerialiseData(bqSerialiser& s, int version) override;
  int GetCodeVersion() const override { return 1; }
  InstanceData* GetInstanceData(yqAnimationActorNodeData* record, InstanceData* existing) override;

  yqAnimationSpline<mlVector3D>* GetSpline() const { return m_spline; }
  void SetSpline(yqAnimationSpline<mlVector3D>* spline);

 private:
  yqAnimationSpline<mlVector3D>* m_spline;
};

// orientation = q x the node's orientation, q the sampled rotation, taken
// from the identity towards it by the weight. Rotations are held either as a
// 4D spline of (w, x, y, z) or packed, whose keys count tenths of a second.
class yqAnimationRotation : public yqAnimationChannel {
 public:
  yqAnimationRotation() : m_spline(nullptr), m_packedSpline(nullptr) {}
  ~yqAnimationRotation() override;

  float GetLength() const override;
  void ApplyToNode(InstanceData* instance, float time, float weight) override;
  void ResetNode(InstanceData* instance) override;
  void TransformCoordinates(const mlTransform& t) override;
  int GetMemorySize() const override;
  const zorString& GetChannelType() const override { return yqAnimationChannelRotation_TypeName; }
  void CloneData(yqAnimationChannel& target) const override;
  bool Reduce(const yqAnimationStream_ReductionParameters& parameters) override;
  void SerialiseData(bqSerialiser& s, int version) override;
  int GetCodeVersion() const override { return 4; }
  int GetOldestSupportedVersion() const override { return 1; }
  InstanceData* GetInstanceData(yqAnimationActorNodeData* record, InstanceData* existing) override;

  yqAnimationSpline<mlVector4D>* GetSpline() const { return m_spline; }
  yqAnimationSpline<yqPackedQuaternion>* GetPackedSpline() const { return m_packedSpline; }
  void SetSpline(yqAnimationSpline<mlVector4D>* spline);
  // A packed Scalar spline would not deliver a rotation: it is refused
  // (deleted) and false returned.
  bool SetPackedSpline(yqAnimationSpline<yqPackedQuaternion>* spline);

 protected:
  // The weighted rotation at the time; false without a spline.
  bool Sample(InstanceData* instance, float time, float weight, mlQuaternion* q);

 private:
  yqAnimationSpline<mlVector4D>* m_spline;
  yqAnimationSpline<yqPackedQuaternion>* m_packedSpline;
};

// orientation = q, whatever the node's orientation was; no reset.
class yqAnimationAbsoluteRotation : public yqAnimationRotation {
 public:
  void ApplyToNode(InstanceData* instance, float time, float weight) override;
  void ResetNode(InstanceData* instance) override {}
  const zorString& GetChannelType() const override { return yqAnimationChannelAbsoluteRotation_TypeName; }
};

// scale = the node's scale x (1 + (s - 1) x weight).
class yqAnimationScale : public yqAnimationChannel {
 public:
  yqAnimationScale() : m_spline(nullptr) {}
  ~yqAnimationScale() override;

  float GetLength() const override;
  void ApplyToNode(InstanceData* instance, float time, float weight) override;
  void ResetNode(InstanceData* instance) override;
  void TransformCoordinates(const mlTransform& t) override {}
  int GetMemorySize() const override;
  const zorString& GetChannelType() const override { return yqAnimationChannelScale_TypeName; }
  void CloneData(yqAnimationChannel& target) const override;
  bool Reduce(const yqAnimationStream_ReductionParameters& parameters) override;
  void SerialiseData(bqSerialiser& s, int version) override;
  int GetCodeVersion() const override { return 1; }
  InstanceData* GetInstanceData(yqAnimationActorNodeData* record, InstanceData* existing) override;

  yqAnimationSpline<float>* GetSpline() const { return m_spline; }
  void SetSpline(yqAnimationSpline<float>* spline);

 private:
  yqAnimationSpline<float>* m_spline;
};

// A value above 0.5 sets the node's visibility bit (the subtree's with
// hide tree), anything else clears it; the weight takes no part.
class yqAnimationVisibility : public yqAnimationChannel {
 public:
  yqAnimationVisibility() : m_hideTree(false), m_spline(nullptr) {}
  ~yqAnimationVisibility() override;

  float GetLength() const override;
  void ApplyToNode(InstanceData* instance, float time, float weight) override;
  void ResetNode(InstanceData* instance) override;
  void TransformCoordinates(const mlTransform& t) override {}
  int GetMemorySize() const override;
  const zorString& GetChannelType() const override { return yqAnimationChannelVisibility_TypeName; }
  void CloneData(yqAnimationChannel& target) const override;
  void SerialiseData(bqSerialiser& s, int version) override;
  int GetCodeVersion() const override { return 1; }

  bool GetHideTree() const { return m_hideTree; }
  void SetHideTree(bool hideTree) { m_hideTree = hideTree; }
  yqAnimationSpline<float>* GetSpline() const { return m_spline; }
  void SetSpline(yqAnimationSpline<float>* spline);

 private:
  bool m_hideTree;
  yqAnimationSpline<float>* m_spline;
};

// Called when a trigger's time is crossed.
class yqAnimationTriggerHandler {
 public:
  // lateness: how far the time has gone past the trigger time, in seconds.
  virtual void HandleTrigger(float lateness, int userData) = 0;
  virtual zorString GetClassName() const = 0;

 protected:
  ~yqAnimationTriggerHandler() {}
};

// Finds trigger handlers by class name.
class yqAnimationTriggerHandlerRegistry {
 public:
  virtual yqAnimationTriggerHandler* FindHandler(const zorString& className) = 0;

 protected:
  ~yqAnimationTriggerHandlerRegistry() {}
};

// Calls its handler whenever the time crosses the trigger time, in either
// direction, since the last application. Needs no node.
class yqAnimationTrigger : public yqAnimationChannel {
 public:
  struct TriggerInstance : public InstanceData {
    float lastTime = 0.0f;
  };

  yqAnimationTrigger() : m_triggerTime(0.0f), m_handler(nullptr), m_userData(0) {}

  float GetLength() const override { return m_triggerTime; }
  void ApplyToNode(InstanceData* instance, float time, float weight) override;
  void TransformCoordinates(const mlTransform& t) override {}
  int GetMemorySize() const override;
  const zorString& GetChannelType() const override { return yqAnimationChannelTrigger_TypeName; }
  bool VerifyNode(const yqAnimationActorNodeData* record) const override { return true; }
  // A copy fires at the same time with the same handler and user data.
  void CloneData(yqAnimationChannel& target) const override;
  void SerialiseData(bqSerialiser& s, int version) override;
  int GetCodeVersion() const override { return 1; }
  InstanceData* GetInstanceData(yqAnimationActorNodeData* record, InstanceData* existing) override;

  float GetTriggerTime() const { return m_triggerTime; }
  void SetTriggerTime(float time) { m_triggerTime = time; }
  yqAnimationTriggerHandler* GetHandler() const { return m_handler; }
  // The class name is kept for writing even when no handler was found.
  void SetHandler(yqAnimationTriggerHandler* handler);
  const zorString& GetHandlerClassName() const { return m_handlerClassName; }
  int GetUserData() const { return m_userData; }
  void SetUserData(int userData) { m_userData = userData; }

  // The game's handlers; none in this program.
  static yqAnimationTriggerHandlerRegistry* s_handlerRegistry;

 private:
  float m_triggerTime;
  yqAnimationTriggerHandler* m_handler;
  zorString m_handlerClassName;
  int m_userData;
};
