/*
 * Reads a GS frame buffer back into main memory, turns it into a bottom-up picture and writes that
 * to a host file as Targa. BeginFrameCapture drives it: it tests the request flags and has the
 * front buffer save itself, which runs read-back, conversion and writing in that order. While a
 * supersampled capture runs, the pictures are also kept in SS::g_imageArray until the set is full
 * and can be interleaved. Flags and SS statics carry this state from frame to frame.
 */
#include "graphics/ps2/QL_PS2Capture.h"

#include <cstring>
#include <new>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/ps2/QL_RenderSurface_Playstation2.h"
#include "platform/ee/ee_kernel.h"
#include "platform/hostfs/pf_capture.h"

// One-shot request: BeginFrameCapture clears it when it acts on it, while the video flag below
// stays set until other code clears it.
bool g_ps2SaveScreenCaptureToFile = false;
bool g_ps2SaveVideoCapture = false;
bool g_ps2SaveVideoOddField = false;
bool g_ps2BeginSupersampleCapture = false;
int g_ps2ScreenCaptureCount = 0;

typedef qlPS2ScreenCaptureSupersampling SS;
bool SS::g_captureEnabled = false;
int SS::g_imageCount = 0;
int SS::g_imageTotal = 16;
int SS::g_xFactor = 4;
int SS::g_yFactor = 4;
int SS::g_imageWidth = 0;
int SS::g_imageHeight = 0;
// Owns its pictures: the save step hands its buffers over, and ending or abandoning the capture
// deletes them.
uint32_t* SS::g_imageArray[16] = {};
int SS::g_imageLatencyCount = 0;
int SS::g_previousDitherDefault = 0;
int SS::s_fileCounter = 1;
const int SS::ditherMatrix[16] = {7, 13, 8, 14, 11, 9, 12, 10, 8, 14, 7, 13, 12, 10, 11, 9};

namespace {

constexpr int c_chunkBytes = 1000000;

enum : int {
  c_psmCT32 = 0x00,
  c_psmCT24 = 0x01,
  c_psmCT16 = 0x02,
  c_psmCT16S = 0x0A,
  c_psmZ32 = 0x30,
  c_psmZ24 = 0x31,
  c_psmZ16 = 0x32,
  c_psmZ16S = 0x3A,
};

// Swaps the lowest byte with the third, which takes the GS order with red lowest to 0xAARRGGBB:
// 0x80332211 becomes 0x80112233.
uint32_t Exchange(uint32_t p) { return (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu); }

uint32_t Read32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Read16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}

void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

}  // namespace

// ---------------------------------------------------------------- capture files

bool qlPS2CaptureFile::Open(const zorString& name, const char* mode) {
  Close();
  if (!mode || mode[0] != 'w') return false;
  m_handle = pfCaptureOpen(name.c_str());
  return m_handle >= 0;
}

bool qlPS2CaptureFile::Write(const void* data, int bytes) {
  return m_handle >= 0 && bytes >= 0 && pfCaptureWrite(m_handle, data, size_t(bytes)) == size_t(bytes);
}

// Can be called again after an explicit Close, as the destructor does. The handle is forgotten
// even when the host reports failure.
bool qlPS2CaptureFile::Close() {
  if (m_handle < 0) return true;
  const bool ok = pfCaptureClose(m_handle);
  m_handle = -1;
  return ok;
}

// ---------------------------------------------------------------- read-back

int qlPS2Internal_CaptureTransferFormat(int psm, int* bytesPerPixel) {
  // 32-bit and 24-bit depth is fetched as if it were colour, so its blocks arrive out of place and
  // ConvertSurfacePixels has to move them.
  if (psm == c_psmCT32 || psm == c_psmCT24 || psm == c_psmZ32 || psm == c_psmZ24) {
    *bytesPerPixel = 4;
    return c_psmCT32;
  }
  *bytesPerPixel = 2;
  return psm;
}

// Divides the height by the number of chunks, then rounds up to 64 rows. 640 x 448 at 4 bytes is
// 1146880 bytes, so 2 chunks of 224 rows, rounded to 256: the reader takes 256 rows, then 192.
int qlPS2Internal_CaptureChunkRows(int width, int height, int bytesPerPixel) {
  const long long total = (long long)width * height * bytesPerPixel;
  const int chunks = int(total / c_chunkBytes) + 1;
  return qlRoundUpToMultiple(height / chunks, 64);
}

// Writes the cache back first, so that no dirty line can later overwrite what the transfer put in
// memory, and waits at the end, so the caller can read the destination at once.
void ExecuteImageStoreImmediately(sceGsStoreImage& store, void* destination) {
  FlushCache(0);
  sceGsExecStoreImage(&store, destination);
  sceGsSyncPath(0, 0);
}

