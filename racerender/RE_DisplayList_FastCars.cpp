/*
 * Draws car meshes sorted by render state rather than by node, so that a state block or texture
 * group is set once for many elements. Registration gives a mesh element a combination number,
 * which leads, per shader block slot, to a section holding the elements of one state; Sort orders
 * the sections and FinaliseDisplayList allocates their arrays. Add then files the visible elements
 * into their sections and has reShaderContext_FastCars prepare one packet per node, which Render
 * refers to by DMA. Clear empties the sections, and EndDeviceFrame swaps the two packet buffers.
 * Registering, finalising, adding and rendering must happen in that order.
 */
#include "racerender/RE_DisplayList_FastCars.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_ShaderManager.h"
#include "graphics/ps2/QL_Shader_DualTexture.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "racerender/RE_LODSwitcher.h"
#include "racerender/RE_RenderingInfo.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"

uint8_t g_reEnableFastCarsList = 1;
// Nonzero sorts the elements of a section by geometry set before drawing, which puts uses of one
// set side by side.
uint8_t g_reDoGeometrySetSort = 0;
qlTextureGroup* (*g_reFastCarsSharedTextureGroup)() = nullptr;
reShaderContext_FastCars* reShaderContext_FastCars::s_currentShaderContext = nullptr;

namespace {

const uint32_t c_reVifNop = 0x00000000u;
const uint32_t c_reVifFlushE = 0x10000000u;
const uint32_t c_reVifStcycl44 = 0x01000404u;
const uint32_t c_reVifItop0 = 0x04000000u;
const uint32_t c_reDmaCnt = 0x10000000u;
const uint32_t c_reDmaRef = 0x30000000u;
const uint32_t c_reMotionInterpolatorAttribute = 0x2000000u;
const uint32_t c_reRegisteredMeshAttribute = 0x4000000u;
const uint32_t c_reSharedGroupMeshAttribute = 0x80000u;
const uint32_t c_reBlendTwoElementAttribute = 0x200000u;

// VIF code UNPACK V4-32: the count goes to bits 16 to 23 and the address to the low ten bits, so
// four quadwords to address 78 give 0x6C04004E. The flag bits stay clear, which makes the address
// absolute. The count has eight bits, so 256 is encoded as 0.
uint32_t reFcUnpack(int quadwords, int address) {
  return 0x6C000000u | uint32_t(quadwords & 0xFF) << 16 | uint32_t(address & 0x3FF);
}

uint32_t reFcFloatBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

void reFcPutQuad(uint32_t* q, float x, float y, float z, float w) {
  q[0] = reFcFloatBits(x);
  q[1] = reFcFloatBits(y);
  q[2] = reFcFloatBits(z);
  q[3] = reFcFloatBits(w);
}

void reFcPutMatrix(uint32_t* q, const mlMatrix4x4& m) {
  for (int i = 0; i < 4; ++i) reFcPutQuad(q + 4 * i, m[i].x, m[i].y, m[i].z, m[i].w);
}

mlMatrix4x4 reFcThen(const mlMatrix4x4& a, const mlMatrix4x4& b) {
  mlMatrix4x4 out;
  mlMatrixMultiply(out, b, a);
  return out;
}

mlMatrix4x4 reFcAs4x4(const mlMatrix3x4& m) {
  mlMatrix4x4 out;
  for (int i = 0; i < 3; ++i) out[i] = mlVector4D(m[i].x, m[i].y, m[i].z, 0.0f);
  out[3] = mlVector4D(m[3].x, m[3].y, m[3].z, 1.0f);
  return out;
}

// A cnt packet of n data quadwords: tag, STCYCL 4,4, UNPACK n to address;
// returns the data. The cycle is set here because the last geometry's
// unpack leaves its vertex stride in the VIF, which would scatter the
// quadwords over every third address.
uint32_t* reFcContextPacket(int quadwords, int address) {
  // The extra quadword holds the DMA tag in its first half and two VIF codes in its second; a cnt
  // tag takes the data right behind it, so its address word is 0.
  uint32_t* q = qlPS2Internal_AppendToDisplayList(1 + quadwords);
  q[0] = c_reDmaCnt | uint32_t(quadwords);
  q[1] = 0;
  q[2] = c_reVifStcycl44;
  q[3] = reFcUnpack(quadwords, address);
  return q + 4;
}

// Used as a sort key. Alpha lies in the top byte and weighs most; the channels are cut, not
// rounded, so 0.5 becomes 127.
uint32_t reFcPackedDiffuse(const void* block) {
  const qlColor c = qlRenderStateBlockUtility::GetDiffuseAndOpacity(block);
  const uint32_t a = uint32_t(int(c.a * 255.0f)) & 0xFF, r = uint32_t(int(c.r * 255.0f)) & 0xFF;
  const uint32_t g = uint32_t(int(c.g * 255.0f)) & 0xFF, b = uint32_t(int(c.b * 255.0f)) & 0xFF;
  return a << 24 | r << 16 | g << 8 | b;
}

}  // namespace

// ------------------------------------------------------------ states

