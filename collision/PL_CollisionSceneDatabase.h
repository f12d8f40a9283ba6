#pragma once
// A scene database holds one kind of static geometry (edges, faces, height
// map). The scene asks each what it can answer once, at registration, and
// forwards queries only to those that can. Databases that remember things
// about a moving model between frames keep them in a cache of that model's
// cache set, at the database's cache index.
#include <vector>

#include "foundation/ML_Vector.h"

class bqSerialiser;
class plCollisionMaterial;
class plCollisionModel;
class plCollisionModelPath;
class qlSceneNode;
struct plHeightMapResult;

// The contact record of every static test. The caller sets the fraction and
// the depth; a segment or path test takes a contact earlier than the
// record's, an intersection test a deeper one, and then overwrites it all.
struct plSceneIntersectionResult {
  mlVector3D m_point;
  float m_depth;
  mlVector3D m_depthVector;  // normal * depth: the move that separates
  mlVector3D m_normal;       // from the geometry towards the body
  plCollisionMaterial* m_material;
  float m_fraction;  // along the segment or path, 0 at its start

  // A contact taken: everything but the fraction.
  void SetContact(const mlVector3D& point, float depth, const mlVector3D& normal, plCollisionMaterial* material) {
    m_point = point;
    m_depth = depth;
    m_depthVector = normal * depth;
    m_normal = normal;
    m_material = material;
  }
};

class plCollisionSceneCache {
 public:
  virtual ~plCollisionSceneCache() {}
};

class plCollisionSceneDatabase {
 public:
  plCollisionSceneDatabase() : m_material(nullptr), m_cacheIndex(-1) {}
  virtual ~plCollisionSceneDatabase() {}

  virtual void TestRay(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end) {}
  virtual void TestCylinder(plSceneIntersectionResult& result, const mlVector3D& start, const mlVector3D& end,
                            float radius) {}
  virtual void GetFirstCollision(plSceneIntersectionResult& result, const plCollisionModelPath& path,
                                 plCollisionSceneCache* cache) {}
  virtual void GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                               plCollisionSceneCache* cache) {}
  virtual bool GetHeightAboveGround(plHeightMapResult& result, const mlVector3D& point, int hint) { return false; }
  virtual plCollisionSceneCache* GetCache(const plCollisionModel& model) { return nullptr; }
  virtual bool HasCacheData() { return false; }
  virtual bool HasRayTest() { return false; }
  virtual bool HasCylinderTest() { return false; }
  virtual bool HasCollisionTest() { return false; }
  virtual bool HasIntersectionTest() { return false; }
  virtual bool HasHeightTest() { return false; }
  virtual bool IsMaterialInDatabase(const plCollisionMaterial* material) const { return false; }
  virtual void Serialise(bqSerialiser& s) {}
  // Debug meshes of the database (null when it has none); the caller owns them.
  virtual qlSceneNode* CreateDisplay() { return nullptr; }

  void SetCacheIndex(int index) { m_cacheIndex = index; }
  int GetCacheIndex() const { return m_cacheIndex; }
  plCollisionMaterial* GetMaterial() const { return m_material; }

 protected:
  plCollisionMaterial* m_material;  // a scene material; outlives the database

 private:
  int m_cacheIndex;
};

typedef std::vector<plCollisionSceneDatabase*> plCollisionSceneDatabaseList;

// The caches of one collision model, one per cache database.
class plCollisionSceneCacheSet {
 public:
  plCollisionSceneCacheSet(const plCollisionModel* model, const plCollisionSceneDatabaseList& cacheDatabases);
  ~plCollisionSceneCacheSet();

  // New caches array (the caches in the old one are not deleted here).
  void Rebuild(const plCollisionSceneDatabaseList& cacheDatabases);
  // Deletes every set's caches, renumbers the databases and rebuilds.
  static void RebuildAll(const plCollisionSceneDatabaseList& cacheDatabases);

  // None for an index outside the array.
  plCollisionSceneCache* GetCache(int index) const;
  const plCollisionModel* GetModel() const { return m_model; }

  static plCollisionSceneCacheSet* s_first;
  static int s_cacheCount;

 private:
  plCollisionSceneCacheSet(const plCollisionSceneCacheSet&) = delete;
  plCollisionSceneCacheSet& operator=(const plCollisionSceneCacheSet&) = delete;
  void DeleteCaches();

  plCollisionSceneCache** m_caches;
  plCollisionSceneCacheSet* m_next;
  const plCollisionModel* m_model;
};
