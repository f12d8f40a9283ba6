/*
 * Keeps the console's vertex arrays and turns them into VU1 packets, or reads such packets back
 * from a file. A vertex set is filled through its Lock calls; the geometry set's constructor then
 * passes the raw arrays and the face set's strips to a permanent microcode client and keeps the
 * packet that client holds. Serialise stores the packet with a 32 byte client record, and on input
 * checks both before the words reach DMA memory. Compile options and results travel through
 * globals, so the constructor's steps must stay in order and must not be nested.
 */
#include "graphics/ps2/QL_GeometrySet_Playstation2.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_MeshDevice.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_PS2DMAMemAllocator.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "platform/pf_le.h"

bool g_ps2GeometrySetUsePacketVertexCount = true;
bool g_optimiseTextureCoords = false;
const void* g_quenvarInternal_currentOptimisationVertexSet = nullptr;
extern float g_clipSpaceToGuardbandClipSpaceScale[4];

namespace {

constexpr int c_geometrySetVersion = 0x21110044;
constexpr int c_recordBytes = 32;

// The field holds the stage count less one, so a mask with no stage bits still means one stage and
// a field of 1 means two.
int Stages(uint32_t mask) { return int((mask & qlVertexAttribute_TextureStageMask) >> 18) + 1; }

template <typename T>
T* NewArray(int n) {
  // A count of 0 gives null, which the Lock methods and Clone test for. The elements are only
  // default-initialised, so the constructor writes the starting values it relies on.
  return n > 0 ? new T[size_t(n)] : nullptr;
}

// A client rebuilt from its stored record around a packet read from a file.
class StoredClient : public qlMicrocodeClient {
 public:
  // The record is a row of little-endian words: primitive type, flags, batch size, primitives per
  // batch, two vertex totals and the packet size; its last four bytes are not read. The flag word
  // has one byte per flag, so 0x00010001 means texture coordinates and colours, without normals or
  // intensities. The base gets false for its flags and the stored values then replace them.
  StoredClient(const uint8_t record[c_recordBytes])
      : qlMicrocodeClient(int(pfGetLe32(record)), false, false, false, false) {
    const uint32_t flags = pfGetLe32(record + 4);
    m_hasTexCoords = uint8_t(flags & 1);
    m_hasNormals = uint8_t((flags >> 8) & 1);
    m_hasColours = uint8_t((flags >> 16) & 1);
    m_coloursFromIntensities = uint8_t((flags >> 24) & 1);
    m_batchSize = int32_t(pfGetLe32(record + 8));
    m_primitivesPerBatch = int32_t(pfGetLe32(record + 12));
    m_vertexTotal = int32_t(pfGetLe32(record + 16));
    m_vertexTotal2 = int32_t(pfGetLe32(record + 20));
    m_packetSizeBytes = int32_t(pfGetLe32(record + 24));
  }
  // This client owns the packet given to SetPacket. The geometry set holds a second pointer to the
  // same words and must not free them itself.
  ~StoredClient() override {
    if (m_dataPacket && ms_DMAMemAllocator) ms_DMAMemAllocator->FreeDMAMem(m_dataPacket, qlPS2_DMAMemAlign_None);
  }
  bool RenderCallDataPacket() override { return true; }
  uint32_t* GetDataPacket() override { return m_dataPacket; }
  void SetPacket(uint32_t* packet) { m_dataPacket = packet; }
};

}  // namespace

// ---------------------------------------------------------------- vertex sets

