/*
 * Holds the index array of one mesh element and keeps the vertex range it touches. Strips sit in
 * the array as a length word followed by that many indices, so the methods that handle them step
 * by 1 + length and must never treat a length as a vertex. The constructor from an array,
 * SetIndexArray, RemapIndexArray and loading through Serialise all finish with
 * CalculateFirstAndLastVertex. The object owns its array and frees it with delete[].
 */
#include "graphics/assets/QL_FaceSet.h"

#include <cstring>

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

namespace {

// Allocates at least one element, so an empty set still gets a real pointer. The context object
// lives until the return and so covers the allocation.
uint16_t* NewIndices(int count) {
  zorMemoryAllocationContext context(zorMemoryPool_NormalHigh);
  return new uint16_t[count > 0 ? count : 1];
}

}  // namespace

qlFaceSet::qlFaceSet(PrimitiveType type)
    : m_primitiveType(type), m_indices(nullptr), m_indexCount(0), m_firstVertex(0), m_lastVertex(0), m_vertexCount(0) {}

// Copies the caller's indices, which stay the caller's; a negative count is taken as 0.
qlFaceSet::qlFaceSet(PrimitiveType type, const uint16_t* indices, int indexCount) : qlFaceSet(type) {
  if (indexCount < 0) indexCount = 0;
  m_indices = NewIndices(indexCount);
  if (indexCount) std::memcpy(m_indices, indices, size_t(indexCount) * 2);
  m_indexCount = indexCount;
  CalculateFirstAndLastVertex();
}

qlFaceSet::qlFaceSet(const qlFaceSet& o)
    : m_primitiveType(o.m_primitiveType),
      m_indices(nullptr),
      m_indexCount(o.m_indexCount),
      m_firstVertex(o.m_firstVertex),
      m_lastVertex(o.m_lastVertex),
      m_vertexCount(o.m_vertexCount) {
  if (o.m_indices) {
    m_indices = NewIndices(m_indexCount);
    if (m_indexCount) std::memcpy(m_indices, o.m_indices, size_t(m_indexCount) * 2);
  }
}

qlFaceSet::~qlFaceSet() { delete[] m_indices; }

void qlFaceSet::Clear() {
  delete[] m_indices;
  m_indices = nullptr;
  m_indexCount = 0;
}

// The old array is freed first, so the one passed in must not be the array already held.
void qlFaceSet::SetIndexArray(PrimitiveType type, uint16_t* indices, int count) {
  delete[] m_indices;
  m_primitiveType = type;
  m_indices = indices;
  m_indexCount = count;
  CalculateFirstAndLastVertex();
}

// With no indices the range stays at first 0x7FFFFFFF and last 0, so first > last marks an empty
// set. m_vertexCount counts index uses, not distinct vertices. Strips {3, 5, 6, 7, 4, 7, 8, 9, 10}
// give first 5, last 10 and count 7.
void qlFaceSet::CalculateFirstAndLastVertex() {
  m_firstVertex = 0x7FFFFFFF;
  m_lastVertex = 0;
  m_vertexCount = 0;
  auto use = [&](int v) {
    if (v < m_firstVertex) m_firstVertex = v;
    if (v > m_lastVertex) m_lastVertex = v;
  };
  if (m_primitiveType == TriangleList) {
    for (int i = 0; i < m_indexCount; ++i) use(m_indices[i]);
    m_vertexCount = m_indexCount;
  } else if (m_primitiveType == TriangleStrips) {
    // A strip that runs past the end counts only the indices present.
    for (int i = 0; i < m_indexCount;) {
      const int length = m_indices[i];
      const int end = i + 1 + length < m_indexCount ? i + 1 + length : m_indexCount;
      for (int k = i + 1; k < end; ++k) use(m_indices[k]);
      m_vertexCount += end - (i + 1);
      // Always moves on by at least the length word, so a strip of length 0 cannot stall the loop.
      i = end;
    }
  }
}

// One or two leftover indices in a list are not counted. In strips each length word is one group:
// with lengths 3 and 4 the walk goes 0, 4, 9 and finds two.
int qlFaceSet::GetFaceGroupCount() const {
  if (m_primitiveType == TriangleList) return m_indexCount / 3;
  if (m_primitiveType != TriangleStrips) zorFATAL("GetFaceGroupCount: Unknown Primitive\n");
  int groups = 0;
  for (int i = 0; i < m_indexCount; i += 1 + m_indices[i]) ++groups;
  return groups;
}

// Walks from the start, so the cost grows with the group number. A group past the end yields a
// start at or beyond indexCount, which the caller has to test. The result points into this set's
// array and is good only until that array is freed.
qlFaceGroup qlFaceSet::GetFaceGroup(int group) const {
  int at = 0;
  for (int g = 0; g < group && at < m_indexCount; ++g)
    at += m_primitiveType == TriangleList ? 3 : 1 + m_indices[at];
  return qlFaceGroup{m_indices, m_indexCount, at, m_primitiveType};
}

