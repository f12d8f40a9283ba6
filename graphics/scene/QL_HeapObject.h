#pragma once
// Roots of the graphics library's heap objects. Every library object that
// lives on the heap derives from qlHeapObject, so deleting through that base
// destroys the whole object. Objects held by several owners at once carry a
// reference count that holders raise directly when they take a reference.
#include <cstdint>

class qlHeapObject {
 public:
  qlHeapObject() {}
  virtual ~qlHeapObject() {}
};

class qlSharedObject : public qlHeapObject {
 public:
  qlSharedObject() : m_referenceCount(0) {}
  ~qlSharedObject() override {}

  int32_t m_referenceCount;
};

// Statistics that geometry accumulates while a tree is optimised.
struct qlGeometryDescription {
  int32_t vertexCount = 0;
  int32_t triangleCount = 0;  // where a caller counts them; geometry sets leave it 0
};

inline void qlGeometryDescriptionReset(qlGeometryDescription& d) { d.vertexCount = 0; }
inline void qlGeometryDescriptionAccumulate(qlGeometryDescription& total, const qlGeometryDescription& part) {
  total.vertexCount += part.vertexCount;
}
