#pragma once
// qlTextureNative_Playstation2: the console texture. Its image lives in the
// GS layout in DMA memory (the host arena), split into image records,
// palettes first and the bitmap last; a texture region uploads each record
// into a slot of GS memory. The render device is reached only through the
// notification object ms_notify (DMA memory, deletion, statistics).
//
// Also here: the upload packets that copy a record into GS memory and flush
// the texture cache. They are written through a bounded packet writer: a
// packet that does not fit is a fatal error, never a write past the buffer.
// Main thread only.
#include <cstdint>

#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_GSTextureLayout.h"
#include "graphics/assets/QL_PS2DMAMemAllocator.h"
#include "graphics/assets/QL_Texture.h"

class qlTextureNative_Playstation2;
struct qlTextureNative_Playstation2_ImageData;

// Statistics of one image record; this build keeps none.
struct qlTextureNative_Playstation2_Stats {
  int uploads = 0;
};

struct qlGSMemSlot {
  uint16_t address = 0;  // GS block
  uint16_t format = 0;   // PSM the GS reads the image as there
  qlTextureNative_Playstation2_ImageData* image = nullptr;
};

struct qlTextureNative_Playstation2_ImageData {
  qlTextureNative_Playstation2_ImageData(uint32_t* data, int format, int width, int height, int bitsPerPixel,
                                         int columnWidth, qlTextureNative_Playstation2_Stats* stats, int blocks);
  ~qlTextureNative_Playstation2_ImageData() { delete statistics; }
  void AddedToGSMem(qlGSMemSlot* s) {
    resident = true;
    slot = s;
  }
  void RemovedFromGSMem() {
    resident = false;
    slot = nullptr;
  }

  uint32_t* data;  // not owned
  int32_t transferFormat;
  int32_t textureFormat;
  int32_t width, height;
  int32_t bitsPerPixel;
  int32_t renderWidth;
  int32_t columnWidth;
  bool resident;
  qlGSMemSlot* slot;
  qlTextureNative_Playstation2_Stats* statistics;  // owned
  int32_t gsBlocks;
};

constexpr int c_qlMaxImageRecords = 16;
constexpr int c_qlMaxPalettes = c_qlMaxImageRecords - 1;

struct qlPS2ConverterData {
  int32_t gsFormat = 0;
  int32_t width = 0, height = 0;
  int32_t renderWidth = 0, renderHeight = 0;
  int32_t widthExponent = 0, heightExponent = 0;
  // The part of the 2^exponent texture a picture of another size fills; the
  // screen primitives scale their coordinates by it.
  float shareU = 1.0f, shareV = 1.0f;
  int32_t mipmapOffsets[7] = {0, 0, 0, 0, 0, 0, 0};
  int32_t paletteCount = 0;  // also the index of the bitmap record
  int32_t imageCount = 0;
  qlTextureNative_Playstation2_ImageData* images[c_qlMaxImageRecords] = {};
  bool detail = false;
};

// How the texture reaches the render device. The device implements it; the
// defaults serve a device that keeps no statistics and binds nothing.
class qlTextureNative_Playstation2_Notify : public qlPS2_DMAMemAllocator {
 public:
  // The device unbinds the texture from both stages, then calls Delete.
  virtual void TextureDeleted(qlTextureNative_Playstation2* texture);
  virtual qlTextureNative_Playstation2_Stats* CreateTextureStats() { return nullptr; }
};

// Writes whole quadwords into [pos, end).
struct qlPS2PacketWriter {
  qlPS2PacketWriter(uint32_t* begin, uint32_t* limit) : pos(begin), end(limit) {}
  // The next `quadwords` quadwords; a fatal error naming `who` when they do not fit.
  uint32_t* Take(int quadwords, const char* who);
  void Quadword(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, const char* who);
  void AddressData(uint64_t value, uint64_t reg, const char* who);
  uint32_t* pos;
  uint32_t* end;
};

extern qlTextureNative_Playstation2* g_ps2TextureNativeShareBitmap;
extern bool g_qlPS2_enableTextureSystemMemoryAllocation;
extern int g_qlPS2_textureSystemMemoryAllocationType;
extern bool g_disableTextureUploadOptimisation;
extern bool g_useInversePremultipliedDetail;
extern bool g_useHalfDetailAlpha;
extern bool g_useHalfDetailBrightness;
extern bool g_enableDTFTextureLoading;