qlVertexSet_Playstation2::qlVertexSet_Playstation2(int n, uint32_t attributes, qlRenderDeviceBase*)
    : qlVertexSet(n, attributes),
      m_positions(nullptr),
      m_normals(nullptr),
      m_textureCoords(nullptr),
      m_colors(nullptr),
      m_intensities(nullptr),
      m_bytesPerVertex(0),
      m_locked(false) {
  if (n < 0) zorFATAL("qlVertexSet_Playstation2 -- %d vertices\n", n);
  if (attributes & qlVertexAttribute_Position) {
    m_positions = NewArray<mlVector4D>(n);
    m_bytesPerVertex += 16;
    // Written once here, because LockPosition hands out three-component vectors and its users have
    // no need to touch w.
    for (int i = 0; i < n; ++i) m_positions[i].w = 1.0f;
  }
  if (attributes & qlVertexAttribute_Normal) {
    m_normals = NewArray<mlVector4D>(n);
    m_bytesPerVertex += 16;
  }
  if (attributes & qlVertexAttribute_Color) {
    m_colors = NewArray<qlColor>(n);
    m_bytesPerVertex += 16;
    for (int i = 0; i < n; ++i) m_colors[i] = qlColorWhite;
  }
  if (attributes & qlVertexAttribute_Intensity) {
    m_intensities = NewArray<float>(n);
    m_bytesPerVertex += 4;
    for (int i = 0; i < n; ++i) m_intensities[i] = 1.0f;
  }
  if (attributes & qlVertexAttribute_TextureCoords) {
    // The stages of one vertex lie side by side. With two stages, vertex 3 starts at element 6 and
    // the step from vertex to vertex is 16 bytes, which is what LockTextureCoords hands out.
    m_textureCoords = NewArray<mlVector2D>(n * Stages(attributes));
    m_bytesPerVertex += 8 * Stages(attributes);
  }
}

qlVertexSet_Playstation2::~qlVertexSet_Playstation2() {
  delete[] m_positions;
  delete[] m_normals;
  delete[] m_textureCoords;
  delete[] m_colors;
  delete[] m_intensities;
  m_vertexCount = 0;
}

int qlVertexSet_Playstation2::GetTextureStageCount() const { return Stages(m_attributes); }

// Each four-float element is seen as three floats, and the stride of 16 steps over w. The mode and
// the last index are ignored; the pointer is null if the set has no positions.
void qlVertexSet_Playstation2::LockPosition(AccessMode, int first, int, qlVertexIterator<mlVector3D>& it) {
  m_locked = true;
  it.pointer = m_positions ? reinterpret_cast<mlVector3D*>(m_positions + first) : nullptr;
  it.stride = 16;
}

void qlVertexSet_Playstation2::LockNormal(AccessMode, int first, int, qlVertexIterator<mlVector3D>& it) {
  m_locked = true;
  it.pointer = m_normals ? reinterpret_cast<mlVector3D*>(m_normals + first) : nullptr;
  it.stride = 16;
}

void qlVertexSet_Playstation2::LockColor(AccessMode, int first, int, qlVertexIterator<qlColor>& it) {
  m_locked = true;
  it.pointer = m_colors ? m_colors + first : nullptr;
  it.stride = 16;
}

void qlVertexSet_Playstation2::LockIntensity(AccessMode, int first, int, qlVertexIterator<float>& it) {
  m_locked = true;
  it.pointer = m_intensities ? m_intensities + first : nullptr;
  it.stride = 4;
}

void qlVertexSet_Playstation2::LockTextureCoords(AccessMode, int first, int,
                                                 qlVertexIterator<qlVertexTextureCoords>& it) {
  m_locked = true;
  const int stages = GetTextureStageCount();
  it.pointer = m_textureCoords ? reinterpret_cast<qlVertexTextureCoords*>(m_textureCoords + first * stages) : nullptr;
  it.stride = 8 * stages;
}

// No weights are stored, so the iterator is null, yet the set still counts as locked until Unlock.
void qlVertexSet_Playstation2::LockWeights(AccessMode, int, int, qlVertexIterator<float>& it) {
  m_locked = true;
  it.pointer = nullptr;
  it.stride = 0;
}

qlVertexSet* qlVertexSet_Playstation2::Clone() {
  // Through what meshes use, which is the current device in the game.
  qlVertexSet* made = g_qlMeshDevice ? g_qlMeshDevice->CreateVertexSet(m_vertexCount, m_attributes) : nullptr;
  qlVertexSet_Playstation2* c = dynamic_cast<qlVertexSet_Playstation2*>(made);
  // Without a mesh device this returns null, and a set of another class is returned as the device
  // made it. The arrays below are copied only between two sets of this class, whose layouts match.
  if (!c) return made;
  const size_t n = size_t(m_vertexCount);
  if (m_positions && c->m_positions) std::memcpy(c->m_positions, m_positions, n * 16);
  if (m_normals && c->m_normals) std::memcpy(c->m_normals, m_normals, n * 16);
  if (m_colors && c->m_colors) std::memcpy(c->m_colors, m_colors, n * 16);
  if (m_textureCoords && c->m_textureCoords) std::memcpy(c->m_textureCoords, m_textureCoords, n * Stages(m_attributes) * 8);
  if (m_intensities && c->m_intensities) std::memcpy(c->m_intensities, m_intensities, n * 4);
  return c;
}

