/*
 * Turns meshes and immediate vertices into DMA packets of VIF codes that feed VU1 microcode on the
 * PlayStation 2. Camera setup rebuilds the shared matrices in g_ps2TransformState, which the
 * context loaders combine with the model matrices and upload. Client objects cut strips into
 * batches, rotate them through three VU input buffers and run the renderer program once per batch.
 * Permanent clients build their packet once and keep it in DMA memory, temporary ones write theirs
 * into the current display list at render time, and the immediate primitive class streams vertices
 * there as they arrive. Renderer and context must be set up before the batches that use them,
 * because the packets are consumed in list order.
 */
#include "graphics/ps2/QL_MicrocodeClient.h"

#include <algorithm>
#include <cstring>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Scalar.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_MeshAnimationInfo.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"

namespace {

constexpr uint32_t c_tagCnt = 0x10000000u;
constexpr uint32_t c_stcycl44 = 0x01000404u;
constexpr uint32_t c_itop0 = 0x04000000u;
constexpr uint32_t c_flushe = 0x10000000u;
// The count field has 8 bits, so 256 is stored as 0, which the VIF reads as 256. The address is in
// quadwords and is cut to the 1024 of VU1 data memory.
constexpr uint32_t UnpackV4_32(int quadwords, int address) {
  return 0x6C000000u | uint32_t(quadwords & 0xFF) << 16 | uint32_t(address & 0x3FF);
}

void CopyMatrix(uint32_t* out, const mlMatrix4x4& m) { std::memcpy(out, &m, sizeof(m)); }

// a followed by b (row vectors: a * b).
mlMatrix4x4 Then(const mlMatrix4x4& a, const mlMatrix4x4& b) {
  // The arguments go in reversed: mlMatrixMultiply takes the second transform first. Swapping them
  // would apply projection before the model transform.
  mlMatrix4x4 out;
  mlMatrixMultiply(out, b, a);
  return out;
}

}  // namespace

// Reserves the whole packet at once and returns its zeroed payload for the caller to fill. For 64
// bytes that is 4 payload quadwords, 6 reserved in all, with the returned pointer 8 words after
// the DMA tag. LoadMicrocodeContext relies on that distance.
uint32_t* qlPS2Internal_SetupContextTransferPacket(int bytes, int address) {
  const int quadwords = DivideBySizeOfInt128RoundUp(bytes);
  // Tag quadword and a second quadword of codes (three NOPs, then the UNPACK).
  uint32_t* q = qlPS2Internal_AppendToDisplayList(2 + quadwords);
  // A DMA tag's count leaves out the tag's own quadword, so it covers the code quadword plus the
  // payload: 5 for a single matrix.
  q[0] = c_tagCnt | uint32_t(quadwords + 1);
  q[1] = 0;
  q[2] = c_stcycl44;
  q[3] = c_itop0;
  q[4] = 0;
  q[5] = 0;
  q[6] = 0;
  q[7] = UnpackV4_32(quadwords, address);
  // Clearing the payload keeps the padding defined when the byte count is not a multiple of 16.
  std::memset(q + 8, 0, size_t(quadwords) * 16);
  return q + 8;
}

// Lazy cache for the products of both cameras. One flag covers both matrices, so a change to
// either model matrix or either projection has to clear it; SetupSonyCameraContext does so after
// rebuilding the projections.
void qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary() {
  if (g_modelToDeviceClipSpaceValid) return;
  g_modelToDeviceClipSpace = Then(g_modelToCamera, g_ps2TransformState[1]);
  g_modelToDeviceClipSpaceViaCamera2 = Then(g_model2ToCamera2, g_ps2TransformState[4]);
  g_modelToDeviceClipSpaceValid = true;
}

// Recomputes slot 5 on every call, without consulting or setting the cache flag used for the
// device clip space matrices.
void UpdateModelToClip() { g_ps2TransformState[5] = Then(g_modelToCamera, g_ps2TransformState[1]); }

// Refreshes the cached product first, so the upload can't carry a matrix from before the last
// camera change. It fills the first four quadwords of the clip context; SetupSonyCameraContext
// fills the four after them.
void LoadClipContext() {
  qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary();
  CopyMatrix(qlPS2Internal_SetupContextTransferPacket(64, clipShaderContextAddress), g_modelToDeviceClipSpace);
}

void LoadMicrocodeContext() {
  // Called before the packet below is opened. Anything it appended later would land between the
  // matrix and the call quadword, which must be adjacent.
  qlShader_DualTransform::SetTransformModelToScreen(Then(g_model2ToCamera2, g_ps2TransformState[3]));
  uint32_t* q = qlPS2Internal_SetupContextTransferPacket(64, 0);
  CopyMatrix(q, Then(g_modelToCamera, g_ps2TransformState[0]));
  // The same packet then runs the context-load program.
  qlPS2Internal_AppendQuadword(contextLoadMicrocodeCall, c_flushe, 0, 0);
  // Widens the tag already written to take in the quadword just appended: 1 of codes, 4 of matrix
  // and 1 with the program call make 6. This holds only while that quadword directly follows the
  // payload.
  q[-8] = c_tagCnt | 6u;
}

// Writes an UNPACK of one GIF tag with a loop count of 0 and the end-of-packet bit set, so it
// draws nothing. It emits five words, not a multiple of four; the caller has to pad to a quadword,
// and continues from the returned pointer.
uint32_t* TransferEmptyGifTagToVU(uint32_t* out, int address) {
  out[0] = UnpackV4_32(1, address);
  out[1] = 0x8000u;
  out[2] = 0x20000000u;
  out[3] = 0x41u;
  out[4] = 0;
  return out + 5;
}

namespace {

// The camera's matrices; `cameraRatio` 1 for camera 1.
void BuildCamera(float cameraRatio, mlMatrix4x4* viewToScreen, mlMatrix4x4* viewToClip, mlMatrix4x4* clipToScreen) {
  // The half-angle tangent, the aspect ratio and the difference between far and near must be
  // non-zero, as all of them end up in divisors.
  const float tan1 = g_ps2CurrentTanHalfFOV;
  const float ax = g_ps2ProjectionToDevice_ScaleX / tan1 * cameraRatio;
  // The minus sign turns the view's upward y into the screen's downward y.
  const float ay = -g_ps2ProjectionToDevice_ScaleY / (tan1 * g_ps2CurrentAspectRatio) * cameraRatio;
  const float tanX = tan1 / cameraRatio;
  const float tanY = tanX * g_ps2CurrentAspectRatio;
  const float cx = g_ps2ProjectionToDevice_OffsetX + g_ps2Internal_screenSpaceOffsetX;
  const float cy = g_ps2ProjectionToDevice_OffsetY + g_ps2Internal_screenSpaceOffsetY;
  const float zmin = c_hardwareDepthMin, zmax = c_hardwareDepthMax;
  const float n = g_ps2CurrentNearClip, f = g_ps2CurrentFarClip;
  // Together with cz this maps depth in reverse: after the divide by z, z = n gives zmax and z = f
  // gives zmin. With n = 1, f = 3, zmin = 0 and zmax = 10, az is 15 and cz is -5, so near gives -5
  // + 15 = 10 and far gives -5 + 5 = 0.
  const float az = f * n * (zmax - zmin) / (f - n);
  const float cz = (zmin * f - zmax * n) / (f - n);
  // The swap (z' = w, w' = z) followed by the scale-offset matrix.
  *viewToScreen = mlMatrix4x4(mlVector4D(ax, 0, 0, 0), mlVector4D(0, ay, 0, 0), mlVector4D(cx, cy, cz, 1),
                              mlVector4D(0, 0, az, 0));
  *viewToClip = mlMatrix4x4(mlVector4D(1 / tanX, 0, 0, 0), mlVector4D(0, 1 / tanY, 0, 0),
                            mlVector4D(0, 0, (f + n) / (f - n), 1), mlVector4D(0, 0, -2 * f * n / (f - n), 0));
  *clipToScreen = mlMatrix4x4(mlVector4D(ax * tanX, 0, 0, 0), mlVector4D(0, ay * tanY, 0, 0),
                              mlVector4D(0, 0, (zmin - zmax) / 2, 0), mlVector4D(cx, cy, (zmax + zmin) / 2, 1));
}

}  // namespace