uint32_t reGetVideoMemoryTextureAddress(const void* stateBlock) {
  // Offset 48 and the 13-bit mask must match the layout of the state block; a field of 3 gives
  // 768. No block gives 0, the lowest key.
  if (!stateBlock) return 0;
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(stateBlock) + 48, 4);
  return (word & 0x1FFFu) * 256u;
}

bool reEquivalent(const void* a, const void* b) {
  if (!a || !b) return a == b;
  return qlRenderStateBlockUtility::AreStateBlocksEquivalent(a, b);
}

// The group's order number is not compared because it follows from the group. State blocks are
// compared by equivalence and not by address, so a section draws with the block of the first
// element registered in it.
bool reFastCarsList_RegisteredElementState::operator==(const reFastCarsList_RegisteredElementState& o) const {
  return shaderBlock == o.shaderBlock && textureGroup == o.textureGroup && kind == o.kind &&
         reEquivalent(stateBlock, o.stateBlock);
}

// Sections are drawn in this order, so kind decides first and the states of one texture group lie
// together within a kind. With groups A and B in kinds 0 and 1 the run is A, B, A, B, which is why
// Render can meet a group twice. Shader blocks are compared as signed numbers, so 0x80000001 comes
// before 1.
bool reFastCarsList_RegisteredElementState::operator<(const reFastCarsList_RegisteredElementState& o) const {
  if (kind != o.kind) return kind < o.kind;
  if (textureGroupOrder != o.textureGroupOrder) return textureGroupOrder < o.textureGroupOrder;
  if (shaderBlock != o.shaderBlock) return int32_t(shaderBlock) < int32_t(o.shaderBlock);
  const uint32_t t = reGetVideoMemoryTextureAddress(stateBlock), ot = reGetVideoMemoryTextureAddress(o.stateBlock);
  if (t != ot) return t < ot;
  const uint32_t d = stateBlock ? reFcPackedDiffuse(stateBlock) : 0u;
  const uint32_t od = o.stateBlock ? reFcPackedDiffuse(o.stateBlock) : 0u;
  return d < od;
}

bool reFastCarsList_ElementAwaitingRender::operator<(const reFastCarsList_ElementAwaitingRender& o) const {
  return reinterpret_cast<uintptr_t>(element->GetGeometrySet()) < reinterpret_cast<uintptr_t>(o.element->GetGeometrySet());
}

reMeshSurfaceRenderBehaviour_FastCars::reMeshSurfaceRenderBehaviour_FastCars(qlMeshSurface* mesh) : m_mesh(mesh) {
  if (mesh) mesh->SetRenderBehaviour(this, qlSceneNodeBehaviourUsage_Owned);
}

// ------------------------------------------------------------ shader context

reShaderContext_FastCars::reShaderContext_FastCars(bool frontEnd)
    : m_capacity(frontEnd ? 150 : 750),
      m_current(nullptr),
      m_other(nullptr),
      m_used(0),
      m_overflow(0),
      m_managed{},
      m_managedCount(0),
      m_dualTransform{nullptr, nullptr},
      m_cacheValid(false) {
  // In the arena, where the DMA reads the prepared packets.
  const size_t bytes = sizeof(PerNodeContext) * size_t(m_capacity);
  // Two buffers, because the display list points into the packets instead of copying them: while
  // one frame's packets wait to be read, the next frame writes the other buffer.
  m_current = static_cast<PerNodeContext*>(zorInternal_OperatorNew(bytes));
  m_other = static_cast<PerNodeContext*>(zorInternal_OperatorNew(bytes));
  std::memset(static_cast<void*>(m_current), 0, bytes);
  std::memset(static_cast<void*>(m_other), 0, bytes);
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    m_dualTransform[0] = device->CreateShader("ShaderDualTransform");
    m_dualTransform[1] = device->CreateShader("CarDualTransform");
  }
  reShader_CarDiffuse::s_ambient = 0.4f;
  reShader_CarDiffuse::s_diffuse = 1.0f;
}

reShaderContext_FastCars::~reShaderContext_FastCars() {
  if (s_currentShaderContext == this) s_currentShaderContext = nullptr;
  zorInternal_OperatorDelete(m_current);
  zorInternal_OperatorDelete(m_other);
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    for (int i = 0; i < m_managedCount; ++i) device->DeleteShader(m_managed[i]);
    for (qlShader* s : m_dualTransform) device->DeleteShader(s);
  }
}

void reShaderContext_FastCars::AddManagedShader(qlShader* shader) {
  if (!shader) return;
  if (m_managedCount >= 8) zorFATAL("reShaderContext_FastCars::AddManagedShader -- more than 8 managed shaders");
  m_managed[m_managedCount++] = shader;
}

// Runs for the first node prepared in the cull or, with none, from Begin, so the camera in
// reRenderingInfo must be current by then. The values hold until End or EndDeviceFrame. The light
// is turned to point against its direction; w is 1 for the position and 0 for the direction.
void reShaderContext_FastCars::CacheCamera() {
  if (m_cacheValid) return;
  mlVector3D camera(0.0f, 0.0f, 0.0f);
  if (reRenderingInfo::s_instance) camera = reRenderingInfo::s_instance->GetCameraToWorld().GetTranslation();
  m_cameraPosition = mlVector4D(camera.x, camera.y, camera.z, 1.0f);
  const mlVector4D& l = g_lightState.worldDirection;
  m_negatedLight = mlVector4D(-l.x, -l.y, -l.z, 0.0f);
  m_cacheValid = true;
}