// ---------------------------------------------------------------- formats

int GetVertexFormatFromAttributeGroup(uint32_t group) {
  // The base is 1 for plain vertices, 2 with normals, 3 with colours; texture coordinates add 4
  // and further stages another 4. Colours with two stages give 3 + 4 + 4 = 11, the highest sum, so
  // 13 stays distinct for sprites. Normals win over colours unless g_ps2VertexColorNukesNormals is
  // set.
  if (group & qlVertexAttribute_Sprite) return 13;
  const bool colour = (group & (qlVertexAttribute_Color | qlVertexAttribute_ColorGroup)) != 0;
  int format = 1;
  if ((group & qlVertexAttribute_Normal) && !(g_ps2VertexColorNukesNormals && colour))
    format = 2;
  else if (colour)
    format = 3;
  if (group & qlVertexAttribute_TextureCoords) {
    format += 4;
    if (group & qlVertexAttribute_TextureStageMask) format += 4;
  }
  return format;
}

void UpdateElementOptimisationState() {
  const qlMeshElement* e = g_quenvarInternal_currentOptimisationMeshElement;
  // With no current element the flags keep their former values. Otherwise clamp mode 0 normalises
  // both axes, 1 only U, 2 only V and higher modes neither; missing surface properties count as
  // mode 0.
  if (!e) return;
  g_optimiseTextureCoords = true;
  const int m = e->GetSurfaceProperties() ? e->GetSurfaceProperties()->GetRenderStateGroup().GetTextureClampMode() : 0;
  g_normaliseTextureU = m < 2;
  g_normaliseTextureV = m == 0 || m == 2;
}

void CheckMemoryBufferIsDMASafe(void* buffer, uint32_t bytes) {
  static bool s_noted = false;
  if (reinterpret_cast<uintptr_t>(buffer) + bytes >= 0x1FFFFFFu) s_noted = true;
  (void)s_noted;
}

// Each corner gets one bit for every plane it lies beyond. A bit found in some corner asks for
// clipping; a bit shared by all eight puts the whole box beyond one plane. A box that passes
// diagonally by a corner of the frustum may share no bit, and is then reported as needing clipping
// rather than as outside.
void qlPS2Internal_BoundingBoxVsGuardbandFrustumTest(const mlVector3D* box, bool& needsClipping, bool& outside,
                                                     const mlMatrix4x4& modelToClip) {
  mlMatrix4x4 m = modelToClip;
  // Points are row vectors here, so scaling a column of the copied matrix scales the clip
  // coordinate that column produces.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] *= g_clipSpaceToGuardbandClipSpaceScale[c];
  // The AND can only clear bits, so it has to start with all six plane bits set.
  uint32_t any = 0, all = 0x3F;
  for (int k = 0; k < 8; ++k) {
    // The second vector is the size, not the maximum. Bits 0 to 2 of k pick the low or high side
    // of x, y and z: k = 5 takes high x, low y and high z.
    const float x = box[0].x + ((k & 1) ? box[1].x : 0.0f);
    const float y = box[0].y + ((k & 2) ? box[1].y : 0.0f);
    const float z = box[0].z + ((k & 4) ? box[1].z : 0.0f);
    float p[4];
    for (int c = 0; c < 4; ++c) p[c] = x * m[0][c] + y * m[1][c] + z * m[2][c] + m[3][c];
    // Without the absolute value a corner with w = -2 and x = 0 would set both x bits at once.
    const float w = std::fabs(p[3]);
    uint32_t flags = 0;
    if (p[0] > w) flags |= 1;
    if (p[0] < -w) flags |= 2;
    if (p[1] > w) flags |= 4;
    if (p[1] < -w) flags |= 8;
    if (p[2] > w) flags |= 16;
    if (p[2] < -w) flags |= 32;
    any |= flags;
    all &= flags;
  }
  needsClipping = any != 0;
  outside = all != 0;
}

// ---------------------------------------------------------------- geometry sets

