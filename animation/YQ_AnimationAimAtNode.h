#pragma once
// Aim-at-node: a procedural source that turns one node of an actor so that
// its X axis points at another node of the same actor (a head following a
// target). It has no keys and no length. Its controller plays from the
// start at priority 1.0, after the default-priority streams have posed the
// node; the actor puts the node's rotation back every frame, so the turn
// never accumulates.
#include "animation/YQ_AnimationController.h"
#include "animation/YQ_AnimationSource.h"

class qlSceneNode;
struct yqAnimationActorNodeData;

extern const zorString yqAnimationSource_AimAtNodeName;

class yqAnimationAimAtNode : public yqAnimationSource {
 public:
  struct yqAimAtNodeData {
    yqAnimationActorNodeData* aimingNodeData;  // the node turned
    qlSceneNode* targetNode;
  };

  yqAnimationAimAtNode() {}

  void TransformCoordinates(const mlTransform&) override {}
  float GetLength() const override { return 0.0f; }
  const zorString& GetSourceType() const override { return yqAnimationSource_AimAtNodeName; }
  int GetMemorySize() const override { return 0; }
  yqAnimationSource* Clone() const override;
  int GetAnimatedNodeNameCount() const override { return 2; }
  // 0 the aiming node, 1 the target; empty for any other index.
  const zorString& GetAnimatedNodeName(int index) const override;
  yqAnimationController* GetController(yqAnimationActor* actor) override;
  void SerialiseData(bqSerialiser& s) override;

  // Turns the aiming node towards the target; nothing when the target lies
  // within 0.01 of the node's origin.
  void DoAimAtNode(const yqAimAtNodeData& data) const;

  const zorString& GetAimingNodeName() const { return m_aimingNodeName; }
  void SetAimingNodeName(const zorString& name) { m_aimingNodeName = name; }
  // "NULL" means no target.
  const zorString& GetTargetNodeName() const { return m_targetNodeName; }
  void SetTargetNodeName(const zorString& name) { m_targetNodeName = name; }

 private:
  zorString m_aimingNodeName;
  zorString m_targetNodeName;
};

class yqAnimationAimAtNodeController : public yqAnimationController {
 public:
  yqAnimationAimAtNodeController(yqAnimationActor* actor, yqAnimationAimAtNode* source);

  // No time to advance.
  void Update(float frameTime) override {}
  // Aims while playing (paused or not) when both nodes were found.
  void Apply() override;
  void Reset() override;

  const yqAnimationAimAtNode::yqAimAtNodeData& GetAimData() const { return m_aim; }

  // The last record in depth-first order whose node has the name; null when
  // none has.
  static yqAnimationActorNodeData* SafeFindNodeName(yqAnimationActor* actor, const zorString& name);

 private:
  yqAnimationAimAtNode::yqAimAtNodeData m_aim;
  yqAnimationAimAtNode* m_aimSource;
};