// The fixed addresses 70 and 53 are where the node packets unpack their data, so they must change
// together with PrepareContextForNode. The ordinary dual-transform loading is turned off because
// those packets bring that block themselves. End must follow to undo these settings.
void reShaderContext_FastCars::Begin() {
  s_currentShaderContext = this;
  qlShaderManager::ReserveExtraFixedContextSpace(464);
  for (int i = 0; i < m_managedCount; ++i) m_managed[i]->SetContextAddressFixed(70);
  for (qlShader* s : m_dualTransform)
    if (s) s->SetContextAddressFixed(53);
  g_qlEnableDualTransformLoadContext = 0;
  TransferPerFrameConstants();
}

void reShaderContext_FastCars::TransferPerFrameConstants() {
  CacheCamera();
  uint32_t* q = reFcContextPacket(4, 78);
  reFcPutQuad(q, m_cameraPosition.x, m_cameraPosition.y, m_cameraPosition.z, 1.0f);
  reFcPutQuad(q + 4, m_negatedLight.x, m_negatedLight.y, m_negatedLight.z, 0.0f);
  reFcPutQuad(q + 8, 1598029824.0f, -0.5f, 0.0f, 0.0f);  // 0x5F400000 as a value: the fast inverse square root
  reFcPutQuad(q + 12, m_cameraPosition.x, m_cameraPosition.y, m_cameraPosition.z, 1.0f);
  // Fills addresses 53 to 68 with two identity matrices and eight quadwords of field registers, 4
  // + 4 + 8 = 16, in the layout of the last block of a node packet. The first node transferred
  // overwrites them.
  q = reFcContextPacket(16, 53);
  mlMatrix4x4 identity;
  identity.SetIdentity();
  reFcPutMatrix(q, identity);
  reFcPutMatrix(q + 16, identity);
  qlPS2Internal_WriteFieldRegisterSetups(q + 32);
  TransferContextForMaterialColor(g_materialState);
  TransferContextForEverything(reShader_CarReflection::s_reflectivity, reShader_CarReflection::s_fresnel,
                               reShader_CarSpecular::s_power, reShader_CarSpecular::s_intensity,
                               reShader_CarDiffuse::s_diffuse, reShader_CarDiffuse::s_ambient);
}

// Full intensity is 128, so 0.5 is sent as 64. Storing the colour keeps g_materialState equal to
// what was last sent.
void reShaderContext_FastCars::TransferContextForMaterialColor(const qlColor& c) {
  uint32_t* q = reFcContextPacket(1, c_materialAddress);
  reFcPutQuad(q, c.r * 128.0f, c.g * 128.0f, c.b * 128.0f, c.a * 128.0f);
  g_materialState = c;
}

void reShaderContext_FastCars::TransferContextForStateBlock(void* block) {
  if (!block) return;
  TransferContextForMaterialColor(qlRenderStateBlockUtility::GetDiffuseAndOpacity(block));
}

// 1065353216 is the bit pattern of 1.0f read as a whole number, B. The pair B(1 - p) and p fits
// the usual approximation of a power by scaling float bits: an input of 1 has bits B, and pB + B(1
// - p) is B again, so 1 stays 1 for any p.
void reShaderContext_FastCars::TransferContextForReflection(float r, float f, float p, float i) {
  uint32_t* q = reFcContextPacket(2, c_reflectionAddress);
  reFcPutQuad(q, r, f, 0.5f, 1.0f);
  reFcPutQuad(q + 4, 1065353216.0f * (1.0f - p), p, 0.0f, 128.0f * i);
  reShader_CarReflection::s_reflectivity = r;
  reShader_CarReflection::s_fresnel = f;
  reShader_CarSpecular::s_power = p;
  reShader_CarSpecular::s_intensity = i;
}

void reShaderContext_FastCars::TransferContextForSpecular(float p, float i) {
  uint32_t* q = reFcContextPacket(1, c_specularAddress);
  reFcPutQuad(q, 1065353216.0f * (1.0f - p), p, 0.0f, 128.0f * i);
  reShader_CarSpecular::s_power = p;
  reShader_CarSpecular::s_intensity = i;
}

void reShaderContext_FastCars::TransferContextForLight(float d, float a) {
  uint32_t* q = reFcContextPacket(1, c_lightAddress);
  const qlColor& l = g_lightState.lightColour;
  reFcPutQuad(q, l.r * d, l.g * d, l.b * d, a);
  reShader_CarDiffuse::s_diffuse = d;
  reShader_CarDiffuse::s_ambient = a;
}

