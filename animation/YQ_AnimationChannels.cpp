/*
 * Implements the channels that move, turn, scale, show or hide a node, and the trigger that calls
 * a handler when play crosses a moment. In play, ApplyToNode samples a spline at the controller's
 * time, brings in the weight where the channel uses one, and combines the result with the node's
 * current state. Translation, rotation and scale build on what the node already holds, so
 * ResetNode has to run before the next frame's round of applies or the motion piles up. Splines
 * are shared by all actors of a stream, so the translation and rotation channels swap the key
 * cache in from the instance before sampling and back out after.
 */
#include "animation/YQ_AnimationChannels.h"

#include <cmath>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationSerialise.h"
#include "animation/YQ_AnimationSplineTransforms.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Scalar.h"
#include "graphics/scene/QL_SceneNode.h"

// These strings are written as the type of each channel's block and looked up again on load, so
// changing one cuts off existing data. They need not match the class names: the rotation classes
// use "Orientation".
const zorString yqAnimationChannelTranslation_TypeName("yqAnimationTranslation");
const zorString yqAnimationChannelRotation_TypeName("yqAnimationOrientation");
const zorString yqAnimationChannelAbsoluteRotation_TypeName("yqAnimationAbsoluteOrientation");
const zorString yqAnimationChannelScale_TypeName("yqAnimationScale");
const zorString yqAnimationChannelVisibility_TypeName("yqAnimationVisibility");
const zorString yqAnimationChannelTrigger_TypeName("yqAnimationTrigger");

yqAnimationChannelFactoryOf<yqAnimationTranslation> yqAnimationTranslationFactoryInstance(
    yqAnimationChannelTranslation_TypeName);
yqAnimationChannelFactoryOf<yqAnimationRotation> yqAnimationRotationFactoryInstance(
    yqAnimationChannelRotation_TypeName);
yqAnimationChannelFactoryOf<yqAnimationAbsoluteRotation> yqAnimationAbsoluteRotationFactoryInstance(
    yqAnimationChannelAbsoluteRotation_TypeName);
yqAnimationChannelFactoryOf<yqAnimationScale> yqAnimationScaleFactoryInstance(yqAnimationChannelScale_TypeName);
yqAnimationChannelFactoryOf<yqAnimationVisibility> yqAnimationVisibilityFactoryInstance(
    yqAnimationChannelVisibility_TypeName);
yqAnimationChannelFactoryOf<yqAnimationTrigger> yqAnimationTriggerFactoryInstance(
    yqAnimationChannelTrigger_TypeName);

// Stays null until a registry is installed. Triggers look up their handlers while loading, so it
// has to be set before streams are read.
yqAnimationTriggerHandlerRegistry* yqAnimationTrigger::s_handlerRegistry = nullptr;

