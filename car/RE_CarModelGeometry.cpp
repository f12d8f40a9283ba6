/*
 * Hands out stored car measurements, copying the model box, wheel boxes and wheel centres into the
 * caller's storage.
 */
#include "car/RE_CarModelGeometry.h"

reCarPhysicsGeometryDatabase* reCarPhysicsGeometryDatabase::s_instance = nullptr;

reFixedCarModelGeometry::reFixedCarModelGeometry() : m_box() {
  for (reBoundingBox& b : m_wheelBoxes) b = reBoundingBox();
}

void reFixedCarModelGeometry::GetWheelCentres(mlVector3D centres[4]) const {
  for (int i = 0; i < 4; ++i) centres[i] = m_centres[i];
}

void reFixedCarModelGeometry::GetModelBoundingBox(reBoundingBox* box) const { *box = m_box; }

// The caller must supply room for four boxes, as GetWheelCentres requires for centres.
void reFixedCarModelGeometry::GetWheelBoundingBoxes(reBoundingBox boxes[4]) const {
  for (int i = 0; i < 4; ++i) boxes[i] = m_wheelBoxes[i];
}
