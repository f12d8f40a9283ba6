#pragma once
// reTextureArchive: the game's texture store. Every texture fetched by name
// is created through it, tagged with the class current at its creation, and
// can later be unloaded or gathered into texture groups class by class, or
// protected against deletion. It also owns the eight texture-group regions
// (by index 0-7) and the named texture-group switchers.
//
// The directory, class, prefix and protection settings are process-wide
// state of the one archive: whoever changes them puts them back (or uses
// reTextureArchiveDirectoryContext). Loading time only; main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_TextureArchive.h"

class qlTextureGroup;
class qlTextureGroupRegion;
class qlTextureGroupSwitcher;
class qlVideoObjectAllocationContext;

class reTextureArchive : public qlTextureArchiveSimple {
 public:
  // Who loaded a texture, and so when it may be unloaded by class.
  enum TextureClass : int {
    TextureClass_Default = 0,
    TextureClass_FrontEnd = 1,
    TextureClass_Interface = 2,
    TextureClass_Car = 3,
    TextureClass_Track = 4,
    TextureClass_SharedRace = 5,
    TextureClass_HeadsUpDisplay = 6,
    TextureClass_InterfaceFont = 7,
    TextureClass_HeadsUpDisplayManager = 8,
    TextureClass_PitAnimation = 10,
    TextureClass_Driver = 11,
    TextureClass_PreTrack = 13,
    TextureClass_PostTrack = 14,
    TextureClass_PreSortedTrack = 15,
    TextureClass_TrackEffects = 16,
    // Not kept: no description, and every fetch creates a new texture that
    // the caller owns.
    TextureClass_NotKept = 17,
  };

  struct reTextureDesc {
    qlTexture* texture;
    TextureClass textureClass;
    int32_t memorySize;
    bool protect;
  };

  static constexpr int c_regionCount = 8;
  static constexpr int c_directoryCapacity = 256;  // 255 characters and the end

  reTextureArchive();
  ~reTextureArchive() override;

  // Found by its base name ignoring case, else created under the directory
  // made of the model-texture directory and the name's own directory part.
  qlTexture* GetTexture(const char* name) override;
  qlTexture* GetTextureClass(const char* name, TextureClass textureClass);
  qlTexture* CreateTexture(const char* name) override;
  // Protected textures are kept, silently.
  void DeleteTexture(qlTexture* texture) override;
  void DeleteTexture(const char* name) override;

  void UnloadTexturesByClass(TextureClass textureClass);
  void AddTexturesToGroupByClass(qlTextureGroup* group, TextureClass textureClass);
  // Creation order decides: a texture goes to the permanent group while it
  // keeps that group within the byte limit, otherwise to the paged group.
  void AddTexturesToGroupByClassWithOverflow(qlTextureGroup* permanent, qlTextureGroup* paged, int32_t byteLimit,
                                             TextureClass textureClass);
  void RegenerateTextureStats();

  void SetClassForNewTextures(TextureClass textureClass) { m_classForNewTextures = textureClass; }
  TextureClass GetClassForNewTextures() const { return m_classForNewTextures; }
  void SetPrefixNewTextures(bool on) { m_prefixNewTextures = on; }
  bool GetPrefixNewTextures() const { return m_prefixNewTextures; }
  void SetProtectNewTextures(bool on) { m_protectNewTextures = on; }
  bool GetProtectNewTextures() const { return m_protectNewTextures; }
  // Cut at 255 characters.
  void SetDirForModelTextures(const char* directory);
  zorString GetDirForModelTextures() const { return zorString(m_dirForModelTextures); }

  // directory + "\" + name, the separator left out where either side has one.
  static zorString ConcatenateTextureNames(const char* directory, const char* name);

  // An occupied slot's region comes back unchanged, whatever the arguments.
  // An index outside 0-7 is a fatal error (also for the calls below).
  qlTextureGroupRegion* CreateTextureGroupRegion(int index, int32_t bytes, qlVideoObjectAllocationContext* context);
  qlTextureGroupRegion* GetTextureGroupRegion(int index) const;
  void ClearTextureGroupRegion(int index);
  void DeleteTextureGroupRegion(int index);
  void DeleteTextureGroupRegions();
  static const char* GetTextureGroupRegionName(int index);

  // Replaces an earlier switcher of the name in the map (not deleted).
  qlTextureGroupSwitcher* CreateTextureGroupSwitcher(const char* name, bool unloadAfterDrawing);
  // Null for a name without switcher (the name is then entered with none).
  qlTextureGroupSwitcher* GetTextureGroupSwitcher(const char* name);
  // Detaches every switcher's children, then the switcher from its parent.
  void ResetTextureGroupSwitchers();
  int GetTextureGroupSwitcherEntryCount() const { return int(m_switchers.size()); }

  void TraceStats() {}
  void TraceLog() {}

  const std::vector<reTextureDesc>& GetTextureDescriptions() const { return m_descriptions; }
  // The description of a texture, or null.
  const reTextureDesc* FindTextureDescription(const qlTexture* texture) const;

  static reTextureArchive* s_instance;

 private:
  bool IsProtected(const qlTexture* texture) const;
  void CheckRegionIndex(int index, const char* call) const;

  char m_dirForModelTextures[c_directoryCapacity];
  bool m_prefixNewTextures;
  bool m_protectNewTextures;
  TextureClass m_classForNewTextures;
  std::vector<reTextureDesc> m_descriptions;
  qlTextureGroupRegion* m_regions[c_regionCount];
  std::map<zorString, qlTextureGroupSwitcher*> m_switchers;
};

// Sets the archive's model-texture directory for its lifetime, then puts the
// earlier one back.
class reTextureArchiveDirectoryContext {
 public:
  explicit reTextureArchiveDirectoryContext(const char* directory);
  ~reTextureArchiveDirectoryContext();

 private:
  reTextureArchiveDirectoryContext(const reTextureArchiveDirectoryContext&) = delete;
  reTextureArchiveDirectoryContext& operator=(const reTextureArchiveDirectoryContext&) = delete;

  zorString m_saved;
};
