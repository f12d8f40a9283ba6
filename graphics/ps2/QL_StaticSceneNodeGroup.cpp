/*
 * Culls a static subtree against the camera and draws the survivors as one batch. Cull works out
 * the group matrix, fills m_output through either the array test or the recursive CullFast, and
 * queues the group; Render later replays m_output under the stored matrix. The array path needs
 * tables that Optimise builds on request, which Cull triggers the first time it finds them absent.
 * CullFast relies on the matrix and frustum pointer that Cull sets, so it must run inside Cull.
 */
#include "graphics/ps2/QL_StaticSceneNodeGroup.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_CameraSpaceFrustum.h"
#include "graphics/scene/QL_DisplayList.h"
#include "graphics/scene/QL_SceneNodeInstance.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "graphics/scene/QL_Validation.h"

// Chooses the array test in Cull; when false, the recursive path is used.
bool qlStaticSceneNodeGroup::g_staticSceneNodeGroup_useAssemblyCull = false;
// Tells CullFast that the parent's tree volume lies wholly inside the frustum. It acts as a hidden
// argument of the recursion and is restored after each child.
bool qlStaticSceneNodeGroup::cullFast_AllChildrenContained = false;

namespace {

// Passed by Cull to OptimiseTree and checked in Optimise, so an optimise pass without this bit
// does not build the tables.
constexpr uint32_t c_fastCullBuildFlag = 0x4000000;
// Bits 16 to 21 of a sphere test result; if one is set, the sphere is rejected.
constexpr uint32_t c_outsideBits = 0x3F0000;

// An infinite or negative radius gives no usable sphere, so CullFast skips the frustum test for
// it.
bool HasVolume(const qlBoundingVolume& v) {
  return v.GetSphereRadius() != qlBoundingVolume::c_infiniteRadius && v.GetSphereRadius() >= 0.0f;
}

}  // namespace

int GetNodeDescendentCount(const qlSceneNode* node) {
  int n = 0;
  for (const qlSceneNode* c = qlSceneUtil::GetNextInTreeTraversal(node, node); c;
       c = qlSceneUtil::GetNextInTreeTraversal(node, c))
    ++n;
  return n;
}