// Sends in one packet what TransferContextForReflection and TransferContextForLight send in two.
// The quadwords go to consecutive addresses, so specular must sit one and light two after
// c_reflectionAddress.
void reShaderContext_FastCars::TransferContextForEverything(float r, float f, float p, float i, float d, float a) {
  uint32_t* q = reFcContextPacket(3, c_reflectionAddress);
  reFcPutQuad(q, r, f, 0.5f, 1.0f);
  reFcPutQuad(q + 4, 1065353216.0f * (1.0f - p), p, 0.0f, 128.0f * i);
  const qlColor& l = g_lightState.lightColour;
  reFcPutQuad(q + 8, l.r * d, l.g * d, l.b * d, a);
  reShader_CarReflection::s_reflectivity = r;
  reShader_CarReflection::s_fresnel = f;
  reShader_CarSpecular::s_power = p;
  reShader_CarSpecular::s_intensity = i;
  reShader_CarDiffuse::s_diffuse = d;
  reShader_CarDiffuse::s_ambient = a;
}

// Called from Add during the cull. It writes a finished packet of 28 quadwords into the next
// record and returns the index, which Render hands to TransferContextPreparedForNode. The packet
// holds three unpacks, 4 quadwords to address 0, 5 to 70 and 16 to 53, with a quadword of codes
// before each: 25 + 3 = 28.
int reShaderContext_FastCars::PrepareContextForNode(qlSceneNode* node, const mlMatrix3x4& m, uint32_t clipFlags,
                                                    const mlMatrix4x4& c12) {
  if (m_used >= m_capacity) {
    ++m_overflow;
    zorFATAL("reShaderContext_FastCars::PrepareContextForNode -- overran per node context array. (%i) elements used",
             m_used);
  }
  CacheCamera();
  PerNodeContext& r = m_current[m_used];
  r.modelToCamera = reFcAs4x4(m);
  uint32_t* q = r.packet;
  q[0] = c_reVifStcycl44;
  q[1] = c_reVifItop0;
  q[2] = c_reVifNop;
  q[3] = reFcUnpack(4, 0);
  reFcPutMatrix(q + 4, reFcThen(r.modelToCamera, g_ps2TransformState[0]));
  q[20] = contextLoadMicrocodeCall;
  q[21] = c_reVifFlushE;
  q[22] = c_reVifNop;
  q[23] = reFcUnpack(5, 70);
  mlMatrix4x4 viewToWorld;
  viewToWorld.SetIdentity();
  if (reRenderingInfo::s_instance) viewToWorld = reRenderingInfo::s_instance->GetViewToWorld();
  const mlMatrix4x4 w = reFcThen(r.modelToCamera, viewToWorld);
  for (int k = 0; k < 3; ++k) reFcPutQuad(q + 24 + 4 * k, w[k].x, w[k].y, w[k].z, w[k].w);
  const mlVector3D row0(w[0].x, w[0].y, w[0].z), row1(w[1].x, w[1].y, w[1].z), row2(w[2].x, w[2].y, w[2].z);
  // Inverts rotation and scale through the transposed rows, which holds for a uniform scale. With
  // scale 2, row 0 is (2, 0, 0) and its squared length 4; a camera 8 units off along x gives 16 /
  // 4 = 4 in model units. The light is a direction and is divided by the length instead, 2 / 2 =
  // 1, so it keeps its length.
  const float m2 = row0 * row0;
  const float len = std::sqrt(m2);
  const mlVector3D rel(m_cameraPosition.x - w[3].x, m_cameraPosition.y - w[3].y, m_cameraPosition.z - w[3].z);
  const mlVector3D light(m_negatedLight.x, m_negatedLight.y, m_negatedLight.z);
  const float inv2 = m2 > 0.0f ? 1.0f / m2 : 0.0f, inv = len > 0.0f ? 1.0f / len : 0.0f;
  reFcPutQuad(q + 36, (row0 * rel) * inv2, (row1 * rel) * inv2, (row2 * rel) * inv2, 1.0f);
  reFcPutQuad(q + 40, (row0 * light) * inv, (row1 * light) * inv, (row2 * light) * inv, 0.0f);
  q[44] = c_reVifNop;
  q[45] = c_reVifNop;
  q[46] = c_reVifNop;
  // Addresses 53 to 68, as in TransferPerFrameConstants: two matrices for the second field, then
  // the field registers.
  q[47] = reFcUnpack(16, 53);
  // The node's second-field matrix goes into its record only: this runs in
  // the cull, and the renderer's global would otherwise hold the last car's
  // until the next node drawn changes its model-to-camera matrix (a world
  // mesh under an unmoved camera does not). The render makes it current.
  r.model2ToCamera2 = reFcThen(r.modelToCamera, c12);
  r.secondFieldModelToScreen = reFcThen(r.model2ToCamera2, g_ps2TransformState[3]);
  reFcPutMatrix(q + 48, r.secondFieldModelToScreen);
  reFcPutMatrix(q + 64, reFcThen(r.model2ToCamera2, g_ps2TransformState[4]));
  qlPS2Internal_WriteFieldRegisterSetups(q + 80);
  // The ref tag sends c_packetQuadwords quadwords of the record, so a change to the layout above
  // that leaves the constant alone would cut the packet short or read past it.
  const int written = (80 + 32) / 4;
  if (written != c_packetQuadwords)
    zorFATAL("reShaderContext_FastCars::PrepareContextForNode -- PerNodeContext::s_dmaPacketSize is incorrect "
             "(should be: %i)", written);
  r.needsClipping = (clipFlags & (0x24u | 0x1B000000u)) ? 1 : 0;
  r.node = node;
  return m_used++;
}

