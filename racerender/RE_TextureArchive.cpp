/*
 * Creates, finds, tags and deletes the textures the game asks for by name, and keeps the regions
 * and named switchers that textures are grouped under. A fetch joins the current directory with
 * the name's own directory part, then looks up or creates the texture under its base name. Each
 * kept creation adds a description with the class and protection set at that moment, so these
 * settings must be in place before the fetch. Unloading and grouping by class walk the
 * descriptions, not the library's map. Deletion therefore removes a texture's description before
 * passing the texture to the base class.
 */
#include "racerender/RE_TextureArchive.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "game/RE_MemoryProfile.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_TextureGroup.h"
#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/ps2/QL_TextureRegion.h"
#include "graphics/ps2/QL_VideoMemory.h"
#include "metagame/MG_World.h"
#include "racerender/RE_Filename.h"

reTextureArchive* reTextureArchive::s_instance = nullptr;

namespace {

// Position is the region index that callers pass, so reordering the entries would give regions the
// wrong names.
const char* const c_regionNames[reTextureArchive::c_regionCount] = {
    "PermanentTrackTextures", "TemporaryTrackTextures", "CarTextures", "CommonCarTextures",
    "EffectsTextures",        "SkyTextures",            "HUDTextures", "UnknownTextureRegion",
};

// Both slashes count, so a directory written with forward slashes gets no extra backslash.
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The hook is a plain function with no object behind it, so the archive is looked up on each call,
// giving 0 without one.
int32_t ArchiveTextureMemory() { return reTextureArchive::s_instance ? reTextureArchive::s_instance->GetTotalMemorySize() : 0; }

// The world asks whether a car model's textures are loaded by its directory:
// they are when the game made a switcher for it.
bool CarModelHasSwitcher(const zorString& directory) {
  // Asking for an unknown directory enters it in the switcher map with a null value, so the answer
  // is false but the entry count grows.
  return reTextureArchive::s_instance && reTextureArchive::s_instance->GetTextureGroupSwitcher(directory.c_str());
}

}  // namespace

reTextureArchive::reTextureArchive()
    : m_prefixNewTextures(true),
      m_protectNewTextures(false),
      m_classForNewTextures(TextureClass_Default),
      m_regions{} {
  m_dirForModelTextures[0] = '\0';
  // Only a reservation: the vector may grow past 300, which moves its elements, so pointers from
  // FindTextureDescription do not last across creations or deletions.
  m_descriptions.reserve(300);
  s_instance = this;
  reMemoryProfile::SetTextureMemoryHook(&ArchiveTextureMemory);
  mgWorldHooks::s_isCarModelLoaded = &CarModelHasSwitcher;
}

reTextureArchive::~reTextureArchive() {
  // Only the current instance takes the hooks down, so destroying an older archive leaves a newer
  // one connected.
  if (s_instance == this) {
    s_instance = nullptr;
    reMemoryProfile::SetTextureMemoryHook(nullptr);
    mgWorldHooks::s_isCarModelLoaded = nullptr;
  }
  DeleteTextureGroupRegions();
  // Protection has to go first: DeleteTexture returns early for a protected texture, and the loop
  // below would then never empty the vector.
  for (reTextureDesc& d : m_descriptions) d.protect = false;
  while (!m_descriptions.empty()) DeleteTexture(m_descriptions.front().texture);
}

zorString reTextureArchive::ConcatenateTextureNames(const char* directory, const char* name) {
  if (!directory) directory = "";
  if (!name) name = "";
  zorString out(directory);
  const size_t n = out.size();
  const bool dirEnds = n > 0 && IsSeparator(out[n - 1]);
  // "CARS" and "BODY" give "CARS\BODY", "CARS/" and "BODY" give "CARS/BODY". An empty directory
  // still gets the separator, giving "\BODY", and an empty name leaves it at the end, giving
  // "CARS\".
  if (!dirEnds && !IsSeparator(name[0])) out += '\\';
  out += name;
  return out;
}

void reTextureArchive::SetDirForModelTextures(const char* directory) {
  if (!directory) directory = "";
  // The buffer may be the caller's own string (a copy of it taken earlier).
  if (directory == m_dirForModelTextures) return;
  std::strncpy(m_dirForModelTextures, directory, c_directoryCapacity - 1);
  // strncpy writes no terminator when the source has 255 characters or more, so the last byte is
  // set by hand.
  m_dirForModelTextures[c_directoryCapacity - 1] = '\0';
}