// Meant for a non-negative value and a positive multiple: 13 and 8 give 20 / 8 * 8 = 16, while 16
// stays 16 and 0 stays 0.
int RoundUpToMultiple(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// Index 10 sets 0x20 in byte 1. The cull loops test bits with the same 0x80 >> j order, so the two
// must change together.
void SetBitInBitArray(uint8_t* bytes, int index) { bytes[index >> 3] |= uint8_t(0x80u >> (index & 7)); }

// The result is 0x3EFFAA: 0xAA for planes 0-3, 0xFF00 for 4-7, 0x20000 for 8 and 0x3C0000 for 9
// and 10.
uint32_t qlFastCullPlaneMask() {
  uint32_t mask = 0;
  for (int i = 0; i < 4; ++i) mask |= GetPlaneMask(i, qlFastCullPlaneType_Outer);
  for (int i = 4; i < 8; ++i) mask |= GetPlaneMask(i, qlFastCullPlaneType_Both);
  mask |= GetPlaneMask(8, qlFastCullPlaneType_Outer);
  mask |= GetPlaneMask(9, qlFastCullPlaneType_Both) | GetPlaneMask(10, qlFastCullPlaneType_Both);
  return mask;
}

void qlFastCullBuildFrustum(qlFastCullFrustum* out, const qlCameraSpaceFrustum& f,
                            const mlMatrix3x4& objectToCamera) {
  mlMatrix3x4 inverse;
  // The inverse takes camera-space directions back to the group's object space, so spheres can be
  // tested without transforming each one.
  mlMatrixInvert(inverse, objectToCamera);
  const float c = f.m_horizontalC, s = f.m_horizontalS;
  const float cv = f.m_verticalC, sv = f.m_verticalS;
  const float gx = f.m_guardBandX, gy = f.m_guardBandY;
  const mlVector3D camera[9] = {
      mlVector3D(c, 0.0f, s),       mlVector3D(-c, 0.0f, s),       mlVector3D(0.0f, cv, sv),
      mlVector3D(0.0f, -cv, sv),    mlVector3D(c * gx, 0.0f, s),   mlVector3D(-c * gx, 0.0f, s),
      mlVector3D(0.0f, cv * gy, sv), mlVector3D(0.0f, -cv * gy, sv), mlVector3D(0.0f, 0.0f, 1.0f),
  };
  mlVector3D planes[12];
  for (int i = 0; i < 9; ++i) {
    planes[i] = inverse.TransformVector(camera[i]);
    // Unit length is needed because the dot products are compared with a radius; the guard band
    // factors and any scale in the matrix would otherwise distort the distance.
    planes[i].NormaliseSafe();
  }
  const mlVector3D axis = planes[8];
  // Turns the size limit into a plane. With a limit of 0.01 per unit of depth, a sphere at depth
  // 300 gives -3: radius 2 is dropped because -3 < -2, and radius 4 is kept. This must follow the
  // normalisation, which would remove the factor.
  planes[8] = axis * -(f.GetPixelSize() * g_currentScreenspaceCullingRatio);
  planes[9] = axis;
  planes[10] = axis * -1.0f;
  planes[11] = mlVector3D(0.0f, 0.0f, 0.0f);
  std::memset(out, 0, sizeof *out);
  for (int p = 0; p < 12; ++p) {
    // Components are stored by axis so that three planes can be tested together. Plane 7 goes to
    // group 2, lane 1, at g[1], g[5] and g[9].
    float* g = &out->group[p / 3][0][0];
    g[0 * 4 + p % 3] = planes[p].x;
    g[1 * 4 + p % 3] = planes[p].y;
    g[2 * 4 + p % 3] = planes[p].z;
  }
  // Plane 9 then measures depth - near and plane 10 far - depth; both grow towards the inside. The
  // other offsets stay 0 from the memset.
  out->offset[0] = -f.m_near;
  out->offset[1] = f.m_far;
  // The camera in the group's object space.
  const mlVector3D eye = inverse.GetTranslation();
  out->cameraPosition[0] = eye.x;
  out->cameraPosition[1] = eye.y;
  out->cameraPosition[2] = eye.z;
}

// The offset is relative to the camera, so a point must have cameraPosition subtracted before it
// is tested against the plane.
void qlFastCullGetPlane(const qlFastCullFrustum& f, int plane, float* x, float* y, float* z, float* offset) {
  const float* g = &f.group[plane / 3][0][0];
  *x = g[0 * 4 + plane % 3];
  *y = g[1 * 4 + plane % 3];
  *z = g[2 * 4 + plane % 3];
  *offset = plane >= 9 ? f.offset[plane - 9] : 0.0f;
}

namespace {
// Outer test on planes 0-10, inner test on 4-7, 9 and 10 (plane 11 unused).
constexpr uint32_t c_outerPlanes = 0x7FF;
// These masks hold one bit per plane and make the same selection as qlFastCullPlaneMask, which
// uses two bits per plane. The cull loops read only these constants, so a change has to be made in
// both places.
constexpr uint32_t c_innerPlanes = 0x6F0;
}  // namespace

// Tests the nodes whose visibility bit is set and packs those kept at the front of output, in
// array order. The loop takes whole blocks of 8, so a remainder in n would be ignored. output
// needs room for every node that may pass.
int qlInternal_ApplyFrustumCullingToNodeArrayScalar(qlFastCullOutputNode* output, int n, qlSceneNode* const* nodes,
                                                    const qlFastCullNodeBoundingSphere* spheres,
                                                    const qlFastCullFrustum& frustum, const uint8_t* visibilityBits) {
  const float ex = frustum.cameraPosition[0], ey = frustum.cameraPosition[1], ez = frustum.cameraPosition[2];
  int written = 0;
  for (int block = 0; block < n / 8; ++block) {
    const uint8_t byte = visibilityBits[block];
    // One zero byte skips eight nodes without touching their spheres.
    if (byte == 0) continue;
    for (int j = 0; j < 8; ++j) {
      if (!(byte & (0x80u >> j))) continue;
      const int i = block * 8 + j;
      if (!nodes[i]) continue;  // padding entries of a derived group's array
      const qlFastCullNodeBoundingSphere& sp = spheres[i];
      // The side planes pass through the camera, so camera-relative positions let them work
      // without an offset.
      const float vx = sp.x - ex, vy = sp.y - ey, vz = sp.z - ez;
      const float r = sp.radius;
      uint32_t outside = 0, notInside = 0;
      for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 3; ++k) {
          float v = vx * frustum.group[g][0][k];
          v += vy * frustum.group[g][1][k];
          v += vz * frustum.group[g][2][k];
          if (g == 3) v += frustum.offset[k];
          outside |= uint32_t(v < -r) << (g * 3 + k);
          // Written as a negated test so that a NaN counts as not inside, matching _mm_cmpngt_ps
          // in the vector version.
          notInside |= uint32_t(!(v > r)) << (g * 3 + k);
        }
      if (outside & c_outerPlanes) continue;
      output[written].node = nodes[i];
      // With radius 2, a distance of 1.5 to plane 4 keeps the node with status 0x20, while 3 on
      // all inner planes gives 0. The same 1.5 on plane 0 has no effect, as that plane is not in
      // the inner mask.
      output[written].clipStatus = (notInside & c_innerPlanes) ? 0x20u : 0u;
      ++written;
    }
  }
  return written;
}