// Adds a single quadword, a ref tag with the address of the packet, so the record must stay
// unchanged until the DMA has read it. The renderer's own matrices and clip state are then set by
// hand, since the packet went past them; without that, code that depends on them would work with
// the node before.
void reShaderContext_FastCars::TransferContextPreparedForNode(int slot) {
  if (slot < 0 || slot >= m_used)
    zorFATAL("reShaderContext_FastCars::TransferContextPreparedForNode -- slot %d of %d prepared", slot, m_used);
  const PerNodeContext& r = m_current[slot];
  uint32_t* q = qlPS2Internal_AppendToDisplayList(1);
  q[0] = c_reDmaRef | uint32_t(c_packetQuadwords);
  q[1] = GetAddressForDMA(r.packet);
  q[2] = c_reVifNop;
  q[3] = c_reVifNop;
  g_modelToCamera = r.modelToCamera;
  g_modelToDeviceClipSpaceValid = false;
  g_transformStateSource_modelToCamera.MarkChanged();
  if (g_clipStatus != r.needsClipping) {
    g_clipStatus = r.needsClipping;
    g_transformStateSource_clipStatus.MarkChanged();
  }
  g_model2ToCamera2 = r.model2ToCamera2;
  qlShader_DualTransform::SetTransformModelToScreen(r.secondFieldModelToScreen);
}

void reShaderContext_FastCars::End() {
  s_currentShaderContext = nullptr;
  qlShaderManager::ReserveExtraFixedContextSpace(0);
  for (int i = 0; i < m_managedCount; ++i) m_managed[i]->SetContextAddressFixed(0);
  for (qlShader* s : m_dualTransform)
    if (s) s->SetContextAddressFixed(0);
  g_qlEnableDualTransformLoadContext = 1;
  // Material colours were sent without going through these tracked sources, so both are marked
  // changed to make later ordinary drawing send its own again.
  g_materialStateSource_materialDiffuse.MarkChanged();
  g_materialStateSource_dualTextureColorMultiplier.MarkChanged();
  m_cacheValid = false;
  m_cameraPosition = mlVector4D();
  m_negatedLight = mlVector4D();
}

// Must come once per device frame, after the last pass: the swap leaves the packets just referred
// to alone while the other buffer is filled from index 0.
void reShaderContext_FastCars::EndDeviceFrame() {
  if (m_overflow != 0)
    zorFATAL("reShaderContext_FastCars::EndDeviceFrame() -- per-mesh-surface context array is overallocated. Array "
             "is size: (%i); requested:(%i)", m_capacity, m_capacity + m_overflow);
  std::swap(m_current, m_other);
  m_used = 0;
  m_overflow = 0;
  m_cacheValid = false;
}

// ------------------------------------------------------------ the list

reDisplayList_FastCars::reDisplayList_FastCars(qlShaderGroup* carShaderGroup, int nodeCapacity, bool frontEnd)
    : qlDisplayListPerNode(nodeCapacity),
      m_sectionCount(0),
      m_sectionCapacity(frontEnd ? 1024 : 512),
      m_sections(new Section[size_t(frontEnd ? 1024 : 512)]),
      m_combinationCount(0),
      m_frontEnd(frontEnd),
      m_fastNodeCount(0),
      m_carShaderGroup(carShaderGroup),
      m_context(new reShaderContext_FastCars(frontEnd)) {
  for (int*& c : m_combinations) c = new int[size_t(m_sectionCapacity)];
  m_camera1ToCamera2.SetIdentity();
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance)
    for (const char* name : {"CarDiffuse", "CarSpecular", "CarReflection", "CarDualTexture"})
      m_context->AddManagedShader(device->CreateShader(name));
}

reDisplayList_FastCars::~reDisplayList_FastCars() {
  Release();
  delete m_context;
  for (int i = 0; i < m_sectionCount; ++i) delete[] m_sections[i].begin;
  delete[] m_sections;
  for (int* c : m_combinations) delete[] c;
}

// The number sits in the top ten bits: attributes 0x00C00005 give combination 3. Ten bits reach
// 1023, which fits the larger capacity of 1024.
int reDisplayList_FastCars::GetCombinationNumber(const qlMeshElement& e) { return int(e.GetAttributes() >> 22); }

void reDisplayList_FastCars::RegisterTree(qlSceneNode& root, qlTextureGroup* group) {
  for (qlSceneNode* n = &root; n; n = qlSceneUtil::GetNextInTreeTraversal(&root, n)) RegisterNode(n, group);
}