qlPS2GeometrySet::qlPS2GeometrySet()
    : m_packet(nullptr), m_client(nullptr), m_attributeMask(0), m_vertexCount(0), m_packetSizeBytes(0) {}

qlPS2GeometrySet::qlPS2GeometrySet(qlVertexSet& vertexSet, qlFaceSet& faceSet, const qlGeometrySetInfo& info)
    : qlPS2GeometrySet() {
  uint32_t attributes = vertexSet.GetAttributes();
  if (info.flags & 0x20) g_qlInternalHack_attributesToAddToGeometrySet = 0x20000;
  // Dropping the stage bits makes the format that of a single stage. The client below is still
  // given the vertex set's own stage count, because the coordinate array keeps its interleaving.
  if (info.flags & 0x8) {
    g_qlInternalHack_ignoreSecondPassTextureCoords = true;
    attributes &= ~uint32_t(qlVertexAttribute_TextureStageMask);
  }
  SetVertexAttributeGroup(attributes);
  SetVertexFormat(static_cast<qlVertexFormat>(GetVertexFormatFromAttributeGroup(attributes)));
  m_attributeMask = attributes;
  const int n = vertexSet.GetVertexCount();
  qlVertexSet_Playstation2* ps2 = dynamic_cast<qlVertexSet_Playstation2*>(&vertexSet);
  if (!ps2) zorFATAL("qlPS2GeometrySet -- the vertex set is not the console's\n");
  const bool intensities = (attributes & qlVertexAttribute_Intensity) != 0;
  const bool colours = (attributes & qlVertexAttribute_Color) || intensities;
  const bool normals = (attributes & qlVertexAttribute_Normal) != 0;
  const bool tex = (attributes & qlVertexAttribute_TextureCoords) != 0;
  if (ps2->GetTextureCoords() && !tex) zorFATAL("Looks like it has texture coords!\n");
  // Cleared before the client is made, since the value found afterwards is taken as this packet's
  // size.
  g_lastMicrocodeClientPermanentMemorySize = 0;
  std::vector<uint16_t> stream;
  const uint16_t* strips = nullptr;
  int stripWords = 0;
  if (faceSet.GetPrimitiveType() == qlFaceSet::TriangleStrips) {
    strips = faceSet.GetIndexArray();
    stripWords = faceSet.GetIndexCount();
  } else if (faceSet.GetPrimitiveType() == qlFaceSet::TriangleList) {
    // Each triangle as a strip of three, in order, then a 0 count.
    const int groups = faceSet.GetFaceGroupCount();
    stream.reserve(size_t(4 * groups + 1));
    for (int g = 0; g < groups; ++g) {
      const uint16_t* t = faceSet.GetIndexArray() + 3 * g;
      stream.insert(stream.end(), {uint16_t(3), t[0], t[1], t[2]});
    }
    stream.push_back(0);
    // Taken after the last push_back, as growth could move the data. The vector is declared
    // outside this branch so that the pointer stays valid while the client is constructed.
    strips = stream.data();
    // The closing 0 is not counted: two triangles store nine words, but stripWords is 8.
    stripWords = 4 * groups;
  } else {
    zorFATAL("Unknown Primitive Type!\n");
  }
  g_qlInternal_compilingVertexSetAttributes = attributes;
  g_quenvarInternal_currentOptimisationVertexSet = &vertexSet;
  qlMicrocodeClientPermanent* client = new qlMicrocodeClientPermanent(
      4, tex, normals, colours, intensities, strips, stripWords, n, vertexSet.GetTextureStageCount(),
      ps2->GetPositions(), ps2->GetColors(), ps2->GetNormals(), ps2->GetTextureCoords(), ps2->GetIntensities());
  g_qlInternal_compilingVertexSetAttributes = 0;
  m_client = client;
  // This count and the size below come from globals that describe the last client made, so they
  // must be read before another one is constructed.
  m_vertexCount = g_ps2GeometrySetUsePacketVertexCount ? g_lastMicrocodeClientStripVertCount : faceSet.GetVertexCount();
  m_packetSizeBytes = g_lastMicrocodeClientPermanentMemorySize;
  m_packet = client->GetDataPacket();
  // Both options are put back so that they do not carry over into the next set's compile.
  g_qlInternalHack_attributesToAddToGeometrySet = 0;
  g_qlInternalHack_ignoreSecondPassTextureCoords = false;
  const qlBoundingBox box = qlMeshElement_GetBoundingBox(vertexSet, faceSet);
  m_box[0] = box.minimum;
  // Stored as a size, the form the frustum test adds to the minimum: from -1 to 3 gives 4.
  m_box[1] = box.maximum - box.minimum;
}