#if defined(__SSE2__)
// The same sums in the same order, four lanes at a time (one group of three
// planes and an unused lane): the results are bit for bit the scalar ones.
int qlInternal_ApplyFrustumCullingToNodeArray(qlFastCullOutputNode* output, int n, qlSceneNode* const* nodes,
                                              const qlFastCullNodeBoundingSphere* spheres,
                                              const qlFastCullFrustum& frustum, const uint8_t* visibilityBits) {
  // The planes are the same for all nodes, so they are loaded once, outside the loop.
  __m128 px[4], py[4], pz[4];
  for (int g = 0; g < 4; ++g) {
    px[g] = _mm_loadu_ps(frustum.group[g][0]);
    py[g] = _mm_loadu_ps(frustum.group[g][1]);
    pz[g] = _mm_loadu_ps(frustum.group[g][2]);
  }
  const __m128 offset = _mm_loadu_ps(frustum.offset);
  const float ex = frustum.cameraPosition[0], ey = frustum.cameraPosition[1], ez = frustum.cameraPosition[2];
  int written = 0;
  for (int block = 0; block < n / 8; ++block) {
    const uint8_t byte = visibilityBits[block];
    if (byte == 0) continue;
    for (int j = 0; j < 8; ++j) {
      if (!(byte & (0x80u >> j))) continue;
      const int i = block * 8 + j;
      if (!nodes[i]) continue;
      const qlFastCullNodeBoundingSphere& sp = spheres[i];
      const __m128 vx = _mm_set1_ps(sp.x - ex), vy = _mm_set1_ps(sp.y - ey), vz = _mm_set1_ps(sp.z - ez);
      const __m128 r = _mm_set1_ps(sp.radius), minusR = _mm_set1_ps(-sp.radius);
      uint32_t outside = 0, notInside = 0;
      for (int g = 0; g < 4; ++g) {
        __m128 v = _mm_mul_ps(vx, px[g]);
        v = _mm_add_ps(v, _mm_mul_ps(vy, py[g]));
        v = _mm_add_ps(v, _mm_mul_ps(vz, pz[g]));
        if (g == 3) v = _mm_add_ps(v, offset);
        // The & 7 drops the unused fourth lane, which would otherwise spill into the next group's
        // bits.
        outside |= uint32_t(_mm_movemask_ps(_mm_cmplt_ps(v, minusR)) & 7) << (3 * g);
        notInside |= uint32_t(_mm_movemask_ps(_mm_cmpngt_ps(v, r)) & 7) << (3 * g);
      }
      if (outside & c_outerPlanes) continue;
      output[written].node = nodes[i];
      output[written].clipStatus = (notInside & c_innerPlanes) ? 0x20u : 0u;
      ++written;
    }
  }
  return written;
}
#else
int qlInternal_ApplyFrustumCullingToNodeArray(qlFastCullOutputNode* output, int n, qlSceneNode* const* nodes,
                                              const qlFastCullNodeBoundingSphere* spheres,
                                              const qlFastCullFrustum& frustum, const uint8_t* visibilityBits) {
  return qlInternal_ApplyFrustumCullingToNodeArrayScalar(output, n, nodes, spheres, frustum, visibilityBits);
}
#endif

// A capacity of zero or less still allocates one entry but is recorded as 0, so Append reports an
// error before writing.
qlStaticSceneNodeGroup::qlStaticSceneNodeGroup(int capacity)
    : m_output(new qlFastCullOutputNode[capacity > 0 ? capacity : 1]),
      m_outputCount(0),
      m_capacity(capacity > 0 ? capacity : 0),
      m_frustum(nullptr),
      m_fastCullData(nullptr) {
  m_groupMatrix.SetIdentity();
}

qlStaticSceneNodeGroup::~qlStaticSceneNodeGroup() {
  if (m_fastCullData) {
    delete[] m_fastCullData->visibilityBits;
    delete[] m_fastCullData->spheres;
    // Frees the pointer table only; the nodes themselves are not deleted here.
    delete[] m_fastCullData->nodes;
    delete m_fastCullData->frustum;
    delete m_fastCullData;
  }
  delete[] m_output;
}