void reDisplayList_FastCars::RegisterNode(qlSceneNode* node, qlTextureGroup* group) {
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(node);
  if (!mesh) return;
  mesh->AddAttributes(c_reRegisteredMeshAttribute);
  if ((mesh->GetAttributes() & c_reSharedGroupMeshAttribute) && g_reFastCarsSharedTextureGroup)
    group = g_reFastCarsSharedTextureGroup();
  // Kind has bit 0 for a dirty tread and bit 1 for element attribute 0x200000, so an element with
  // both has kind 3. As kind is the first sort key, kind 0 is drawn first and kind 3 last.
  const int dirty = zorStringCompareNoCase(mesh->GetName(), "Dirty Tread") == 0 ? 1 : 0;
  for (int i = 0; i < mesh->GetElementCount(); ++i) {
    qlMeshElement& e = mesh->GetElement(i);
    RegisterElement(e, group, dirty | ((e.GetAttributes() & c_reBlendTwoElementAttribute) ? 2 : 0));
  }
}

uint32_t reDisplayList_FastCars::GetShaderBlockForElement(const qlMeshElement& e) const {
  const qlGeometrySet* set = e.GetGeometrySet();
  if (!set) return 0;
  const uint32_t block = set->GetActiveShaderBlock();
  if (block == 0x80000001u && m_carShaderGroup) return m_carShaderGroup->GetVertexFormatShaderBlock(int(set->GetVertexFormat()));
  return block;
}

// The use count becomes the size of the section's array in FinaliseDisplayList, so a state that is
// already known must still be counted.
int reDisplayList_FastCars::RegisterState(const reFastCarsList_RegisteredElementState& state) {
  for (int i = 0; i < m_sectionCount; ++i)
    if (m_sections[i].state == state) {
      ++m_sections[i].useCount;
      return i;
    }
  if (m_sectionCount >= m_sectionCapacity)
    zorFATAL("reDisplayList_FastCars::RegisterState -- more than %d distinct render states", m_sectionCapacity);
  Section& s = m_sections[m_sectionCount];
  s.state = state;
  s.useCount = 1;
  s.index = m_sectionCount;
  return m_sectionCount++;
}

// Works out the element's section for shader block slots 0 to 4, switching s_activeStateBlock to
// each one in turn and putting it back afterwards, then stores the number of this combination of
// sections in the element's attributes. Slot 5 stays at -1, so nodes drawn with that slot add no
// elements.
void reDisplayList_FastCars::RegisterElement(qlMeshElement& e, qlTextureGroup* group, int kind) {
  const uint32_t saved = qlMeshElement::s_activeStateBlock;
  int groupOrder = 0;
  if (group) {
    const auto known = std::find(m_registeredGroups.begin(), m_registeredGroups.end(), group);
    groupOrder = 1 + int(known - m_registeredGroups.begin());
    if (known == m_registeredGroups.end()) m_registeredGroups.push_back(group);
  }
  int section[c_slotCount];
  for (int s = 0; s < 5; ++s) {
    qlMeshElement::s_activeStateBlock = uint32_t(s);
    section[s] = -1;
    if (void* block = e.GetRenderStateBlock(s)) {
      reFastCarsList_RegisteredElementState st;
      st.stateBlock = block;
      st.shaderBlock = GetShaderBlockForElement(e);
      st.textureGroup = group;
      st.textureGroupOrder = groupOrder;
      st.kind = kind;
      section[s] = RegisterState(st);
    }
  }
  section[5] = -1;
  qlMeshElement::s_activeStateBlock = saved;
  int number = -1;
  for (int j = 0; j < m_combinationCount && number < 0; ++j) {
    bool match = true;
    for (int s = 0; s < c_slotCount && match; ++s)
      if (section[s] != -1 && m_combinations[s][j] != section[s]) match = false;
    if (match) number = j;
  }
  if (number < 0) {
    if (m_combinationCount >= m_sectionCapacity)
      zorFATAL("reDisplayList_FastCars::RegisterElement -- more than %d section combinations", m_sectionCapacity);
    number = m_combinationCount++;
    for (int s = 0; s < c_slotCount; ++s) m_combinations[s][number] = section[s];
  }
  const uint32_t attributes = (e.GetAttributes() & 0x3FFFFFu) | uint32_t(number) << 22;
  // Clears the old number before the new one is set, or bits of both would mix. The low 22 bits
  // are left alone, attribute 0x200000 among them. Number 3 is stored as 0x00C00000.
  e.SetAttribute(0xFFC00000u, false);
  e.SetAttribute(attributes & 0xFFC00000u, true);
}

// Consulted in Render for a front-end list; a second call for the same group replaces its region.
void reDisplayList_FastCars::AssociateTextureGroupWithRegion(qlTextureGroup* group, qlTextureGroupRegion* region) {
  m_regions[group] = region;
}

