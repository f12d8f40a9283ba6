#pragma once
// Animation prototypes and actors. A prototype is a scene node whose first
// child is the template of an animated figure; it is not drawn itself. An
// actor owns a copy of that template (its animated root, a child of the
// actor), a record per copied node linking it to the prototype node it came
// from, and one controller per source of each source set registered with
// it. Every frame the manager asks each actor to advance its controllers,
// put back the nodes they touched, and, if the actor was seen in a view
// since the last time (or always-apply is set), apply the controllers again
// in ascending priority.
//
// Actors read from scene files are embedded: they carry the names of their
// prototype, source set and source, and are linked by
// yqAnimationManager::BuildEmbeddedActors once the files are loaded.
//
// Lifetimes: a prototype must outlive the actors built from it (their
// records point into its tree), and a source set the actors it was
// registered with (destroying it first is a fatal error). A scene that holds
// both and the actors playing them is taken down with yqDeleteAnimationActors
// first, then the rest.
#include <cstdint>
#include <vector>

#include "animation/YQ_AnimationManager.h"
#include "graphics/scene/QL_SceneNode.h"

class yqAnimationController;
class yqAnimationSourceSet;

// Bits of yqAnimationActorNodeData::flags.
enum yqAnimationNodeFlag : uint32_t {
  yqAnimationNodeFlag_ShapeBlendA = 0x08,  // shape-blend bookkeeping of the shape channels
  yqAnimationNodeFlag_ShapeBlendB = 0x10,
  yqAnimationNodeFlag_Channel = 0x20,  // a channel instance drives the node
  yqAnimationNodeFlag_Translation = 0x40,
  yqAnimationNodeFlag_Rotation = 0x80,
  yqAnimationNodeFlag_Scale = 0x100,
  yqAnimationNodeFlag_Shape = 0x200,
};

// One node of an actor's copied tree.
struct yqAnimationActorNodeData {
  qlSceneNode* node;           // the actor's copy
  qlSceneNode* prototypeNode;  // what it was copied from; may be null
  mlTransform* baseTransform;  // owned; the base pose when there is no prototype node
  uint32_t flags;

  // Each puts one component of the node back to the base pose.
  void ResetTranslation();
  void ResetRotation();
  void ResetScale();
};

class yqAnimationPrototype : public qlSceneNode, public yqAnimationPrototypeInterface {
 public:
  yqAnimationPrototype();
  ~yqAnimationPrototype() override;

  void Optimise(qlSceneOptimiserInfo& info) override;
  void CloneData(qlSceneNode& clone) const override;

  zorString GetPrototypeName() const override { return zorString(GetName()); }
  yqAnimationActorInterface* CreateActorFromPrototype() override;
};

class yqAnimationActor : public qlSceneNode, public yqAnimationActorInterface {
 public:
  // What an actor read from a scene file names, until it is linked.
  struct EmbedData {
    zorString prototypeName;
    zorString sourceSetName;
    zorString sourceName;
    float startTime;
  };

  yqAnimationActor();
  explicit yqAnimationActor(const yqAnimationPrototype* prototype);
  ~yqAnimationActor() override;

  void Cull() override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;
  virtual int GetCodeVersion() const { return 1; }

  // yqAnimationActorInterface
  bool IsAnimationDisabled() const override { return m_disabled; }
  void UpdateAnimation(float frameTime) override;
  void BuildEmbedded() override;
  bool UsesSourceSet(const yqAnimationSourceSetInterface* sourceSet) const override;

  // Copies the prototype's first child and its subtree under the actor; an
  // actor built before loses its old tree and controllers.
  void CreateFromPrototype(const yqAnimationPrototype* prototype);
  // One controller per source of the set, in the set's order; null entries
  // of the set give none. A null set does nothing.
  void RegisterAnimation(yqAnimationSourceSet* sourceSet);
  // The first controller, in registration order, whose source has the name.
  yqAnimationController* GetController(const zorString& sourceName) const;
  int GetControllerCount() const { return int(m_controllers.size()); }
  // In registration order.
  yqAnimationController* GetControllerAt(int index) const { return m_controllers[index]; }

  // The index must be below the node count.
  qlSceneNode* GetNode(int index) const { return m_nodeData[index].node; }
  yqAnimationActorNodeData* GetNodeData(int index) { return &m_nodeData[index]; }
  int GetNodeCount() const { return int(m_nodeData.size()); }

  // New entries are null; the order becomes the identity. Controllers past a
  // smaller count are dropped from the arrays, not deleted (the caller
  // takes them over).
  void ResizeControllerArray(int count);
  // Ascending priority; equal priorities keep their registration order.
  void SortControllerMapping();

  const yqAnimationPrototype* GetPrototype() const { return m_prototype; }
  qlSceneNode* GetAnimatedRoot() const { return m_animatedRoot; }
  // Null once linked (or for an actor built in code).
  const EmbedData* GetEmbedData() const { return m_embed; }
  void SetEmbedData(const EmbedData& data);
  // The largest projected size seen since the last application; -1 right
  // after the controllers were applied.
  float GetScreenSize() const { return m_screenSize; }
  void SetDisabled(bool disabled) { m_disabled = disabled; }
  void SetAlwaysApply(bool alwaysApply) { m_alwaysApply = alwaysApply; }
  bool GetAlwaysApply() const { return m_alwaysApply; }

 private:
  void Initialise();
  void DeleteControllers();
  void DeleteTree();

  const yqAnimationPrototype* m_prototype;
  qlSceneNode* m_animatedRoot;
  std::vector<yqAnimationController*> m_controllers;  // owned, registration order
  std::vector<int> m_controllerOrder;                 // indices, ascending priority
  std::vector<yqAnimationActorNodeData> m_nodeData;   // depth-first order
  EmbedData* m_embed;
  float m_screenSize;
  bool m_disabled;
  bool m_alwaysApply;
};

// Deletes every actor in root's subtree (root included), so that the source
// sets and prototypes beside them can go afterwards.
void yqDeleteAnimationActors(qlSceneNode* root);
