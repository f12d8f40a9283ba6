#pragma once
// Microcode clients: geometry in VU1 form, and the transform contexts the
// transform-and-clip program reads. Every packet is appended at the VU1
// packet cursor (QL_PS2DisplayList.h) in whole quadwords. Main thread only.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_PrimitiveVertex.h"

// Appends a context upload of `bytes` bytes to VU1 data address `address`
// (cnt tag, STCYCL 4/4, ITOP 0, UNPACK V4-32) and returns where the caller
// writes the data; the reserved data is zeroed and the cursor ends after it.
uint32_t* qlPS2Internal_SetupContextTransferPacket(int bytes, int address);
template <typename T>
void qlPS2Internal_SetupContextTransferPacketSafe(T*& data, int address) {
  data = reinterpret_cast<T*>(qlPS2Internal_SetupContextTransferPacket(int(sizeof(T)), address));
}
inline int DivideBySizeOfInt128RoundUp(int bytes) { return (bytes + 15) / 16; }

// Transform contexts.
void qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary();
void UpdateModelToClip();
// Model-to-device-clip matrix at the clip shader's context (13-16).
void LoadClipContext();
// Model-to-screen at 0-3 and a run of the context-load program.
void LoadMicrocodeContext();
// Both cameras' matrices; with an open cursor the clip-to-screen matrix at
// 17-20 and an empty GIF tag at 1023.
void SetupSonyCameraContext();
void SetViewScreenClipMatrix();
// Writes the empty GIF tag template's upload to a VU1 address (UNPACK V4-32
// and its quadword, five words) at `out`; returns the word after it.
uint32_t* TransferEmptyGifTagToVU(uint32_t* out, int address);


class qlPS2_DMAMemAllocator;

// Compile switches and statistics.
extern bool g_ps2VertexColorNukesNormals;
extern bool g_qlInternalHack_ignoreSecondPassTextureCoords;
extern bool g_qlInternalHack_useDualTextureStripLengths;
extern uint32_t g_qlInternalHack_attributesToAddToGeometrySet;
extern bool g_normaliseTextureU;
extern bool g_normaliseTextureV;
extern bool g_antiAliasLines;
extern int g_lastMicrocodeClientStripVertCount;
extern int g_lastMicrocodeClientStripCount;
extern int g_lastMicrocodeClientPermanentMemorySize;
// What the geometry-set compiler publishes while it compiles: the vertex
// set's attributes, and the envelope or tween being compiled (null when none).
extern uint32_t g_qlInternal_compilingVertexSetAttributes;
extern const void* g_quenvarInternal_currentMeshVertexTweenBeingCompiled;
// The envelope patch, as words: bone count, eight bone identifiers, record
// count, then records of nine words (eight float weights, the vertex index).
extern const void* g_quenvarInternal_currentMeshEnvelopeBeingCompiled;
extern const int* g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneMapping;
extern int g_quenvarInternal_currentMeshEnvelopeLocalToGlobalBoneCount;

bool IsCompilingGeometryWithVertexTweening();
bool IsCompilingGeometryWithEnvelopeWeights();
bool IsCompilingGeometryWithVertexAttribute(uint32_t bit);

constexpr int c_qlMicrocodePrimitiveTypeCount = 7;

// One piece of geometry in VU1 form.
class qlMicrocodeClient {
 public:
  struct TypeRow {
    uint32_t gsPrimitive, verticesPerPrimitive, carriedOver, connected;
  };
  static const TypeRow m_primitiveTypeList[c_qlMicrocodePrimitiveTypeCount];
  static qlPS2_DMAMemAllocator* ms_DMAMemAllocator;

  qlMicrocodeClient(int type, bool textureCoords, bool normals, bool colours, bool intensities);
  virtual ~qlMicrocodeClient();
  virtual bool RenderCallDataPacket() { return false; }
  virtual uint32_t* GetDataPacket() { return nullptr; }
  virtual void PostRender() {}

  int GetDataPacketSizeEstimateWords(int vertexCount, int stripWordCount, const uint16_t* stripData) const;
  // Compiles strips into at most `capacity` words at `out`; returns the words
  // written. Passing the capacity is the estimate's fatal error.
  int AddStripVerts(uint32_t* out, int capacity, const uint16_t* stripData, int stripWordCount, int texCoordSets,
                    const qlPrimitiveVertex* records, const mlVector4D* positions, const qlColor* colours,
                    const mlVector4D* normals, const mlVector2D* texCoords, const float* intensities, bool permanent);
  // Appends a call of the data packet; the immediate form uses cnt and then PostRender.
  void Render();
  void RenderPrimitive();

  // How many vertices the arrays given to AddStripVerts hold.
  void SetSourceVertexCount(int count) { m_sourceVertexCount = count; }
  int GetType() const { return m_type; }
  int GetBatchSize() const { return m_batchSize; }
  int GetPacketSizeBytes() const { return m_packetSizeBytes; }
  // The 32 bytes a compiled geometry set stores (type as its row index, the
  // packet written as 0), little-endian.
  void WriteRecord(uint8_t out[32]) const;