// Slots 0 to 2 hold camera 1's view-to-screen, view-to-clip and clip-to-screen matrices, and slots
// 3 and 4 the first two for camera 2. Camera 2's clip-to-screen matrix is dropped: the ratio
// cancels in ax * tanX and ay * tanY, so it matches slot 2 apart from rounding.
void SetViewScreenClipMatrix() {
  BuildCamera(1.0f, &g_ps2TransformState[0], &g_ps2TransformState[1], &g_ps2TransformState[2]);
  mlMatrix4x4 clipToScreen2;
  BuildCamera(g_ps2CurrentTanHalfFOV_camera1camera2ratio, &g_ps2TransformState[3], &g_ps2TransformState[4],
              &clipToScreen2);
}

// Call after the field of view, clip planes or screen offsets change. The matrices and the cache
// flag are updated even when no display list is open; in that case just the upload is skipped.
void SetupSonyCameraContext() {
  SetViewScreenClipMatrix();
  g_modelToDeviceClipSpaceValid = false;
  if (!currentVU1Task) return;
  // The empty tag's UNPACK may be the first code after a VIF reset.
  uint32_t* q = qlPS2Internal_AppendToDisplayList(8);
  q[0] = c_tagCnt | 7u;
  q[1] = 0;
  q[2] = 0;
  uint32_t* w = TransferEmptyGifTagToVU(q + 3, 1023);
  w[0] = c_stcycl44;
  w[1] = c_itop0;
  w[2] = 0;
  w[3] = 0;
  // The clip-to-screen matrix goes four quadwords into the clip context, right behind the
  // model-to-clip matrix that LoadClipContext writes.
  w[4] = UnpackV4_32(4, clipShaderContextAddress + 4);
  CopyMatrix(w + 5, g_ps2TransformState[2]);
  // A zero word is a VIF NOP, so the tail can be padded without affecting the unpacked data.
  for (uint32_t* pad = w + 21; pad < q + 32; ++pad) *pad = 0;
}

// ---------------------------------------------------------------- microcode clients

bool g_ps2VertexColorNukesNormals = false;
bool g_qlInternalHack_ignoreSecondPassTextureCoords = false;
// Forces the 21-vertex batches of two-texture geometry even when there is a single set of
// coordinates, so both passes are cut into strips at the same vertices.
bool g_qlInternalHack_useDualTextureStripLengths = false;
// ORed with the attributes of the vertex set being compiled, so bits set here can add an attribute
// but can't remove one.
uint32_t g_qlInternalHack_attributesToAddToGeometrySet = 0;
// This flag and the next let permanent geometry have its texture coordinates shifted per batch,
// one axis each; see OptimalOffset.
bool g_normaliseTextureU = true;
bool g_normaliseTextureV = true;
bool g_antiAliasLines = false;
// This counter and the next are reset by each AddStripVerts call. Vertices repeated at a batch
// boundary count again, so the total can exceed the source strip lengths.
int g_lastMicrocodeClientStripVertCount = 0;
int g_lastMicrocodeClientStripCount = 0;
int g_lastMicrocodeClientPermanentMemorySize = 0;
uint32_t g_qlInternal_compilingVertexSetAttributes = 0;
// Non-null while a tweened mesh is being compiled. It changes the batch size and the packet
// layout, so it must hold the same value from a client's construction through its AddStripVerts
// call. The envelope pointer below works the same way.
const void* g_quenvarInternal_currentMeshVertexTweenBeingCompiled = nullptr;
const void* g_quenvarInternal_currentMeshEnvelopeBeingCompiled = nullptr;
// Position k holds the global number of local bone k. WriteEnvelopeWeights searches it backwards,
// from global number to position.
const int* g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping = nullptr;
int g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneCount = 0;

bool IsCompilingGeometryWithVertexTweening() { return g_quenvarInternal_currentMeshVertexTweenBeingCompiled != nullptr; }
bool IsCompilingGeometryWithEnvelopeWeights() { return g_quenvarInternal_currentMeshEnvelopeBeingCompiled != nullptr; }
bool IsCompilingGeometryWithVertexAttribute(uint32_t bit) {
  return ((g_qlInternal_compilingVertexSetAttributes | g_qlInternalHack_attributesToAddToGeometrySet) & bit) != 0;
}

// Indexed by the type number. Both the client constructor and PrimitiveStart check the range
// before a row is read.
const qlMicrocodeClient::TypeRow qlMicrocodeClient::m_primitiveTypeList[c_qlMicrocodePrimitiveTypeCount] = {
    {0, 1, 0, 0}, {1, 2, 0, 0}, {2, 1, 1, 1}, {3, 3, 0, 0}, {4, 1, 2, 1}, {5, 1, 2, 1}, {6, 2, 0, 0}};
qlPS2_DMAMemAllocator* qlMicrocodeClient::ms_DMAMemAllocator = nullptr;

// A ready-made strip in the usual format, a length followed by that many indices, for vertices
// drawn in order. It has room for the length, 1024 indices and a closing 0.
uint16_t g_fastPathStripIndexArray[1026];

void InitialiseIndexArrays() {
  g_fastPathStripIndexArray[0] = 1024;
  for (int i = 0; i < 1024; ++i) g_fastPathStripIndexArray[1 + i] = uint16_t(i);
  g_fastPathStripIndexArray[1025] = 0;
}

// Shortens or lengthens the ready-made strip by moving its closing 0, without refilling the array.
// Going from 4 to 10 vertices puts index 4 back into slot 5, writes 0 to slot 11 and sets the
// length to 10.
void SetRenderPrimitiveIndexArrayVertexCount(int n) {
  if (n < 0 || n > 1024) zorFATAL("SetRenderPrimitiveIndexArrayVertexCount() -- %d vertices, at most 1024\n", n);
  const int old = g_fastPathStripIndexArray[0];
  // The overwritten index has to be restored before the new 0 is placed: with an unchanged count
  // both use the same slot, and the reverse order would erase the terminator. A count of 1024 has
  // its 0 beyond the last index, so nothing needs restoring.
  if (old < 1024) g_fastPathStripIndexArray[1 + old] = uint16_t(old);
  g_fastPathStripIndexArray[1 + n] = 0;
  g_fastPathStripIndexArray[0] = uint16_t(n);
}

namespace {

// Fills the index array during static initialisation, before the first count change. That function
// repairs a single slot and depends on the others already holding their own index.
struct InitialiseIndexArraysAtStart {
  InitialiseIndexArraysAtStart() { InitialiseIndexArrays(); }
} s_initialiseIndexArrays;

constexpr uint32_t c_attributeSprite = 0x10000;
constexpr uint32_t c_attributeDirectNormals = 0x20000;
// Three buffers of 272 quadwords start at 180, 452 and 724 and end at 996. This leaves 1020 to
// 1023 free for the GIF tags that the packets place at the top of VU memory.
constexpr int c_inputBufferBase = 180;
constexpr int c_inputBufferSize = 272;
constexpr int c_batchesPerPacket = 127;
// Sizes the local index array in AddStripVerts, so the batch size is clamped to it there.
constexpr int c_maxBatch = 32;
// Where a tween batch keeps its target-minus-base values: after the slots
// of its 20 vertices.
constexpr int c_tweenDifferenceOffset = 60;

uint32_t FloatBits(float f) {
  uint32_t w;
  std::memcpy(&w, &f, 4);
  return w;
}

// Stops with the estimate's message before writing past it.
class BoundedWriter {
 public:
  // Capacity is in words. The start should be quadword aligned, because padding is counted from it
  // and not from the real address.
  BoundedWriter(uint32_t* out, int capacity) : m_start(out), m_p(out), m_end(out + capacity), m_capacity(capacity) {}
  void Put(uint32_t w) {
    if (m_p >= m_end)
      zorFATAL("ERROR - Estimate DrawListSize too small! (%d > %d\n", Written() + 1, m_capacity);
    *m_p++ = w;
  }
  void PutFloat(float f) { Put(FloatBits(f)); }
  void PadToQuadword() {
    while (Written() % 4) Put(0);
  }
  int Written() const { return int(m_p - m_start); }
  uint32_t* Here() const { return m_p; }
  uint32_t* End() const { return m_end; }
  // Takes over a cursor that other code has moved through the same buffer. It makes no bounds
  // check, so the caller has to reserve the space beforehand.
  void Advance(uint32_t* p) { m_p = p; }

