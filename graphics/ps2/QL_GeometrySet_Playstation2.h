#pragma once
// The console's vertex and geometry sets. qlVertexSet_Playstation2 keeps one
// array per attribute (positions with w = 1). qlPS2GeometrySet owns a VU1
// packet compiled once by a permanent microcode client, with the bounding
// box the guard-band test uses; drawing it is one DMA call of that packet.
//
// A "GeometrySet" block read from a file is executable data: the packet is
// accepted only when it is what the strip compiler writes (cnt tags and a
// final ret, the compiler's VIF codes, unpacks inside VU1 data memory, the
// SCANMSK reset), otherwise the read is a fatal error naming the file.
// Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_VertexSet.h"

class qlFaceSet;
class qlMicrocodeClient;
class qlRenderDeviceBase;

class qlVertexSet_Playstation2 : public qlVertexSet {
 public:
  qlVertexSet_Playstation2(int vertexCount, uint32_t attributes, qlRenderDeviceBase* device);
  ~qlVertexSet_Playstation2() override;

  bool IsAttributeSupported(uint32_t attribute) const override { return (attribute & m_attributes) != 0; }
  bool IsLocked() const override { return m_locked; }
  int GetVertexCount() const override { return m_vertexCount; }
  int GetWeightCount() const override { return 0; }
  int GetTextureStageCount() const override;
  void LockPosition(AccessMode mode, int first, int last, qlVertexIterator<mlVector3D>& it) override;
  void LockNormal(AccessMode mode, int first, int last, qlVertexIterator<mlVector3D>& it) override;
  void LockColor(AccessMode mode, int first, int last, qlVertexIterator<qlColor>& it) override;
  void LockIntensity(AccessMode mode, int first, int last, qlVertexIterator<float>& it) override;
  void LockTextureCoords(AccessMode mode, int first, int last, qlVertexIterator<qlVertexTextureCoords>& it) override;
  void LockWeights(AccessMode mode, int first, int last, qlVertexIterator<float>& it) override;
  void Unlock() override { m_locked = false; }
  qlVertexSet* Clone() override;

  const mlVector4D* GetPositions() const { return m_positions; }
  const mlVector4D* GetNormals() const { return m_normals; }
  const qlColor* GetColors() const { return m_colors; }
  const float* GetIntensities() const { return m_intensities; }
  const mlVector2D* GetTextureCoords() const { return m_textureCoords; }
  int GetBytesPerVertex() const { return m_bytesPerVertex; }

 private:
  mlVector4D* m_positions;
  mlVector4D* m_normals;
  mlVector2D* m_textureCoords;
  qlColor* m_colors;
  float* m_intensities;
  int32_t m_bytesPerVertex;
  bool m_locked;
};

class qlPS2GeometrySet : public qlGeometrySet {
 public:
  // An empty set for the reader.
  qlPS2GeometrySet();
  qlPS2GeometrySet(qlVertexSet& vertexSet, qlFaceSet& faceSet, const qlGeometrySetInfo& info);
  ~qlPS2GeometrySet() override;

  void GetDescription(qlGeometryDescription& description) override;
  void Serialise(bqSerialiser& s) override;

  const uint32_t* GetPacket() const { return m_packet; }
  int GetPacketSizeBytes() const { return m_packetSizeBytes; }
  const mlVector3D* GetBoundingBox() const { return m_box; }  // minimum, size
  uint32_t GetVertexAttributeMask() const { return m_attributeMask; }
  qlMicrocodeClient* GetClient() const { return m_client; }

 private:
  mlVector3D m_box[2];
  uint32_t* m_packet;
  qlMicrocodeClient* m_client;
  uint32_t m_attributeMask;
  int32_t m_vertexCount;
  int32_t m_packetSizeBytes;
};

qlGeometrySet* qlInternal_CreateGeometrySetFromSerialiser(bqSerialiser& s);
int GetVertexFormatFromAttributeGroup(uint32_t group);
void UpdateElementOptimisationState();
// box = {minimum, size}; M carries model space into clip space.
void qlPS2Internal_BoundingBoxVsGuardbandFrustumTest(const mlVector3D* box, bool& needsClipping, bool& outside,
                                                     const mlMatrix4x4& modelToClip);
void CheckMemoryBufferIsDMASafe(void* buffer, uint32_t bytes);
// True when the words are a packet the strip compiler could have written;
// otherwise false with the reason in *why.
bool qlPS2Internal_CheckGeometryPacket(const uint32_t* words, int count, zorString* why);

extern bool g_ps2GeometrySetUsePacketVertexCount;
extern bool g_optimiseTextureCoords;
extern const void* g_quenvarInternal_currentOptimisationVertexSet;
