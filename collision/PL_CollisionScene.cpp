/*
 * Holds the static collision geometry as a set of databases, reads and writes it with its
 * materials, and answers ray, overlap, path and height queries. RegisterDatabase sorts each
 * database into one list per test it offers; a query walks its list and lets each database update
 * one shared result. Databases and scene materials belong to the scene from Startup to Shutdown.
 * While a file is handled, g_plCollisionSceneVersion and the material table are shared state that
 * decides how material references are resolved.
 */
#include "collision/PL_CollisionScene.h"

#include <typeinfo>
#include <vector>

#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionModel.h"
#include "collision/PL_CollisionSceneEdges.h"
#include "collision/PL_CollisionSceneFaces.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

// Version of the scene file handled last, or -1 before the first. Serialise sets it before the
// geometry is handled, because the helpers below choose the format by it.
int g_plCollisionSceneVersion = -1;
uint8_t plCollsionSceneIsRunning = 0;
uint32_t plCollisionScene::s_geometryIgnoreMask = 0;

namespace {

// The list named all holds each registered database in order of registration; the others hold
// those that offer the test. The materials form a linked list starting at materials. A
// serialisedCount of -1 means that there is no material table.
struct InternalData {
  InternalData() : materials(nullptr), serialisedCount(-1), serialised(nullptr) {
    for (plCollisionSceneDatabaseList* list : {&all, &ray, &cylinder, &collision, &intersection, &height, &cache})
      list->reserve(8);
  }
  plCollisionSceneDatabaseList all, ray, cylinder, collision, intersection, height, cache;
  plCollisionMaterial* materials;
  int serialisedCount;
  plCollisionMaterial** serialised;
};

InternalData s_data;
// Makes the face database for version 110 files; while it is null those files are refused.
plCollisionSceneFacesMaker s_secondFaceFormMaker = nullptr;

// Removes the first match and keeps the order of the rest. The result tells DeregisterDatabase
// whether the cache list changed.
bool RemoveFromList(plCollisionSceneDatabaseList& list, plCollisionSceneDatabase* database) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i] == database) {
      list.erase(list.begin() + long(i));
      return true;
    }
  }
  return false;
}

// One shared bit is enough, so a type of 0 matches nothing. The material is used unchecked: a
// registered database must have one.
bool Matches(const plCollisionSceneDatabase* database, int type) {
  return (database->GetMaterial()->GetTypeAttributes() & type) != 0;
}

// A null result means that the database is tested without a cache, either because the caller has
// no set or because the database has no slot in it.
plCollisionSceneCache* CacheFor(plCollisionSceneCacheSet* set, const plCollisionSceneDatabase* database) {
  if (!set || database->GetCacheIndex() < 0) return nullptr;
  return set->GetCache(database->GetCacheIndex());
}

// Frees only the array of pointers; the materials stay in the scene's list. With the count at -1,
// every index is out of range.
void ReleaseTable() {
  delete[] s_data.serialised;
  s_data.serialised = nullptr;
  s_data.serialisedCount = -1;
}

}  // namespace

// --- damaged files ------------------------------------------------------------

void plCollisionSceneFileDamaged(bqSerialiser& s, const char* item) {
  zorFATAL("plCollisionScene::Serialise() : damaged collision scene %s: %s\n", s.FileName().c_str(), item);
}

// Checks a count from the file against the bytes left, before anything is allocated for it. For
// 100 items of at least 8 bytes or 2 text values, a binary file must have 800 bytes left and a
// text file 400. The product is formed in 64 bits so that a huge count cannot wrap round to a
// small need.
void plCollisionSceneCheckCount(bqSerialiser& s, int count, int binaryBytes, int textValues, const char* item) {
  if (count < 0) plCollisionSceneFileDamaged(s, item);
  const int size = s.Stream().Size();
  // A stream that reports a negative size cannot be checked, so the count passes.
  if (size < 0) return;
  const int64_t left = int64_t(size) - s.Tell();
  // A text number takes at least a digit and a blank.
  const int64_t need = int64_t(count) * (s.IsBinary() ? binaryBytes : 2 * textValues);
  if (need > left) plCollisionSceneFileDamaged(s, item);
}

