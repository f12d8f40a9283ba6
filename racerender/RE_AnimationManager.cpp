/*
 * Loads the shared driver figure, builds driver nodes from the animation library and fills the
 * clone maps that tell teams' drivers apart. LoadGeometry comes first: it prepares the figure and
 * reads the clone database, after which CloneDriver makes a node and ApplyCloneData dresses it for
 * a team and seat. The maps sit in a fixed array inside the manager, so pointers to them last as
 * long as it does. Shutdown frees the figure before it closes the library.
 */
#include "racerender/RE_AnimationManager.h"

#include <cstdio>

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationManager.h"
#include "animation/YQ_AnimationSource.h"
#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ML_EulerAngles.h"
#include "foundation/ZOR_Debug.h"
#include "game/RE_GlobalSettings.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/scene/QL_Scene.h"
#include "graphics/scene/QL_SceneOptimiser.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_TextureArchive.h"

reAnimationManager* reAnimationManager::s_instance = nullptr;

// The newest manager becomes the instance; the destructor clears the pointer only if it still
// refers to the one being destroyed.
reAnimationManager::reAnimationManager() : m_paused(false), m_geometry(nullptr) { s_instance = this; }

reAnimationManager::~reAnimationManager() {
  if (s_instance == this) s_instance = nullptr;
}

void reAnimationManager::Startup() { yqAnimationManager::Startup(); }

void reAnimationManager::Shutdown() {
  UnloadGeometry();
  yqAnimationManager::Shutdown();
}

void reAnimationManager::BuildEmbeddedActors() { yqAnimationManager::BuildEmbeddedActors(); }

void reAnimationManager::Update(float seconds) {
  if (!m_paused) yqAnimationManager::Update(seconds);
}

void reAnimationManager::UnloadGeometry() {
  delete m_geometry;
  // Clearing the pointer lets LoadGeometry load again, since it skips the load while a figure is
  // held.
  m_geometry = nullptr;
}

bool reAnimationManager::LoadGeometry(const zorString& path, const zorString& name) {
  reTextureArchive* textures = reTextureArchive::s_instance;
  const reTextureArchive::TextureClass savedClass =
      textures ? textures->GetClassForNewTextures() : reTextureArchive::TextureClass_Default;
  // Textures created during the load get the driver class; the previous class is put back at the
  // end, whether or not the load worked.
  if (textures) textures->SetClassForNewTextures(reTextureArchive::TextureClass_Driver);
  const reGlobalSettings* settings = reGlobalSettings::GetInstance();
  const bool dataArchive = settings && settings->m_isUsingDataArchive;
  bqZipArchive* zip = nullptr;
  zorString file = path + name;
  bool readable = true;
  // Outside the data archive the figure comes from its own zip and is named without the path. The
  // zip object must outlive the load, so it is deleted only at the end.
  if (!dataArchive) {
    zip = new bqZipArchive(path + name + ".zip", zorString());
    file = name;
    readable = zip->IsArchiveOpen();
  }
  if (readable && !m_geometry) {
    m_geometry = qlSceneManager::LoadSceneNode(file.c_str(), qlSceneFileFormat_Binary);
    if (m_geometry) {
      // The texture hook runs before the optimiser and the shader hook after it, so an override
      // must not rely on optimised geometry in the first. The strip-length flag is raised for this
      // one call only.
      ApplyDriverEffectsTextures();
      g_qlInternalHack_useDualTextureStripLengths = true;
      qlSceneOptimiser::Optimise(m_geometry, 0x183, nullptr);
      g_qlInternalHack_useDualTextureStripLengths = false;
      ApplyDriverEffectsShaders();
    } else {
      zorTraceOutput("warning: driver geometry \"%s\" did not load\n", (path + name).c_str());
    }
  }
  if (textures) textures->SetClassForNewTextures(savedClass);
  delete zip;
  LoadDriverCloneData(path, "driverCD.bdb");
  // Reports the figure alone: a missing clone database does not make it false, and a figure loaded
  // earlier makes it true.
  return m_geometry != nullptr;
}

reAnimationDriver* reAnimationManager::CloneDriver() {
  // The figure must be loaded first, although the actor itself is created by name from the
  // library. The caller receives a newly allocated driver.
  if (!m_geometry) return nullptr;
  yqAnimationActor* actor =
      dynamic_cast<yqAnimationActor*>(yqAnimationManager::CreateActor("AnimProto_Driver"));
  if (!actor) return nullptr;
  actor->RegisterAnimation(
      dynamic_cast<yqAnimationSourceSet*>(yqAnimationManager::FindSourceSet("AnimSourceSet_Driver")));
  return new reAnimationDriver(actor);
}

