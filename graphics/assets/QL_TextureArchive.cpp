/*
 * Maps names to textures ignoring case, and owns both the mapped textures and those that a later
 * one of the same name pushed out into m_replaced. GetTexture creates and maps a texture on a
 * miss, AddTexture and RemoveTexture pass ownership in and out, and DeleteTexture destroys as
 * well. The map keeps its own copy of the name, so a SetName on a mapped texture makes the lookups
 * that go by GetName miss it.
 */
#include "graphics/assets/QL_TextureArchive.h"

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <set>

#include "foundation/ZOR_Debug.h"

// While this is null, CreateTexture returns null, and GetTexture can only find textures that were
// added.
qlTextureCreateFunction g_qlCreateNativeTexture = nullptr;
bool g_hackLoadTextures = true;
qlTextureArchive* qlTextureArchive::s_instance = nullptr;

namespace {
// The console printed 32-bit addresses; the low word is enough to tell textures apart.
unsigned AddressWord(const void* p) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)); }
}  // namespace

bool qlTextureNamePrecedes::operator()(const zorString& a, const zorString& b) const {
  return zorStringCompareNoCase(a.c_str(), b.c_str()) < 0;
}

qlTextureArchive::qlTextureArchive() { s_instance = this; }

// Only the current archive clears the singleton: an older archive going away
// must not leave a newer one unreachable.
qlTextureArchive::~qlTextureArchive() {
  if (s_instance == this) s_instance = nullptr;
}

qlTextureArchiveSimple::qlTextureArchiveSimple() : m_map(new Map) {}

qlTextureArchiveSimple::~qlTextureArchiveSimple() {
  // A set, so that a texture mapped under two names, or held in both places, is deleted once.
  std::set<qlTexture*> owned(m_replaced.begin(), m_replaced.end());
  for (const auto& entry : *m_map) owned.insert(entry.second);
  owned.erase(nullptr);
  // Both containers are emptied before the deletes, so they hold no pointer to a texture that is
  // already gone.
  m_map->clear();
  m_replaced.clear();
  for (qlTexture* texture : owned) delete texture;
  delete m_map;
  m_map = nullptr;
}

qlTexture* qlTextureArchiveSimple::GetTexture(const char* name) {
  if (!name) name = "";
  zorPerformanceManagerWarning("qlTextureArchiveSimple::GetTexture(%s) not for realtime\n", name);
  const Map::iterator found = m_map->find(zorString(name));
  if (found != m_map->end()) return found->second;
  qlTexture* texture = CreateTexture(name);
  // A failed creation is not remembered, so the next request for the name tries again.
  if (texture) (*m_map)[zorString(name)] = texture;
  return texture;
}

qlTexture* qlTextureArchiveSimple::CreateTexture(const char* name) {
  if (!name) name = "";
  zorPerformanceManagerWarning("qlTextureArchiveSimple::CreateTexture(%s) not for realtime\n", name);
  if (!name[0] || !g_qlCreateNativeTexture) return nullptr;
  return g_qlCreateNativeTexture(name, name);
}

void qlTextureArchiveSimple::AddTexture(qlTexture* texture) {
  if (!texture) return;
  zorPerformanceManagerWarning("qlTextureArchiveSimple::AddTexture(\"%s\", qlTexture * %08x) not for realtime\n",
                               texture->GetName().c_str(), AddressWord(texture));
  // For a new name this makes an empty slot. A different texture already in it moves to
  // m_replaced, while adding the same texture twice changes nothing.
  qlTexture*& slot = (*m_map)[texture->GetName()];
  if (slot && slot != texture) m_replaced.push_back(slot);
  slot = texture;
  // A texture that was replaced earlier and is now mapped again must not stay listed as replaced.
  ForgetReplaced(texture);
}

void qlTextureArchiveSimple::RemoveTexture(qlTexture* texture) {
  zorPerformanceManagerWarning("qlTextureArchiveSimple::RemoveTexture(qlTexture * %08x) not for realtime\n",
                               AddressWord(texture));
  if (!texture) return;
  const Map::iterator found = m_map->find(texture->GetName());
  // An entry of the same name that holds another texture is not this one's.
  if (found != m_map->end() && found->second == texture) m_map->erase(found);
  // Also releases a texture that had been replaced and was no longer in the map, since the caller
  // owns it from here on.
  ForgetReplaced(texture);
}

void qlTextureArchiveSimple::DeleteTexture(const char* name) {
  if (!name) name = "";
  zorPerformanceManagerWarning("qlTextureArchiveSimple::DeleteTexture(%s) not for realtime\n", name);
  const Map::iterator found = m_map->find(zorString(name));
  if (found == m_map->end()) return;
  qlTexture* texture = found->second;
  m_map->erase(found);
  ForgetReplaced(texture);
  delete texture;
}

void qlTextureArchiveSimple::DeleteTexture(qlTexture* texture) {
  zorPerformanceManagerWarning("qlTextureArchiveSimple::DeleteTexture(qlTexture * %08x) not for realtime\n",
                               AddressWord(texture));
  if (!texture) return;
  // Goes by pointer: a namesake stays mapped, and a texture that was not in the archive is deleted
  // all the same.
  RemoveTexture(texture);
  delete texture;
}

void qlTextureArchiveSimple::ForgetReplaced(qlTexture* texture) {
  m_replaced.erase(std::remove(m_replaced.begin(), m_replaced.end(), texture), m_replaced.end());
}

// The category is ignored. Only mapped textures are visited; replaced ones keep the state they
// have.
void qlTextureArchiveSimple::LoadTextures(int category) {
  for (const auto& entry : *m_map)
    if (entry.second && !entry.second->IsLoaded()) entry.second->Load();
}

void qlTextureArchiveSimple::UnloadTextures(int category) {
  for (const auto& entry : *m_map)
    if (entry.second && entry.second->IsLoaded()) entry.second->Unload();
}

void qlTextureArchiveSimple::SetOption(Option option, bool value) { g_hackLoadTextures = value; }
bool qlTextureArchiveSimple::GetOption(Option option) { return g_hackLoadTextures; }

// The trace category is switched off in this system: the walk writes nothing.
void qlTextureArchiveSimple::TraceDetails() {}

int qlTextureArchiveSimple::GetTotalMemorySize() {
  int total = 0;
  // Replaced textures are still owned but are not counted here.
  for (const auto& entry : *m_map)
    if (entry.second) total += entry.second->GetMemorySize();
  return total;
}

qlTexture* qlTextureArchiveSimple::GetNextTexture(const qlTexture* texture) {
  if (m_map->empty()) return nullptr;
  if (!texture) return m_map->begin()->second;
  // The position is found by name alone, so a replaced texture stands where its successor is
  // mapped.
  Map::iterator found = m_map->find(texture->GetName());
  if (found == m_map->end()) return nullptr;
  ++found;
  // With a, b and c mapped, the one after c is a.
  return found == m_map->end() ? m_map->begin()->second : found->second;
}

qlTexture* qlTextureArchiveSimple::GetPreviousTexture(const qlTexture* texture) {
  if (m_map->empty()) return nullptr;
  if (!texture) return m_map->begin()->second;
  Map::iterator found = m_map->find(texture->GetName());
  if (found == m_map->end()) return nullptr;
  if (found == m_map->begin()) return std::prev(m_map->end())->second;
  return std::prev(found)->second;
}