// Files before 112 carry no version per database, so nothing is read and 0 is returned. Otherwise
// codeVersion is written, or the file's number is read and returned for the caller to branch on; a
// number newer than the code is fatal.
int plSerialiseDataVersion(bqSerialiser& s, int codeVersion, const char* owner) {
  if (g_plCollisionSceneVersion < 112) return 0;
  int version = codeVersion;
  s.TextFormatting("version: ");
  s.Serialise(version);
  s.TextNewLine();
  if (version > codeVersion)
    zorFATAL("%s data version (%08x) greater than code (%08x) version.\n", owner, version, codeVersion);
  return version;
}

void plTextAfterValue(bqSerialiser& s, const char* text) {
  // The blank keeps the text apart from the value just written; it is added on output only.
  if (s.IsText() && s.IsOutput()) s.TextFormatting(" ");
  s.TextFormatting(text);
}

// --- life cycle and registry ----------------------------------------------------

void plCollisionScene::Startup() {
  // A second call must not register a second set of databases.
  if (plCollsionSceneIsRunning) return;
  s_data.materials = nullptr;
  ReleaseTable();
  s_geometryIgnoreMask = 0;
  // The order of registration is also the order in which queries visit the databases and in which
  // they are written.
  RegisterDatabase(new plCollisionSceneEdgeData);
  RegisterDatabase(new plCollisionSceneFaceData);
  RegisterDatabase(new plCollisionSceneHeightMapData);
  plCollsionSceneIsRunning = 1;
}

void plCollisionScene::Shutdown() {
  // Each pass takes the front database, which deregistering removes from the list. It leaves all
  // lists before it is deleted, so neither a query nor the cache rebuild meets a dead pointer.
  while (plCollisionSceneDatabase* database = GetFirstDatabase()) {
    DeregisterDatabase(database);
    delete database;
  }
  while (plCollisionMaterial* material = s_data.materials) {
    material->RemoveFromList(s_data.materials);
    delete material;
  }
  ReleaseTable();
  s_geometryIgnoreMask = 0;
  // Startup does not set this static, so without the reset the value would carry over into the
  // next run.
  plCollisionFace::s_faceThickness = 0.0f;
  plCollsionSceneIsRunning = 0;
}

// Takes ownership: the scene deletes the database later. The Has questions are asked only here, so
// their answers must be settled by now. Register a database once only, since deregistering removes
// one entry per list.
void plCollisionScene::RegisterDatabase(plCollisionSceneDatabase* database) {
  s_data.all.push_back(database);
  if (database->HasRayTest()) s_data.ray.push_back(database);
  if (database->HasCylinderTest()) s_data.cylinder.push_back(database);
  if (database->HasCollisionTest()) s_data.collision.push_back(database);
  if (database->HasIntersectionTest()) s_data.intersection.push_back(database);
  if (database->HasHeightTest()) s_data.height.push_back(database);
  if (database->HasCacheData()) {
    s_data.cache.push_back(database);
    // The cache list has changed, so existing cache sets must be brought into line with it.
    plCollisionSceneCacheSet::RebuildAll(s_data.cache);
  }
}

// Does not delete; ownership goes back to the caller.
void plCollisionScene::DeregisterDatabase(plCollisionSceneDatabase* database) {
  RemoveFromList(s_data.all, database);
  RemoveFromList(s_data.ray, database);
  RemoveFromList(s_data.cylinder, database);
  RemoveFromList(s_data.collision, database);
  RemoveFromList(s_data.intersection, database);
  RemoveFromList(s_data.height, database);
  if (RemoveFromList(s_data.cache, database)) plCollisionSceneCacheSet::RebuildAll(s_data.cache);
}

plCollisionSceneDatabase* plCollisionScene::GetFirstDatabase() {
  return s_data.all.empty() ? nullptr : s_data.all.front();
}

// Gives null for the last database and for one that is not registered, so fetch the next one
// before deregistering the current one. Writing i + 1 < size keeps an empty list from wrapping
// below zero.
plCollisionSceneDatabase* plCollisionScene::GetNextDatabase(plCollisionSceneDatabase* database) {
  for (size_t i = 0; i + 1 < s_data.all.size(); ++i)
    if (s_data.all[i] == database) return s_data.all[i + 1];
  return nullptr;
}

plCollisionSceneEdgeData* plCollisionScene::GetEdgeData() {
  for (plCollisionSceneDatabase* d : s_data.all)
    if (plCollisionSceneEdgeData* e = dynamic_cast<plCollisionSceneEdgeData*>(d)) return e;
  return nullptr;
}