 private:
  uint32_t* m_start;
  uint32_t* m_p;
  uint32_t* m_end;
  int m_capacity;
};

// Builds a VIF UNPACK code with an absolute address. The format's low four bits give the element
// layout and 0x10 turns on the write mask; usn zero-extends small elements instead of
// sign-extending them. Unpack(c_V4_32, 2, 1022) gives 0x6C0203FE, the literal PrimitiveStart uses.
uint32_t Unpack(uint32_t format, int count, int address, bool usn = false) {
  return 0x60000000u | (format & 0x1F) << 24 | uint32_t(count & 0xFF) << 16 | (usn ? 0x4000u : 0u) |
         uint32_t(address & 0x3FF);
}
constexpr uint32_t c_S32 = 0x00, c_V2_32 = 0x04, c_V3_32 = 0x08, c_V4_32 = 0x0C, c_V4_8 = 0x0E, c_V4_5 = 0x0F,
                   c_mask = 0x10;

// Swaps ARGB into the order that puts red in the lowest byte, and halves the channels because 0x80
// is full strength on the GS. 0xFF804020 becomes 0x7F102040. For lines just the alpha is halved,
// giving 0x7F204080.
uint32_t Halved(uint32_t argb, bool line) {
  const uint32_t a = argb >> 24, r = argb >> 16 & 0xFF, g = argb >> 8 & 0xFF, b = argb & 0xFF;
  if (line) return (a >> 1) << 24 | b << 16 | g << 8 | r;
  return (a >> 1) << 24 | (b >> 1) << 16 | (g >> 1) << 8 | (r >> 1);
}
// Scales 1.0 to 128, the GS's full strength. Each component must lie from 0 to below 2, since the
// byte cast wraps: 2.0 becomes 256 and then 0.
uint32_t Colour32(const qlColor& c) {
  return uint32_t(uint8_t(int(c.a * 128.0f))) << 24 | uint32_t(uint8_t(int(c.b * 128.0f))) << 16 |
         uint32_t(uint8_t(int(c.g * 128.0f))) << 8 | uint32_t(uint8_t(int(c.r * 128.0f)));
}
// Packs five bits per colour channel and one of alpha. A channel of 1.0 gives 128 >> 3 = 16, which
// the VIF's V4-5 unpack shifts back up to 128. The alpha bit is set once a * 255 reaches 128.
uint16_t Colour16(const qlColor& c) {
  const uint32_t r = uint8_t(int(c.r * 128.0f)) >> 3, g = uint8_t(int(c.g * 128.0f)) >> 3,
                 b = uint8_t(int(c.b * 128.0f)) >> 3, a = uint8_t(int(c.a * 255.0f)) >> 7;
  return uint16_t(r | g << 5 | b << 10 | a << 15);
}
// Keeps the top four bits of each channel in a five-bit field, which halves it as Halved does:
// 0x80 gives 8, and unpacks to 64. Alpha keeps just its top bit.
uint16_t Colour16(uint32_t argb) {
  const uint32_t a = argb >> 31, r = argb >> 20 & 0xF, g = argb >> 12 & 0xF, b = argb >> 4 & 0xF;
  return uint16_t(r | g << 5 | b << 10 | a << 15);
}

// A negative index stands for vertex -(i + 1).
int VertexOf(int32_t i) { return i < 0 ? -(i + 1) : i; }

// Finds the shift that brings a batch's coordinates close to zero, where floats are most precise.
// A range of 7.2 to 9.4 has its middle at 8.3 and gives -8, so the batch runs from -0.8 to 1.4. A
// whole-number shift leaves a repeating texture looking the same. The array interleaves the sets,
// hence the stride.
float OptimalOffset(const mlVector2D* tex, int sets, int set, const int32_t* idx, int n, bool useS) {
  float lo = 3.4028235e37f, hi = -3.4028235e37f;
  for (int k = 0; k < n; ++k) {
    const mlVector2D& t = tex[VertexOf(idx[k]) * sets + set];
    const float v = useS ? t.x : t.y;
    if (v < lo) lo = v;
    if (v > hi) hi = v;
  }
  return -mlRound((lo + hi) / 2);
}

// Bone slots and up to five weights a vertex, after the vertices' slots.
void WriteEnvelopeWeights(BoundedWriter& w, int b, const int32_t* idx, int n, uint32_t stcycl) {
  // The patch is read as words: the bone count at 0, global bone numbers from 1, the record count
  // at 9, then records of nine words from 10. A record has its weights first and its vertex number
  // in word 8.
  const uint32_t* patch = static_cast<const uint32_t*>(g_quenvarInternal_currentMeshEnvelopeBeingCompiled);
  const uint32_t bones = patch[0];
  const uint32_t records = patch[9];
  if (bones > 5)
    zorFATAL("qlMicrocodeClient::AddStripVerts() -- envelope patch of %u bones, at most 5\n", bones);
  // The weights are contiguous, so the interleaved write cycle is switched to 1, 1 for this block.
  w.Put(0x01000101u);
  // Two quadwords of header and two per vertex. The block starts beyond the last vertex slot and
  // also beyond the normals, which are rounded up to a multiple of four and reach at most b + 3n +
  // 8.
  w.Put(Unpack(c_V4_32, 2 * n + 2, b + 3 * n + 10));
  w.Put(bones);
  // Seven slots follow the bone count to complete the two header quadwords; those without a bone
  // get 0.
  for (uint32_t i = 0; i < 7; ++i) {
    if (i >= bones) {
      w.Put(0);
      continue;
    }
    int position = -1;
    for (int k = 0; k < g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneCount && position < 0; ++k)
      if (uint32_t(g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping[k]) == patch[1 + i]) position = k;
    if (position < 0) zorFATAL("qlMicrocodeClient::AddStripVerts() -- bone %u is not mapped\n", patch[1 + i]);
    // The stored value is the bone's position in the local map times four, so position 3 is
    // written as 12.
    w.Put(uint32_t(4 * position));
  }
  for (int k = 0; k < n; ++k) {
    // A vertex without a record gets no weight.
    const uint32_t* record = nullptr;
    for (uint32_t r = 0; r < records && !record; ++r)
      if (patch[10 + 9 * r + 8] == uint32_t(VertexOf(idx[k]))) record = patch + 10 + 9 * r;
    for (uint32_t i = 0; i < 8; ++i) w.Put(record && i < bones ? record[i] : 0);
  }
  // Restores the interleaved cycle. Without it the next batch's vertex data would be written
  // contiguously instead of every cl quadwords.
  w.Put(stcycl);
}

}  // namespace

