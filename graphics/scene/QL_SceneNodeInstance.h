#pragma once
// qlSceneNodeInstance shows a shared prototype tree at its own place: the
// scene file stores the prototype's name, the instance's transform and its
// children. While the instance is visible its cull behaviour culls the
// prototype's tree under the instance's transform, so the prototype's nodes
// are queued once per visible instance and the instance itself never is.
// File class name "Instance". Each instance holds one prototype reference.
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_SceneNode.h"

class qlSceneNodePrototype;

class qlSceneNodeInstanceCullBehaviour : public qlSceneNodeCullBehaviour {
 public:
  explicit qlSceneNodeInstanceCullBehaviour(qlSceneNodePrototype* prototype) : m_prototype(prototype) {}
  ~qlSceneNodeInstanceCullBehaviour() override {}
  // Culls the prototype when the instance is to be drawn; never draws the instance.
  CullResult PostCull(CullResult result) override;

 private:
  qlSceneNodePrototype* m_prototype;  // not counted: the instance holds the reference
};

class qlSceneNodeInstance : public qlSceneNode {
 public:
  qlSceneNodeInstance();
  ~qlSceneNodeInstance() override;

  // Once per instance; the second argument is unused.
  void Initialise(qlSceneNodePrototype* prototype, unsigned unused = 0);
  qlSceneNodePrototype* GetPrototype() const { return m_prototype; }
  const zorString& GetPrototypeName() const { return m_prototypeName; }

  void Optimise(qlSceneOptimiserInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

 private:
  qlSceneNodePrototype* m_prototype;
  zorString m_prototypeName;
};
