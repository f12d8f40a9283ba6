#pragma once
// The static world collision of the loaded track: one scene for the program,
// reached through static operations. It owns the scene databases and the
// scene materials they refer to, reads and writes the collision scene file
// ("Physics Collision Scene", version 112 written; 107, 110, 111 and later
// read) and answers the ground, segment, path and resting-model queries.
// Single-threaded: load, query and shut down from the game's one thread.
#include <cstdint>

#include "collision/PL_CollisionSceneDatabase.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class plCollisionModel;
class plCollisionModelPath;
class plCollisionSceneEdgeData;
class plCollisionSceneFaces;
class plCollisionSceneHeightMapData;
class qlSceneNode;

// The type attributes of the database materials a query selects.
enum plCollisionSceneType {
  plCollisionSceneType_Faces = 0x1000000,
  plCollisionSceneType_Edges = 0x2000000,
  plCollisionSceneType_HeightMap = 0x4000000,
  plCollisionSceneType_All = 0x7000000,
};

// Makes the face database of the second form that version-110 files hold.
// Until one is installed such files are refused.
typedef plCollisionSceneFaces* (*plCollisionSceneFacesMaker)();

extern int g_plCollisionSceneVersion;  // of the file last read or written; -1 before
extern uint8_t plCollsionSceneIsRunning;

class plCollisionScene {
 public:
  static const int c_fileVersion = 112;

  static void Startup();
  static void Shutdown();

  static void RegisterDatabase(plCollisionSceneDatabase* database);
  static void DeregisterDatabase(plCollisionSceneDatabase* database);
  static plCollisionSceneDatabase* GetFirstDatabase();
  static plCollisionSceneDatabase* GetNextDatabase(plCollisionSceneDatabase* database);
  static plCollisionSceneEdgeData* GetEdgeData();
  static plCollisionSceneFaces* GetFaceData();
  static plCollisionSceneHeightMapData* GetHeightmapData();

  static plCollisionSceneCacheSet* GetCollisionModelCacheSet(const plCollisionModel* model);
  static void ReleaseCollisionModelCacheSet(plCollisionSceneCacheSet*& set);

  static plCollisionMaterial* CreateSceneMaterial(const zorString& name);
  static plCollisionMaterial* FindSceneMaterial(const zorString& name);
  static plCollisionMaterial* GetFirstSceneMaterial();
  static void SetRebound(float value, int type);
  static void SetFriction(float value, int type);
  static int GetSerialisedMaterialIndex(const plCollisionMaterial* material);
  // While a file is read: a table entry from version 111 on, before that a
  // texture type (made into a "type%08x" material when none has it).
  static plCollisionMaterial* GetSerialisedMaterial(int index);

  static void Serialise(bqSerialiser& s);

  // Debug meshes (the caller owns them): a depth-forcing switcher with each
  // registered database's display below it; the ground and face normals.
  static qlSceneNode* CreateDisplay();
  static qlSceneNode* CreateDisplayGroundNormals();
  static qlSceneNode* CreateDisplayFaceNormals();

  static bool GetHeightMapData(plHeightMapResult& result, const mlVector3D& point, int hint);
  static bool GetIntersection(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end,
                              int type);
  static bool GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                              plCollisionSceneCacheSet* cacheSet, int type);
  static bool GetFirstCollision(plSceneIntersectionResult& result, const plCollisionModelPath& path, int type);

  // The second face form comes with its own database class.
  static void SetSecondFaceFormMaker(plCollisionSceneFacesMaker maker);

  // Geometry whose material's texture type shares a bit with this is skipped
  // by every test. Entity scene tests OR their bits in while they run.
  static uint32_t s_geometryIgnoreMask;

 private:
  static void SerialiseLegacy(bqSerialiser& s, int version);
  static void SerialiseCurrent(bqSerialiser& s);
};

// A damaged scene file: the fatal error naming the file and the item.
[[noreturn]] void plCollisionSceneFileDamaged(bqSerialiser& s, const char* item);
// Reading: a count must be 0 or more and fit the bytes left, each item
// taking at least binaryBytes (binary form) or textValues numbers (text).
void plCollisionSceneCheckCount(bqSerialiser& s, int count, int binaryBytes, int textValues, const char* item);
// Literal text straight after a value. The text reader takes the blank that
// ends a number with it, so the writer puts one there first.
void plTextAfterValue(bqSerialiser& s, const char* text);
// A database's own data version, written first from scene version 112 on
// (0 before): a later one than the code's stops with the owner's message.
int plSerialiseDataVersion(bqSerialiser& s, int codeVersion, const char* owner);