qlPS2GeometrySet::~qlPS2GeometrySet() { delete m_client; }

void qlPS2GeometrySet::GetDescription(qlGeometryDescription& d) { d.vertexCount = m_vertexCount; }

// The order of the calls is the file layout, with the vertex count ahead of the mask, so changing
// it breaks stored data. The fields pass through locals, and on input the members are assigned
// only after the checks have passed.
void qlPS2GeometrySet::Serialise(bqSerialiser& s) {
  s.BeginBlock("GeometrySet");
  qlSerialiseVersion(s, c_geometrySetVersion, qlVersionCompatibility_Exact);
  unsigned block = GetActiveShaderBlock();
  unsigned group = GetVertexAttributeGroup();
  int format = GetVertexFormat();
  unsigned mask = m_attributeMask;
  int vertices = m_vertexCount;
  int size = m_packetSizeBytes;
  s.Serialise(block);
  s.TextNewLine();
  s.Serialise(group);
  s.TextNewLine();
  s.Serialise(format);
  s.TextNewLine();
  s.Serialise(vertices);
  s.TextNewLine();
  s.Serialise(mask);
  s.TextNewLine();
  s.Serialise(size);
  s.TextNewLine();
  const zorString file = s.FileName();
  if (s.IsInput()) {
    // Hex digits in text, raw bytes in binary: two or one a byte.
    const int perByte = s.IsBinary() ? 1 : 2;
    const int left = qlSerialiserBytesLeft(s);
    // Tested before the vector is allocated, so a damaged size is reported instead of being used
    // as a length. A 64 byte packet in a text file needs (64 + 32) * 2 = 192 bytes.
    if (!s.Good() || size <= 0 || size % 16 != 0 || int64_t(size + c_recordBytes) * perByte > left)
      zorFATAL("qlPS2GeometrySet::Serialise() -- a packet of %d bytes does not fit the %d bytes left in %s\n", size,
               left, file.c_str());
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    uint8_t record[c_recordBytes];
    s.BinaryData(bytes.data(), size);
    s.BinaryData(record, c_recordBytes);
    if (!s.Good()) zorFATAL("qlPS2GeometrySet::Serialise() -- damaged geometry set in %s\n", file.c_str());
    const uint32_t type = pfGetLe32(record);
    // Must precede the StoredClient, whose base takes the type. The unsigned comparison refuses
    // negative values too.
    if (type >= uint32_t(c_qlMicrocodePrimitiveTypeCount))
      zorFATAL("qlPS2GeometrySet::Serialise() -- primitive type %u in %s\n", type, file.c_str());
    if (int(pfGetLe32(record + 24)) != size)
      zorFATAL("qlPS2GeometrySet::Serialise() -- the client's %d bytes are not the packet's %d in %s\n",
               int(pfGetLe32(record + 24)), size, file.c_str());
    // The check and the DMA copy both work on native words, so the little-endian bytes are
    // converted first. The copy below uses this same vector, so the words stored are the words
    // that were checked.
    std::vector<uint32_t> words(size_t(size / 4));
    for (size_t i = 0; i < words.size(); ++i) words[i] = pfGetLe32(&bytes[4 * i]);
    zorString why;
    if (!qlPS2Internal_CheckGeometryPacket(words.data(), int(words.size()), &why))
      zorFATAL("qlPS2GeometrySet::Serialise() -- refused packet in %s: %s\n", file.c_str(), why.c_str());
    if (!qlMicrocodeClient::ms_DMAMemAllocator)
      zorFATAL("qlPS2GeometrySet::Serialise() -- no DMA memory for the packet of %s\n", file.c_str());
    StoredClient* client = new StoredClient(record);
    // Releases the former client, and m_packet is replaced right after it because it may have
    // pointed at that client's words.
    delete m_client;
    m_client = client;
    m_packet = qlMicrocodeClient::ms_DMAMemAllocator->AllocDMAMemWords(size / 4, qlPS2_DMAMemAlign_None);
    std::memcpy(m_packet, words.data(), size_t(size));
    client->SetPacket(m_packet);
    m_packetSizeBytes = size;
    m_vertexCount = vertices;
    m_attributeMask = mask;
    SetVertexAttributeGroup(group);
    SetVertexFormat(static_cast<qlVertexFormat>(format));
    SetShaderBlock(block);
  } else {
    std::vector<uint8_t> bytes(size_t(size > 0 ? size : 0));
    for (int i = 0; i < size / 4; ++i) pfPutLe32(&bytes[size_t(4 * i)], m_packet[i]);
    // Zeroed so that a set without a client still writes a full record of defined bytes.
    uint8_t record[c_recordBytes] = {};
    if (m_client) m_client->WriteRecord(record);
    s.BinaryData(bytes.data(), size);
    s.BinaryData(record, c_recordBytes);
  }
  qlSerialise(s, m_box[0]);
  qlSerialise(s, m_box[1]);
  s.EndBlock();
}

