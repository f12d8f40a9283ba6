/*
 * Deforms meshes from a float spline, either by mixing stored vertex sets into a vertex-blend mesh
 * or by setting the one shape value of a vertex tween. SerialiseData fills the spline, sets and
 * mapping; binding goes through VerifyNode and GetInstanceData, which flags the node record;
 * ApplyToNode then samples the spline and writes to the mesh. Blends from several channels can add
 * up on one mesh, so the vertex-blend class keeps its state in two flags on the node record, which
 * ApplyToNode and ResetNode share.
 */
#include "animation/YQ_AnimationChannelShape.h"

#include <cmath>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationSerialise.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ML_Transform.h"
#include "graphics/assets/QL_MeshVertexTween.h"
#include "graphics/assets/QL_VertexSet.h"

const zorString yqAnimationChannelShape_TypeName("yqAnimationShape");
const zorString yqAnimationChannelShape2_TypeName("yqAnimationShape2");

yqAnimationChannelFactoryOf<yqAnimationShape> yqAnimationShapeFactoryInstance(yqAnimationChannelShape_TypeName);
yqAnimationChannelFactoryOf<yqAnimationShape2> yqAnimationShape2FactoryInstance(yqAnimationChannelShape2_TypeName);

namespace {

// Takes ownership of the new spline. Setting the spline already held must not delete it, hence the
// comparison.
void ReplaceShapeSpline(yqAnimationSpline<float>*& slot, yqAnimationSpline<float>* spline) {
  if (slot != spline) delete slot;
  slot = spline;
}

// A null spline is written as an empty linear one, so the block holds a spline in either case and
// the reader needs no presence flag.
void SerialiseShapeSpline(bqSerialiser& s, yqAnimationSpline<float>*& spline) {
  if (s.IsInput()) {
    ReplaceShapeSpline(spline, yqAnimationSpline<float>::LoadSpline(s));
    return;
  }
  if (spline) {
    spline->Serialise(s);
  } else {
    yqAnimationSplineLinear<float> empty;
    empty.Serialise(s);
  }
}

void IntLine(bqSerialiser& s, const char* label, int32_t& v) {
  bqSkipTextWhiteSpace(s);
  s.TextFormatting(label);
  s.Serialise(v);
  s.TextNewLine();
}

// Gives null for a null record as well as for a node of another type, so callers test one pointer.
qlMeshVertexBlend* BlendOf(const yqAnimationActorNodeData* record) {
  return record ? dynamic_cast<qlMeshVertexBlend*>(record->node) : nullptr;
}

// A channel without a spline stays at position 0, the first shape.
float SplineValue(yqAnimationSpline<float>* spline, float t) { return spline ? spline->GetDataSlow(t) : 0.0f; }

}  // namespace

// ---------------------------------------------------------------- vertex blends

yqAnimationShape::yqAnimationShape() : m_vertexCount(0), m_spline(nullptr) {}

yqAnimationShape::~yqAnimationShape() {
  ReleaseSets();
  delete m_spline;
}

// Gives back the channel's one reference per set; null slots are legal and skipped.
void yqAnimationShape::ReleaseSets() {
  for (qlVertexSet* set : m_sets)
    if (set) set->Release();
  m_sets.clear();
}

void yqAnimationShape::SetShapes(int vertexCount, const std::vector<qlVertexSet*>& sets,
                                 const std::vector<int32_t>& mapping) {
  // The old sets go before the new ones are stored, so the caller must pass references of its own.
  ReleaseSets();
  m_vertexCount = vertexCount;
  m_sets = sets;
  m_mapping = mapping;
  // A mapping entry naming no set stands for a shape without one.
  for (int32_t& m : m_mapping)
    if (m >= int32_t(m_sets.size())) m = -1;
}

void yqAnimationShape::SetSpline(yqAnimationSpline<float>* spline) { ReplaceShapeSpline(m_spline, spline); }

float yqAnimationShape::GetLength() const { return m_spline ? m_spline->GetLength() : 0.0f; }

// The sets are made for m_vertexCount vertices, so a mesh with another count, or with no vertex
// set yet, is refused at binding.
bool yqAnimationShape::VerifyNode(const yqAnimationActorNodeData* record) const {
  const qlMeshVertexBlend* blend = BlendOf(record);
  return blend && blend->GetVertexSet() && blend->GetVertexSet()->GetVertexCount() == m_vertexCount;
}

yqAnimationChannel::InstanceData* yqAnimationShape::GetInstanceData(yqAnimationActorNodeData* record,
                                                                    InstanceData* existing) {
  if (record) record->flags |= yqAnimationNodeFlag_Shape;
  return yqAnimationChannel::GetInstanceData(record, existing);
}

void yqAnimationShape::ClearNode(yqAnimationActorNodeData* record) {
  if (qlMeshVertexBlend* blend = BlendOf(record)) blend->ClearVertexBlends();
}