qlMicrocodeClient::qlMicrocodeClient(int type, bool textureCoords, bool normals, bool colours, bool intensities)
    : m_type(type),
      m_hasTexCoords(textureCoords),
      m_hasNormals(normals),
      m_hasColours(colours),
      m_coloursFromIntensities(intensities),
      m_vertexTotal(0),
      m_vertexTotal2(0),
      m_packetSizeBytes(0),
      m_dataPacket(nullptr),
      m_sourceVertexCount(0) {
  if (type < 0 || type >= c_qlMicrocodePrimitiveTypeCount)
    zorFATAL("qlMicrocodeClient -- primitive type %d out of range\n", type);
  // The order of the tests decides which limit wins when several conditions hold. The tween limit
  // of 20 is tied to c_tweenDifferenceOffset: 20 vertices of three slots fill exactly 60
  // quadwords, and a larger batch would run into the difference values.
  if (IsCompilingGeometryWithEnvelopeWeights()) {
    m_batchSize = 29;
  } else if (IsCompilingGeometryWithVertexTweening()) {
    m_batchSize = 20;
  } else if (IsCompilingGeometryWithVertexAttribute(c_attributeSprite) || type == 6) {
    m_batchSize = 17;
  } else if (type == 1) {
    m_batchSize = 14;
  } else {
    m_batchSize = 28;
  }
  m_primitivesPerBatch = type == 1 ? m_batchSize / 2 : m_batchSize / 3;
}

qlMicrocodeClient::~qlMicrocodeClient() {}

// Upper estimate, in words, of what AddStripVerts writes: 64 bytes per vertex and 144 per batch,
// plus 16. For 4 vertices in one strip with batches of 28, the vertices count twice (8) and the
// batches come to 3, giving (512 + 432 + 16) / 4 = 240 words.
int qlMicrocodeClient::GetDataPacketSizeEstimateWords(int vertexCount, int stripWordCount,
                                                      const uint16_t* stripData) const {
  const int b = m_batchSize;
  int vertices = vertexCount;
  int batches = (vertexCount + b - 1) / b;
  if (stripData && stripWordCount >= 1) {
    for (int i = 0; i < stripWordCount;) {
      const int length = stripData[i];
      vertices += length;
      const int n = (length + b - 1) / b;
      // The second term allows for the two vertices a strip may repeat in each further batch,
      // which can push it into extra batches.
      batches += n + (b + 2 * n) / b;
      i += 1 + length;
    }
  }
  return (vertices * 64 + batches * 144 + 16) / 4;
}

// Serialises the fields as eight 32-bit words, lowest byte first whatever the host's byte order,
// with the four flags sharing the second word. The last word is 0.
void qlMicrocodeClient::WriteRecord(uint8_t out[32]) const {
  const uint32_t words[8] = {uint32_t(m_type),
                             uint32_t(m_hasTexCoords) | uint32_t(m_hasNormals) << 8 | uint32_t(m_hasColours) << 16 |
                                 uint32_t(m_coloursFromIntensities) << 24,
                             uint32_t(m_batchSize),
                             uint32_t(m_primitivesPerBatch),
                             uint32_t(m_vertexTotal),
                             uint32_t(m_vertexTotal2),
                             uint32_t(m_packetSizeBytes),
                             0};
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 4; ++k) out[4 * i + k] = uint8_t(words[i] >> (8 * k));
}