// ------------------------------------------------------------ clone data

int reAnimationManager::GetIndexToDriverCloneMap(int team, int driver) {
  if (driver < 0 || driver > 1 || team < 0 || team > 11 || team == 8) return -1;
  // Team 8 has no slot, so later teams move down by one: team 7 driver 1 is 15, team 9 driver 0 is
  // 16, and team 11 driver 1 is 21, the last slot.
  return (team < 8 ? team : team - 1) * 2 + driver;
}

reAnimationCloneMap* reAnimationManager::GetCloneDatabase(int team, int driver) {
  const int i = GetIndexToDriverCloneMap(team, driver);
  return i < 0 ? nullptr : &m_cloneMaps[i];
}

bool reAnimationManager::ApplyCloneData(int team, int driver, qlSceneNode* node, bool highDetail) {
  const reAnimationCloneMap* map = GetCloneDatabase(team, driver);
  if (!map) return false;
  map->Apply(node, highDetail ? zorString("_Hi") : zorString());
  return true;
}

tjObject* reAnimationManager::GetCloneData(tjDatabase* database, int id) {
  if (!database) return nullptr;
  for (tjObject* o = database->GetFirstObject(); o; o = database->GetNextObject()) {
    tjData* d = o->GetData("ID");
    if (d && d->GetDataLong() == id) return o;
  }
  return nullptr;
}

void reAnimationManager::CollectCloneData(tjDatabase* database, int team, int driver) {
  tjObject* source = GetCloneData(database, -1);
  // Record -1 holds the shared figure's own values, and the others are keyed by team and driver:
  // team 11 driver 1 is ID 111. Equal labels in the two records form a source and clone pair.
  tjObject* record = GetCloneData(database, team * 10 + driver);
  reAnimationCloneMap* map = GetCloneDatabase(team, driver);
  if (!map || !source || !record) return;
  char label[16];
  for (int i = 1; i <= 8; ++i) {
    std::snprintf(label, sizeof label, "Color%d", i);
    tjData* r = record->GetData(label);
    tjData* s = source->GetData(label);
    // A field left at its default means no replacement, so that source colour stays on the figure.
    if (!r || r->IsDefault() || !s) continue;
    const mlVector3D a = s->GetDataVector(), b = r->GetDataVector();
    map->AddColorEntry(qlColor(a.x, a.y, a.z, 1.0f), qlColor(b.x, b.y, b.z, 1.0f));
  }
  for (int i = 1; i <= 2; ++i) {
    std::snprintf(label, sizeof label, "Texture%d", i);
    tjData* r = record->GetData(label);
    tjData* s = source->GetData(label);
    if (!r || r->IsDefault() || !s) continue;
    map->AddTextureEntry(s->GetDataString(), r->GetDataString());
  }
  if (tjData* p = record->GetData("Position"))
    if (!p->IsDefault()) map->SetDriverPosition(p->GetDataVector());
  if (tjData* r = record->GetData("Rotation"))
    if (!r->IsDefault()) {
      const mlVector3D e = r->GetDataVector();
      const float k = 0.017453292f;
      // The database holds degrees; k turns them into the radians used here.
      map->SetDriverOrientation(mlQuaternionFromEulerAngles(mlEulerAngles(e.x * k, e.y * k, e.z * k)));
    }
}

void reAnimationManager::LoadDriverCloneData(const zorString& path, const zorString& fileName) {
  tjDatabase* database = new tjDatabase();
  const bool opened = database->Open(path + fileName, false);
  if (opened) {
    for (int t = 0; t < 12; ++t) {
      // Team 8 has no map, and the unchecked pointer below would be null for it.
      if (t == 8) continue;
      CollectCloneData(database, t, 0);
      CollectCloneData(database, t, 1);
      // This must follow both collections: driver 1 ends up with driver 0's colours and placement,
      // replacing any just read for it, and keeps only its own textures.
      GetCloneDatabase(t, 1)->SetDataExceptTexture(GetCloneDatabase(t, 0));
    }
  }
  // The dictionary came with this database alone; a database that did not
  // open names none, and another user's dictionary must stay.
  tjDictionary* dictionary = opened ? tjDictionaryManager::FindDictionary(database->GetFirstObject()) : nullptr;
  // The dictionary was looked up through the database's first object, so that had to happen before
  // this delete.
  delete database;
  if (dictionary) tjDictionaryManager::RemoveDictionary(dictionary);
}
