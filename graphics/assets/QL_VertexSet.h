#pragma once
// qlVertexSet: the per-vertex attributes of a mesh in the layout the render
// device prefers. Callers lock one attribute over a range of vertices, get an
// iterator (pointer and byte stride), read or write through it and unlock.
// Only the device creates sets (with reference count 1); they go back
// through Release. Main thread only.
#include <cstdint>

#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_SharedResource.h"

class bqSerialiser;

enum qlVertexAttribute : uint32_t {
  qlVertexAttribute_Position = 0x1,
  qlVertexAttribute_Normal = 0x4,
  qlVertexAttribute_Color = 0x8,
  qlVertexAttribute_ColorGroup = 0x10,
  qlVertexAttribute_TextureCoords = 0x40,
  qlVertexAttribute_Intensity = 0x4000,
  qlVertexAttribute_Sprite = 0x10000,
  qlVertexAttribute_DirectNormals = 0x20000,
  qlVertexAttribute_TextureStageMask = 0xC0000,  // stages minus one
  qlVertexAttribute_Tangent = 0x100000,
};
constexpr int c_qlVertexAttributeTextureStageShift = 18;
constexpr int c_qlMaxTextureStages = 8;

// The texture coordinates of one vertex, one pair per stage; a set with
// fewer stages holds only the first ones.
struct qlVertexTextureCoords {
  mlVector2D stage[c_qlMaxTextureStages];
};

template <typename T>
struct qlVertexIterator {
  T* pointer = nullptr;
  int32_t stride = 0;
  T& operator[](int i) const { return *reinterpret_cast<T*>(reinterpret_cast<char*>(pointer) + i * stride); }
  explicit operator bool() const { return pointer != nullptr; }
};

class qlVertexSet : public qlSharedResource<6> {
 public:
  enum AccessMode : int { Read = 0, Write = 1, ReadWrite = 2 };

  qlVertexSet(int vertexCount, uint32_t attributes);
  ~qlVertexSet() override;

  virtual bool IsAttributeSupported(uint32_t attribute) const = 0;
  virtual bool IsLocked() const = 0;
  virtual int GetVertexCount() const = 0;
  virtual int GetColorCount() const { return (m_attributes & qlVertexAttribute_Color) ? 1 : 0; }
  virtual int GetWeightCount() const = 0;
  virtual int GetTextureStageCount() const = 0;
  virtual void LockPosition(AccessMode mode, int first, int last, qlVertexIterator<mlVector3D>& it) = 0;
  virtual void LockNormal(AccessMode mode, int first, int last, qlVertexIterator<mlVector3D>& it) = 0;
  virtual void LockColor(AccessMode mode, int first, int last, qlVertexIterator<qlColor>& it) = 0;
  virtual void LockColorGroup(AccessMode mode, int first, int last, qlVertexIterator<qlColor>& it) {}
  virtual void LockIntensity(AccessMode mode, int first, int last, qlVertexIterator<float>& it) = 0;
  virtual void LockTextureCoords(AccessMode mode, int first, int last, qlVertexIterator<qlVertexTextureCoords>& it) = 0;
  virtual void LockWeights(AccessMode mode, int first, int last, qlVertexIterator<float>& it) = 0;
  virtual void LockTangent(AccessMode mode, int first, int last, qlVertexIterator<mlVector3D>& it) {}
  virtual void LockVertex(AccessMode mode, int first, int last, qlVertexIterator<uint8_t>& it);
  // Ends every lock of the set at once.
  virtual void Unlock() = 0;
  virtual void Transform(const mlTransform& t);
  virtual void InitialiseDefaultAttributes();
  virtual qlVertexSet* Clone() = 0;
  // The arrays inside an open "VertexSet" block.
  virtual void Serialise(bqSerialiser& s);
  virtual void Validate();
  virtual void SerialiseNativeData(bqSerialiser& s) {}

  uint32_t GetAttributes() const { return m_attributes; }
  // Gives one reference up (Part of the release protocol of device sets).
  void Release();

 protected:
  uint32_t m_attributes;
  int32_t m_vertexCount;

 private:
  qlVertexSet(const qlVertexSet&) = delete;
  qlVertexSet& operator=(const qlVertexSet&) = delete;
};

// Position, normal, colour and texture coordinates of a set, locked together
// over all its vertices; each iterator is null when the set lacks it.
class qlVertexIteratorGroup {
 public:
  qlVertexIteratorGroup(qlVertexSet& set, qlVertexSet::AccessMode mode);
  // Copies vertex `source` of `from` into vertex `destination` of this group.
  void CopyVertex(int destination, int source, const qlVertexIteratorGroup& from);

  qlVertexIterator<mlVector3D> position;
  qlVertexIterator<mlVector3D> normal;
  qlVertexIterator<qlColor> color;
  qlVertexIterator<qlVertexTextureCoords> textureCoords;
  qlVertexSet* set;
};

// A plain copy of a set's positions, colours, normals and first-stage
// texture coordinates (skinning keeps the rest pose in one).
class qlVertexAttributeArrayGroup {
 public:
  explicit qlVertexAttributeArrayGroup(qlVertexSet& set);
  ~qlVertexAttributeArrayGroup();

  mlVector3D* positions;
  qlColor* colors;
  mlVector3D* normals;
  mlVector2D* textureCoords;
  int32_t vertexCount;

 private:
  qlVertexAttributeArrayGroup(const qlVertexAttributeArrayGroup&) = delete;
  qlVertexAttributeArrayGroup& operator=(const qlVertexAttributeArrayGroup&) = delete;
};

// How far two vertices' attributes may differ and still be the same vertex.
struct qlVertexTolerances {
  qlVertexTolerances();
  void SetAllToMaximum();
  float position, normal, textureCoordinate, color, boneWeight, tangent;
};

extern float g_defaultVertexTolerancesPosition;
extern float g_defaultVertexTolerancesNormal;
extern float g_defaultVertexTolerancesTextureCoordinate;
extern float g_defaultVertexTolerancesColor;
extern float g_defaultVertexTolerancesBoneWeight;
extern float g_defaultVertexTolerancesTangent;
// Sets read while it is on also keep their normals as given (0x20000).
extern bool g_qlVertexSetUseDirectNormals;

class qlVertexSetUtility {
 public:
  // A new set (count 1): a's vertices, then b's; a and b are unchanged.
  static qlVertexSet* MergeVertexSets(qlVertexSet& a, qlVertexSet& b);
};

// A new set from the current device (fatal error without one).
qlVertexSet* qlCreateVertexSet(int vertexCount, uint32_t attributes);

// Reading: an upper bound of the bytes the fields still to come can take
// (to the stream's end), so that counts read from a file are checked before
// anything is allocated for them. Writing: INT_MAX.
int qlSerialiserBytesLeft(bqSerialiser& s);

// Reading: whether the next block has this type. Unlike a bare peek it
// leaves the stream's state as it was when there is no block there.
bool qlNextBlockIs(bqSerialiser& s, const char* type);

// Reads or writes a whole "VertexSet" block. Reading a block of another type
// gives null and consumes nothing; writing null writes nothing.
void qlVertexSetSerialise(qlVertexSet** set, bqSerialiser& s);
