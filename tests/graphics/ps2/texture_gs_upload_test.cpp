// Upload packets run through the host DMA, VIF1 and GS: indexed images read
// back from GS memory as their indices, twiddled ones included.
#include <gtest/gtest.h>

#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "platform/dma/dma.h"
#include "platform/gs/gs.h"
#include "platform/vif/vif.h"
#include "ps2_test_util.h"

namespace {

// Converts an indexed image, queues its upload into a DMA chain, starts the VIF1 channel on it and
// compares every texel in GS memory with the source index. This checks the packet by its effect
// and not by its words. The DMA, VIF1 and GS are global, so each case resets them first. The
// upload optimisation flag is global too: it is set before the conversion, which reads it, and put
// back straight after.
class TextureGSUploadTest : public PS2DeviceTest {};

// A general indexed image in memory.
class Indices : public qlxImageFileFormat {
 public:
  Indices(int w, int h, int entries) : m_w(w), m_h(h), m_entries(entries), m_palette(256, 0xFF000000u) {
    // Steps by 7 along a row and adds 3 for each row, so texel 33 of a 32-wide, 16-entry image is
    // (231 + 3) % 16 = 10. Without the row term all rows of that image would be alike, as 7 * 32
    // is a multiple of 16, and a misplaced row would not show.
    for (int i = 0; i < w * h; ++i) m_indices.push_back(uint8_t((i * 7 + i / w * 3) % entries));
  }
  bool IsValid() const override { return true; }
  int GetWidth() const override { return m_w; }
  int GetHeight() const override { return m_h; }
  // There are no direct colours, so the conversion has to work from the indices and the palette.
  const uint32_t* GetImageData() const override { return nullptr; }
  const uint8_t* GetImageDataIndexed() const override { return m_indices.data(); }
  int GetPaletteEntryCount() const override { return m_entries; }
  const uint32_t* GetPaletteEntryArray() const override { return m_palette.data(); }
  std::vector<uint8_t> m_indices;

 private:
  int m_w, m_h, m_entries;
  std::vector<uint32_t> m_palette;
};

TEST_F(TextureGSUploadTest, IndexedImagesReadBackAsTheirIndices) {
  struct {
    int depth, w, h;
    bool twiddle;
  } cases[] = {{8, 32, 16, false}, {4, 32, 16, false}, {8, 64, 32, true}, {4, 64, 32, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << "-bit " << (c.twiddle ? "twiddled" : "rows"));
    gsReset();
    dmaReset();
    vif1Reset();
    g_disableTextureUploadOptimisation = !c.twiddle;
    Indices image(c.w, c.h, 1 << c.depth);
    qlTextureNative_Playstation2 t(4, 4, 32);
    // The 4 by 4 texture is only a start: its images are dropped, and ConvertImageFile makes new
    // ones of the case's size and depth.
    t.Unload();
    t.ConvertImageFile(image, c.depth);
    g_disableTextureUploadOptimisation = false;
    // Record 0 is the palette, which is not uploaded, as the GS is read back as raw indices.
    const qlTextureNative_Playstation2_ImageData* bitmap = t.ImageData(1);
    const int address = 64;  // a page boundary
    // The three extra quadwords hold the flush that ends the chain.
    const int qw = qlTextureNative_Playstation2::GetTextureDMAQuadwords(bitmap) + 3;
    uint32_t* chain = device->AllocDMAMemWords(qw * 4, qlPS2_DMAMemAlign_128Plus16);
    qlPS2PacketWriter out(chain, chain + qw * 4);
    qlTextureNative_Playstation2::QueueTextureDMA(out, bitmap, address);
    qlTextureNative_Playstation2::QueueTextureFlush(out, true);
    // With a zero count the channel has no data of its own to send first and begins with the tag
    // at TADR.
    dmaWriteRegister(D1_QWC, 0);
    dmaWriteRegister(D1_TADR, dmaAddressOf(chain));
    // From memory, chain mode, tag transfer and start. Tag transfer matters, because VIF codes
    // ride in the upper half of the DMA tags.
    dmaWriteRegister(D1_CHCR, 0x145);
    gsFlush();
    const int psm = c.depth == 8 ? qlPSMT8 : qlPSMT4;
    // In units of 64 texels, and even for these formats: widths 32 and 64 both give 2.
    const uint32_t bw = uint32_t(2 * ((c.w + 127) / 128));
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        ASSERT_EQ(image.m_indices[size_t(x + y * c.w)], gsReadPixel(psm, uint32_t(address), bw, x, y))
            << x << "," << y;
    device->FreeDMAMem(chain, qlPS2_DMAMemAlign_128Plus16);
  }
}

}  // namespace