namespace {

// Reductions sample at 60 Hz; the packed form is checked at 300 Hz.
constexpr float c_reductionStep = 0.016666668f;
// The check runs finer than the reduction step, so it also sees errors between the reduction's own
// samples.
constexpr float c_packCheckRate = 300.0f;
constexpr float c_degreesToRadians = 0.017453292f;
// Packed rotation keys count tenths of a second.
constexpr float c_packedTimeScale = 10.0f;

// The channel owns the spline in its slot. The comparison keeps a spline that is set again from
// being deleted and then used.
template <typename T>
void ReplaceSpline(yqAnimationSpline<T>*& slot, yqAnimationSpline<T>* spline) {
  if (slot != spline) delete slot;
  slot = spline;
}

template <typename T>
yqAnimationSpline<T>* CloneOrNull(const yqAnimationSpline<T>* spline) {
  return spline ? spline->Clone() : nullptr;
}

// A spline block is always written; a channel without a spline writes an
// empty one, which reads back as no motion.
template <typename T>
void SerialiseSpline(bqSerialiser& s, yqAnimationSpline<T>*& spline) {
  if (s.IsInput()) {
    ReplaceSpline(spline, yqAnimationSpline<T>::LoadSpline(s));
    return;
  }
  if (spline) {
    spline->Serialise(s);
  } else {
    yqAnimationSplineLinear<T> empty;
    empty.Serialise(s);
  }
}

mlQuaternion FromVector4(const float* v) { return mlQuaternion(v[0], v[1], v[2], v[3]); }

// Plain distance of the four components, so signs count: q and -q are the same rotation but lie 2
// apart here.
float Distance4(const mlVector4D& a, const mlVector4D& b) {
  const mlVector4D d = a - b;
  // The product of two vectors is their dot product, here the squared length.
  return std::sqrt(d * d);
}

// True when the packed spline at 10 t stays within distance of the
// reference at t, sampled every 1/300 s from the length down to 0.
bool PackedWithin(yqAnimationSpline<yqPackedQuaternion>* packed, yqAnimationSpline<mlVector4D>* reference,
                  float distance) {
  const float length = reference->GetLength();
  // Half a second gives 150 steps and so 151 samples. A length of zero still gets one sample.
  const long samples = length > 0.0f ? long(std::floor(double(length) * c_packCheckRate)) : 0;
  for (long k = 0; k <= samples; ++k) {
    // Counting back from the length puts the first sample exactly on the end of the spline.
    const float t = length - float(k) / c_packCheckRate;
    yqPackedQuaternion unused;
    // The packed spline delivers its result in yqGlobalQuaternion, not in the argument, so the
    // global must be read before the next packed sample overwrites it.
    packed->GetData(unused, c_packedTimeScale * t);
    const mlVector4D got(yqGlobalQuaternion[0], yqGlobalQuaternion[1], yqGlobalQuaternion[2], yqGlobalQuaternion[3]);
    mlVector4D want;
    reference->GetData(want, t);
    // Written as a negated test so that a NaN distance fails too.
    if (!(Distance4(got, want) < distance)) return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- translation

yqAnimationTranslation::~yqAnimationTranslation() { delete m_spline; }

void yqAnimationTranslation::SetSpline(yqAnimationSpline<mlVector3D>* spline) { ReplaceSpline(m_spline, spline); }

float yqAnimationTranslation::GetLength() const { return m_spline ? m_spline->GetLength() : 0.0f; }

yqAnimationChannel::InstanceData* yqAnimationTranslation::GetInstanceData(yqAnimationActorNodeData* record,
                                                                          InstanceData* existing) {
  if (record) record->flags |= yqAnimationNodeFlag_Translation;
  return yqAnimationChannel::GetInstanceData(record, existing);
}

void yqAnimationTranslation::ApplyToNode(InstanceData* instance, float time, float weight) {
  if (!m_spline) return;
  // The spline is shared between actors, so its key cache may hold another actor's position; this
  // instance's own is loaded first and saved after sampling.
  m_spline->SetKeyIndexCache(instance->keyIndexCache);
  mlVector3D v;
  m_spline->GetData(v, time, weight);
  instance->keyIndexCache = m_spline->GetKeyIndexCache();
  qlSceneNode* node = instance->nodeData->node;
  // Adds to the current position, so several weighted translations on one node sum up.
  node->SetPosition(node->GetPosition() + v);
}

void yqAnimationTranslation::ResetNode(InstanceData* instance) { instance->nodeData->ResetTranslation(); }

void yqAnimationTranslation::TransformCoordinates(const mlTransform& t) {
  if (m_spline) TransformTranslationSpline(m_spline, t);
}

// The sizes are fixed figures, not sizeof, so they do not follow a change to the class layout.
int yqAnimationTranslation::GetMemorySize() const {
  return yqAnimationChannel::GetMemorySize() + 4 + (m_spline ? m_spline->GetMemorySize() : 0);
}

void yqAnimationTranslation::CloneData(yqAnimationChannel& target) const {
  yqAnimationChannel::CloneData(target);
  if (yqAnimationTranslation* t = dynamic_cast<yqAnimationTranslation*>(&target)) t->SetSpline(CloneOrNull(m_spline));
}

bool yqAnimationTranslation::Reduce(const yqAnimationStream_ReductionParameters& p) {
  if (!m_spline) return true;
  const float tolerance = p.translationTolerance;
  // Tested before the tolerance is, so a channel that stays at zero offset can be dropped even
  // when no reduction is asked for.
  if (m_spline->IsIdentity(mlVector3D(0.0f, 0.0f, 0.0f), tolerance)) return true;
  if (tolerance <= 0.0f) return false;
  // Both calls take the address of the member, so m_spline may be another object afterwards; keep
  // no copy of the old pointer across them.
  if (p.reduceToLinear)
    ReduceToLinear(&m_spline, tolerance, c_reductionStep);
  else
    ReduceSpline(&m_spline, tolerance, c_reductionStep);
  return false;
}

void yqAnimationTranslation::SerialiseData(bqSerialiser& s, int) { SerialiseSpline(s, m_spline); }

// ---------------------------------------------------------------- rotation

yqAnimationRotation::~yqAnimationRotation() {
  delete m_spline;
  delete m_packedSpline;
}

void yqAnimationRotation::SetSpline(yqAnimationSpline<mlVector4D>* spline) { ReplaceSpline(m_spline, spline); }

// Takes ownership in every case. A scalar packed spline is deleted, the slot is emptied and false
// is returned; null is accepted and just clears the slot.
bool yqAnimationRotation::SetPackedSpline(yqAnimationSpline<yqPackedQuaternion>* spline) {
  if (spline && spline->GetSplineType() == yqAnimationSplineScalar_TypeName) {
    delete spline;
    ReplaceSpline(m_packedSpline, static_cast<yqAnimationSpline<yqPackedQuaternion>*>(nullptr));
    return false;
  }
  ReplaceSpline(m_packedSpline, spline);
  return true;
}

float yqAnimationRotation::GetLength() const {
  if (m_spline) return m_spline->GetLength();
  // Packed keys count tenths of a second, so a packed length of 25 is 2.5 seconds.
  if (m_packedSpline) return m_packedSpline->GetLength() * 0.1f;
  return 0.0f;
}

yqAnimationChannel::InstanceData* yqAnimationRotation::GetInstanceData(yqAnimationActorNodeData* record,
                                                                       InstanceData* existing) {
  if (record) record->flags |= yqAnimationNodeFlag_Rotation;
  return yqAnimationChannel::GetInstanceData(record, existing);
}

// Gives the weighted rotation at the time, or false without touching q when there is no spline.
// The packed spline takes precedence if both are present.
bool yqAnimationRotation::Sample(InstanceData* instance, float time, float weight, mlQuaternion* q) {
  if (m_packedSpline) {
    m_packedSpline->SetKeyIndexCache(instance->keyIndexCache);
    yqPackedQuaternion unused;
    m_packedSpline->GetData(unused, c_packedTimeScale * time);
    instance->keyIndexCache = m_packedSpline->GetKeyIndexCache();
    *q = FromVector4(yqGlobalQuaternion);
  } else if (m_spline) {
    m_spline->SetKeyIndexCache(instance->keyIndexCache);
    mlVector4D v;
    m_spline->GetData(v, time);
    instance->keyIndexCache = m_spline->GetKeyIndexCache();
    *q = mlQuaternion(v.x, v.y, v.z, v.w);
  } else {
    return false;
  }
  // Blending between keys does not keep unit length, so the quaternion is normalised before it is
  // weighted or multiplied.
  q->Normalise();
  // A partial weight draws the rotation toward the identity; a weight of exactly 1 skips that
  // work.
  if (weight != 1.0f) *q = mlQuaternionInterpolateFromIdentity(weight, *q);
  return true;
}

void yqAnimationRotation::ApplyToNode(InstanceData* instance, float time, float weight) {
  mlQuaternion q;
  if (!Sample(instance, time, weight, &q)) return;
  qlSceneNode* node = instance->nodeData->node;
  // Quaternion products do not commute: the sampled rotation stands on the left of the node's
  // current one, and swapping them gives another pose.
  node->SetOrientation(q * node->GetOrientation());
}

void yqAnimationRotation::ResetNode(InstanceData* instance) { instance->nodeData->ResetRotation(); }

void yqAnimationRotation::TransformCoordinates(const mlTransform& t) {
  // Both forms are transformed, since a loaded channel may hold the two at once.
  if (m_spline) TransformRotationSpline(m_spline, t);
  if (m_packedSpline) TransformRotationSpline(m_packedSpline, t);
}

int yqAnimationRotation::GetMemorySize() const {
  return yqAnimationChannel::GetMemorySize() + 8 + (m_spline ? m_spline->GetMemorySize() : 0) +
         (m_packedSpline ? m_packedSpline->GetMemorySize() : 0);
}

void yqAnimationRotation::CloneData(yqAnimationChannel& target) const {
  yqAnimationChannel::CloneData(target);
  if (yqAnimationRotation* r = dynamic_cast<yqAnimationRotation*>(&target)) {
    r->SetSpline(CloneOrNull(m_spline));
    r->SetPackedSpline(CloneOrNull(m_packedSpline));
  }
}

// Returns true only when there is no motion to keep. Otherwise it thins the 4D spline and then
// tries to replace it with a packed one, keeping the packed form only if it stays within tolerance
// of the original curve.
bool yqAnimationRotation::Reduce(const yqAnimationStream_ReductionParameters& p) {
  // A packed spline is the end product of an earlier reduction and is not reduced again.
  if (m_packedSpline) return false;
  if (!m_spline) return true;
  // The tolerance as the 4D distance between the identity and a rotation by
  // the tolerance angle.
  const float a = mlAngleNormalise(p.rotationTolerance / 2.0f * c_degreesToRadians);
  // A quaternion holds half the rotation angle, hence the division by two above. For 1 degree, a
  // is about 0.0087 radians and the distance comes to about 0.0087.
  const float c = 1.0f - mlCosFast(a);
  const float s = mlSinFast(a);
  const float distance = std::sqrt(c * c + s * s);
  // The identity is given with -1 as its real part, which is the same rotation as +1.
  if (m_spline->IsIdentity(mlVector4D(-1.0f, 0.0f, 0.0f, 0.0f), distance)) return true;
  if (p.rotationTolerance <= 0.0f) return false;

  // The reduction changes m_spline, so the untouched curve is kept as the reference for both
  // packing attempts.
  yqAnimationSpline<mlVector4D>* copy = m_spline->Clone();
  if (p.reduceToLinear)
    ReduceToLinear(&m_spline, distance, c_reductionStep);
  else
    ReduceSpline(&m_spline, distance, c_reductionStep);
  yqAnimationSpline<yqPackedQuaternion>* packed = packSpline(m_spline);
  // Measured against the original and not the reduced spline, so the errors of reducing and
  // packing together must fit the tolerance.
  bool accepted = packed && PackedWithin(packed, copy, distance);
  if (!accepted) {
    delete packed;
    // Second attempt: pack the full curve, which leaves only the packing error. It can be bulky,
    // so it is dropped when larger than the reduced 4D spline: 900 bytes against 700 keeps the 4D
    // one.
    packed = packSpline(copy);
    if (packed && packed->GetMemorySize() > m_spline->GetMemorySize()) {
      delete packed;
      packed = nullptr;
    }
    accepted = packed && PackedWithin(packed, copy, distance);
  }
  // On success the 4D spline goes and only the packed one remains; on failure the reduced 4D
  // spline stays in use.
  if (accepted) {
    delete m_spline;
    m_spline = nullptr;
    ReplaceSpline(m_packedSpline, packed);
  } else {
    delete packed;
  }
  delete copy;
  return false;
}

void yqAnimationRotation::SerialiseData(bqSerialiser& s, int version) {
  // Writing uses the newest layout whatever the version: both flags first, then the splines that
  // exist, in the same order.
  if (!s.IsInput()) {
    bool has4D = m_spline != nullptr;
    bool hasPacked = m_packedSpline != nullptr;
    yqSerialiseBoolLine(s, "Has 4D spline:\t", has4D);
    yqSerialiseBoolLine(s, "Has Packed spline:\t", hasPacked);
    if (has4D) m_spline->Serialise(s);
    if (hasPacked) m_packedSpline->Serialise(s);
    return;
  }
  // Both slots are emptied first because most layouts fill only one of them, and an old spline
  // left behind would still be played or measured.
  SetSpline(nullptr);
  SetPackedSpline(nullptr);
  // Older data holds vector-part rotations, converted when read.
  auto read3D = [this, &s]() {
    // The conversion yields a separate spline that the channel owns, so the one that was read is
    // deleted here.
    yqAnimationSpline<mlVector3D>* vectorPart = yqAnimationSpline<mlVector3D>::LoadSpline(s);
    SetSpline(yqConvert3DTo4DSpline(vectorPart));
    delete vectorPart;
  };
  // Version 1 holds a bare 4D spline, version 2 a bare vector-part spline, version 3 flags for
  // those two, and later data flags for 4D and packed.
  if (version == 1) {
    SetSpline(yqAnimationSpline<mlVector4D>::LoadSpline(s));
  } else if (version == 2) {
    read3D();
  } else if (version == 3) {
    bool has3D = false, has4D = false;
    yqSerialiseBoolLine(s, "Has 3D spline:\t", has3D);
    yqSerialiseBoolLine(s, "Has 4D spline:\t", has4D);
    if (has3D && s.Good()) read3D();
    if (has4D && s.Good()) SetSpline(yqAnimationSpline<mlVector4D>::LoadSpline(s));
  } else {
    bool has4D = false, hasPacked = false;
    yqSerialiseBoolLine(s, "Has 4D spline:\t", has4D);
    yqSerialiseBoolLine(s, "Has Packed spline:\t", hasPacked);
    if (has4D && s.Good()) SetSpline(yqAnimationSpline<mlVector4D>::LoadSpline(s));
    if (hasPacked && s.Good()) {
      // A refused spline is already read and deleted. The error is reported but the stream is not
      // marked bad, so loading goes on without the packed rotation.
      if (!SetPackedSpline(yqAnimationSpline<yqPackedQuaternion>::LoadSpline(s)))
        yqAnimationManager::FileLoadError(
            zorFormatString("Packed Scalar spline refused in yqAnimationChannel: %s", GetName().c_str()));
    }
  }
}

void yqAnimationAbsoluteRotation::ApplyToNode(InstanceData* instance, float time, float weight) {
  mlQuaternion q;
  if (!Sample(instance, time, weight, &q)) return;
  // Replaces the orientation outright, so rotations applied earlier are lost. A partial weight
  // leans toward the identity, not toward the node's current orientation.
  instance->nodeData->node->SetOrientation(q);
}

// ---------------------------------------------------------------- scale

yqAnimationScale::~yqAnimationScale() { delete m_spline; }

void yqAnimationScale::SetSpline(yqAnimationSpline<float>* spline) { ReplaceSpline(m_spline, spline); }

float yqAnimationScale::GetLength() const { return m_spline ? m_spline->GetLength() : 0.0f; }

yqAnimationChannel::InstanceData* yqAnimationScale::GetInstanceData(yqAnimationActorNodeData* record,
                                                                    InstanceData* existing) {
  if (record) record->flags |= yqAnimationNodeFlag_Scale;
  return yqAnimationChannel::GetInstanceData(record, existing);
}

void yqAnimationScale::ApplyToNode(InstanceData* instance, float time, float weight) {
  if (!m_spline) return;
  float s = 1.0f;
  m_spline->GetData(s, time);
  // The weight scales the distance from 1, not the factor itself: a scale of 3 at weight 0.5 gives
  // 2, and weight 0 gives 1, which leaves the node unchanged.
  if (weight != 1.0f) s = 1.0f + (s - 1.0f) * weight;
  qlSceneNode* node = instance->nodeData->node;
  node->SetScale(node->GetScale() * s);
}

void yqAnimationScale::ResetNode(InstanceData* instance) { instance->nodeData->ResetScale(); }

int yqAnimationScale::GetMemorySize() const {
  return yqAnimationChannel::GetMemorySize() + 4 + (m_spline ? m_spline->GetMemorySize() : 0);
}

void yqAnimationScale::CloneData(yqAnimationChannel& target) const {
  yqAnimationChannel::CloneData(target);
  if (yqAnimationScale* t = dynamic_cast<yqAnimationScale*>(&target)) t->SetSpline(CloneOrNull(m_spline));
}

bool yqAnimationScale::Reduce(const yqAnimationStream_ReductionParameters& p) {
  if (!m_spline) return true;
  const float tolerance = p.scaleTolerance;
  if (m_spline->IsIdentity(1.0f, tolerance)) return true;
  if (tolerance <= 0.0f) return false;
  // Scale always takes this path; reduceToLinear is not consulted here.
  ReduceSpline(&m_spline, tolerance, c_reductionStep);
  return false;
}

void yqAnimationScale::SerialiseData(bqSerialiser& s, int) { SerialiseSpline(s, m_spline); }

// ---------------------------------------------------------------- visibility

yqAnimationVisibility::~yqAnimationVisibility() { delete m_spline; }

void yqAnimationVisibility::SetSpline(yqAnimationSpline<float>* spline) { ReplaceSpline(m_spline, spline); }

float yqAnimationVisibility::GetLength() const { return m_spline ? m_spline->GetLength() : 0.0f; }

// Visibility cannot be partly applied, so the weight is ignored and the last channel applied
// decides.
void yqAnimationVisibility::ApplyToNode(InstanceData* instance, float time, float) {
  if (!m_spline) return;
  float v = 0.0f;
  m_spline->GetData(v, time);
  // m_hideTree chooses which attribute is switched, and ResetNode must choose the same way to undo
  // it.
  const uint32_t bit = m_hideTree ? qlSceneNodeAttribute_VisibleTree : qlSceneNodeAttribute_Visible;
  qlSceneNode* node = instance->nodeData->node;
  // The threshold is strict: a value of exactly 0.5 hides.
  if (v > 0.5f)
    node->AddAttributes(bit);
  else
    node->RemoveAttributes(bit);
}

void yqAnimationVisibility::ResetNode(InstanceData* instance) {
  const yqAnimationActorNodeData* record = instance->nodeData;
  // The resting state is whatever the prototype node has, not simply visible. Without a prototype
  // node there is nothing to copy, and the attribute stays as it is.
  if (!record->prototypeNode) return;
  const uint32_t bit = m_hideTree ? qlSceneNodeAttribute_VisibleTree : qlSceneNodeAttribute_Visible;
  if (record->prototypeNode->GetAttributes() & bit)
    record->node->AddAttributes(bit);
  else
    record->node->RemoveAttributes(bit);
}

int yqAnimationVisibility::GetMemorySize() const {
  return yqAnimationChannel::GetMemorySize() + 8 + (m_spline ? m_spline->GetMemorySize() : 0);
}

void yqAnimationVisibility::CloneData(yqAnimationChannel& target) const {
  yqAnimationChannel::CloneData(target);
  if (yqAnimationVisibility* t = dynamic_cast<yqAnimationVisibility*>(&target)) {
    t->SetSpline(CloneOrNull(m_spline));
    t->m_hideTree = m_hideTree;
  }
}

void yqAnimationVisibility::SerialiseData(bqSerialiser& s, int) {
  yqSerialiseBoolLine(s, "hide Tree:\t", m_hideTree);
  // The spline follows the flag in the block, so it is not attempted once reading the flag has
  // failed.
  if (s.Good()) SerialiseSpline(s, m_spline);
}

// ---------------------------------------------------------------- trigger

yqAnimationChannel::InstanceData* yqAnimationTrigger::GetInstanceData(yqAnimationActorNodeData*,
                                                                      InstanceData* existing) {
  // ApplyToNode casts to TriggerInstance without a check, so an instance of any other kind cannot
  // be reused.
  TriggerInstance* instance = dynamic_cast<TriggerInstance*>(existing);
  if (!instance) instance = new TriggerInstance;
  // A trigger acts on no node, so the record is ignored and the node pointer stays null.
  instance->nodeData = nullptr;
  instance->effects.clear();
  instance->prototypeEffects.clear();
  instance->effectCount = 0;
  instance->keyIndexCache = 0;
  // Play counts as starting at 0: with a trigger at 0.5, a first frame at 0.7 already fires.
  instance->lastTime = 0.0f;
  return instance;
}

void yqAnimationTrigger::SetHandler(yqAnimationTriggerHandler* handler) {
  m_handler = handler;
  // Clearing the handler keeps its class name, so the trigger is still saved with it.
  if (handler) m_handlerClassName = handler->GetClassName();
}

void yqAnimationTrigger::ApplyToNode(InstanceData* instance, float time, float) {
  TriggerInstance* trigger = static_cast<TriggerInstance*>(instance);
  const bool wasAfter = trigger->lastTime > m_triggerTime;
  const bool isAfter = time > m_triggerTime;
  // Fires on a crossing in either direction, passing how far play is from the trigger time. With a
  // trigger at 1.0, going from 0.9 to 1.1 fires with 0.1, and looping from 1.9 back to 0.1 fires
  // with 0.9. Landing exactly on 1.0 does not count as past it, so the next later frame fires.
  if (wasAfter != isAfter && m_handler) m_handler->HandleTrigger(std::fabs(time - m_triggerTime), m_userData);
  // Updated whether or not a handler ran, so a handler set later does not receive an old crossing.
  trigger->lastTime = time;
}

void yqAnimationTrigger::CloneData(yqAnimationChannel& target) const {
  yqAnimationChannel::CloneData(target);
  if (yqAnimationTrigger* t = dynamic_cast<yqAnimationTrigger*>(&target)) {
    t->m_triggerTime = m_triggerTime;
    // The handler is shared with the clone, not copied.
    t->m_handler = m_handler;
    t->m_handlerClassName = m_handlerClassName;
    t->m_userData = m_userData;
  }
}

int yqAnimationTrigger::GetMemorySize() const { return yqAnimationChannel::GetMemorySize() + 24; }

void yqAnimationTrigger::SerialiseData(bqSerialiser& s, int) {
  s.TextFormatting("trigger time:\t");
  s.Serialise(m_triggerTime);
  s.TextNewLine();
  // A live handler names itself; otherwise the remembered name is written, so a trigger whose
  // handler was not found at load keeps its name when saved again.
  zorString className = m_handler ? m_handler->GetClassName() : m_handlerClassName;
  s.TextFormatting("trigger class name:\t");
  s.StringData(className);
  s.TextNewLine();
  s.TextFormatting("user data:\t");
  s.Serialise(m_userData);
  s.TextNewLine();
  if (s.IsInput()) {
    m_handlerClassName = className;
    // An unknown class name is no load error: the handler stays null and the trigger passes
    // silently.
    m_handler = s_handlerRegistry ? s_handlerRegistry->FindHandler(className) : nullptr;
  }
}
