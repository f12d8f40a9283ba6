#pragma once
// The texture archive owns every texture; the most recently constructed
// archive is the current one. qlTextureArchiveSimple keeps its textures in a
// map ordered by name ignoring case, so names are unique ignoring case and
// iteration runs in that order. Its operations are meant for loading time
// (each warns when called while the race runs in real time).
#include <map>
#include <vector>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Texture.h"

// Makes the platform's native texture for a name on demand (the device's
// texture library fills it); null when there is none.
typedef qlTexture* (*qlTextureCreateFunction)(const char* name, const char* fileName);
extern qlTextureCreateFunction g_qlCreateNativeTexture;

// Whatever option an archive is asked about, the standard one answers this.
extern bool g_hackLoadTextures;

class qlTextureArchive {
 public:
  enum Option : int { Option_LoadTextures = 0 };

  qlTextureArchive();
  virtual ~qlTextureArchive();

  virtual qlTexture* GetTexture(const char* name) { return nullptr; }
  virtual void SetCategory(int category) {}
  virtual void SetOption(Option option, bool value) {}
  virtual bool GetOption(Option option) { return false; }
  virtual void LoadTextures(int category) {}
  virtual void UnloadTextures(int category) {}
  virtual void TraceDetails() {}
  virtual qlTexture* GetNextTexture(const qlTexture* texture) { return nullptr; }
  virtual qlTexture* GetPreviousTexture(const qlTexture* texture) { return nullptr; }
  virtual int GetTotalMemorySize() { return 0; }
  virtual void DeleteTexture(qlTexture* texture) = 0;
  virtual void DeleteTexture(const char* name) = 0;
  virtual void AddTexture(qlTexture* texture) = 0;
  virtual void RemoveTexture(qlTexture* texture) = 0;
  virtual qlTexture* CreateTexture(const char* name) = 0;

  static qlTextureArchive* GetInstance() { return s_instance; }
  static qlTextureArchive* s_instance;

 private:
  qlTextureArchive(const qlTextureArchive&) = delete;
  qlTextureArchive& operator=(const qlTextureArchive&) = delete;
};

struct qlTextureNamePrecedes {
  bool operator()(const zorString& a, const zorString& b) const;
};

class qlTextureArchiveSimple : public qlTextureArchive {
 public:
  qlTextureArchiveSimple();
  // Deletes every texture it owns.
  ~qlTextureArchiveSimple() override;

  // The mapped texture, else CreateTexture's, which is then mapped.
  qlTexture* GetTexture(const char* name) override;
  void SetOption(Option option, bool value) override;
  bool GetOption(Option option) override;
  void LoadTextures(int category) override;
  void UnloadTextures(int category) override;
  void TraceDetails() override;
  // In name order, wrapping round; null for a null archive or a texture
  // whose name is not mapped. Null asks for the first (in both directions).
  qlTexture* GetNextTexture(const qlTexture* texture) override;
  qlTexture* GetPreviousTexture(const qlTexture* texture) override;
  int GetTotalMemorySize() override;
  void DeleteTexture(qlTexture* texture) override;
  void DeleteTexture(const char* name) override;
  // Maps the texture's name to it. A texture it replaces stays owned by the
  // archive (surface properties may still point at it) and goes with it.
  void AddTexture(qlTexture* texture) override;
  // Unmaps the texture; the caller owns it from then on.
  void RemoveTexture(qlTexture* texture) override;
  // A new, unmapped native texture named and filed as name; null for "".
  qlTexture* CreateTexture(const char* name) override;

  int GetTextureCount() const { return static_cast<int>(m_map->size()); }

 protected:
  typedef std::map<zorString, qlTexture*, qlTextureNamePrecedes> Map;
  Map& GetMap() { return *m_map; }

 private:
  void ForgetReplaced(qlTexture* texture);

  Map* m_map;
  std::vector<qlTexture*> m_replaced;
};
