#pragma once
// Reference-counted graphics resources. The template argument tags the kind
// of resource (5 geometry set, 6 vertex set, 8 texture, 9 shader); it adds
// nothing else. Holders raise m_referenceCount directly when they take a
// reference. Main thread only: counts are plain integers.
#include "graphics/scene/QL_HeapObject.h"

template <int N>
class qlSharedResource : public qlSharedObject {
 public:
  static constexpr int c_resourceKind = N;
  ~qlSharedResource() override {}
};

// The release protocol of sets the render device creates (it takes the first
// reference itself): dropping to 0 deletes the object, dropping to 1 gives
// the device's creation reference up with the last holder's.
enum qlReleaseOutcome : int {
  qlReleaseOutcome_Delete = 0,
  qlReleaseOutcome_HandToDevice = 1,
  qlReleaseOutcome_Keep = 2,
};

inline qlReleaseOutcome qlSharedObjectDropReference(qlSharedObject& object) {
  const int32_t count = --object.m_referenceCount;
  if (count == 0) return qlReleaseOutcome_Delete;
  if (count == 1) return qlReleaseOutcome_HandToDevice;
  return qlReleaseOutcome_Keep;
}