// Returns null until the tables are built. An override must order its bits like the node table,
// one bit per entry, starting at the top bit of each byte.
uint8_t* qlStaticSceneNodeGroup::GetVisibilityBitArray() {
  return m_fastCullData ? m_fastCullData->visibilityBits : nullptr;
}

// Only CullFast adds nodes this way. The array test writes to m_output directly, which is why
// BuildFastCullData checks the capacity beforehand.
void qlStaticSceneNodeGroup::Append(qlSceneNode* node, uint32_t status) {
  if (m_outputCount >= m_capacity)
    zorFATAL("qlStaticSceneNodeGroup \"%s\": output capacity %d is too small for %d descendants\n", GetName(),
             m_capacity, GetNodeDescendentCount(this));
  m_output[m_outputCount].node = node;
  m_output[m_outputCount].clipStatus = status;
  ++m_outputCount;
}

void qlStaticSceneNodeGroup::Cull() {
  if (!qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_StaticSceneNodeGroupEnable]) {
    qlSceneNode::Cull();
    return;
  }
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  if (!info) return;
  // Has to be read before PushMatrix, which changes the depth. With an empty stack there is no
  // parent matrix, so the new top starts as identity.
  const bool hadMatrix = info->GetMatrixStackDepth() > 0;
  if (!info->PushMatrix()) return;
  mlMatrix3x4& top = info->CurrentMatrix();
  if (!hadMatrix) top.SetIdentity();
  if (const mlTransform* t = GetLocalToParentTransformPointer()) {
    // A copy is needed because top is both an operand and the destination of the product.
    const mlMatrix3x4 parent = top;
    mlMatrixMultiply(top, parent, t->GetMatrix());
  }
  // Kept as a copy because the stack entry is popped below, while Render still needs the matrix
  // later.
  m_groupMatrix = top;
  m_frustum = &info->m_frustum;
  m_outputCount = 0;

  bool culled = false;
  if (g_staticSceneNodeGroup_useAssemblyCull) {
    // If no tables exist after this call, culled stays false and CullFast does the work instead.
    if (!m_fastCullData) qlSceneOptimiser::OptimiseTree(this, c_fastCullBuildFlag);
    if (m_fastCullData) {
      qlFastCullBuildFrustum(m_fastCullData->frustum, *m_frustum, m_groupMatrix);
      m_outputCount = qlInternal_ApplyFrustumCullingToNodeArray(m_output, m_fastCullData->count,
                                                                m_fastCullData->nodes, m_fastCullData->spheres,
                                                                *m_fastCullData->frustum, GetVisibilityBitArray());
      culled = true;
    }
  }
  if (!culled) CullFast(this);

  // The group is queued even when no node was kept; Render then only sets the transform.
  if (qlDisplayList* list = info->GetDisplayList(0)) list->Add(*this, info->CurrentMatrix(), 0x3F);
  info->PopMatrix();
}

void qlStaticSceneNodeGroup::CullFast(qlSceneNode* node) {
  qlSceneTraversalInfo* info = qlSceneTraversalInfo::s_current_traversal_info;
  bool visible = node->HasAttributes(qlSceneNodeAttribute_Visible);
  const bool descend = node->HasAttributes(qlSceneNodeAttribute_VisibleTree);
  // 63 sets all six low bits, the value a node keeps when it has no sphere to test. A mask of 0
  // means wholly inside.
  uint32_t treeMask = 63, mask = 63;
  const qlBoundingVolume& own = node->GetBoundingVolume();
  if (cullFast_AllChildrenContained) {
    treeMask = mask = 0;
    if (visible && HasVolume(own)) {
      const float depth = m_groupMatrix.TransformPoint(own.GetSphereCentre()).z;
      // Inside a contained parent only the size test remains. With a limit of 0.01 at depth 300, a
      // radius under 3 hides the node, but its children are still visited.
      if (own.GetSphereRadius() < m_frustum->GetPixelSize() * g_currentScreenspaceCullingRatio * depth)
        visible = false;
    }
  } else {
    if (descend && HasVolume(node->GetBoundingVolumeTree())) {
      treeMask = mask = m_frustum->TestBoundingSphereInternal(node->GetBoundingVolumeTree(), m_groupMatrix);
      if (treeMask & c_outsideBits) return;  // neither drawn nor descended
    }
    // A mask of 0 means the whole tree is inside, so the node's own sphere needs no test.
    if (visible && mask != 0 && HasVolume(own)) {
      mask = m_frustum->TestBoundingSphereInternal(own, m_groupMatrix);
      if (mask & c_outsideBits) visible = false;
    }
  }
  if (visible) {
    // A node meant for another display list is queued there by itself, with the group's matrix;
    // the rest join the batch.
    if (node->GetDisplayListIndex() != GetDisplayListIndex()) {
      if (info)
        if (qlDisplayList* list = info->GetDisplayList(node->GetDisplayListIndex()))
          list->Add(*node, m_groupMatrix, mask);
    } else {
      Append(node, mask);
    }
  }
  if (descend) {
    for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
      const bool saved = cullFast_AllChildrenContained;
      // Containment passes down: once a tree volume is wholly inside, treeMask is 0 at every level
      // below it.
      cullFast_AllChildrenContained = treeMask == 0;
      CullFast(c);
      cullFast_AllChildrenContained = saved;
    }
  }
}