// Sorts indices and then moves the sections, so combinations can be renumbered through the inverse
// table while elements keep the numbers in their attributes. If the order is 2, 0, 1, old section
// 2 is now 0 and a combination that held 2 holds 0.
void reDisplayList_FastCars::Sort() {
  std::vector<int> order(static_cast<size_t>(m_sectionCount));
  for (int i = 0; i < m_sectionCount; ++i) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [this](int a, int b) { return m_sections[a].state < m_sections[b].state; });
  std::vector<int> newPosition(static_cast<size_t>(m_sectionCount));
  std::vector<Section> sorted(static_cast<size_t>(m_sectionCount));
  for (int p = 0; p < m_sectionCount; ++p) {
    newPosition[size_t(order[size_t(p)])] = p;
    sorted[size_t(p)] = m_sections[order[size_t(p)]];
  }
  for (int p = 0; p < m_sectionCount; ++p) {
    m_sections[p] = sorted[size_t(p)];
    m_sections[p].index = p;
  }
  for (int s = 0; s < c_slotCount; ++s)
    for (int j = 0; j < m_combinationCount; ++j)
      if (m_combinations[s][j] >= 0) m_combinations[s][j] = newPosition[size_t(m_combinations[s][j])];
}

// Must follow the last registration: sections move and their arrays are made anew, empty, to the
// size of the use counts. Whatever Add collected before is lost.
void reDisplayList_FastCars::FinaliseDisplayList() {
  Sort();
  for (int i = 0; i < m_sectionCount; ++i) {
    Section& s = m_sections[i];
    delete[] s.begin;
    s.begin = s.useCount > 0 ? new reFastCarsList_ElementAwaitingRender[size_t(s.useCount)] : nullptr;
    s.write = s.begin;
    s.end = s.begin ? s.begin + s.useCount : nullptr;
  }
}

void reDisplayList_FastCars::Clear() {
  if (m_fastNodeCount != 0)
    for (int i = 0; i < m_sectionCount; ++i) m_sections[i].write = m_sections[i].begin;
  m_fastNodeCount = 0;
  m_context->Clear();
  qlDisplayListPerNode::Clear();
}

// After this the sections have no room, and FinaliseDisplayList must run again before nodes can be
// added. The registered states and use counts remain.
void reDisplayList_FastCars::Release() {
  for (int i = 0; i < m_sectionCount; ++i) {
    delete[] m_sections[i].begin;
    m_sections[i].begin = m_sections[i].write = m_sections[i].end = nullptr;
  }
  m_fastNodeCount = 0;
  qlDisplayListPerNode::Release();
}

int reDisplayList_FastCars::GetNodeCount() const { return qlDisplayListPerNode::GetNodeCount() + m_fastNodeCount; }

// With an active shader block the node goes to the per-node base list, which Render then draws
// instead of the sections. Otherwise the visible elements are filed by state; pointers to element
// and behaviour are stored, so the nodes must live until Render is done.
void reDisplayList_FastCars::Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) {
  if (qlGeometrySet::s_activeShaderBlock != 0) {
    qlDisplayListPerNode::Add(node, modelToCamera, flags);
    return;
  }
  if (node.GetAttributes() & c_reMotionInterpolatorAttribute) return;
  qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(&node);
  if (!mesh) return;
  reSceneNodeRenderBehaviour_FastCars* b = dynamic_cast<reSceneNodeRenderBehaviour_FastCars*>(node.GetRenderBehaviour());
  const int slot = b ? b->m_shaderBlockSlot : 0;
  int first = 0, last = mesh->GetElementCount() - 1;
  if (reMeshDetailElementBehaviour* detail = dynamic_cast<reMeshDetailElementBehaviour*>(mesh->GetElementBehaviour())) {
    // A node's own override comes first, then, for nodes without the behaviour, the global lock. A
    // node whose behaviour has no override (-1) must not follow the global lock, so the lock is
    // set to -1 while the level is computed and restored after it.
    int level;
    if (b && b->m_lodOverride != -1) {
      level = b->m_lodOverride;
    } else if (!b && reMeshDetailElementBehaviour::s_lockedLOD != -1) {
      level = reMeshDetailElementBehaviour::s_lockedLOD;
    } else {
      const int saved = reMeshDetailElementBehaviour::s_lockedLOD;
      if (b) reMeshDetailElementBehaviour::s_lockedLOD = b->m_lodOverride;
      level = detail->GetLevelToDraw();
      reMeshDetailElementBehaviour::s_lockedLOD = saved;
    }
    if (!detail->GetDetailElementRange(level, &first, &last)) last = first - 1;
  }
  if (last >= first) {
    const int contextSlot = m_context ? m_context->PrepareContextForNode(&node, modelToCamera, flags, m_camera1ToCamera2) : -1;
    for (int i = first; i <= last && i < mesh->GetElementCount(); ++i) {
      qlMeshElement& e = mesh->GetElement(i);
      const int combination = GetCombinationNumber(e);
      if (combination >= m_combinationCount)
        zorFATAL("reDisplayList_FastCars::Add -- element %d of \"%s\" was never registered", i, mesh->GetName());
      const int sectionIndex = m_combinations[slot][combination];
      if (sectionIndex < 0) continue;
      Section& s = m_sections[sectionIndex];
      if (s.write >= s.end)
        zorFATAL("reDisplayList_FastCars::Add -- section %d holds %d elements: \"%s\" added twice since the last Clear",
                 sectionIndex, s.useCount, mesh->GetName());
      s.write->element = &e;
      s.write->behaviour = b;
      s.write->slot = contextSlot;
      ++s.write;
    }
  }
  ++m_fastNodeCount;
}