 protected:
  int m_type;
  uint8_t m_hasTexCoords, m_hasNormals, m_hasColours, m_coloursFromIntensities;
  int32_t m_batchSize;
  int32_t m_primitivesPerBatch;
  int32_t m_vertexTotal;
  int32_t m_vertexTotal2;
  int32_t m_packetSizeBytes;
  uint32_t* m_dataPacket;
  // Vertices the compiler may index (not part of the record); an index at
  // or past it is a fatal error rather than a read beyond the arrays.
  int32_t m_sourceVertexCount;
};

class qlMicrocodeClientPermanent : public qlMicrocodeClient {
 public:
  qlMicrocodeClientPermanent(int type, bool textureCoords, bool normals, bool colours, bool intensities,
                             const uint16_t* stripData, int stripWordCount, int vertexCount, int texCoordSets,
                             const mlVector4D* positions, const qlColor* colourArray, const mlVector4D* normalArray,
                             const mlVector2D* texCoords, const float* intensityArray);
  ~qlMicrocodeClientPermanent() override;
  bool RenderCallDataPacket() override { return true; }
  uint32_t* GetDataPacket() override { return m_dataPacket; }
};

class qlMicrocodeClientTemp : public qlMicrocodeClient {
 public:
  qlMicrocodeClientTemp(int type, bool textureCoords, bool flatColour);
  ~qlMicrocodeClientTemp() override;
  void PostRender() override;
  void StartPrimitive();
  void AddVertex(const qlPrimitiveVertex* v);
  void EndPrimitive();
  // The one-strip path: these records (caller-owned) as one strip.
  void SetPrimitiveVertices(const qlPrimitiveVertex* vertices, int count);

 private:
  const qlPrimitiveVertex* m_primitiveVertices;
  int32_t m_vertexCount;
  int32_t m_verticesInPrimitive;
  int32_t m_indexCount;
  int32_t m_lengthSlot;
  uint8_t m_flatColourFlag;
  qlColor m_flatColour;
  uint8_t m_firstVertex;
};

extern uint16_t g_fastPathStripIndexArray[1026];
void InitialiseIndexArrays();
void SetRenderPrimitiveIndexArrayVertexCount(int n);

// The device's immediate primitive renderer.
class qlRenderDevicePrimitive {
 public:
  virtual ~qlRenderDevicePrimitive() {}
  virtual void PrimitiveStartSpriteSet() = 0;
  virtual void PrimitiveEndSpriteSet() = 0;
  virtual void PrimitiveAddSpriteVertex(const mlVector3D& position, uint32_t colour, float size) = 0;
  virtual void PrimitiveAddSpriteVertex(float x, float y, float z, uint32_t colour, float size) = 0;
  virtual void PrimitiveStartTriStripSet() = 0;
  virtual void PrimitiveStartTriStrip() = 0;
  virtual void PrimitiveEndTriStripSet() = 0;
  virtual void PrimitiveAddTriStripVertex(const mlVector3D& position, uint32_t colour, float u, float v) = 0;
  virtual void PrimitiveAddTriStripVertex(float x, float y, float z, uint32_t colour, float u, float v) = 0;
};

// Immediate triangle strips and sprites written straight into the frame's
// VU1 packet: 4-vertex groups of positions, colours and texture coordinates
// (28 vertices a batch), or 8-vertex groups of positions, colours and sizes
// (16 a batch). The device's start-set operations choose the shader block
// and flush the shader list and contexts, then call PrimitiveStart.
class qlMicrocodePrimitive : public qlRenderDevicePrimitive {
 public:
  qlMicrocodePrimitive();
  ~qlMicrocodePrimitive() override;
  // Opens the DMA packet for the type row's primitive (4 strips, 6 sprites).
  void PrimitiveStart(int type);
  void PrimitiveEndSpriteSet() override;
  void PrimitiveAddSpriteVertex(const mlVector3D& position, uint32_t colour, float size) override;
  void PrimitiveAddSpriteVertex(float x, float y, float z, uint32_t colour, float size) override;
  void PrimitiveStartTriStrip() override;
  void PrimitiveEndTriStripSet() override;
  void PrimitiveAddTriStripVertex(const mlVector3D& position, uint32_t colour, float u, float v) override;
  void PrimitiveAddTriStripVertex(float x, float y, float z, uint32_t colour, float u, float v) override;

 private:
  struct Vertex {
    float x, y, z;
    uint32_t colour;
    float s, t;
  };
  void Put(uint32_t w);
  void StartDMAPacket(bool first);
  void EndDMAPacket();
  void StartVIFPacket();
  void EndVIFPacket();
  void FlushGroup();
  void AddVertex(const Vertex& v);
  void EndSet();

  bool m_open;
  bool m_sprites;
  int m_type;
  int m_bufferIndex;
  int m_vifPackets;
  int m_verticesInVIFPacket;
  int m_verticesWritten;
  int m_vuAddress;
  uint32_t* m_cursor;
  uint32_t* m_countWord;
  uint32_t* m_vifPacketStart;
  uint32_t* m_dmaTag;
  Vertex m_group[8];
  int m_groupCount;
  Vertex m_last[2];
  bool m_stripContinues;
};
