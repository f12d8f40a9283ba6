#pragma once
// Screen capture: a render surface read back from GS memory in chunks of
// whole 64-row bands (about a million bytes each), its pixels converted to
// 0xAARRGGBB words bottom row first, and written as an uncompressed 32-bit
// Targa file into the host's capture folder (never the data root). A
// supersampled capture collects sixteen frames rendered at sub-pixel
// offsets with changing dither and interleaves them into one picture four
// times the size each way. Main thread only; the read-back waits for the
// GS transfer to end.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "platform/graph/libgraph.h"

class qlRenderSurface;
struct qlGSRenderEnvironment;

// Requests and state the frame pipeline's capture step reads.
extern bool g_ps2SaveScreenCaptureToFile;
extern bool g_ps2SaveVideoCapture;
extern bool g_ps2SaveVideoOddField;
extern bool g_ps2BeginSupersampleCapture;
extern int g_ps2ScreenCaptureCount;

struct qlPS2ScreenCaptureSupersampling {
  static bool g_captureEnabled;
  static int g_imageCount;
  static int g_imageTotal;  // g_xFactor x g_yFactor
  static int g_xFactor;
  static int g_yFactor;
  static int g_imageWidth;
  static int g_imageHeight;
  static uint32_t* g_imageArray[16];
  static int g_imageLatencyCount;
  static int g_previousDitherDefault;
  static int s_fileCounter;  // numbers the files from 1
  static const int ditherMatrix[16];
};

// A capture file opened for writing ("wb") by a plain file name.
class qlPS2CaptureFile {
 public:
  qlPS2CaptureFile() : m_handle(-1) {}
  ~qlPS2CaptureFile() { Close(); }
  bool Open(const zorString& name, const char* mode);
  bool Write(const void* data, int bytes);
  bool Close();
  bool IsOpen() const { return m_handle >= 0; }

 private:
  int m_handle;
};

inline int qlRoundUpToMultiple(int value, int multiple) { return (value + multiple - 1) / multiple * multiple; }

// The format a surface of storage format psm is read back in, with its
// bytes a pixel: 32-bit colour and depth as PSMCT32, others as themselves.
int qlPS2Internal_CaptureTransferFormat(int psm, int* bytesPerPixel);
// Rows a read-back chunk takes.
int qlPS2Internal_CaptureChunkRows(int width, int height, int bytesPerPixel);

void ExecuteImageStoreImmediately(sceGsStoreImage& store, void* destination);
// Reads width x height pixels of the buffer a FRAME register value names
// into staging, packed; returns the buffer's storage format.
int qlPS2Internal_GetRenderSurfacePixelArray(uint64_t frameRegister, void* staging, int width, int height);
// Converts packed pixels of a format into 0xAARRGGBB words, bottom row
// first; during a video capture only one field's rows, at half height.
void qlPS2Internal_ConvertSurfacePixels(int psm, const void* staging, int width, int height, uint32_t* pixels);
// Reads a surface back (its height rounded up to 64 rows) and converts it.
int qlPS2Internal_TransferRenderSurfaceToMemory(int width, int height, uint64_t frameRegister, void* staging,
                                                uint32_t* pixels);
// The 18-byte header, then the pixels as they lie (bottom row first).
bool qlPS2Internal_SavePixelArrayToTargaFile(qlPS2CaptureFile& file, int width, int height, const uint32_t* pixels);
// What a console surface's SaveToFile does with its size and FRAME value.
void qlPS2Internal_SaveRenderSurfaceToDisk(int width, int height, uint64_t frameRegister, const zorString& fileName);
// The same for a surface and its environment (the FRAME value of its first
// context).
void qlPS2Internal_SaveRenderSurfaceToDisk(qlRenderSurface* surface, const qlGSRenderEnvironment* env,
                                           const zorString& fileName);
int qlPS2Internal_TransferRenderSurfaceToMemory(qlRenderSurface* surface, const qlGSRenderEnvironment* env,
                                                void* staging, uint32_t* pixels);

void qlPS2Internal_BeginSupersampleCapture();
void qlPS2Internal_SetupSupersampleFrame();
// Interleaves the sixteen images into "SupersampledCapture%02d.tga".
void qlPS2Internal_EndSupersampleCapture();
// Frees what a capture collected and ends it (a failed allocation).
void qlPS2Internal_AbandonSupersampleCapture();

// The capture step of BeginFrame: begins a requested supersampled capture,
// sets up a running one's sub-frame, and saves the scheme's shown frame
// buffer when a capture is asked for.
void qlPS2Internal_BeginFrameCapture();
