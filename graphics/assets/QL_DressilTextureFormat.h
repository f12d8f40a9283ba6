#pragma once
// Texture files (".dtf", IFF form "DTF0"): a header hunk and the "TXTR" hunk
// holding the top level of the image. qlxDressilTextureFormat reads any
// stored format into 0xAARRGGBB colours or high-nibble-first palette indices.
//
// Files are outside input: a hunk that claims more than the form holds, a
// short read, a width or height of 0 or above 1024, or a twiddled image not
// made of whole tiles fails the read (false), never reads past the data.
#include <cstdint>
#include <vector>

#include "graphics/assets/QL_IFFParser.h"

// The format word of the header.
enum : uint32_t {
  qlDTF_ARGB32NoAlpha = 0x01000000,
  qlDTF_ARGB32 = 0x02000000,
  qlDTF_RGB16NoAlpha = 0x06000000,
  qlDTF_RGB16Alpha1 = 0x07000000,
  qlDTF_Index4NoAlpha = 0x08000000,
  qlDTF_Index8NoAlpha = 0x09000000,
  qlDTF_Index4 = 0x0A000000,
  qlDTF_Index8 = 0x0B000000,
  qlDTF_RGB24 = 0x0C000000,
  qlDTF_PS2CT32 = 0x02325350,
  qlDTF_PS2CT24 = 0x0C325350,
  qlDTF_PS2CT16 = 0x07325350,
  qlDTF_PS2T8 = 0x0B325350,
  qlDTF_PS2T8Twiddled = 0x8B325350,
  qlDTF_PS2T4 = 0x0A325350,
  qlDTF_PS2T4Twiddled = 0x8A325350,
};
constexpr uint32_t qlDTF_FlagOpaque = 1;
constexpr uint32_t qlDTF_FlagAlphaThreshold = 2;
constexpr int c_qlDTFMaxSide = 1024;  // TW and TH hold at most 10

// True for the 16 codes a file may carry.
bool qlDTFIsKnownFormat(uint32_t code);
// True for the GS-native codes.
inline bool qlDTFIsNativeFormat(uint32_t code) { return (code & 0x00FFFFFFu) == 0x00325350u; }
// Bytes of "TXTR" data of a code at a size (palette included); 0 for an
// unknown code.
uint32_t qlDTFImageBytes(uint32_t code, int width, int height);

extern bool g_disableDTFNonNativeTextureFormats;

class qlxImageFileFormat {
 public:
  virtual ~qlxImageFileFormat() {}
  virtual bool IsValid() const = 0;
  virtual int GetWidth() const = 0;
  virtual int GetHeight() const = 0;
  virtual const uint32_t* GetImageData() const = 0;
  virtual const uint8_t* GetImageDataIndexed() const { return nullptr; }
  virtual uint32_t GetPixel(int x, int y) const;
  virtual int GetPixelIndexed(int x, int y) const;
  virtual int GetPaletteEntryCount() const { return 0; }
  virtual const uint32_t* GetPaletteEntryArray() const { return nullptr; }
  virtual bool IsOpaque() const { return true; }
  virtual bool IsAlphaThreshold() const { return false; }
};

class qlxDressilTextureFormat : public qlxImageFileFormat {
 public:
  explicit qlxDressilTextureFormat(bqBinaryInputStream* stream);
  ~qlxDressilTextureFormat() override;

  bool IsValid() const override { return m_valid; }
  int GetWidth() const override { return m_width; }
  int GetHeight() const override { return m_height; }
  const uint32_t* GetImageData() const override { return m_image.data(); }
  const uint8_t* GetImageDataIndexed() const override {
    return reinterpret_cast<const uint8_t*>(m_image.data());
  }
  uint32_t GetPixel(int x, int y) const override;
  int GetPixelIndexed(int x, int y) const override;
  int GetPaletteEntryCount() const override { return m_paletteEntryCount; }
  const uint32_t* GetPaletteEntryArray() const override { return m_palette; }
  bool IsOpaque() const override { return m_opaque; }
  bool IsAlphaThreshold() const override { return m_alphaThreshold; }

  virtual int GetDepth() const { return m_depth; }
  virtual int GetMipMapCount() const { return m_mipmapCount; }
  virtual bool IsIndexed() const { return m_paletteEntryCount > 0; }
  virtual bool IsNativeFormat() const { return m_native; }
  virtual bool Read();
  virtual bool ReadTexture();

  uint32_t GetFormatCode() const { return m_format; }
  uint32_t GetFlags() const { return m_flags; }
  uint32_t GetHeaderWord7() const { return m_headerWord7; }
  bool IsSwapped() const { return m_parser->GetSwap(); }

 protected:
  // Bytes of the "TXTR" hunk: reads of the image may not pass them.
  uint32_t m_textureBytes;
  IFFParser* m_parser;
  uint32_t m_format;
  uint32_t m_flags;
  int32_t m_width;
  int32_t m_height;
  int32_t m_mipmapCount;
  uint32_t m_headerWord7;
  int32_t m_depth;
  std::vector<uint32_t> m_image;  // colours, or index bytes packed into words
  int32_t m_paletteEntryCount;
  uint32_t m_palette[256];
  bool m_valid;
  bool m_opaque;
  bool m_alphaThreshold;
  bool m_native;

  // The header's size and format fit the data the hunk holds.
  bool CheckImage() const;

 private:
  qlxDressilTextureFormat(const qlxDressilTextureFormat&) = delete;
  qlxDressilTextureFormat& operator=(const qlxDressilTextureFormat&) = delete;
  uint8_t* IndexBytes() { return reinterpret_cast<uint8_t*>(m_image.data()); }
};