// Writes the complete packet chain for the strips to out and returns its length in words, a
// multiple of four. m_sourceVertexCount must be set beforehand, since each index is checked
// against it. Records take precedence over the separate arrays when both are given.
int qlMicrocodeClient::AddStripVerts(uint32_t* out, int capacity, const uint16_t* stripData, int stripWordCount,
                                     int texCoordSets, const qlPrimitiveVertex* records, const mlVector4D* positions,
                                     const qlColor* colours, const mlVector4D* normals, const mlVector2D* texCoords,
                                     const float* intensities, bool permanent) {
  BoundedWriter w(out, capacity);
  if (!stripData) stripWordCount = 0;
  // Checks all strips before a word is written. The data is a run of lengths, each followed by its
  // indices, so {3, 0, 1, 2, 4, 3, 4, 5, 6} is a strip of three and one of four.
  for (int i = 0; i < stripWordCount;) {
    const int length = stripData[i];
    if (i + 1 + length > stripWordCount)
      zorFATAL("qlMicrocodeClient::AddStripVerts() -- strip at word %d runs past the %d words\n", i, stripWordCount);
    for (int k = 0; k < length; ++k)
      if (stripData[i + 1 + k] >= m_sourceVertexCount)
        zorFATAL("qlMicrocodeClient::AddStripVerts() -- index %d of a set of %d vertices\n", stripData[i + 1 + k],
                 m_sourceVertexCount);
    i += 1 + length;
  }
  const qlMeshVertexTweenDeviceInfo* tween =
      static_cast<const qlMeshVertexTweenDeviceInfo*>(g_quenvarInternal_currentMeshVertexTweenBeingCompiled);
  if (tween && (tween->vertexCount < m_sourceVertexCount || !tween->basePositions || !tween->targetPositions))
    zorFATAL("qlMicrocodeClient::AddStripVerts() -- tween keys of %d vertices for a set of %d\n", tween->vertexCount,
             m_sourceVertexCount);
  if (tween && m_hasNormals && (!tween->baseNormals || !tween->targetNormals))
    zorFATAL("qlMicrocodeClient::AddStripVerts() -- tween keys without normals\n");
  const TypeRow& row = m_primitiveTypeList[m_type];
  const bool sprite = IsCompilingGeometryWithVertexAttribute(c_attributeSprite);
  const bool directNormals = IsCompilingGeometryWithVertexAttribute(c_attributeDirectNormals);
  // Normals and colours share one slot per vertex, so at most one of them can be sent. The global
  // flag picks which one gives way.
  bool keepNormals = m_hasNormals != 0, keepColours = m_hasColours != 0;
  if (keepNormals && keepColours) {
    if (g_ps2VertexColorNukesNormals)
      keepNormals = false;
    else
      keepColours = false;
  }
  int sets = g_qlInternalHack_ignoreSecondPassTextureCoords ? 1 : texCoordSets;
  if (sets > 2) sets = 2;
  if (sets < 1) sets = 1;
  const bool dual = (sets == 2 || g_qlInternalHack_useDualTextureStripLengths) && m_hasTexCoords;
  // Two-texture batches are limited to 21 vertices. The permanent client sets the same value
  // before estimating its buffer, so the estimate and the writing agree.
  if (sets == 2 || g_qlInternalHack_useDualTextureStripLengths) m_batchSize = 21;
  const bool line = row.gsPrimitive == 1;
  const bool hasTex = m_hasTexCoords && !line;
  // Quadwords per vertex: lines have colour and position, other types have texture coordinates,
  // then normal or colour, then position. The position is therefore at b + cl for the first vertex
  // in both layouts.
  const int cl = line ? 2 : 3;
  const int batchSize = m_batchSize < c_maxBatch ? m_batchSize : c_maxBatch;
  g_lastMicrocodeClientStripVertCount = 0;
  g_lastMicrocodeClientStripCount = 0;
  if (stripData && stripWordCount > 0) m_vertexTotal += stripData[0];

  uint32_t prim = sprite ? 6 : line ? 2 : row.gsPrimitive;
  // In the GS PRIM register these bits select Gouraud shading, texturing and alpha blending; 0x80
  // below adds antialiasing.
  prim |= 0x58;
  if (line && g_antiAliasLines) prim |= 0x80;
  const bool fan = m_type == 5 && !sprite;
  const int carry = sprite ? 0 : int(row.carriedOver);

  int stripStart = 0;   // word index of the current strip's length
  int pos = 0;          // next vertex of the current strip
  int32_t prefix[2];
  int prefixCount = 0;
  int bufferIndex = 0;
  bool first = true;
  // Tests for remaining work and also moves on: once a strip is used up it steps to the next
  // length word, passes over empty strips and forgets the carried vertices, so separate strips
  // don't get joined.
  auto stripsLeft = [&]() {
    while (stripStart < stripWordCount && pos >= stripData[stripStart]) {
      stripStart += 1 + stripData[stripStart];
      pos = 0;
      prefixCount = 0;
    }
    return stripData && stripStart < stripWordCount;
  };

  // The body runs once even with no strips, so the result still has a valid tag that can end a DMA
  // call.
  while (first || stripsLeft()) {
    first = false;
    // The tag's place is kept here and filled in once the packet's size is known.
    uint32_t* tag = w.Here();
    w.Put(0);
    w.Put(0);
    w.Put(0x01000101u);  // STCYCL 1, 1
    w.Put(0x11000000u);  // FLUSH
    if (dual) {
      // Two pairs of GIF tags; 0x200 selects the GS's second drawing context for the first pair.
      // In each pair the first tag also sets the lowest PRIM bit, which turns a triangle strip (4)
      // into a fan (5).
      w.Put(Unpack(c_V4_32, 4, 1020));
      const uint32_t tags[4][2] = {{0x8005u, (prim | 0x200) << 15 | 0x3000C000u},
                                   {0x8000u, (prim | 0x200) << 15 | 0x30004000u},
                                   {0x8005u, prim << 15 | 0x3000C000u},
                                   {0x8000u, prim << 15 | 0x30004000u}};
      for (const auto& t : tags) {
        w.Put(t[0]);
        w.Put(t[1]);
        w.Put(0x412);
        w.Put(0);
      }
    } else {
      const uint32_t list = line ? 0x41 : 0x412;
      w.Put(Unpack(c_V4_32, 2, 1022));
      w.Put(0x8005u);
      w.Put(prim << 15 | 0x3000C000u);
      w.Put(list);
      w.Put(0);
      w.Put(0x8000u);
      w.Put(prim << 15 | (line ? 0x20004000u : 0x30004000u));
      w.Put(list);
      w.Put(0);
    }
    // Write one quadword, then step by cl. With cl = 3 an UNPACK to b + 3 puts vertex k at b + 3 +
    // 3k, so separate UNPACKs interleave into one record per vertex.
    const uint32_t stcycl = 0x01000100u | uint32_t(cl);
    w.Put(stcycl);
    if (hasTex && !dual) {
      // Loads the VIF row register with 1.0 and a mask that takes z from it. Masked texture
      // UNPACKs then send just two floats and still get z = 1. The unmasked ones ignore this
      // state.
      w.Put(0x30000000u);
      for (int i = 0; i < 4; ++i) w.PutFloat(1.0f);
      w.Put(0x20000000u);
      w.Put(0x10101010u);
    }
    for (int batch = 0; batch < c_batchesPerPacket && stripsLeft(); ++batch) {
      // The batch: carried vertices, then as many new ones as fit.
      const int length = stripData[stripStart];
      const uint16_t* strip = stripData + stripStart + 1;
      int32_t idx[c_maxBatch];
      int n = 0;
      for (int k = 0; k < prefixCount; ++k) idx[n++] = prefix[k];
      // Carried vertices use up room in the batch. A strip of 60 with batches of 28 and a carry of
      // 2 splits into 28, 2 + 26 and 2 + 6 vertices.
      const int take = std::min(batchSize - n, length - pos);
      for (int k = 0; k < take; ++k) idx[n++] = strip[pos + k];
      if (pos == 0) ++g_lastMicrocodeClientStripCount;
      pos += take;
      g_lastMicrocodeClientStripVertCount += n;
      if (pos < length) {
        if (fan) {
          // Each triangle of a fan needs the hub, so a continued fan restarts with the strip's
          // first vertex and the last one sent.
          prefix[0] = strip[0];
          prefix[1] = idx[n - 1];
          prefixCount = 2;
        } else {
          prefixCount = carry;
          // A continued strip repeats its last vertices, so the triangles or lines across the
          // batch boundary aren't lost.
          for (int k = 0; k < carry; ++k) prefix[k] = idx[n - carry + k];
        }
      }
      // Batches rotate through the three buffers, so one can be filled while the program still
      // works on another. ITOP tells the program which buffer to read.
      const int b = c_inputBufferBase + c_inputBufferSize * bufferIndex;
      bufferIndex = (bufferIndex + 1) % 3;
      w.Put(0x04000000u | uint32_t(b));  // ITOP
      w.Put(Unpack(c_S32, 1, b));
      w.Put(uint32_t(n) | 0x8000u);
      float offset[2][2] = {{0, 0}, {0, 0}};
      // The shift is baked into permanent data only. Sprites are left out, as are lines, which
      // have no texture slot.
      if (permanent && m_hasTexCoords && texCoords && !sprite && !line) {
        for (int s = 0; s < sets; ++s) {
          offset[s][0] = g_normaliseTextureU ? OptimalOffset(texCoords, sets, s, idx, n, true) : 0.0f;
          offset[s][1] = g_normaliseTextureV ? OptimalOffset(texCoords, sets, s, idx, n, false) : 0.0f;
        }
      }
      auto position = [&](int k) {
        const int v = VertexOf(idx[k]);
        if (records) return mlVector4D(records[v].x, records[v].y, records[v].z, 1.0f);
        return positions ? positions[v] : mlVector4D();
      };
      auto tex = [&](int k, int s) {
        const int v = VertexOf(idx[k]);
        if (records) return mlVector2D(records[v].u, records[v].v);
        return texCoords ? texCoords[v * sets + s] : mlVector2D();
      };
      // Positions.
      if (dual && sets == 2) {
        w.Put(Unpack(c_V4_32, n, b + 3));
        for (int k = 0; k < n; ++k) {
          const mlVector4D p = position(k);
          w.PutFloat(p.x);
          w.PutFloat(p.y);
          w.PutFloat(p.z);
          w.PutFloat(tex(k, 1).x + offset[1][0]);
        }
      } else if (tween) {
        // The pair's first key, and 60 quadwords on what it takes to reach the second.
        w.Put(Unpack(c_V3_32, n, b + cl));
        for (int k = 0; k < n; ++k) {
          const mlVector3D& p = tween->basePositions[VertexOf(idx[k])];
          w.PutFloat(p.x);
          w.PutFloat(p.y);
          w.PutFloat(p.z);
        }
        w.Put(Unpack(c_V3_32, n, b + cl + c_tweenDifferenceOffset));
        // Sends target minus base, so the blend is base + t * difference: from 2 to 5 the
        // difference is 3, and t = 0.5 gives 3.5.
        for (int k = 0; k < n; ++k) {
          const int v = VertexOf(idx[k]);
          const mlVector3D d = tween->targetPositions[v] - tween->basePositions[v];
          w.PutFloat(d.x);
          w.PutFloat(d.y);
          w.PutFloat(d.z);
        }
      } else {
        w.Put(Unpack(c_V3_32, n, b + cl));
        for (int k = 0; k < n; ++k) {
          const mlVector4D p = position(k);
          w.PutFloat(p.x);
          w.PutFloat(p.y);
          w.PutFloat(p.z);
        }
      }
      // Normals, pre-transposed four at a time unless direct.
      auto normalPacket = [&](int at, float fourth, auto&& normalOf) {
        if (directNormals) {
          w.Put(Unpack(c_V3_32, n, at));
          for (int k = 0; k < n; ++k) {
            const mlVector3D v = normalOf(VertexOf(idx[k]));
            w.PutFloat(v.x);
            w.PutFloat(v.y);
            w.PutFloat(v.z);
          }
        } else {
          // Groups of four are sent as all x, all y, all z and a constant. The count is rounded
          // up, so 6 vertices send 8 normals, and the unused places repeat vertex 0's normal,
          // which needs a non-empty vertex set.
          const int n4 = (n + 3) & ~3;
          w.Put(Unpack(c_V4_32, n4, at));
          for (int g = 0; g < n4; g += 4) {
            mlVector3D v[4];
            for (int k = 0; k < 4; ++k) v[k] = normalOf(g + k < n ? VertexOf(idx[g + k]) : 0);
            for (int k = 0; k < 4; ++k) w.PutFloat(v[k].x);
            for (int k = 0; k < 4; ++k) w.PutFloat(v[k].y);
            for (int k = 0; k < 4; ++k) w.PutFloat(v[k].z);
            for (int k = 0; k < 4; ++k) w.PutFloat(fourth);
          }
        }
      };
      if (keepNormals && tween) {
        normalPacket(b + 2, 1.0f, [&](int v) { return tween->baseNormals[v]; });
        // The constant is 1 in the base and 0 in the difference, so it is still 1 after blending.
        normalPacket(b + 2 + c_tweenDifferenceOffset, 0.0f,
                     [&](int v) { return tween->targetNormals[v] - tween->baseNormals[v]; });
      } else if (keepNormals && normals) {
        normalPacket(b + 2, 1.0f, [&](int v) { return mlVector3D(normals[v].x, normals[v].y, normals[v].z); });
      }
      // Colours.
      if (keepColours && (colours || records || intensities)) {
        const int at = line ? b + 1 : b + 2;
        const bool sixteen = (intensities && m_coloursFromIntensities) || !g_ps2Use32BitVertexColour;
        if (sixteen) {
          // Two 16-bit colours share a word and an odd last one is paired with 0: 5 vertices take
          // 3 words. The unsigned flag matters for both colour formats, as an 0x80 channel would
          // otherwise be sign-extended.
          w.Put(Unpack(c_V4_5, n, at, true));
          for (int k = 0; k < n; k += 2) {
            uint16_t half[2] = {0, 0};
            for (int j = 0; j < 2 && k + j < n; ++j) {
              const int v = VertexOf(idx[k + j]);
              if (intensities && m_coloursFromIntensities)
                half[j] = Colour16(qlColorManager::ConvertIntensityToRGB(intensities[v]));
              else if (records)
                half[j] = Colour16(records[v].colour);
              else
                half[j] = Colour16(colours[v]);
            }
            w.Put(uint32_t(half[0]) | uint32_t(half[1]) << 16);
          }
        } else {
          w.Put(Unpack(c_V4_8, n, at, true));
          for (int k = 0; k < n; ++k) {
            const int v = VertexOf(idx[k]);
            w.Put(records ? Halved(records[v].colour, line) : Colour32(colours[v]));
          }
        }
      }
      // The tween program blends the colour slot too: it must not move.
      if (tween && !keepNormals) {
        // A difference of zero leaves the slot as it was. Without this write the blend would read
        // whatever an earlier batch left there.
        w.Put(Unpack(c_V4_5, n, b + 2 + c_tweenDifferenceOffset, true));
        for (int k = 0; k < n; k += 2) w.Put(0);
      }
      // Texture coordinates, or the fixed values the program expects.
      if (hasTex) {
        if (dual && sets == 2) {
          w.Put(Unpack(c_V4_32, n, b + 1));
          for (int k = 0; k < n; ++k) {
            const mlVector2D t1 = tex(k, 0), t2 = tex(k, 1);
            w.PutFloat(t1.x + offset[0][0]);
            w.PutFloat(t1.y + offset[0][1]);
            w.PutFloat(1.0f);
            // Texture w is the second set's v; its u has already gone out with the position.
            w.PutFloat(t2.y + offset[1][1]);
          }
        } else {
          w.Put(Unpack(c_V2_32 | c_mask, n, b + 1));
          for (int k = 0; k < n; ++k) {
            const mlVector2D t = tex(k, 0);
            w.PutFloat(t.x + offset[0][0]);
            w.PutFloat(t.y + offset[0][1]);
          }
        }
      } else if (!line) {
        w.Put(Unpack(c_V3_32, n, b + 1));
        for (int k = 0; k < n; ++k) {
          w.PutFloat(0.222222f);
          w.PutFloat(0.333333f);
          w.PutFloat(1.0f);
        }
      }
      // Goes after the vertex data and before the program is started, so the weights are in place
      // when it reads the batch.
      if (IsCompilingGeometryWithEnvelopeWeights()) WriteEnvelopeWeights(w, b, idx, n, stcycl);
      w.Put(0x17000000u);  // MSCNT
    }
    w.Put(0x11000000u);  // FLUSH
    // Zero words are NOPs to the VIF. The register packet that follows has to start on a quadword.
    w.PadToQuadword();
    // SCANMSK back to 0: the register packet's words join this packet.
    uint32_t* const savedStart = startVU1Task;
    uint32_t* const savedCursor = currentVU1Task;
    uint32_t* const savedEnd = currentVU1TaskEnd;
    // SetGSRegister appends to the current display list, so the list's globals are pointed at this
    // buffer for one call and then put back. The 12 words are checked first, against the same end
    // as all other writes.
    currentVU1Task = w.Here();
    currentVU1TaskEnd = w.End();
    if (currentVU1TaskEnd - currentVU1Task < 12)
      zorFATAL("ERROR - Estimate DrawListSize too small! (%d > %d\n", w.Written() + 12, capacity);
    qlRenderDevice_PlayStation2::SetGSRegister(0x22, 0);
    w.Advance(currentVU1Task);
    startVU1Task = savedStart;
    currentVU1Task = savedCursor;
    currentVU1TaskEnd = savedEnd;
    const int bytes = int(w.Here() - tag) * 4;
    if (bytes % 16 != 0) zorFATAL("Error! Packing hasn't worked!\n");
    const bool last = !stripsLeft();
    // The last packet gets a DMA return tag when this client's data is reached by a call, as
    // Render does; otherwise a continue tag runs on into what follows. The count leaves out the
    // tag itself, so 640 bytes give 39.
    tag[0] = (last && RenderCallDataPacket() ? 0x60000000u : 0x10000000u) | uint32_t(bytes / 16 - 1);
    if (last) break;
  }
  m_packetSizeBytes = w.Written() * 4;
  return w.Written();
}

