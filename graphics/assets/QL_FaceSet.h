#pragma once
// qlFaceSet: the primitive indices of one mesh element, a triangle list
// (type 0) or count-prefixed triangle strips (type 1) of 16-bit indices.
// A strip of L indices draws L - 2 triangles, every odd one read with its
// first two indices swapped so all keep one winding.
#include <cstdint>

class bqSerialiser;

struct qlFaceGroup {
  const uint16_t* indices;
  int32_t indexCount;
  int32_t start;  // a strip's length word
  int32_t primitiveType;
};

class qlFaceSet {
 public:
  enum PrimitiveType : int { TriangleList = 0, TriangleStrips = 1 };

  explicit qlFaceSet(PrimitiveType type);
  qlFaceSet(PrimitiveType type, const uint16_t* indices, int indexCount);
  qlFaceSet(const qlFaceSet& other);
  ~qlFaceSet();

  void Clear();
  void CalculateFirstAndLastVertex();
  int GetFaceGroupCount() const;
  qlFaceGroup GetFaceGroup(int group) const;
  void TranslateIndexArray(int offset);
  int RemapIndexArray(const int32_t* map);
  // Triangles drawn (degenerate ones left out), indices sent, face groups,
  // the strip generator's version, and the first plus two.
  void GenerateStats(int* triangles, int* indices, int* groups, int* version, int* idealStripVertices) const;
  void Serialise(bqSerialiser& s);
  // Not in this build: a fatal error.
  void Optimise(bool a, bool b, int* out);

  // Empty when the indices are sound for a set of vertexCount vertices,
  // otherwise what is wrong (a strip running past the end, an index too big).
  const char* CheckIndices(int vertexCount) const;

  PrimitiveType GetPrimitiveType() const { return m_primitiveType; }
  const uint16_t* GetIndexArray() const { return m_indices; }
  uint16_t* GetIndexArray() { return m_indices; }
  int GetIndexCount() const { return m_indexCount; }
  int GetFirstVertex() const { return m_firstVertex; }
  int GetLastVertex() const { return m_lastVertex; }
  int GetVertexCount() const { return m_vertexCount; }
  // Takes over an array made with new[].
  void SetIndexArray(PrimitiveType type, uint16_t* indices, int count);

 private:
  qlFaceSet& operator=(const qlFaceSet&) = delete;

  PrimitiveType m_primitiveType;
  uint16_t* m_indices;
  int32_t m_indexCount;
  int32_t m_firstVertex;
  int32_t m_lastVertex;
  int32_t m_vertexCount;
};

// The greedy stripper: strips of at most 110 indices, longest first. Takes
// a triangle list or strips; returns a new[] array of strips and sets *type
// to 1 and *count to its length. `positionMap` (or null) maps a vertex to
// the first one at its position: triangles it folds are dropped too.
uint16_t* GenTriStrip_Optimise(int* type, int* count, const uint16_t* indices, bool respectWinding,
                               bool allowDegenerates, const int32_t* positionMap);
int GenTriStrip_Get_Version_Code();
int GenTriStripVersion();