void yqAnimationShape::ApplyToNode(InstanceData* instance, float time, float weight) {
  yqAnimationActorNodeData* record = instance ? instance->nodeData : nullptr;
  qlMeshVertexBlend* blend = BlendOf(record);
  const int shapes = int(m_mapping.size());
  if (!blend || shapes == 0) return;
  // The spline value is a position along the mapping, not a set index: with 3 shapes, 1.25 means a
  // quarter of the way from shape 1 to shape 2.
  float s = SplineValue(m_spline, time);
  // The spline's keys come from a file: beyond the shapes the index is
  // clamped below anyway, so only the conversion must stay in range.
  if (!(s > -1.0f)) s = -1.0f;
  // The negated test above also sends NaN to -1, so the conversion to int below is defined for
  // whatever the spline returns.
  if (s > float(shapes)) s = float(shapes);
  int i = int(std::trunc(s));
  const float f = s - float(i);
  // Both neighbours are held inside the mapping. With 3 shapes, 2.5 gives i = 2 and j = 2, so the
  // last shape simply holds; -1 gives shape 0 twice.
  int j = i + 1 < shapes - 1 ? i + 1 : shapes - 1;
  i = i < 0 ? 0 : i > shapes - 1 ? shapes - 1 : i;
  if (j < 0) j = 0;
  const int a = m_mapping[size_t(i)], b = m_mapping[size_t(j)];
  // The first channel applied while flag A is clear drops the old blends; later ones add to what
  // is there, which lets several channels share a mesh.
  if (!(record->flags & yqAnimationNodeFlag_ShapeBlendA)) blend->ClearVertexBlends();
  // Equal entries go in as one blend with the full weight instead of two parts. For 1.25 at weight
  // 0.8, different sets get 0.6 and 0.2; a negative entry adds nothing, so its share is left out.
  if (a == b) {
    if (a >= 0) blend->AddVertexBlend(m_sets[size_t(a)], weight);
  } else {
    if (a >= 0) blend->AddVertexBlend(m_sets[size_t(a)], (1.0f - f) * weight);
    if (b >= 0) blend->AddVertexBlend(m_sets[size_t(b)], f * weight);
  }
  record->flags |= yqAnimationNodeFlag_ShapeBlendA;
}

void yqAnimationShape::ResetNode(InstanceData* instance) {
  yqAnimationActorNodeData* record = instance ? instance->nodeData : nullptr;
  if (!record) return;
  // Flag B remembers whether A was set at the previous reset. A node whose B is still clear keeps
  // its blends through this reset and loses them at the next one.
  if (record->flags & yqAnimationNodeFlag_ShapeBlendB) ClearNode(record);
  if (record->flags & yqAnimationNodeFlag_ShapeBlendA)
    record->flags |= yqAnimationNodeFlag_ShapeBlendB;
  else
    record->flags &= ~uint32_t(yqAnimationNodeFlag_ShapeBlendB);
}

// Changes the sets in place. The spline holds shape positions, not coordinates, and is left alone.
void yqAnimationShape::TransformCoordinates(const mlTransform& t) {
  for (qlVertexSet* set : m_sets)
    if (set) set->Transform(t);
}

int yqAnimationShape::GetMemorySize() const {
  const int sets = int(m_sets.size());
  return yqAnimationChannel::GetMemorySize() + 24 + (m_spline ? m_spline->GetMemorySize() : 0) + 4 * sets +
         16 * sets + 16 * m_vertexCount + 4 * int(m_mapping.size());
}

void yqAnimationShape::CloneData(yqAnimationChannel& target) const {
  yqAnimationChannel::CloneData(target);
  yqAnimationShape* t = dynamic_cast<yqAnimationShape*>(&target);
  if (!t) return;
  t->SetSpline(m_spline ? m_spline->Clone() : nullptr);
  std::vector<qlVertexSet*> sets;
  // Sets are copied rather than shared because TransformCoordinates alters them in place, and a
  // shared set would change for both channels.
  for (qlVertexSet* set : m_sets) sets.push_back(set ? set->Clone() : nullptr);
  t->SetShapes(m_vertexCount, sets, m_mapping);
}

