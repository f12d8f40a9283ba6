/*
 * Turns one node of an actor until its X axis points at another. The source keeps only two node
 * names; GetController makes a controller whose constructor resolves them to pointers into that
 * actor's tree and records, so these must be built first and outlast the controller. In each frame
 * Reset restores the aiming node's rotation, then Apply has DoAimAtNode add the turn.
 */
#include "animation/YQ_AnimationAimAtNode.h"

#include "animation/YQ_AnimationActor.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Quaternion.h"

const zorString yqAnimationSource_AimAtNodeName("yqAnimationAimAtNode");

// Must stay below the name it is built with: static objects in one file are constructed in order
// of definition.
yqAnimationSourceFactoryOf<yqAnimationAimAtNode> yqAnimationAimAtNodeFactoryInstance(yqAnimationSource_AimAtNodeName);

namespace {

const char* const c_noTarget = "NULL";
constexpr float c_minimumDistanceSquared = 1.0e-4f;

}  // namespace

yqAnimationSource* yqAnimationAimAtNode::Clone() const {
  yqAnimationAimAtNode* clone = new yqAnimationAimAtNode;
  clone->SetName(GetName());
  clone->m_aimingNodeName = m_aimingNodeName;
  clone->m_targetNodeName = m_targetNodeName;
  return clone;
}

const zorString& yqAnimationAimAtNode::GetAnimatedNodeName(int index) const {
  if (index == 0) return m_aimingNodeName;
  if (index == 1) return m_targetNodeName;
  return zorEmptyString;
}

yqAnimationController* yqAnimationAimAtNode::GetController(yqAnimationActor* actor) {
  return new yqAnimationAimAtNodeController(actor, this);
}

void yqAnimationAimAtNode::SerialiseData(bqSerialiser& s) {
  s.StringData(m_aimingNodeName);
  s.TextNewLine();
  s.StringData(m_targetNodeName);
  s.TextNewLine();
}

void yqAnimationAimAtNode::DoAimAtNode(const yqAimAtNodeData& data) const {
  qlSceneNode* aiming = data.aimingNodeData->node;
  mlTransform targetToAiming;
  // Gives the target's position in the aiming node's own space, so the turn can be added as a
  // local rotation. A target at (0, 2, 0) becomes the direction (0, 1, 0) and a quarter turn from
  // X to Y.
  qlSceneUtil::BuildTransform(targetToAiming, data.targetNode, aiming);
  mlVector3D d = targetToAiming.GetTranslation();
  if (d.MagnitudeSquared() <= c_minimumDistanceSquared) return;
  d.Normalise();
  mlQuaternion q = mlQuaternionFromVectorRotation(mlVectorX, d);
  // Opposite vectors have no single shortest turn, and the vector rotation
  // answers the identity for them: a target straight behind gets the half
  // turn about the up axis.
  if (d.x < 0.0f && q.w == 1.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f) q = mlQuaternion(0.0f, 0.0f, 0.0f, 1.0f);
  aiming->Rotate(qlSceneNode::RotationType_Local, q);
}

yqAnimationAimAtNodeController::yqAnimationAimAtNodeController(yqAnimationActor* actor, yqAnimationAimAtNode* source)
    : yqAnimationController(source, actor), m_aimSource(source) {
  m_playing = true;
  m_priority = 1.0f;
  m_aim.aimingNodeData = SafeFindNodeName(actor, source->GetAimingNodeName());
  m_aim.targetNode = nullptr;
  if (source->GetTargetNodeName() != c_noTarget)
    if (yqAnimationActorNodeData* target = SafeFindNodeName(actor, source->GetTargetNodeName()))
      m_aim.targetNode = target->node;
}

yqAnimationActorNodeData* yqAnimationAimAtNodeController::SafeFindNodeName(yqAnimationActor* actor,
                                                                           const zorString& name) {
  yqAnimationActorNodeData* found = nullptr;
  if (!actor) return nullptr;
  // The loop does not stop at a match, so of several nodes with the name the last wins, whereas
  // yqAnimationChannel::CreateInstance takes the first.
  for (int i = 0; i < actor->GetNodeCount(); ++i)
    if (name == actor->GetNode(i)->GetName()) found = actor->GetNodeData(i);
  return found;
}

void yqAnimationAimAtNodeController::Apply() {
  if (m_aim.aimingNodeData && m_aim.targetNode && m_playing) m_aimSource->DoAimAtNode(m_aim);
}

void yqAnimationAimAtNodeController::Reset() {
  // Done even while stopped or without a target, so no earlier turn stays on the node.
  if (m_aim.aimingNodeData) m_aim.aimingNodeData->ResetRotation();
}