// A DMA call tag jumps to the stored packet, whose final return tag brings the transfer back here.
// The VIF codes start the renderer and wait for its first stop; each batch's MSCNT then resumes it
// from there.
void qlMicrocodeClient::Render() {
  qlPS2Internal_AppendQuadword(0x50000000u, GetAddressForDMA(GetDataPacket()), 0x14000000u | uint32_t(rendererMicrocode),
                               0x11000000u);
}

// Starts the renderer with a tag of no payload, so DMA falls through to the packets PostRender
// places directly behind it.
void qlMicrocodeClient::RenderPrimitive() {
  qlPS2Internal_AppendQuadword(0x10000000u, 0, 0x14000000u | uint32_t(rendererMicrocode), 0x11000000u);
  PostRender();
}

// ---------------------------------------------------------------- permanent

qlMicrocodeClientPermanent::qlMicrocodeClientPermanent(int type, bool textureCoords, bool normals, bool colours,
                                                       bool intensities, const uint16_t* stripData,
                                                       int stripWordCount, int vertexCount, int texCoordSets,
                                                       const mlVector4D* positions, const qlColor* colourArray,
                                                       const mlVector4D* normalArray, const mlVector2D* texCoords,
                                                       const float* intensityArray)
    : qlMicrocodeClient(type, textureCoords, normals, colours, intensities) {
  // Must precede the estimate: smaller batches mean more of them, and the buffer is sized from
  // that number.
  if (texCoordSets == 2 || g_qlInternalHack_useDualTextureStripLengths) m_batchSize = 21;
  m_sourceVertexCount = vertexCount;
  const int estimate = GetDataPacketSizeEstimateWords(vertexCount, stripWordCount, stripData);
  uint32_t* buffer;
  {
    zorMemoryAllocationContext context(zorMemoryPool_TransferDMA | zorMemoryPool_Normal);
    // Scratch space for the estimated size. The finished packet is then copied into DMA memory at
    // its exact length, so the surplus isn't kept for the life of the client.
    buffer = static_cast<uint32_t*>(zorInternal_OperatorNew(size_t(estimate) * 4 + 16));
  }
  const int words = AddStripVerts(buffer, estimate, stripData, stripWordCount, texCoordSets, nullptr, positions,
                                  colourArray, normalArray, texCoords, intensityArray, true);
  if (!ms_DMAMemAllocator) zorFATAL("qlMicrocodeClientPermanent -- no DMA memory allocator\n");
  m_dataPacket = ms_DMAMemAllocator->AllocDMAMemWords(words, qlPS2_DMAMemAlign_None);
  std::memcpy(m_dataPacket, buffer, size_t(words) * 4);
  zorInternal_OperatorDelete(buffer);
  g_lastMicrocodeClientPermanentMemorySize = words * 4;
}