void qlFaceSet::TranslateIndexArray(int offset) {
  if (m_primitiveType == TriangleStrips) {
    for (int i = 0; i < m_indexCount;) {
      const int length = m_indices[i];
      // Starts after the length word so that it keeps its value; sums are cut to 16 bits.
      for (int k = i + 1; k <= i + length && k < m_indexCount; ++k) m_indices[k] = uint16_t(m_indices[k] + offset);
      i += 1 + length;
    }
  } else {
    for (int i = 0; i < m_indexCount; ++i) m_indices[i] = uint16_t(m_indices[i] + offset);
  }
}

// The map needs an entry for each index in use, and its values must fit 16 bits. The range is
// worked out afresh because a map can reorder vertices; the result is 0 in each case.
int qlFaceSet::RemapIndexArray(const int32_t* map) {
  if (m_primitiveType == TriangleStrips) {
    for (int i = 0; i < m_indexCount;) {
      const int length = m_indices[i];
      for (int k = i + 1; k <= i + length && k < m_indexCount; ++k) m_indices[k] = uint16_t(map[m_indices[k]]);
      i += 1 + length;
    }
  } else {
    for (int i = 0; i < m_indexCount; ++i) m_indices[i] = uint16_t(map[m_indices[i]]);
  }
  CalculateFirstAndLastVertex();
  return 0;
}

void qlFaceSet::GenerateStats(int* triangles, int* indices, int* groups, int* version, int* ideal) const {
  int t = 0, n = 0, g = 0;
  if (m_primitiveType == TriangleList) {
    g = m_indexCount / 3;
    t = g;
    n = 3 * g;
  } else if (m_primitiveType == TriangleStrips) {
    for (int i = 0; i < m_indexCount;) {
      const int length = m_indices[i];
      const uint16_t* s = m_indices + i + 1;
      // A strip running past the end stops the count and is left out whole.
      if (i + 1 + length > m_indexCount) break;
      ++g;
      n += length;
      // Each window of three indices is one triangle, dropped if two are equal. The strip 1, 2, 3,
      // 3, 4, 5 has four windows, of which two count, so ideal becomes 4: one unbroken strip of t
      // triangles needs t + 2 vertices.
      for (int k = 0; k + 2 < length; ++k)
        if (s[k] != s[k + 1] && s[k] != s[k + 2] && s[k + 1] != s[k + 2]) ++t;
      i += 1 + length;
    }
  }
  *triangles = t;
  *indices = n;
  *groups = g;
  *version = GenTriStrip_Get_Version_Code();
  *ideal = t + 2;
}

const char* qlFaceSet::CheckIndices(int vertexCount) const {
  if (m_primitiveType == TriangleList) {
    for (int i = 0; i < m_indexCount; ++i)
      if (m_indices[i] >= vertexCount) return "an index at or above the vertex count";
    return "";
  }
  if (m_primitiveType != TriangleStrips) return "an unknown primitive type";
  for (int i = 0; i < m_indexCount;) {
    const int length = m_indices[i];
    // Must precede the inner loop, which would otherwise read beyond the array.
    if (i + 1 + length > m_indexCount) return "a strip running past the index count";
    for (int k = i + 1; k <= i + length; ++k)
      if (m_indices[k] >= vertexCount) return "an index at or above the vertex count";
    i += 1 + length;
  }
  return "";
}

void qlFaceSet::Optimise(bool, bool, int*) { zorFATAL("qlFaceSet::Optimise() -- not available in retail builds"); }

void qlFaceSet::Serialise(bqSerialiser& s) {
  if (s.IsInput()) Clear();
  s.BeginBlock("MeshFaceSet");
  qlSerialiseVersion(s, 1, qlVersionCompatibility_Backward);
  // Count and type pass through locals so that input can be checked before it reaches the members.
  int count = m_indexCount;
  int type = m_primitiveType;
  qlSerialise(s, count, "indexCount");
  qlSerialise(s, type, "primitiveType");
  s.BeginBlock("IndexArray");
  if (s.IsInput()) {
    // Two bytes an index in either form ("0 " at the least in text).
    const int left = qlSerialiserBytesLeft(s);
    // Tested before allocating, so a corrupt count cannot ask for a huge array; the 64-bit product
    // keeps count * 2 from overflowing.
    if (!s.Good() || count < 0 || int64_t(count) * 2 > left)
      zorFATAL("qlFaceSet::Serialise() -- %d indices do not fit the %d bytes left in %s\n", count, left,
               s.FileName().c_str());
    m_primitiveType = static_cast<PrimitiveType>(type);
    m_indices = NewIndices(count);
    m_indexCount = count;
  }
  for (int i = 0; i < m_indexCount; ++i) {
    unsigned short v = m_indices[i];
    s.Serialise(v);
    m_indices[i] = v;
  }
  s.TextNewLine();
  s.EndBlock();
  s.EndBlock();
  // The vertex range is not part of the stream, so it is rebuilt once the indices are in.
  if (s.IsInput()) CalculateFirstAndLastVertex();
}
