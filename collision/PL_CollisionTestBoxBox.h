#pragma once
// The box-box narrow phase works in each box's unit cube: one box's corners
// seen from the other, with outcodes (bit 0 beyond +x, 1 -x, 2 +y, 3 -y,
// 4 +z, 5 -z). Four static caches serve the single test case.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Vector.h"

struct plCollisionBoxPointCache {
  mlVector3D m_position;
  uint32_t m_outcode;
};

struct plCollisionBoxCache {
  mlMatrix3x4 m_matrix;
  uint32_t m_allCornersOutcode;  // AND of the eight: non-zero means apart
  plCollisionBoxPointCache m_corners[8];
  mlVector3D m_direction;  // the separation direction in this space
};

// The face of a one-bit outcode (the lowest set bit decides).
int plCollisionBoxOutcodeFace(uint32_t outcode);
// The earliest corner crossing into the unit cube during the step.
bool GetFirstCollisionBoxPointPlane(float& t, int& face, int& corner, const plCollisionBoxPointCache* previous,
                                    const plCollisionBoxPointCache* current);
// The inside corner that must travel furthest along the direction to leave.
bool GetIntersectionBoxPointPlane(float& depth, int& corner, int& face, const plCollisionBoxCache& cache);
bool GetMidPoint(float& t, const plCollisionBoxPointCache& a, const plCollisionBoxPointCache& b);
bool FindDeepesetEdgeIntersection(float& depth, mlVector3D& point, int& face, const plCollisionBoxCache& cache);
