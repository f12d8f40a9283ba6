/*
 * Keeps cache slots for moving models, one slot per cache database. All sets hang on the list at
 * s_first and share s_cacheCount, so slot i of each set belongs to the database whose cache index
 * is i. RebuildAll therefore renumbers the databases and refills the whole list in one go.
 */
#include "collision/PL_CollisionSceneDatabase.h"

plCollisionSceneCacheSet* plCollisionSceneCacheSet::s_first = nullptr;
int plCollisionSceneCacheSet::s_cacheCount = 0;

plCollisionSceneCacheSet::plCollisionSceneCacheSet(const plCollisionModel* model,
                                                   const plCollisionSceneDatabaseList& cacheDatabases)
    : m_caches(nullptr), m_next(s_first), m_model(model) {
  Rebuild(cacheDatabases);
  s_first = this;
}

plCollisionSceneCacheSet::~plCollisionSceneCacheSet() {
  DeleteCaches();
  delete[] m_caches;
  for (plCollisionSceneCacheSet** p = &s_first; *p; p = &(*p)->m_next) {
    if (*p == this) {
      *p = m_next;
      break;
    }
  }
}

void plCollisionSceneCacheSet::DeleteCaches() {
  if (!m_caches) return;
  for (int i = 0; i < s_cacheCount; ++i) {
    delete m_caches[i];
    m_caches[i] = nullptr;
  }
}

void plCollisionSceneCacheSet::Rebuild(const plCollisionSceneDatabaseList& cacheDatabases) {
  delete[] m_caches;
  // The trailing () nulls the slots, so one left without a database reads as no cache.
  m_caches = new plCollisionSceneCache*[s_cacheCount > 0 ? s_cacheCount : 1]();
  for (int i = 0; i < s_cacheCount && i < int(cacheDatabases.size()); ++i)
    m_caches[i] = cacheDatabases[size_t(i)]->GetCache(*m_model);
}

void plCollisionSceneCacheSet::RebuildAll(const plCollisionSceneDatabaseList& cacheDatabases) {
  // This must come before the count changes: DeleteCaches loops to the old s_cacheCount, and a new
  // value would leak caches or run past the arrays.
  for (plCollisionSceneCacheSet* set = s_first; set; set = set->m_next) set->DeleteCaches();
  for (size_t i = 0; i < cacheDatabases.size(); ++i) cacheDatabases[i]->SetCacheIndex(int(i));
  s_cacheCount = int(cacheDatabases.size());
  for (plCollisionSceneCacheSet* set = s_first; set; set = set->m_next) set->Rebuild(cacheDatabases);
}

plCollisionSceneCache* plCollisionSceneCacheSet::GetCache(int index) const {
  if (index < 0 || index >= s_cacheCount) return nullptr;
  return m_caches[index];
}