// Casts to the common base, so it finds either form of face database.
plCollisionSceneFaces* plCollisionScene::GetFaceData() {
  for (plCollisionSceneDatabase* d : s_data.all)
    if (plCollisionSceneFaces* f = dynamic_cast<plCollisionSceneFaces*>(d)) return f;
  return nullptr;
}

plCollisionSceneHeightMapData* plCollisionScene::GetHeightmapData() {
  for (plCollisionSceneDatabase* d : s_data.all)
    if (plCollisionSceneHeightMapData* h = dynamic_cast<plCollisionSceneHeightMapData*>(d)) return h;
  return nullptr;
}

// The caller owns the set and hands it back through ReleaseCollisionModelCacheSet. It gets null
// while the scene is not running, which the queries accept as no cache.
plCollisionSceneCacheSet* plCollisionScene::GetCollisionModelCacheSet(const plCollisionModel* model) {
  if (!plCollsionSceneIsRunning) return nullptr;
  return new plCollisionSceneCacheSet(model, s_data.cache);
}

void plCollisionScene::ReleaseCollisionModelCacheSet(plCollisionSceneCacheSet*& set) {
  delete set;
  set = nullptr;
}

void plCollisionScene::SetSecondFaceFormMaker(plCollisionSceneFacesMaker maker) { s_secondFaceFormMaker = maker; }

// --- materials ----------------------------------------------------------------------

plCollisionMaterial* plCollisionScene::CreateSceneMaterial(const zorString& name) {
  // Does not look for an existing material of that name; callers that want one per name try
  // FindSceneMaterial first.
  plCollisionMaterial* material = new plCollisionMaterial(name, 0, true);
  material->AddToList(s_data.materials);
  material->SetFriction(1.0f);
  material->SetRebound(1.0f);
  return material;
}

plCollisionMaterial* plCollisionScene::FindSceneMaterial(const zorString& name) {
  for (plCollisionMaterial* m = s_data.materials; m; m = m->GetNext())
    if (zorStringCompareNoCase(m->GetName().c_str(), name.c_str()) == 0) return m;
  return nullptr;
}

plCollisionMaterial* plCollisionScene::GetFirstSceneMaterial() { return s_data.materials; }

// Changes the databases' own materials, not those in the scene's material list.
void plCollisionScene::SetRebound(float value, int type) {
  for (plCollisionSceneDatabase* d : s_data.all)
    if (Matches(d, type)) d->GetMaterial()->SetRebound(value);
}

void plCollisionScene::SetFriction(float value, int type) {
  for (plCollisionSceneDatabase* d : s_data.all)
    if (Matches(d, type)) d->GetMaterial()->SetFriction(value);
}

// The index is the material's position in the table built by SerialiseCurrent. A material that is
// not in the table, or a call while there is none, gives 0.
int plCollisionScene::GetSerialisedMaterialIndex(const plCollisionMaterial* material) {
  for (int i = 0; i < s_data.serialisedCount; ++i)
    if (s_data.serialised[i] == material) return i;
  return 0;
}

plCollisionMaterial* plCollisionScene::GetSerialisedMaterial(int index) {
  // From 111 on, a reference is an index into the file's table and must lie inside it.
  if (g_plCollisionSceneVersion >= 111) {
    if (index < 0 || index >= s_data.serialisedCount)
      zorFATAL("plCollisionScene::Serialise() : damaged collision scene: material reference %d of %d\n", index,
               s_data.serialisedCount);
    return s_data.serialised[index];
  }
  // In older files the reference is the surface type itself. The first use of 0x1A makes a
  // material named type0000001a with that type, and later references find it by the type.
  for (plCollisionMaterial* m = s_data.materials; m; m = m->GetNext())
    if (m->m_surfaceType == index) return m;
  plCollisionMaterial* material = CreateSceneMaterial(zorFormatString("type%08x", index));
  material->SetTypeAttributes(plCollisionSceneType_All);
  material->m_surfaceType = index;
  return material;
}

// --- the file -----------------------------------------------------------------------