void reDisplayList_FastCars::InitialiseBasicRenderStates() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetRenderState(static_cast<qlRenderState>(16), 1);
  device->SetRenderState(static_cast<qlRenderState>(8), 4);
  device->SetRenderState(static_cast<qlRenderState>(6), 3);
  device->SetRenderState(static_cast<qlRenderState>(16), 0);
  g_transformStateSource_texture.GetValue()->SetIdentity();
  g_transformStateSource_texture.MarkChanged();
}

void reDisplayList_FastCars::Render() {
  if (!g_reEnableFastCarsList || !qlPerformanceManagerInternal::g_performanceSwitchArray[qlPerformanceSwitch_DisplayListRender])
    return;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  // With nodes in the base list just those are drawn, under the car shader group, and the
  // collected sections are left alone.
  if (qlDisplayListPerNode::GetNodeCount() > 0) {
    qlShaderGroup* remembered = device->GetShaderGroup();
    if (m_carShaderGroup) device->LoadShaderGroup(*m_carShaderGroup);
    qlDisplayListPerNode::Render();
    if (remembered) device->LoadShaderGroup(*remembered);
    return;
  }
  // Runs even with no car to draw: the behaviour attached by the manager also releases the
  // secondary track textures.
  if (GetRenderBehaviour()) GetRenderBehaviour()->PreRender();
  if (m_fastNodeCount != 0) {
    qlTextureGroupRegion* region2 = reTextureArchive::s_instance ? reTextureArchive::s_instance->GetTextureGroupRegion(2) : nullptr;
    qlShaderGroup* remembered = device->GetShaderGroup();
    if (m_carShaderGroup) device->LoadShaderGroup(*m_carShaderGroup);
    const uint32_t savedSlot = qlGeometrySet::s_activeShaderBlock;
    m_context->Begin();
    device->SetRenderOption(static_cast<qlRenderOption>(7), true);
    device->SetRenderOption(static_cast<qlRenderOption>(6), true);
    InitialiseBasicRenderStates();
    const int mode = device->GetRenderState(static_cast<qlRenderState>(24));
    if (mode != 1) device->SetRenderState(static_cast<qlRenderState>(24), 1);
    qlTextureGroup* current = nullptr;
    qlTextureGroup* loaded[c_maxTextureGroupsPerRender];
    int loadedCount = 0;
    for (int i = 0; i < m_sectionCount; ++i) {
      Section& s = m_sections[i];
      if (s.write == s.begin) continue;
      if (g_reDoGeometrySetSort) std::sort(s.begin, s.write);
      // One group is locked at a time, and the one before is unlocked first. A section without a
      // group leaves the current one locked.
      if (s.state.textureGroup && s.state.textureGroup != current) {
        if (current) current->Unlock();
        current = s.state.textureGroup;
        qlTextureGroupRegion* region = region2;
        // Outside the front end, region 2 of the archive serves every group; in the front end a
        // group uses its associated region and falls back to region 2.
        if (m_frontEnd) {
          auto it = m_regions.find(current);
          if (it != m_regions.end()) region = it->second;
        }
        current->Load(region);
        current->Lock();
        // Kind sorts before group, so a group can come round again; it is loaded each time but
        // listed once, so the unloading below runs once for it.
        bool known = false;
        for (int k = 0; k < loadedCount; ++k) known = known || loaded[k] == current;
        if (!known) {
          if (loadedCount >= c_maxTextureGroupsPerRender)
            zorFATAL("reDisplayList_FastCars::Render -- more than %d texture groups in one render",
                     c_maxTextureGroupsPerRender);
          loaded[loadedCount++] = current;
        }
      }
      device->SetStateBlock(s.state.stateBlock);
      m_context->TransferContextForStateBlock(s.state.stateBlock);
      for (reFastCarsList_ElementAwaitingRender* r = s.begin; r != s.write; ++r) {
        if (r->behaviour) r->behaviour->PreRenderElement(s.state.stateBlock, r->element->GetGeometrySet());
        if (r->slot >= 0) m_context->TransferContextPreparedForNode(r->slot);
        if (qlGeometrySet* set = r->element->GetGeometrySet()) device->RenderGeometrySet(*set, nullptr);
      }
    }
    if (current) current->Unlock();
    for (int k = 0; k < loadedCount; ++k) loaded[k]->Unload();
    m_context->End();
    qlGeometrySet::s_activeShaderBlock = savedSlot;
    if (remembered) device->LoadShaderGroup(*remembered);
    if (mode != 1) device->SetRenderState(static_cast<qlRenderState>(24), mode);
  }
  if (GetRenderBehaviour()) GetRenderBehaviour()->PostRender();
}

// With identity the second-field matrix equals the model-to-camera matrix, so a frame without a
// new SetCamera1ToCamera2 uses one camera for both fields.
void reDisplayList_FastCars::EndDeviceFrame() {
  m_context->EndDeviceFrame();
  m_camera1ToCamera2.SetIdentity();
}