void qlStaticSceneNodeGroup::Render() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetTransform(qlRenderTransformState(5), mlMatrix4x4(m_groupMatrix));
  for (int i = 0; i < m_outputCount; ++i) {
    // Set before each node because the status can differ from one entry to the next.
    device->SetRenderStateClipStatus(int(m_output[i].clipStatus));
    m_output[i].node->Render();
  }
}

void qlStaticSceneNodeGroup::Optimise(qlSceneOptimiserInfo& info) {
  qlScenePartition::Optimise(info);
  // The tables are built once and kept, so later passes with the flag leave them as they are.
  if ((info.flags & c_fastCullBuildFlag) && !m_fastCullData) BuildFastCullData();
}

void qlStaticSceneNodeGroup::BuildFastCullData() {
  const int descendants = GetNodeDescendentCount(this);
  if (descendants > m_capacity)
    zorFATAL("qlStaticSceneNodeGroup \"%s\": output capacity %d is too small for %d descendants\n", GetName(),
             m_capacity, descendants);
  // Rounding up lets the cull loops work in whole bytes: 13 descendants give 16 entries and 2
  // visibility bytes.
  const int n = RoundUpToMultiple(descendants, 8);
  qlFastCullData* d = new qlFastCullData;
  d->count = n;
  // The trailing parentheses zero the arrays, so padding entries have null nodes and clear bits.
  // An empty group gets one unused element per array and a count of 0.
  d->spheres = new qlFastCullNodeBoundingSphere[n > 0 ? n : 1]();
  d->nodes = new qlSceneNode*[n > 0 ? n : 1]();
  d->frustum = new qlFastCullFrustum();
  d->visibilityBits = new uint8_t[n > 0 ? n / 8 : 1]();
  int i = 0;
  // The index advances for hidden nodes too, so that nodes, spheres and bits stay aligned.
  for (qlSceneNode* c = qlSceneUtil::GetNextInTreeTraversal(this, this); c;
       c = qlSceneUtil::GetNextInTreeTraversal(this, c), ++i) {
    const qlBoundingVolume& v = c->GetBoundingVolume();
    d->nodes[i] = c;
    d->spheres[i] = {v.GetSphereCentre().x, v.GetSphereCentre().y, v.GetSphereCentre().z, v.GetSphereRadius()};
    // Visibility is sampled once here; later changes to the attribute do not update the bit. A
    // negative radius leaves the node out.
    if (c->HasAttributes(qlSceneNodeAttribute_Visible) && v.GetSphereRadius() >= 0.0f)
      SetBitInBitArray(d->visibilityBits, i);
  }
  m_fastCullData = d;
}

void qlStaticSceneNodeGroup::Validate(qlSceneValidationInfo& info) {
  // CullFast starts at the group itself. If the group were visible it would be put in its own
  // output, and Render would call itself without end.
  if (HasAttributes(qlSceneNodeAttribute_Visible))
    qlValidationManager::ThrowError("qlStaticSceneNodeGroup instance has attribute qlSceneNodeAttribute_Visible.\n");
  for (qlSceneNode* c = qlSceneUtil::GetNextInTreeTraversal(this, this); c;
       c = qlSceneUtil::GetNextInTreeTraversal(this, c)) {
    const mlTransform* t = c->GetLocalToParentTransformPointer();
    // A missing transform counts as identity. Both culling methods apply the group's matrix
    // directly to each descendant's sphere, so any other transform would put the sphere in the
    // wrong place.
    if (t && !qlIsIdentityTransform(*t))
      qlValidationManager::ThrowError("Static scene node group descendent has non-identity transform.\n%s\n",
                                      GetSceneNodePathString(c).c_str());
    if (dynamic_cast<qlSceneNodeInstance*>(c))
      qlValidationManager::ThrowError(
          "Static scene node group descendent is of type qlSceneNodeInstance (or derived).\n%s\n",
          GetSceneNodePathString(c).c_str());
  }
  qlSceneNode::Validate(info);
}