qlMicrocodeClientPermanent::~qlMicrocodeClientPermanent() {
  if (m_dataPacket && ms_DMAMemAllocator) ms_DMAMemAllocator->FreeDMAMem(m_dataPacket, qlPS2_DMAMemAlign_None);
}

// ---------------------------------------------------------------- temporary

namespace {
// One staging area shared by all temporary clients. Each client fills it from index 0, so a client
// has to be rendered before another starts adding vertices.
mlVector4D staticVertex[1024];
qlColor staticColor[1024];
mlVector2D staticTexCoords[1024];
uint16_t staticIndex[1024];
}  // namespace

// Temporary geometry has colours and no normals. With flatColour set, each primitive takes the
// colour of its first vertex.
qlMicrocodeClientTemp::qlMicrocodeClientTemp(int type, bool textureCoords, bool flatColour)
    : qlMicrocodeClient(type, textureCoords, false, true, false),
      m_primitiveVertices(nullptr),
      m_vertexCount(0),
      m_verticesInPrimitive(0),
      m_indexCount(0),
      m_lengthSlot(-1),
      m_flatColourFlag(flatColour),
      m_firstVertex(0) {}

qlMicrocodeClientTemp::~qlMicrocodeClientTemp() {}

// Keeps the pointer without copying, so the vertices must stay valid until PostRender has read
// them. Setting it makes PostRender ignore what AddVertex collected.
void qlMicrocodeClientTemp::SetPrimitiveVertices(const qlPrimitiveVertex* vertices, int count) {
  m_primitiveVertices = vertices;
  m_vertexCount = count;
}

// For connected types this reserves a length word ahead of the indices, which EndPrimitive fills
// in. Strips of 3 and 4 vertices give {3, 0, 1, 2, 4, 3, 4, 5, 6}. The 0 written meanwhile marks
// an unfinished strip as empty.
void qlMicrocodeClientTemp::StartPrimitive() {
  if (m_primitiveTypeList[m_type].connected) {
    if (m_indexCount >= 1023) zorFATAL("Early Error! index count exceeds max\n");
    m_lengthSlot = m_indexCount++;
    staticIndex[m_lengthSlot] = 0;
  }
  m_verticesInPrimitive = 0;
  m_firstVertex = 1;
}

// Copies the vertex into the staging arrays under a new index, so vertices aren't shared between
// primitives. Length words use index space too, which is why the two counts are checked
// separately.
void qlMicrocodeClientTemp::AddVertex(const qlPrimitiveVertex* v) {
  if (m_indexCount >= 1023 || m_vertexCount >= 1024) zorFATAL("Early Error! index count exceeds max\n");
  const int k = m_vertexCount++;
  staticVertex[k] = mlVector4D(v->x, v->y, v->z, 1.0f);
  const auto convert = [](uint32_t c) {
    if (c == 0xFFFFFFFFu) return qlColorWhite;
    return qlColor(float(c >> 16 & 0xFF) / 255, float(c >> 8 & 0xFF) / 255, float(c & 0xFF) / 255,
                   float(c >> 24) / 255);
  };
  if (m_flatColourFlag) {
    if (m_firstVertex) {
      m_flatColour = convert(v->colour);
      m_firstVertex = 0;
    }
    staticColor[k] = m_flatColour;
  } else {
    staticColor[k] = convert(v->colour);
  }
  if (m_hasTexCoords) staticTexCoords[k] = mlVector2D(v->u, v->v);
  staticIndex[m_indexCount++] = uint16_t(k);
  ++m_verticesInPrimitive;
}

void qlMicrocodeClientTemp::EndPrimitive() {
  if (m_primitiveTypeList[m_type].connected && m_lengthSlot >= 0) staticIndex[m_lengthSlot] = uint16_t(m_verticesInPrimitive);
}

// Writes straight at the display list cursor, limited to the space left, and afterwards claims the
// quadwords used. AddStripVerts restores the cursor it borrows, so the claim starts at the same
// place.
void qlMicrocodeClientTemp::PostRender() {
  const int capacity = int(currentVU1TaskEnd - currentVU1Task);
  int words;
  m_sourceVertexCount = m_vertexCount;
  if (m_primitiveVertices) {
    SetRenderPrimitiveIndexArrayVertexCount(m_vertexCount);
    // The strip's length word is added to the index count. Without the array's length having been
    // set just before, the strip check would compare against an older count.
    words = AddStripVerts(currentVU1Task, capacity, g_fastPathStripIndexArray, m_vertexCount + 1, 1,
                          m_primitiveVertices, nullptr, nullptr, nullptr, nullptr, nullptr, false);
  } else {
    words = AddStripVerts(currentVU1Task, capacity, staticIndex, m_indexCount, 1, nullptr, staticVertex, staticColor,
                          nullptr, staticTexCoords, nullptr, false);
  }
  qlPS2Internal_AppendToDisplayList(words / 4);
}

// ---------------------------------------------------------------- immediate primitives

namespace {
constexpr int c_vifPacketsPerDMAPacket = 128;
}

qlMicrocodePrimitive::qlMicrocodePrimitive()
    : m_open(false),
      m_sprites(false),
      m_type(4),
      m_bufferIndex(0),
      m_vifPackets(0),
      m_verticesInVIFPacket(0),
      m_verticesWritten(0),
      m_vuAddress(0),
      m_cursor(nullptr),
      m_countWord(nullptr),
      m_vifPacketStart(nullptr),
      m_dmaTag(nullptr),
      m_group{},
      m_groupCount(0),
      m_last{},
      m_stripContinues(false) {}

qlMicrocodePrimitive::~qlMicrocodePrimitive() {}

// Writes through a private cursor; the shared one stays put until EndSet. Nothing else may append
// to the display list while a set is open, or the two would overwrite each other.
void qlMicrocodePrimitive::Put(uint32_t w) {
  if (!m_cursor || m_cursor >= currentVU1TaskEnd) zorFATAL("BeginDisplayListDmaTransfer() -- DMA list overflow");
  *m_cursor++ = w;
}

// The first packet's tag also starts the renderer and waits for it to stop. Later ones carry NOPs
// there, since each batch resumes the running program.
void qlMicrocodePrimitive::StartDMAPacket(bool first) {
  m_dmaTag = m_cursor;
  Put(0x10000000u);
  Put(0);
  Put(first ? 0x14000000u | uint32_t(rendererMicrocode) : 0);
  Put(first ? 0x11000000u : 0);
  m_vifPackets = 0;
}

void qlMicrocodePrimitive::EndDMAPacket() {
  while ((m_cursor - m_dmaTag) % 4) Put(0);
  m_dmaTag[0] = 0x10000000u | uint32_t((m_cursor - m_dmaTag) / 4 - 1);
}

