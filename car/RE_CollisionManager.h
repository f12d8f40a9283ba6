#pragma once
// The race's front end to the collision library: starts the manager and the
// scene with the race's sizes and gravity, makes the car, effect and debris
// materials, loads a track's scene and gives its materials their surface
// kinds from "surfaces.txt" and the track's ".cti" file.
#include <cstdint>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class plCollisionMaterial;
class qlSceneNode;
class reCarPhysics;
class reCarStaticData;

namespace reEntityNameString {
extern const char* const PlayerRaceCar;
extern const char* const AIRaceCar;
extern const char* const NetworkCar;
extern const char* const GhostCar;
extern const char* const CollidableEffect;
extern const char* const CarDebrisWing;
extern const char* const CarDebrisWheel;
}  // namespace reEntityNameString

enum : int {
  reCollisionType_AICar = 0x1,
  reCollisionType_PlayerCar = 0x2,
  reCollisionType_GhostCar = 0x4,
  reCollisionType_NetworkCar = 0x8,
  reCollisionType_CollidableEffect = 0x10,
  reCollisionType_CarDebris = 0x20,
  reCollisionType_SceneFaces = 0x1000000,
  reCollisionType_SceneEdges = 0x2000000,
  reCollisionType_SceneHeightMap = 0x4000000,
};

const int c_reSurfaceTypeCount = 13;
extern const char* const surfaceTypePhysicsNames[c_reSurfaceTypeCount];
extern const uint32_t surfaceTypePhysicsEnums[c_reSurfaceTypeCount];
extern const char* const TBALabel;  // "TO_BE_ADDED"
extern const char* const EOFLabel;  // "EOF"

struct reSurfaceTypeProperties {
  reSurfaceTypeProperties() : typeMask(1), rebound(0.5f), friction(0.5f) {}
  zorString name;
  uint32_t typeMask;
  float rebound;
  float friction;
};

// What a car material needs of the car physics: the car's number and its
// handling record. Without hooks: number 0, and the rebound and friction of
// a fresh handling record.
class reCollisionCarHooks {
 public:
  virtual ~reCollisionCarHooks() {}
  virtual int GetCarNumber(reCarPhysics* car) = 0;
  virtual const reCarStaticData* GetHandling(reCarPhysics* car) = 0;

  static reCollisionCarHooks* s_instance;
};

// The ".cti" reader over the whole file text and a read position.
zorString GetNextTextureName(const zorString& text, size_t& position);
zorString GetNextSurfaceProperty(const zorString& text, size_t& position);
bool SkipToNextLine(const zorString& text, size_t& position);

class reCollisionManager {
 public:
  reCollisionManager();
  virtual ~reCollisionManager();

  static reCollisionManager* GetInstance();
  static bool IsRunning() { return s_running; }

  void Startup(int entities, int pairs, int events, int materials);
  void Shutdown();

  virtual void LoadCollisionScene(const zorString& fileName);
  virtual bool CalculateGroundPosition(const mlVector3D& point, mlVector3D& out);
  virtual void Update(float dt);
  virtual plCollisionMaterial* GetCarMaterial(const zorString& typeName, const zorString& physicsName);
  virtual plCollisionMaterial* CreateCarMaterial(const zorString& typeName, const zorString& baseName,
                                                 reCarPhysics* car);

  const reSurfaceTypeProperties* GetSurfaceTypeAttribues(const char* name) const;
  const reSurfaceTypeProperties* GetSurfaceTable() const { return m_surfaceTable; }
  void LoadSurfaceTypeInformationFile(const zorString& path);
  static void SerialiseSurfaceType(bqSerialiser& s, reSurfaceTypeProperties& row);
  void LoadCTIFile(const zorString& sceneFileName);
  // The ".cti" text's kinds onto the scene's materials (name for messages).
  void ApplySurfaceKinds(const zorString& ctiName, const zorString& text);

 private:
  reSurfaceTypeProperties* m_surfaceTable;
  static reCollisionManager* s_instance;
  static bool s_running;
};

// Builds the display of the collision scene (faces, face and ground
// normals); installed by the renderer. Without one the nodes stay empty.
class reCollisionDisplayHooks {
 public:
  virtual ~reCollisionDisplayHooks() {}
  virtual qlSceneNode* CreateDisplay() = 0;
  virtual qlSceneNode* CreateDisplayFaceNormals() = 0;
  virtual qlSceneNode* CreateDisplayGroundNormals() = 0;

  static reCollisionDisplayHooks* s_instance;
};

class reCollisionVisualSceneManager {
 public:
  reCollisionVisualSceneManager();
  virtual ~reCollisionVisualSceneManager();

  static reCollisionVisualSceneManager* GetInstance() { return s_instance; }

  virtual void Startup();
  virtual void Shutdown();
  virtual void CreateCollisionVisualScene(qlSceneNode* parent);
  virtual void ToggleCollisionSceneVisibility();
  virtual void ToggleCollisionSceneNormalsVisibility();

  qlSceneNode* GetFaceNode() const { return m_faceNode; }
  qlSceneNode* GetNormalsNode() const { return m_normalsNode; }

 private:
  qlSceneNode* m_faceNode;
  qlSceneNode* m_normalsNode;
  static reCollisionVisualSceneManager* s_instance;
  static bool s_running;
};