void plCollisionScene::Serialise(bqSerialiser& s) {
  int version = c_fileVersion;
  s.TextFormatting("Physics Collision Scene \nVersion: ");
  s.Serialise(version);
  s.TextNewLine();
  s.TextNewLine();
  // On input version now holds the file's number, on output still c_fileVersion.
  g_plCollisionSceneVersion = version;
  if (version < 111) {
    SerialiseLegacy(s, version);
  } else {
    SerialiseCurrent(s);
  }
}

// Reads versions 107 and 110, which have no material table and no named blocks. All refusals come
// before the first change, so the present geometry is still whole when one is raised.
void plCollisionScene::SerialiseLegacy(bqSerialiser& s, int version) {
  if (version == 108 || version == 109)
    zorFATAL("plCollisionScene::Serialise() : No longer supported collision scene version");
  if (version != 107 && version != 110) zorFATAL("plCollisionScene::Serialise() : Non suported version ");
  if (!s.IsInput()) zorFATAL("plCollisionScene::Serialise() : version %d is read only\n", version);
  if (version == 110 && !s_secondFaceFormMaker)
    zorFATAL("plCollisionScene::Serialise() : version 110 faces cannot be read\n");
  // The two versions store faces in different forms, so the old face database is replaced by one
  // of the right form.
  if (plCollisionSceneFaces* faces = GetFaceData()) {
    DeregisterDatabase(faces);
    delete faces;
  }
  plCollisionSceneFaces* faces =
      version == 107 ? static_cast<plCollisionSceneFaces*>(new plCollisionSceneFaceData) : s_secondFaceFormMaker();
  RegisterDatabase(faces);
  // A current file may have left no edge or height-map database to read into.
  plCollisionSceneEdgeData* edges = GetEdgeData();
  if (!edges) {
    edges = new plCollisionSceneEdgeData;
    RegisterDatabase(edges);
  }
  plCollisionSceneHeightMapData* heights = GetHeightmapData();
  if (!heights) {
    heights = new plCollisionSceneHeightMapData;
    RegisterDatabase(heights);
  }
  // With no block names to go by, this order is the file format and must not change.
  edges->Serialise(s);
  faces->Serialise(s);
  heights->Serialise(s);
}

// One path serves both directions: the material table first, since the geometry refers to it by
// index, then one named block per database.
void plCollisionScene::SerialiseCurrent(bqSerialiser& s) {
  const bool reading = s.IsInput();
  s.BeginBlock("");
  int count = 0;
  if (!reading)
    for (plCollisionMaterial* m = s_data.materials; m; m = m->GetNext()) ++count;
  s.TextLabel("materialCount");
  s.Serialise(count);
  s.TextNewLine();
  if (reading) plCollisionSceneCheckCount(s, count, 8, 2, "material count");
  ReleaseTable();
  // The parentheses null the entries, and the spare one keeps the table from being empty when
  // count is 0.
  s_data.serialised = new plCollisionMaterial*[size_t(count) + 1]();
  s_data.serialisedCount = count;
  std::vector<zorString> names(size_t(count) + 1);
  std::vector<int> textureTypes(size_t(count) + 1, 0);
  plCollisionMaterial* next = s_data.materials;
  for (int i = 0; i < count; ++i) {
    // The table follows the list, so materials A, B and C are written as references 0, 1 and 2.
    if (!reading) {
      names[size_t(i)] = next->GetName();
      textureTypes[size_t(i)] = next->m_surfaceType;
      s_data.serialised[i] = next;
      next = next->GetNext();
    }
    s.TextLabel("textureName");
    s.StringData(names[size_t(i)]);
    s.TextNewLine();
    s.TextLabel("defaultTextureType");
    s.Serialise(textureTypes[size_t(i)]);
    s.TextNewLine();
  }
  // Missing materials are made last entry first: each goes to the head of
  // the list, which then stands in file order and writes back the same.
  for (int i = count - 1; reading && i >= 0; --i) {
    // A material that already exists is reused with its attributes. Names that differ only in case
    // lead to the same material, so two entries may share one.
    plCollisionMaterial* material = FindSceneMaterial(names[size_t(i)]);
    if (!material) {
      material = CreateSceneMaterial(names[size_t(i)]);
      material->SetTypeAttributes(plCollisionSceneType_All);
    }
    s_data.serialised[i] = material;
  }
  // Runs forwards in a pass of its own, so where entries share a material the last one sets its
  // type.
  for (int i = 0; reading && i < count; ++i) s_data.serialised[i]->m_surfaceType = textureTypes[size_t(i)];
  s.TextNewLine();
  if (reading) {
    // Reading replaces all geometry: a kind that the file lacks is gone afterwards.
    while (plCollisionSceneDatabase* database = GetFirstDatabase()) {
      DeregisterDatabase(database);
      delete database;
    }
    while (s.Good() && !s.BlockEnded()) {
      const zorString type = s.PeekBlockType();
      // Peeking can itself run into the end or an error, and then the name must not be used.
      if (!s.Good()) break;
      plCollisionSceneDatabase* database = nullptr;
      if (zorStringCompareNoCase(type.c_str(), plCollisionSceneEdgeData::GetClassName()) == 0) {
        database = new plCollisionSceneEdgeData;
      } else if (zorStringCompareNoCase(type.c_str(), plCollisionSceneFaceData::GetClassName()) == 0) {
        database = new plCollisionSceneFaceData;
      } else if (zorStringCompareNoCase(type.c_str(), plCollisionSceneHeightMapData::GetClassName()) == 0) {
        database = new plCollisionSceneHeightMapData;
      }
      if (!database) {
        // Later files may carry more kinds of geometry.
        zorTraceOutput("plCollisionScene::Serialise() : skipped unknown block %s\n", type.c_str());
        s.SkipBlock();
        continue;
      }
      s.BeginBlock(type);
      database->Serialise(s);
      s.EndBlock(type);
      // Registered only once filled, so the Has questions and the cache rebuild see the loaded
      // data.
      RegisterDatabase(database);
    }
  } else {
    for (plCollisionSceneDatabase* database : s_data.all) {
      // The block is named after the database's material, while the reader compares with
      // GetClassName. The two must agree apart from case, or the block is skipped as unknown on
      // reading.
      const zorString& name = database->GetMaterial()->GetName();
      s.BeginBlock(name);
      database->Serialise(s);
      s.EndBlock(name);
    }
  }
  s.EndBlock();
  // The indexes mean nothing outside this file; the materials themselves remain.
  ReleaseTable();
}