qlGeometrySet* qlInternal_CreateGeometrySetFromSerialiser(bqSerialiser& s) {
  qlPS2GeometrySet* set = new qlPS2GeometrySet;
  set->Serialise(s);
  ++set->m_referenceCount;
  return set;
}

// ---------------------------------------------------------------- the packet check

namespace {

// Returns false so that a check can refuse in one statement; the string pointer must not be null.
bool Refuse(zorString* why, const char* text, int at) {
  *why = zorFormatString("%s at word %d", text, at);
  return false;
}

// The VIF stream of the packet's tags (their words 2-3 and their data), with
// each word's position in the packet.
bool CheckVifStream(const std::vector<uint32_t>& vif, const std::vector<int>& where, zorString* why) {
  // The cycle lengths persist from one STCYCL to the next and decide how later unpacks are
  // measured. In the loop, i moves past each code and its data, so data words are not taken for
  // codes.
  int cl = 1, wl = 1;
  size_t i = 0;
  while (i < vif.size()) {
    const uint32_t code = vif[i];
    const int at = where[i];
    const uint32_t cmd = (code >> 24) & 0xFF;
    const uint32_t imm = code & 0xFFFF;
    ++i;
    if ((cmd & 0x60) == 0x60) {  // UNPACK
      const int vn = int((cmd >> 2) & 3), vl = int(cmd & 3);
      int num = int((code >> 16) & 0xFF);
      // The field has eight bits, and 0 stands for 256 writes.
      if (num == 0) num = 256;
      // Such an address depends on a register at run time, so the range test below could not judge
      // it.
      if (code & 0x8000) return Refuse(why, "an unpack relative to TOPS", at);
      const int address = int(code & 0x3FF);
      // The formulas below divide by the write length.
      if (wl == 0) return Refuse(why, "an unpack with write length 0", at);
      // Counts the vectors present in the stream. While wl is at most cl, every write takes one.
      // Otherwise only the first cl writes of each group of wl read data and the rest are filled:
      // cl 1, wl 3 and num 7 give 2 + 1 = 3.
      const int vectors = wl <= cl ? num : (num / wl) * cl + (num % wl < cl ? num % wl : cl);
      // Vectors follow each other without padding, and only the end is rounded up to a word. Three
      // vectors of three 16 bit parts are 144 bits, hence 5 words. The one exception to the size
      // formula is the packed 16 bit colour format.
      const int bits = (vn == 3 && vl == 3) ? 16 : (vn + 1) * (32 >> vl);
      const size_t words = size_t((int64_t(vectors) * bits + 31) / 32);
      // In skipping mode the address jumps by cl after every wl writes: address 10, cl 4, wl 1 and
      // num 3 write 10, 14 and 18. When filling, the writes are consecutive.
      const int last = wl <= cl ? address + ((num - 1) / wl) * cl + (num - 1) % wl : address + num - 1;
      if (last >= 1024) return Refuse(why, "an unpack past VU1 data memory", at);
      if (i + words > vif.size()) return Refuse(why, "an unpack running past the packet", at);
      i += words;
      continue;
    }
    switch (cmd) {
      case 0x00:  // NOP
      case 0x04:  // ITOP
      case 0x10:  // FLUSHE
      case 0x11:  // FLUSH
      case 0x13:  // FLUSHA
      case 0x17:  // MSCNT
        break;
      case 0x01:  // STCYCL
        cl = int(imm & 0xFF);
        wl = int(imm >> 8);
        break;
      case 0x20:  // STMASK
        if (i + 1 > vif.size()) return Refuse(why, "a mask running past the packet", at);
        i += 1;
        break;
      case 0x30:  // STROW
        if (i + 4 > vif.size()) return Refuse(why, "a row running past the packet", at);
        i += 4;
        break;
      case 0x50: {  // DIRECT: only the SCANMSK reset
        // An immediate of 0 means the maximum transfer, not an empty one.
        const size_t qwords = imm ? imm : 65536;
        if (i + 4 * qwords > vif.size()) return Refuse(why, "a direct transfer running past the packet", at);
        const uint64_t tag = uint64_t(vif[i]) | uint64_t(vif[i + 1]) << 32;
        const uint64_t regs = uint64_t(vif[i + 2]) | uint64_t(vif[i + 3]) << 32;
        const uint64_t nloop = tag & 0x7FFF;
        // Demands a packed GIF tag with one register descriptor, address plus data. NLOOP is one
        // less than the transfer because the tag takes a quadword itself: two quadwords go with an
        // NLOOP of 1.
        if (((tag >> 58) & 3) != 0 || ((tag >> 60) & 0xF) != 1 || regs != 0xE || nloop + 1 != qwords)
          return Refuse(why, "a direct transfer that is not a register write", at);
        for (size_t k = 1; k < qwords; ++k) {
          const size_t e = i + 4 * k;
          const uint64_t value = uint64_t(vif[e]) | uint64_t(vif[e + 1]) << 32;
          // In this form the low 64 bits hold the value and the byte above them the register
          // number.
          const uint64_t reg = (uint64_t(vif[e + 2]) | uint64_t(vif[e + 3]) << 32) & 0xFF;
          if (reg != 0x22 || value != 0) return Refuse(why, "a direct write other than the SCANMSK reset", at);
        }
        i += 4 * qwords;
        break;
      }
      default:
        // An allow list: MPG, for example, which loads microcode, ends here.
        return Refuse(why, "a VIF code outside the compiler's set", at);
    }
  }
  return true;
}

}  // namespace