qlTexture* reTextureArchive::GetTexture(const char* name) {
  const reFilename parts(name ? name : "");
  // A copy is needed because the buffer is overwritten for the duration of the fetch and must be
  // put back afterwards.
  const zorString saved(m_dirForModelTextures);
  const zorString directory = ConcatenateTextureNames(saved.c_str(), parts.m_directory);
  SetDirForModelTextures(directory.c_str());
  // The not-kept class skips the lookup, so two fetches of one name give two separate textures.
  qlTexture* texture = m_classForNewTextures == TextureClass_NotKept ? CreateTexture(parts.m_name)
                                                                     : qlTextureArchiveSimple::GetTexture(parts.m_name);
  SetDirForModelTextures(saved.c_str());
  return texture;
}

// The class matters only if this call creates the texture. One that already exists keeps its first
// class: a Car texture fetched again as Track is still unloaded with Car.
qlTexture* reTextureArchive::GetTextureClass(const char* name, TextureClass textureClass) {
  const TextureClass saved = m_classForNewTextures;
  m_classForNewTextures = textureClass;
  qlTexture* texture = GetTexture(name);
  m_classForNewTextures = saved;
  return texture;
}

qlTexture* reTextureArchive::CreateTexture(const char* name) {
  const zorString upper = zorStringToUppercase(name ? name : "");
  const zorString path = m_prefixNewTextures ? ConcatenateTextureNames(m_dirForModelTextures, upper.c_str()) : zorString();
  qlTexture* texture = new qlTextureNative_Playstation2(upper.c_str(), path.c_str());
  // The size is the one reported at creation; RegenerateTextureStats replaces it once the texture
  // is loaded. Without a description, a not-kept texture is passed over by the calls that work by
  // class.
  if (m_classForNewTextures != TextureClass_NotKept)
    m_descriptions.push_back(reTextureDesc{texture, m_classForNewTextures, texture->GetMemorySize(), m_protectNewTextures});
  return texture;
}

bool reTextureArchive::IsProtected(const qlTexture* texture) const {
  for (const reTextureDesc& d : m_descriptions)
    if (d.texture == texture && d.protect) return true;
  return false;
}

const reTextureArchive::reTextureDesc* reTextureArchive::FindTextureDescription(const qlTexture* texture) const {
  for (const reTextureDesc& d : m_descriptions)
    if (d.texture == texture) return &d;
  return nullptr;
}

void reTextureArchive::DeleteTexture(qlTexture* texture) {
  if (!texture || IsProtected(texture)) return;
  // The index moves on only when nothing was erased, because erasing shifts the next entry into
  // the same place.
  for (size_t i = 0; i < m_descriptions.size();) {
    if (m_descriptions[i].texture == texture)
      m_descriptions.erase(m_descriptions.begin() + long(i));
    else
      ++i;
  }
  qlTextureArchiveSimple::DeleteTexture(texture);
}

void reTextureArchive::DeleteTexture(const char* name) {
  if (!name) return;
  // The name is looked up as given; unlike GetTexture, no directory part is split off first.
  const Map::iterator found = GetMap().find(zorString(name));
  if (found == GetMap().end()) return;
  DeleteTexture(found->second);
}

void reTextureArchive::UnloadTexturesByClass(TextureClass textureClass) {
  // The pointers are collected first because DeleteTexture erases from m_descriptions, which would
  // invalidate a loop running over it. Protected textures stay, along with their descriptions.
  std::vector<qlTexture*> doomed;
  for (const reTextureDesc& d : m_descriptions)
    if (d.textureClass == textureClass) doomed.push_back(d.texture);
  for (qlTexture* texture : doomed) DeleteTexture(texture);
}

void reTextureArchive::AddTexturesToGroupByClass(qlTextureGroup* group, TextureClass textureClass) {
  if (!group) return;
  for (const reTextureDesc& d : m_descriptions)
    if (d.textureClass == textureClass) group->AddTexture(d.texture);
}

void reTextureArchive::AddTexturesToGroupByClassWithOverflow(qlTextureGroup* permanent, qlTextureGroup* paged,
                                                             int32_t byteLimit, TextureClass textureClass) {
  if (!permanent || !paged) return;
  for (const reTextureDesc& d : m_descriptions) {
    if (d.textureClass != textureClass) continue;
    if (permanent->ContainsTexture(d.texture) || paged->ContainsTexture(d.texture)) continue;
    // With a limit of 1000 and a permanent group at 900, a 150-byte texture is paged, yet a later
    // one of 100 still fits exactly. The sum is made in 64 bits so that it cannot overflow.
    if (int64_t(permanent->GetMemorySize()) + d.texture->GetMemorySize() <= byteLimit)
      permanent->AddTexture(d.texture);
    else
      paged->AddTexture(d.texture);
  }
}