// Opens a set and sends the state that applies to all its batches: GIF tags, the three-quadword
// write cycle, and the row register and mask that supply z = 1 for texture coordinates. The VIF
// keeps these settings, so further DMA packets don't repeat them.
void qlMicrocodePrimitive::PrimitiveStart(int type) {
  if (type < 0 || type >= c_qlMicrocodePrimitiveTypeCount)
    zorFATAL("qlMicrocodePrimitive -- primitive type %d out of range\n", type);
  m_type = type;
  m_sprites = type == 6;
  m_verticesWritten = 0;
  m_verticesInVIFPacket = 0;
  m_groupCount = 0;
  m_bufferIndex = 0;
  m_stripContinues = false;
  m_vifPacketStart = nullptr;
  m_cursor = currentVU1Task;
  m_open = true;
  StartDMAPacket(true);
  const uint32_t prim = qlMicrocodeClient::m_primitiveTypeList[type].gsPrimitive | 0x58;
  Put(0x01000101u);
  Put(0);
  Put(0x6C0203FEu);
  const uint32_t tags[8] = {0x8005u, prim << 15 | 0x3000C000u, 0x412, 0, 0x8000u, prim << 15 | 0x30004000u, 0x412, 0};
  for (uint32_t t : tags) Put(t);
  Put(0x01000103u);
  Put(0x30000000u);
  for (int i = 0; i < 4; ++i) Put(FloatBits(1.0f));
  Put(0x20000000u);
  Put(0x10101010u);
}

// The open batch is closed before the limit is tested, because closing may drop an empty batch and
// lower the count.
void qlMicrocodePrimitive::StartVIFPacket() {
  if (m_vifPacketStart) EndVIFPacket();
  if (m_vifPackets >= c_vifPacketsPerDMAPacket) {
    EndDMAPacket();
    StartDMAPacket(false);
  }
  const int b = c_inputBufferBase + c_inputBufferSize * m_bufferIndex;
  m_bufferIndex = (m_bufferIndex + 1) % 3;
  m_vifPacketStart = m_cursor;
  Put(0x04000000u | uint32_t(b));
  Put(0x60010000u | uint32_t(b));
  // The number of vertices isn't known yet; EndVIFPacket writes it here.
  m_countWord = m_cursor;
  Put(0);
  m_vuAddress = b + 1;
  m_verticesInVIFPacket = 0;
  ++m_vifPackets;
}

// Sends the collected vertices as three interleaved UNPACKs: positions in slot 2, colours in slot
// 1 and texture coordinates in slot 0. Gathering 4 vertices, or 8 sprites, spreads the cost of the
// three codes.
void qlMicrocodePrimitive::FlushGroup() {
  if (m_groupCount == 0) return;
  const int n = m_groupCount;
  Put(Unpack(c_V3_32, n, m_vuAddress + 2));
  for (int k = 0; k < n; ++k) {
    Put(FloatBits(m_group[k].x));
    Put(FloatBits(m_group[k].y));
    Put(FloatBits(m_group[k].z));
  }
  Put(Unpack(c_V4_8, n, m_vuAddress + 1, true));
  for (int k = 0; k < n; ++k) Put(Halved(m_group[k].colour, false));
  if (m_sprites) {
    // A sprite sends one float, its size. The VIF copies a single value to all fields and the mask
    // replaces z with 1.
    Put(Unpack(c_S32 | c_mask, n, m_vuAddress));
    for (int k = 0; k < n; ++k) Put(FloatBits(m_group[k].s));
  } else {
    Put(Unpack(c_V2_32 | c_mask, n, m_vuAddress));
    for (int k = 0; k < n; ++k) {
      Put(FloatBits(m_group[k].s));
      Put(FloatBits(m_group[k].t));
    }
  }
  // Moves on by a full group even if fewer were sent. A partial group occurs just at the end of a
  // batch, after which the address is set anew.
  m_vuAddress += 3 * (m_sprites ? 8 : 4);
  m_groupCount = 0;
}

void qlMicrocodePrimitive::EndVIFPacket() {
  if (!m_vifPacketStart) return;
  FlushGroup();
  if (m_verticesInVIFPacket == 0 && !m_sprites) {
    // An empty strip batch is dropped.
    m_cursor = m_vifPacketStart;
    --m_vifPackets;
  } else {
    *m_countWord = uint32_t(m_verticesInVIFPacket) | 0x8000u;
    Put(0x11000000u);
    Put(0x17000000u);
  }
  m_vifPacketStart = nullptr;
}

// Opens batches on demand and sends each group once it is full. A strip of 40 vertices makes
// batches of 28 and 2 + 12. A strip of exactly 28 stays in one batch, as a new one starts with the
// next vertex.
void qlMicrocodePrimitive::AddVertex(const Vertex& v) {
  if (!m_open) zorFATAL("qlMicrocodePrimitive -- a vertex outside a primitive set\n");
  const int perPacket = m_sprites ? 16 : 28;
  if (!m_vifPacketStart || m_verticesInVIFPacket >= perPacket) {
    // Must be worked out before StartVIFPacket, which resets the vertex count and the packet start
    // it depends on.
    const bool carry = !m_sprites && m_vifPacketStart && m_verticesInVIFPacket >= perPacket;
    StartVIFPacket();
    if (carry) {
      // The strip goes on: the new batch starts with its last two vertices.
      for (const Vertex& last : m_last) {
        m_group[m_groupCount++] = last;
        ++m_verticesInVIFPacket;
      }
    }
  }
  m_group[m_groupCount++] = v;
  ++m_verticesInVIFPacket;
  ++m_verticesWritten;
  m_last[0] = m_last[1];
  m_last[1] = v;
  if (m_groupCount == (m_sprites ? 8 : 4)) FlushGroup();
}

void qlMicrocodePrimitive::PrimitiveStartTriStrip() {
  if (!m_open) zorFATAL("qlMicrocodePrimitive -- a strip outside a primitive set\n");
  // Forces a new batch, so the strip isn't joined to the previous one and none of its vertices are
  // carried over. If the last batch is still empty it is dropped.
  StartVIFPacket();
}

void qlMicrocodePrimitive::PrimitiveAddTriStripVertex(const mlVector3D& p, uint32_t colour, float u, float v) {
  AddVertex(Vertex{p.x, p.y, p.z, colour, u, v});
}

void qlMicrocodePrimitive::PrimitiveAddTriStripVertex(float x, float y, float z, uint32_t colour, float u, float v) {
  AddVertex(Vertex{x, y, z, colour, u, v});
}

// The size travels in the s field and t is unused, matching the single float FlushGroup sends for
// sprites.
void qlMicrocodePrimitive::PrimitiveAddSpriteVertex(const mlVector3D& p, uint32_t colour, float size) {
  AddVertex(Vertex{p.x, p.y, p.z, colour, size, 0.0f});
}

void qlMicrocodePrimitive::PrimitiveAddSpriteVertex(float x, float y, float z, uint32_t colour, float size) {
  AddVertex(Vertex{x, y, z, colour, size, 0.0f});
}

// Closes the last batch and packet, then moves the shared cursor past everything written. Until
// then the set isn't part of the display list. Calling it with no set open does nothing.
void qlMicrocodePrimitive::EndSet() {
  if (!m_open) return;
  EndVIFPacket();
  if (m_verticesWritten > 0) Put(0x11000000u);
  EndDMAPacket();
  currentVU1Task = m_cursor;
  m_open = false;
}

void qlMicrocodePrimitive::PrimitiveEndSpriteSet() { EndSet(); }

void qlMicrocodePrimitive::PrimitiveEndTriStripSet() {
  // Remembered because EndSet clears the flag. The register write appends at the shared cursor, so
  // it has to come after EndSet has moved it; otherwise it would overwrite the set.
  const bool open = m_open;
  EndSet();
  if (open) qlRenderDevice_PlayStation2::SetGSRegister(0x22, 0);
}
