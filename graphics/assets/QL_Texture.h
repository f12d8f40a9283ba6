#pragma once
// qlTexture: the renderer-independent texture resource, a named image with a
// file name, pixel format, depth, optional palettes and option bits. The
// texture archive owns every texture. Loading can be deferred: while the
// loading mode is deferred, new textures queue themselves and are later
// loaded in one pass sorted by directory and file name, so that files of one
// directory are read together. Main thread only.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_SharedResource.h"

struct qlPixelFormatChannel {
  uint8_t shift;
  uint8_t bits;
};

// Channel descriptors in the order red, green, blue, alpha.
struct qlPixelFormat {
  qlPixelFormatChannel red;
  qlPixelFormatChannel green;
  qlPixelFormatChannel blue;
  qlPixelFormatChannel alpha;
};

enum qlTextureLoadingMode : int {
  qlTextureLoadingMode_Deferred = 0,
  qlTextureLoadingMode_Immediate = 1,
};

class qlTexture : public qlSharedResource<8> {
 public:
  enum Option : uint32_t {
    Indexed = 16,
    LightRenderSettings = 32,
    FileOpacity = 64,  // the file said whether it is Opaque or AlphaThreshold
    Opaque = 128,
    AlphaThreshold = 256,
    SystemTexture = 2048,
    VideoMemoryOnly = 4096,
  };

  qlTexture(const char* name, const char* fileName);
  // A texture still queued for deferred loading takes itself off the queue.
  ~qlTexture() override;

  virtual void SetOption(Option option, bool on);
  virtual int GetWidth() const { return -1; }
  virtual int GetHeight() const { return -1; }
  virtual int GetDepth() const { return m_depth; }
  virtual int GetMemorySize() const { return 0; }
  virtual void Load() { m_loaded = true; }
  virtual void Unload() { m_loaded = false; }
  virtual int GetPaletteCount() const { return HasOption(Indexed) ? 1 : 0; }
  virtual void SetPaletteCount(int count) {}
  virtual int GetPaletteEntryCount() const;
  virtual int GetActivePalette() const { return 0; }
  virtual void SetActivePalette(int palette) {}
  // Entries are 0xAARRGGBB with alpha 0-255.
  virtual void SetPaletteEntryArray(const uint32_t* entries) {}
  // Writes GetPaletteEntryCount() entries of opaque white.
  virtual void GetPaletteEntryArray(uint32_t* entries) const;

  const zorString& GetName() const { return m_name; }
  void SetName(const zorString& name) { m_name = name; }
  const zorString& GetFileName() const { return m_fileName; }
  bool IsLoaded() const { return m_loaded; }
  const qlPixelFormat& GetPixelFormat() const { return m_pixelFormat; }
  bool HasOption(Option option) const { return (m_options & option) != 0; }
  uint32_t GetOptions() const { return m_options; }

  static void SetLoadingMode(qlTextureLoadingMode mode) { s_loadingMode = mode; }
  static qlTextureLoadingMode GetLoadingMode() { return s_loadingMode; }
  // Queues the texture with the current directory.
  static void AddToDeferredList(qlTexture* texture);
  // Loads every queued texture that is not loaded, one directory at a time,
  // and empties the queue.
  static void LoadDeferredTextures();

 protected:
  void SetPixelFormat(const qlPixelFormat& format) { m_pixelFormat = format; }
  void SetDepth(int depth) { m_depth = depth; }
  void SetLoaded(bool loaded) { m_loaded = loaded; }

 private:
  qlTexture(const qlTexture&) = delete;
  qlTexture& operator=(const qlTexture&) = delete;

  qlPixelFormat m_pixelFormat;
  int32_t m_depth;
  bool m_loaded;
  zorString m_name;
  zorString m_fileName;
  uint32_t m_options;

  static qlTextureLoadingMode s_loadingMode;
};