int qlPS2Internal_GetRenderSurfacePixelArray(uint64_t frame, void* staging, int width, int height) {
  const int fbp = int(frame & 0x1FF), fbw = int((frame >> 16) & 0x3F), psm = int((frame >> 24) & 0x3F);
  int bpp = 4;
  const int format = qlPS2Internal_CaptureTransferFormat(psm, &bpp);
  const int rowsPerChunk = qlPS2Internal_CaptureChunkRows(width, height, bpp);
  uint8_t* dest = static_cast<uint8_t*>(staging);
  // The FRAME base counts pages of 8192 bytes and the transfer counts blocks of 256, hence 32.
  int block = fbp * 32;
  for (int y = 0; y < height && rowsPerChunk > 0; y += rowsPerChunk) {
    const int rows = rowsPerChunk < height - y ? rowsPerChunk : height - y;
    sceGsStoreImage store;
    sceGsSetDefStoreImage(&store, int16_t(block), int16_t(fbw), int16_t(format), 0, 0, int16_t(width),
                          int16_t(rows));
    ExecuteImageStoreImmediately(store, dest);
    const int bytes = width * rows * bpp;
    dest += bytes & ~15;
    // With a width that is a multiple of 64, bands of 64 rows fill whole pages, so the next chunk
    // can start at x and y 0. 640 x 256 at 4 bytes advances 2560 blocks, or 80 pages.
    block += bytes / 256;
  }
  return psm;
}

void qlPS2Internal_ConvertSurfacePixels(int psm, const void* staging, int width, int height, uint32_t* pixels) {
  int step = 1, first = 0;
  if (g_ps2SaveVideoCapture) {
    step = 2;
    first = g_ps2SaveVideoOddField ? 1 : 0;
  }
  if (!pixels || height <= first) return;
  const uint8_t* src = static_cast<const uint8_t*>(staging);
  int bpp = 4;
  qlPS2Internal_CaptureTransferFormat(psm, &bpp);
  for (int r = first; r < height; r += step) {
    // Field rows close up: at height 448, rows 0, 2, 4 become 0, 1, 2, and the other 224 rows of
    // the array are left untouched.
    const int d = step == 2 ? r / 2 : r;
    for (int c = 0; c < width; ++c) {
      const uint8_t* p = src + (size_t(r) * size_t(width) + size_t(c)) * size_t(bpp);
      int x = c, y = d;
      uint32_t value = 0;
      if (psm == c_psmZ32 || psm == c_psmZ24) {
        // Depth pages arrange their blocks differently from colour pages.
        value = Exchange(Read32(p));
        // Flipping these bits swaps neighbouring 32-pixel columns and 16-row bands: the pixel read
        // at (0, 0) belongs at (32, 16).
        x = c ^ 32;
        y = d ^ 16;
      } else if (psm == c_psmCT32 || psm == c_psmCT24) {
        value = Exchange(Read32(p));
      } else if (psm == c_psmZ16 || psm == c_psmZ16S) {
        const uint32_t q = Read16(p);
        value = (q & 0xFF00u) | (q & 0xFFu) << 16;
      } else if (psm == c_psmCT16 || psm == c_psmCT16S) {
        const uint32_t q = Read16(p);
        // Each 5-bit channel moves to the top of its byte, so 31 becomes 248, and bit 15 alone
        // chooses alpha 255 or 0.
        value = (q & 0x1Fu) << 19 | ((q >> 5) & 0x1Fu) << 11 | ((q >> 10) & 0x1Fu) << 3 |
                ((q & 0x8000u) ? 0xFF000000u : 0u);
      } else {
        continue;  // no defined value for other formats
      }
      // The depth flips can point outside the picture: at width 48, column 16 maps to 48 and is
      // dropped. The row is counted from the end because array row 0 is the bottom of the picture.
      if (x >= 0 && x < width && y >= 0 && y < height) pixels[x + width * (height - 1 - y)] = value;
    }
  }
}

int qlPS2Internal_TransferRenderSurfaceToMemory(int width, int height, uint64_t frame, void* staging,
                                                uint32_t* pixels) {
  const int psm = qlPS2Internal_GetRenderSurfacePixelArray(frame, staging, width, qlRoundUpToMultiple(height, 64));
  qlPS2Internal_ConvertSurfacePixels(psm, staging, width, height, pixels);
  return psm;
}

// ---------------------------------------------------------------- Targa

