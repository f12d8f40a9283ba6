#pragma once
// What a collision entity or a piece of the static world is, what it is
// tested and reacts against, and how it bounces and rubs. Type bits 24-31
// are the static world (0x1000000 faces, 0x2000000 edges, 0x4000000 height
// map); the other bits belong to the owners.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class plCollisionEntity;

class plCollisionMaterial {
 public:
  plCollisionMaterial();
  plCollisionMaterial(const zorString& name, int typeAttributes, bool sceneFlag);
  ~plCollisionMaterial();

  void Initialise();

  void SetTypeAttributes(int mask) { m_typeAttributes = mask; }
  void SetTestTypeMask(int mask) { m_testTypeMask = mask; }
  void SetReactTypeMask(int mask) { m_reactTypeMask = mask; }
  void SetNormaliseTypeMask(int mask) { m_normaliseTypeMask = mask; }
  void SetRebound(float v) { m_rebound = v; }
  void SetFriction(float v) { m_friction = v; }
  void SetPositionJiggleReduction(float v) { m_positionJiggleReduction = v; }
  void SetOrientationJiggleReduction(float v) { m_orientationJiggleReduction = v; }
  void SetNormaliseDirectionScale(const mlVector3D& v) { m_normaliseDirectionScale = v; }
  void SetName(const zorString& name) { m_name = name; }

  int GetTypeAttributes() const { return m_typeAttributes; }
  int GetTestTypeMask() const { return m_testTypeMask; }
  int GetReactTypeMask() const { return m_reactTypeMask; }
  int GetNormaliseTypeMask() const { return m_normaliseTypeMask; }
  float GetRebound() const { return m_rebound; }
  float GetFriction() const { return m_friction; }
  float GetPositionJiggleReduction() const { return m_positionJiggleReduction; }
  float GetOrientationJiggleReduction() const { return m_orientationJiggleReduction; }
  const mlVector3D& GetNormaliseDirectionScale() const { return m_normaliseDirectionScale; }
  const zorString& GetName() const { return m_name; }
  bool IsSceneMaterial() const { return m_sceneFlag; }
  const float* GetDebugColour() const { return m_debugColour; }
  plCollisionMaterial* GetNext() const { return m_next; }

  // Push at the head of a doubly linked list / unlink (clears the links).
  void AddToList(plCollisionMaterial*& head);
  void RemoveFromList(plCollisionMaterial*& head);

  // Written directly by their owners (the manager, the scene, the entities).
  plCollisionEntity* m_firstEntity;
  int m_index;
  uint32_t m_geometryIgnoreMask;
  int m_surfaceType;  // the scene's "defaultTextureType"
  bool m_reportFirstContactOnly;

 private:
  plCollisionMaterial* m_next;
  plCollisionMaterial* m_previous;
  int m_typeAttributes;
  int m_testTypeMask;
  int m_reactTypeMask;
  int m_normaliseTypeMask;
  float m_reserved[2];
  float m_rebound;
  float m_friction;
  float m_positionJiggleReduction;
  float m_orientationJiggleReduction;
  mlVector3D m_normaliseDirectionScale;
  zorString m_name;
  bool m_sceneFlag;
  float m_debugColour[4];
};