// --- queries --------------------------------------------------------------------------

bool plCollisionScene::GetHeightMapData(plHeightMapResult& result, const mlVector3D& point, int hint) {
  bool found = false;
  // Asks every height database, even after one has answered, and all work on the same result.
  for (plCollisionSceneDatabase* d : s_data.height)
    if (d->GetHeightAboveGround(result, point, hint)) found = true;
  // Clears bits 24 to 30 and keeps the rest: 0x05000012 becomes 0x00000012.
  if (found) result.m_surfaceType &= ~0x7F000000;
  return found;
}

bool plCollisionScene::GetIntersection(plSceneIntersectionResult& result, const mlVector3D& start,
                                       const mlVector3D& end, int type) {
  // Starts beyond the end of the segment, so a result that no database touches reads as a miss. A
  // hit at exactly 1.0, the end point, does not count either.
  result.m_fraction = 2.0f;
  result.m_depth = -1.0f;
  for (plCollisionSceneDatabase* d : s_data.ray)
    if (Matches(d, type)) d->TestRay(result, start, end);
  return result.m_fraction < 1.0f;
}

bool plCollisionScene::GetIntersection(plSceneIntersectionResult& result, const plCollisionModel& model,
                                       plCollisionSceneCacheSet* cacheSet, int type) {
  // Success is judged by depth here, not by fraction: it starts at 0 and must become positive, so
  // mere contact at depth 0 is no intersection.
  result.m_fraction = 3.0f;
  result.m_depth = 0.0f;
  for (plCollisionSceneDatabase* d : s_data.intersection)
    if (Matches(d, type)) d->GetIntersection(result, model, CacheFor(cacheSet, d));
  return result.m_depth > 0.0f;
}

bool plCollisionScene::GetFirstCollision(plSceneIntersectionResult& result, const plCollisionModelPath& path,
                                         int type) {
  // Same start values and same test as for the ray, but the caches come from the set that the path
  // carries.
  result.m_fraction = 2.0f;
  result.m_depth = -1.0f;
  for (plCollisionSceneDatabase* d : s_data.collision)
    if (Matches(d, type)) d->GetFirstCollision(result, path, CacheFor(path.GetCacheSet(), d));
  return result.m_fraction < 1.0f;
}