void yqAnimationShape::SerialiseData(bqSerialiser& s, int version) {
  if (s.IsInput() && version == 2) {
    // The spline first; one vertex set per key, shape k using set k.
    SerialiseShapeSpline(s, m_spline);
    int32_t vertexCount = 0;
    IntLine(s, "shapeVertexCount\t", vertexCount);
    // The number of sets is not stored in this layout; the key count supplies it, so the spline
    // has to be read first. Three keys give sets 0 to 2 and the mapping 0, 1, 2.
    const int keys = m_spline ? m_spline->GetKeyCount() : 0;
    std::vector<qlVertexSet*> sets(size_t(keys), nullptr);
    std::vector<int32_t> mapping(static_cast<size_t>(keys));
    for (int k = 0; k < keys && s.Good(); ++k) {
      qlVertexSetSerialise(&sets[size_t(k)], s);
      mapping[size_t(k)] = k;
    }
    SetShapes(vertexCount, sets, mapping);
    return;
  }
  int32_t vertexCount = m_vertexCount, setCount = int32_t(m_sets.size());
  IntLine(s, "vertexCount\t", vertexCount);
  IntLine(s, "vertexSetCount\t", setCount);
  std::vector<qlVertexSet*> sets = m_sets;
  if (s.IsInput()) {
    // The count comes from the file and sizes an allocation, so it is first held against the bytes
    // left, at one byte or more per set: 500 sets with 40 bytes left are refused.
    const int left = qlSerialiserBytesLeft(s);
    if (!s.Good() || setCount < 0 || setCount > left) {
      yqAnimationManager::FileLoadError(
          zorFormatString("yqAnimationShape %s: %d vertex sets do not fit the block", GetName().c_str(), setCount));
      s.SetGood(false);
      return;
    }
    sets.assign(size_t(setCount), nullptr);
  }
  // Stops at the first read error; slots not reached stay null, which the rest of the class
  // accepts.
  for (int i = 0; i < setCount && s.Good(); ++i) qlVertexSetSerialise(&sets[size_t(i)], s);
  int32_t shapeCount = int32_t(m_mapping.size());
  IntLine(s, "shapeCount\t", shapeCount);
  std::vector<int32_t> mapping = m_mapping;
  if (s.IsInput()) {
    const int left = qlSerialiserBytesLeft(s);
    if (!s.Good() || shapeCount < 0 || shapeCount > left) {
      yqAnimationManager::FileLoadError(
          zorFormatString("yqAnimationShape %s: %d shapes do not fit the block", GetName().c_str(), shapeCount));
      // The sets just read still belong to this function, since SetShapes has not run, so they
      // must be released before leaving.
      for (qlVertexSet* set : sets)
        if (set) set->Release();
      s.SetGood(false);
      return;
    }
    // Entries begin as -1, a shape without a set, until their value is read.
    mapping.assign(size_t(shapeCount), -1);
  }
  bqSkipTextWhiteSpace(s);
  s.TextFormatting("shapeMappingArray\t");
  for (int32_t& m : mapping) s.Serialise(m);
  s.TextNewLine();
  // Hands the loaded sets to the channel, which releases them from here on.
  if (s.IsInput()) SetShapes(vertexCount, sets, mapping);
  SerialiseShapeSpline(s, m_spline);
}

// ---------------------------------------------------------------- vertex tweens

yqAnimationShape2::~yqAnimationShape2() { delete m_spline; }

void yqAnimationShape2::SetSpline(yqAnimationSpline<float>* spline) { ReplaceShapeSpline(m_spline, spline); }

float yqAnimationShape2::GetLength() const { return m_spline ? m_spline->GetLength() : 0.0f; }

bool yqAnimationShape2::VerifyNode(const yqAnimationActorNodeData* record) const {
  return record && dynamic_cast<qlMeshVertexTween*>(record->node) != nullptr;
}

yqAnimationChannel::InstanceData* yqAnimationShape2::GetInstanceData(yqAnimationActorNodeData* record,
                                                                     InstanceData* existing) {
  if (record) record->flags |= yqAnimationNodeFlag_Shape;
  return yqAnimationChannel::GetInstanceData(record, existing);
}

// The weight is ignored and the value is set, not added, so with two such channels on one node the
// last one applied wins.
void yqAnimationShape2::ApplyToNode(InstanceData* instance, float time, float) {
  if (!instance || !instance->nodeData) return;
  if (qlMeshVertexTween* tween = dynamic_cast<qlMeshVertexTween*>(instance->nodeData->node))
    tween->SetShapeValue(SplineValue(m_spline, time));
}

void yqAnimationShape2::ResetNode(InstanceData* instance) {
  if (!instance || !instance->nodeData) return;
  if (qlMeshVertexTween* tween = dynamic_cast<qlMeshVertexTween*>(instance->nodeData->node)) tween->SetShapeValue(0.0f);
}

int yqAnimationShape2::GetMemorySize() const {
  return yqAnimationChannel::GetMemorySize() + 24 + (m_spline ? m_spline->GetMemorySize() : 0);
}

void yqAnimationShape2::CloneData(yqAnimationChannel& target) const {
  yqAnimationChannel::CloneData(target);
  if (yqAnimationShape2* t = dynamic_cast<yqAnimationShape2*>(&target))
    t->SetSpline(m_spline ? m_spline->Clone() : nullptr);
}

// There is one layout, and the oldest supported version equals the code version, so the version
// needs no test.
void yqAnimationShape2::SerialiseData(bqSerialiser& s, int) { SerialiseShapeSpline(s, m_spline); }