// Follows the DMA tags and joins their VIF words into one stream before checking it, so data that
// continues from one tag into the next is still measured correctly. The second vector remembers
// where each word stood, for the messages.
bool qlPS2Internal_CheckGeometryPacket(const uint32_t* words, int count, zorString* why) {
  if (count <= 0 || count % 4 != 0) return Refuse(why, "a packet of whole quadwords expected", 0);
  std::vector<uint32_t> vif;
  std::vector<int> where;
  int q = 0;
  const int quadwords = count / 4;
  while (q < quadwords) {
    const uint32_t tag = words[4 * q];
    const uint32_t id = (tag >> 28) & 7;
    const int qwc = int(tag & 0xFFFF);
    // The mask refuses the interrupt bit and bits 16 to 27, leaving just the id and the quadword
    // count.
    if ((tag & 0x8FFF0000u) != 0 || (id != 1 && id != 6)) return Refuse(why, "a DMA tag other than cnt or ret", 4 * q);
    if (words[4 * q + 1] != 0) return Refuse(why, "a DMA tag with an address", 4 * q);
    if (q + 1 + qwc > quadwords) return Refuse(why, "a DMA tag running past the packet", 4 * q);
    for (int k = 2; k < 4; ++k) {
      vif.push_back(words[4 * q + k]);
      where.push_back(4 * q + k);
    }
    for (int k = 4 * (q + 1); k < 4 * (q + 1 + qwc); ++k) {
      vif.push_back(words[k]);
      where.push_back(k);
    }
    // A tag at quadword 0 with a count of 3 puts the next tag at quadword 4.
    q += 1 + qwc;
    if (id == 6) {
      // The chain ends at ret, so quadwords after it would never be examined.
      if (q != quadwords) return Refuse(why, "data after the ret tag", 4 * q);
      return CheckVifStream(vif, where, why);
    }
  }
  // Without a ret the DMA would carry on into whatever memory follows the packet.
  return Refuse(why, "no ret tag at the end", count);
}