bool qlPS2Internal_SavePixelArrayToTargaFile(qlPS2CaptureFile& file, int width, int height, const uint32_t* pixels) {
  uint8_t header[18] = {};
  // Type 2 is uncompressed true colour; the descriptor in byte 17 gives 8 alpha bits and a
  // bottom-left origin.
  header[2] = 2;
  header[12] = uint8_t(width);
  header[13] = uint8_t(width >> 8);
  header[14] = uint8_t(height);
  header[15] = uint8_t(height >> 8);
  header[16] = 32;
  header[17] = 8;
  if (!file.Write(header, 18)) return false;
  // The host library writes; rows go out as they lie, bottom row first.
  std::vector<uint8_t> row(size_t(width) * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) PutLE32(&row[size_t(x) * 4], pixels[size_t(y) * size_t(width) + size_t(x)]);
    if (!file.Write(row.data(), int(row.size()))) return false;
  }
  return true;
}

// ---------------------------------------------------------------- saving a surface

void qlPS2Internal_AbandonSupersampleCapture() {
  for (uint32_t*& image : SS::g_imageArray) {
    delete[] image;
    image = nullptr;
  }
  SS::g_imageCount = 0;
  // Only a running capture has a saved dither value worth restoring; otherwise an old one would
  // replace the current setting.
  if (SS::g_captureEnabled) {
    SS::g_captureEnabled = false;
    g_ditherDefault = SS::g_previousDitherDefault;
    g_ps2SupersampleOffsetX = g_ps2SupersampleOffsetY = 0.0f;
  }
}

namespace {
uint64_t FrameRegister(const qlGSRenderEnvironment* env) {
  uint64_t v = 0;
  if (env) std::memcpy(&v, &env->context1.frame1, sizeof v);
  return v;
}
}  // namespace

int qlPS2Internal_TransferRenderSurfaceToMemory(qlRenderSurface* surface, const qlGSRenderEnvironment* env,
                                                void* staging, uint32_t* pixels) {
  if (!surface || !env || !staging) return 0;
  return qlPS2Internal_TransferRenderSurfaceToMemory(surface->GetWidth(), surface->GetHeight(), FrameRegister(env),
                                                     staging, pixels);
}

void qlPS2Internal_SaveRenderSurfaceToDisk(qlRenderSurface* surface, const qlGSRenderEnvironment* env,
                                           const zorString& fileName) {
  if (!surface || !env) return;
  qlPS2Internal_SaveRenderSurfaceToDisk(surface->GetWidth(), surface->GetHeight(), FrameRegister(env), fileName);
}

void qlPS2Internal_SaveRenderSurfaceToDisk(int width, int height, uint64_t frame, const zorString& fileName) {
  if (width <= 0 || height <= 0) return;
  const bool collecting = SS::g_captureEnabled;
  qlPS2CaptureFile file;
  // A supersampled capture also writes its first picture as an ordinary file; the later ones go to
  // memory only.
  const bool write = !(collecting && SS::g_imageCount >= 1) && file.Open(fileName, "wb");
  const size_t bytes = size_t(width) * size_t(qlRoundUpToMultiple(height, 64)) * 4;
  uint8_t* staging = new (std::nothrow) uint8_t[bytes & ~size_t(15)];
  uint32_t* pixels = new (std::nothrow) uint32_t[bytes / 4];
  if (staging && pixels) {
    // The conversion skips some pixels (the unused half in video capture, dropped depth pixels,
    // unknown formats), and these must read as 0.
    std::memset(pixels, 0, bytes);
    qlPS2Internal_TransferRenderSurfaceToMemory(width, height, frame, staging, pixels);
    if (write) qlPS2Internal_SavePixelArrayToTargaFile(file, width, height, pixels);
  }
  delete[] staging;
  if (collecting) {
    if (!pixels) {
      // A capture with a picture missing can never be put together.
      qlPS2Internal_AbandonSupersampleCapture();
    } else {
      if (SS::g_imageCount == 0) {
        SS::g_imageWidth = width;
        SS::g_imageHeight = height;
      }
      // The array owns the picture from here, so this path must not delete it. The one that
      // completes the set ends the capture at once, which frees the array and resets the count.
      SS::g_imageArray[SS::g_imageCount++] = pixels;
      if (SS::g_imageCount >= SS::g_imageTotal) qlPS2Internal_EndSupersampleCapture();
    }
  } else {
    delete[] pixels;
  }
  file.Close();
}

// ---------------------------------------------------------------- supersampled capture

