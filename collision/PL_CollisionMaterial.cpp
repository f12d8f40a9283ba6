/*
 * Sets a material's defaults and links it into a doubly linked list whose links sit in the object
 * itself, so listing one allocates nothing. Both constructors run Initialise before other values
 * replace the defaults.
 */
#include "collision/PL_CollisionMaterial.h"

#include <cstdlib>

plCollisionMaterial::plCollisionMaterial() { Initialise(); }

plCollisionMaterial::plCollisionMaterial(const zorString& name, int typeAttributes, bool sceneFlag) {
  Initialise();
  m_name = name;
  m_sceneFlag = sceneFlag;
  SetTypeAttributes(typeAttributes);
}

plCollisionMaterial::~plCollisionMaterial() {}

void plCollisionMaterial::Initialise() {
  m_firstEntity = nullptr;
  m_next = nullptr;
  m_previous = nullptr;
  m_typeAttributes = 1;
  // Minus one sets all bits, so the masks of a fresh material leave out no type.
  m_testTypeMask = -1;
  m_reactTypeMask = -1;
  m_normaliseTypeMask = -1;
  m_reserved[0] = 3.4028235e37f;
  m_reserved[1] = 1.0f;
  m_rebound = 0.5f;
  m_friction = 0.5f;
  m_positionJiggleReduction = 0.0f;
  m_orientationJiggleReduction = 0.0f;
  m_normaliseDirectionScale = mlVector3D(1.0f, 1.0f, 1.0f);
  m_name.clear();
  m_index = 0;
  m_geometryIgnoreMask = 0;
  m_surfaceType = 0;
  m_reportFirstContactOnly = false;
  m_sceneFlag = false;
  // Blue, green, red in the order of the draws; the fourth is left alone.
  m_debugColour[2] = float(std::rand() % 100) * 0.01f;
  m_debugColour[1] = float(std::rand() % 100) * 0.01f;
  m_debugColour[0] = float(std::rand() % 100) * 0.01f;
  m_debugColour[3] = 1.0f;
}

// The material must not be on a list already: its old links are overwritten without mending its
// neighbours.
void plCollisionMaterial::AddToList(plCollisionMaterial*& head) {
  m_previous = nullptr;
  m_next = head;
  if (head) head->m_previous = this;
  head = this;
}

// With no previous link and another head, the material is on no list and head stays as it is, so a
// second removal changes nothing.
void plCollisionMaterial::RemoveFromList(plCollisionMaterial*& head) {
  if (m_previous) {
    m_previous->m_next = m_next;
  } else if (head == this) {
    head = m_next;
  }
  if (m_next) m_next->m_previous = m_previous;
  m_next = nullptr;
  m_previous = nullptr;
}