class qlTextureNative_Playstation2 : public qlTexture {
 public:
  qlTextureNative_Playstation2(const char* name, const char* fileName);
  qlTextureNative_Playstation2(int width, int height, int depth);
  explicit qlTextureNative_Playstation2(uint32_t colour);
  ~qlTextureNative_Playstation2() override;

  int GetWidth() const override { return IsLoaded() ? m_desc.width : 0; }
  int GetHeight() const override { return IsLoaded() ? m_desc.height : 0; }
  int GetMemorySize() const override;
  void Load() override;
  void Unload() override;
  int GetPaletteCount() const override { return m_desc.paletteCount; }
  void SetPaletteCount(int count) override;
  int GetActivePalette() const override { return m_activePalette; }
  void SetActivePalette(int palette) override;
  void SetPaletteEntryArray(const uint32_t* entries) override;
  void GetPaletteEntryArray(uint32_t* entries) const override;
  virtual void Download(int) {}

  void Delete();
  void Flush();
  void ConvertImageFile(const qlxImageFileFormat& image, int depth);
  void SetColumnWidth(int width);
  uint32_t* BitmapImageData() const;
  uint32_t* PaletteImageData(int i) const { return m_desc.images[i]->data; }
  int ImageDataCount() const { return m_desc.imageCount; }
  qlTextureNative_Playstation2_ImageData* ImageData(int i) const { return m_desc.images[i]; }
  int PaletteGSMemAddr(int i) const;
  int GetRenderWidth() const;
  int GetGSFormat() const;
  int MipMapGSMemAddr(int level) const;
  qlGSMemSlot* GetGSMemSlot(int level) const;
  const qlPS2ConverterData& GetConverterData() const { return m_desc; }
  qlPS2ConverterData& GetConverterData() { return m_desc; }
  int GetMemorySizeField() const { return m_memorySize; }

  // Upload packets.
  static void QueueTextureDMA(qlPS2PacketWriter& out, const qlTextureNative_Playstation2_ImageData* image,
                              int gsAddress);
  // Quadwords QueueTextureDMA writes for the record.
  static int GetTextureDMAQuadwords(const qlTextureNative_Playstation2_ImageData* image);
  static void QueueTextureFlush(qlPS2PacketWriter& out, bool last);
  int GetDMASize() const;
  static int GetTextureFlushSize() { return 48; }

  static qlTextureNative_Playstation2_Notify* ms_notify;

 private:
  void CreateBitmap(int width, int height, int depth);
  qlTextureNative_Playstation2_ImageData* CreatePaletteImageData(int entries, int depth);
  void Rebind();
  static qlTextureNative_Playstation2_Stats* NewStats();

  qlPS2ConverterData m_desc;
  bool m_sharesBitmap;
  bool m_createdIndexed;
  int32_t m_memorySize;
  int32_t m_activePalette;
};

// The file reader for console textures: GS-native codes stay as stored and
// go straight into DMA memory as the texture's image records; other codes
// go through the general reader.
class qlxDressilTextureFormatPS2 : public qlxDressilTextureFormat {
 public:
  qlxDressilTextureFormatPS2(bqBinaryInputStream* stream, qlPS2ConverterData* desc)
      : qlxDressilTextureFormat(stream), m_desc(desc) {}
  // Frees the records it made when it fails after making them.
  bool ReadTexture() override;

 private:
  qlPS2ConverterData* m_desc;
};

uint32_t qlPS2_GetNativePaletteEntry(const uint32_t* palette, int depth, int index);
void qlPS2_SetNativePaletteEntry(uint32_t* palette, int depth, int index, uint32_t colour);
uint32_t qlPS2ConvertColorFromNative(uint32_t c);
void ConvertPixelFormat(int psm, qlPixelFormat& format);
uint32_t DecodeDetailPixel(uint32_t c);
// Halvings of v down to 1 (the TW and TH fields).
int qlPS2Log2(int v);
// A loaded picture's exponents (rounded up) and its share of that texture.
void qlPS2SetPictureExponents(qlPS2ConverterData& d);