void qlPS2Internal_BeginSupersampleCapture() {
  SS::g_imageWidth = SS::g_imageHeight = SS::g_imageLatencyCount = 0;
  SS::g_captureEnabled = true;
  g_ps2SupersampleOffsetX = g_ps2SupersampleOffsetY = 0.333f;
  SS::g_previousDitherDefault = g_ditherDefault;
}

void qlPS2Internal_SetupSupersampleFrame() {
  g_dualFieldBlurEven = false;
  // Counts from 1, and saving starts at the second call, so calls 2 to 17 save pictures 0 to 15.
  // Call 7 sets offsets of -3/4 and -1/4, and with k = 5 takes dither entry 1 + 1 * 4 = 5, which
  // is 9.
  const int l = ++SS::g_imageLatencyCount;
  g_ps2SupersampleOffsetX = -float(l % SS::g_xFactor) / float(SS::g_xFactor);
  g_ps2SupersampleOffsetY = -float(l / SS::g_xFactor) / float(SS::g_yFactor);
  if (l >= 2) {
    const int k = l - 2;
    g_ps2SaveScreenCaptureToFile = true;
    g_ditherDefault = SS::ditherMatrix[(k % SS::g_xFactor + (k / SS::g_xFactor) * 4) & 15];
  }
}

void qlPS2Internal_EndSupersampleCapture() {
  SS::g_captureEnabled = false;
  g_ditherDefault = SS::g_previousDitherDefault;
  g_ps2SupersampleOffsetX = g_ps2SupersampleOffsetY = 0.0f;
  zorMemoryManager::VerifyHeap();
  const int fx = SS::g_xFactor, fy = SS::g_yFactor, w = SS::g_imageWidth, h = SS::g_imageHeight;
  const int bigW = w * fx, bigH = h * fy;
  uint32_t* big = new (std::nothrow) uint32_t[size_t(bigW) * size_t(bigH)];
  if (big) {
    for (int j = 0; j < fy; ++j)
      for (int i = 0; i < fx; ++i) {
        // Each picture supplies one pixel of every fx by fy cell. Rows run bottom up, so j counts
        // from the top of the cell: picture 6 (i = 2, j = 1) puts its pixel (0, 0) at column 2,
        // row 2.
        const uint32_t* image = SS::g_imageArray[i + j * fx];
        if (!image) continue;
        for (int r = 0; r < h; ++r)
          for (int c = 0; c < w; ++c)
            big[size_t(r * fy + (fy - 1 - j)) * size_t(bigW) + size_t(c * fx + i)] = image[size_t(r) * size_t(w) + size_t(c)];
      }
    const zorString name = zorFormatString("SupersampledCapture%02d.tga", SS::s_fileCounter++);
    qlPS2CaptureFile file;
    if (file.Open(name, "wb")) qlPS2Internal_SavePixelArrayToTargaFile(file, bigW, bigH, big);
    file.Close();
  }
  delete[] big;
  for (uint32_t*& image : SS::g_imageArray) {
    delete[] image;
    image = nullptr;
  }
  SS::g_imageCount = 0;
}

void qlPS2Internal_BeginFrameCapture() {
  // A new capture gets its first sub-frame set up in this same call. The setup must come before
  // the test of the save flag, because it raises that flag itself.
  if (g_ps2BeginSupersampleCapture) {
    g_ps2BeginSupersampleCapture = false;
    qlPS2Internal_BeginSupersampleCapture();
  }
  if (SS::g_captureEnabled) qlPS2Internal_SetupSupersampleFrame();
  if (!g_ps2SaveScreenCaptureToFile && !g_ps2SaveVideoCapture) return;
  // Cleared before the lookups, so a request made while there is no front buffer is dropped.
  g_ps2SaveScreenCaptureToFile = false;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderScheme* scheme = device ? device->GetRenderScheme() : nullptr;
  qlFrameBuffer* fb = scheme ? scheme->GetFrameBuffer(qlFrameBufferStatus_Front) : nullptr;
  if (!fb) return;
  if (g_ps2SaveVideoCapture) {
    // Both fields of the frame, each its own picture.
    for (int field = 0; field < 2; ++field) {
      // The conversion reads this flag during SaveToFile, so it has to be set first. Each frame
      // uses two numbers of the counter that stills share.
      g_ps2SaveVideoOddField = field == 1;
      fb->SaveToFile(zorFormatString("QuenvarCapture%04d.tga", g_ps2ScreenCaptureCount++).c_str());
    }
    g_ps2SaveVideoOddField = false;
    return;
  }
  fb->SaveToFile(zorFormatString("QuenvarCapture%04d.tga", g_ps2ScreenCaptureCount++).c_str());
}
