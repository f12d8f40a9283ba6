#pragma once
// The channel base: one animated property of one named node. A stream holds
// channels; its controller binds each to the actor node of the same name
// and gets a per-actor instance from it, then calls ApplyToNode every frame
// with the controller's time and weight. Channels are immutable during play:
// per-actor state (key caches, a trigger's last time) lives in instances, so
// one stream drives many actors.
//
// A new channel kind is one source file: a class derived from
// yqAnimationChannel, its type-name global, and a global
// yqAnimationChannelFactoryOf<Class> constructed after the name.
#include <vector>

#include "animation/YQ_AnimationManager.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class mlTransform;
class qlxEffectBase;
class yqAnimationActor;
struct yqAnimationActorNodeData;

// What Reduce reads (tool time only).
struct yqAnimationStream_ReductionParameters {
  int32_t reserved0 = 0;
  float rotationTolerance = 0.0f;  // degrees
  float translationTolerance = 0.0f;
  float scaleTolerance = 0.0f;
  int32_t reserved4 = 0;
  bool reduceToLinear = false;
};

class yqAnimationChannel {
 public:
  // One per bound channel and controller, owned by the controller.
  struct InstanceData {
    virtual ~InstanceData() {}
    yqAnimationActorNodeData* nodeData = nullptr;
    // For nodes that are effect groups in both the actor and the prototype:
    // the actor group's and the prototype group's effects.
    std::vector<qlxEffectBase*> effects;
    std::vector<qlxEffectBase*> prototypeEffects;
    int effectCount = 0;
    int keyIndexCache = 0;
  };

  yqAnimationChannel();
  virtual ~yqAnimationChannel();

  virtual float GetLength() const = 0;
  virtual void ApplyToNode(InstanceData* instance, float time, float weight) = 0;
  virtual void ResetNode(InstanceData* instance) {}
  virtual void TransformCoordinates(const mlTransform& t) = 0;
  // Derived classes add to the base's 12 + name length.
  virtual int GetMemorySize() const = 0;
  virtual const zorString& GetChannelType() const = 0;
  // Whether the channel can drive the node of the record; a channel that
  // needs no node answers true for a null record.
  virtual bool VerifyNode(const yqAnimationActorNodeData* record) const { return record != nullptr; }
  // Copies the base fields; derived classes add their own.
  virtual void CloneData(yqAnimationChannel& target) const;
  // True when the channel carries no motion and may be dropped.
  virtual bool Reduce(const yqAnimationStream_ReductionParameters& parameters) { return false; }
  virtual void SerialiseData(bqSerialiser& s, int version) = 0;
  virtual int GetCodeVersion() const = 0;
  virtual int GetOldestSupportedVersion() const { return GetCodeVersion(); }
  // Fills existing, or a new instance when it is null, for the record.
  virtual InstanceData* GetInstanceData(yqAnimationActorNodeData* record, InstanceData* existing);

  const zorString& GetName() const { return m_name; }
  void SetName(const zorString& name) { m_name = name; }
  float GetMinimumScreenSize() const { return m_minimumScreenSize; }
  void SetMinimumScreenSize(float size) { m_minimumScreenSize = size; }

  // A new channel of the same type with the same data, or null when the
  // type is no longer registered.
  yqAnimationChannel* Clone() const;
  // Binds the channel to the first node of the actor with the channel's
  // name that VerifyNode accepts; null when there is none.
  InstanceData* CreateInstance(yqAnimationActor* actor);
  // The channel's block: type, name, "Version\t", then SerialiseData. A data
  // version outside [oldest, code] is reported and the block skipped.
  void Serialise(bqSerialiser& s);

  static yqAnimationChannel* GetNewChannel(const zorString& typeName);
  static void RegisterChannel(yqAnimationChannelFactory* factory);
  static void Startup() {}
  static void Shutdown() {}

 private:
  yqAnimationChannel(const yqAnimationChannel&) = delete;
  yqAnimationChannel& operator=(const yqAnimationChannel&) = delete;

  zorString m_name;
  float m_minimumScreenSize;
};

template <typename T>
class yqAnimationChannelFactoryOf : public yqAnimationChannelFactory {
 public:
  // The name must outlive the factory (a global of the same source file,
  // defined before it).
  explicit yqAnimationChannelFactoryOf(const zorString& typeName) : m_typeName(typeName) {}
  yqAnimationChannel* GetInstance() const override { return new T; }
  const zorString& GetChannelName() const override { return m_typeName; }

 private:
  const zorString& m_typeName;
};