void reTextureArchive::RegenerateTextureStats() {
  // A texture that is not loaded keeps the size recorded earlier.
  for (reTextureDesc& d : m_descriptions)
    if (d.texture->IsLoaded()) d.memorySize = d.texture->GetMemorySize();
}

void reTextureArchive::CheckRegionIndex(int index, const char* call) const {
  if (index < 0 || index >= c_regionCount)
    zorFATAL("reTextureArchive::%s() -- texture-group region %d is not one of 0-7\n", call, index);
}

const char* reTextureArchive::GetTextureGroupRegionName(int index) {
  return index >= 0 && index < c_regionCount ? c_regionNames[index] : "";
}

qlTextureGroupRegion* reTextureArchive::CreateTextureGroupRegion(int index, int32_t bytes,
                                                                 qlVideoObjectAllocationContext* context) {
  CheckRegionIndex(index, "CreateTextureGroupRegion");
  if (!m_regions[index]) {
    const qlVideoObjectAllocationContext standard(nullptr, 3, 4);
    qlTextureGroupRegion* region = new qlTextureGroupRegion(bytes, context ? *context : standard);
    region->SetName(zorString(c_regionNames[index]));
    m_regions[index] = region;
  }
  return m_regions[index];
}

qlTextureGroupRegion* reTextureArchive::GetTextureGroupRegion(int index) const {
  CheckRegionIndex(index, "GetTextureGroupRegion");
  return m_regions[index];
}

void reTextureArchive::ClearTextureGroupRegion(int index) {
  CheckRegionIndex(index, "ClearTextureGroupRegion");
  // Only the groups are removed; the region itself stays in its slot for further use.
  qlTextureGroupRegion* region = m_regions[index];
  if (!region) return;
  while (region->GetTextureGroupCount() > 0) region->RemoveTextureGroup(region->GetTextureGroup(0));
}

void reTextureArchive::DeleteTextureGroupRegion(int index) {
  CheckRegionIndex(index, "DeleteTextureGroupRegion");
  qlTextureGroupRegion* region = m_regions[index];
  if (!region) return;
  // The slot is emptied before the region is deleted, so it never holds a pointer to a deleted
  // region.
  m_regions[index] = nullptr;
  // The device deletes its regions; without one nobody else would.
  if (qlRenderDeviceBase::s_instance)
    qlRenderDeviceBase::s_instance->DeleteTextureGroupRegion(region);
  else
    delete region;
}

void reTextureArchive::DeleteTextureGroupRegions() {
  // The switchers leave their trees before they are deleted, so no parent or child is left linked
  // to them.
  ResetTextureGroupSwitchers();
  for (auto& entry : m_switchers) delete entry.second;
  m_switchers.clear();
  for (int i = 0; i < c_regionCount; ++i) DeleteTextureGroupRegion(i);
}

qlTextureGroupSwitcher* reTextureArchive::CreateTextureGroupSwitcher(const char* name, bool unloadAfterDrawing) {
  const zorString key(name ? name : "");
  qlTextureGroupSwitcher* switcher = new qlTextureGroupSwitcher(unloadAfterDrawing);
  switcher->GetTextureGroup()->SetName(key);
  // A replaced switcher stays its holder's: it may still sit in a tree.
  m_switchers[key] = switcher;
  return switcher;
}

qlTextureGroupSwitcher* reTextureArchive::GetTextureGroupSwitcher(const char* name) {
  return m_switchers[zorString(name ? name : "")];
}

void reTextureArchive::ResetTextureGroupSwitchers() {
  for (auto& entry : m_switchers) {
    qlTextureGroupSwitcher* switcher = entry.second;
    // A lookup of an unknown name leaves a null entry in the map.
    if (!switcher) continue;
    while (qlSceneNode* child = switcher->GetFirstChild()) child->SetParent(nullptr, 0);
    switcher->SetParent(nullptr, 0);
  }
}

reTextureArchiveDirectoryContext::reTextureArchiveDirectoryContext(const char* directory) {
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    // The directory is kept as a copy, so nested contexts restore correctly when they end in
    // reverse order.
    m_saved = archive->GetDirForModelTextures();
    archive->SetDirForModelTextures(directory);
  }
}

reTextureArchiveDirectoryContext::~reTextureArchiveDirectoryContext() {
  if (reTextureArchive* archive = reTextureArchive::s_instance) archive->SetDirForModelTextures(m_saved.c_str());
}
