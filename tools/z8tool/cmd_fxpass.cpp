// z8tool fx-pass: one full-screen effect pass run on a picture as the
// effect manager runs it in the race. The picture is stretched into the
// game scheme's 512 x 896 16-bit back buffer (a depth picture, when given,
// into its depth buffer: luminance g lies 2E g / 255 from the camera), the
// pass is drawn by the host GS, and the back buffer is written out.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_TextureNative_Playstation2.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "platform/gs/gs_state.h"
#include "racerender/RE_FullScreenEffectManager.h"
#include "racerender/RE_FullScreenEffectPasses.h"
#include "racerender/RE_RenderScheme.h"
#include "platform/gs/gs_record.h"
#include "tools/z8tool/z8_fx_surface_pixels.h"
#include "tools/z8tool/z8tool.h"

namespace {

// These must equal the size of the back buffer that the scheme built in FxPassMain provides, 448
// lines at a vertical scale of 2. A check there refuses another size, and the output picture has
// this size too.
constexpr int c_fxWidth = 512, c_fxHeight = 896;

// Bilinear-free stretch: the nearest source pixel.
uint32_t FxSample(const std::vector<uint32_t>& px, int w, int h, int x, int y) {
  // Integer division rounds down, so with a source 256 wide x = 4 reads column 2 and x = 508 reads
  // column 254. The clamp to w - 1 and h - 1 needs a source of at least one pixel each way, which
  // FxPassMain checks before sampling.
  const int sx = std::min(w - 1, x * w / c_fxWidth), sy = std::min(h - 1, y * h / c_fxHeight);
  return px[size_t(sx + w * sy)];
}

// Fills the lens in place through the same Serialise call that FxWriteLens uses. On failure some
// fields may already have changed, so the caller must not go on with the lens.
bool FxReadLens(const char* path, reFullScreenEffect_LensProperties* lens) {
  std::string bytes;
  if (!z8ReadHostFile(path, &bytes)) {
    std::fprintf(stderr, "fx-pass: cannot read %s\n", path);
    return false;
  }
  // The form is chosen by content, not by file name: a leading BREM means binary, and the rest is
  // read as text. A file shorter than four bytes cannot match and so counts as text.
  const bool binary = bytes.compare(0, 4, "BREM") == 0;
  if (binary) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    lens->Serialise(s);
    if (!s.Good()) std::fprintf(stderr, "fx-pass: %s holds no lens block\n", path);
    return s.Good();
  }
  bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  lens->Serialise(s);
  if (!s.Good()) std::fprintf(stderr, "fx-pass: %s holds no lens block\n", path);
  return s.Good();
}

// Works on its own copy, since Serialise is also the call that fills a lens when reading. Here the
// form follows the name: .bin gives binary, another ending gives text.
bool FxWriteLens(const char* path, reFullScreenEffect_LensProperties lens) {
  std::string bytes;
  if (z8EndsWith(path, ".bin")) {
    bqBinaryGrowingOutputStream out;
    {
      // The inner scope ends the serialiser's life before the stream's bytes are taken; the text
      // branch keeps the same order.
      bqSerialiser s(out);
      lens.Serialise(s);
    }
    bytes = out.Bytes();
  } else {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      lens.Serialise(s);
    }
    bytes = out.Text();
  }
  if (!z8WriteHostFile(path, bytes)) {
    std::fprintf(stderr, "fx-pass: cannot write %s\n", path);
    return false;
  }
  return true;
}

// Options, lens and pictures are dealt with first, so bad input ends the run before the graphics
// system is started. After that the order is device, scheme, manager, one listed frame, a second
// BeginFrame that draws it, then readback and report.
int FxPassMain(int argc, char** argv) {
  if (argc < 3) return z8ToolUsage("fx-pass");
  const char* inPath = argv[1];
  const char* outPath = argv[2];
  const char* effectName = nullptr;
  const char* depthPath = nullptr;
  const char* lensPath = nullptr;
  const char* writeLensPath = nullptr;
  // Minus one marks --begin and --end as not given. The parser refuses negative values, so the
  // mark cannot come from the command line.
  double level = 2.0, begin = -1.0, end = -1.0;
  long threads = 1;
  for (int i = 3; i < argc; ++i) {
    // An option that needs a value but stands last matches none of the branches and ends in the
    // usage text.
    const bool more = i + 1 < argc;
    char* stop = nullptr;
    if (!std::strcmp(argv[i], "--effect") && more) {
      effectName = argv[++i];
    } else if (!std::strcmp(argv[i], "--depth") && more) {
      depthPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--lens") && more) {
      lensPath = argv[++i];
    } else if (!std::strcmp(argv[i], "--write-lens") && more) {
      writeLensPath = argv[++i];
    } else if ((!std::strcmp(argv[i], "--level") || !std::strcmp(argv[i], "--begin") ||
                !std::strcmp(argv[i], "--end")) && more) {
      // The character after the two dashes picks the target: l for --level, b for --begin, and
      // otherwise --end.
      double* v = argv[i][2] == 'l' ? &level : argv[i][2] == 'b' ? &begin : &end;
      *v = std::strtod(argv[++i], &stop);
      // Text left after the number, as in 2x, is refused, and so are infinity and NaN, which
      // strtod would accept.
      if (!stop || *stop || !std::isfinite(*v) || *v < 0.0) return z8ToolUsage("fx-pass");
    } else if (!std::strcmp(argv[i], "--threads") && more) {
      threads = std::strtol(argv[++i], &stop, 10);
      if (!stop || *stop || threads < 1 || threads > 16) return z8ToolUsage("fx-pass");
    } else {
      return z8ToolUsage("fx-pass");
    }
  }
  reFullScreenEffectType effect = reFullScreenEffect_None;
  if (effectName) {
    const struct {
      const char* name;
      reFullScreenEffectType type;
    } names[] = {{"blur", reFullScreenEffect_HorizontalBlurBetweenFrames},
                 {"dof", reFullScreenEffect_DepthOfFieldBlur},
                 {"spectral", reFullScreenEffect_SpectralShiftAndBlur},
                 {"radial", reFullScreenEffect_RadialSpectralShiftAndBlur},
                 {"speed", reFullScreenEffect_HighSpeedBlur}};
    for (const auto& n : names)
      if (!std::strcmp(effectName, n.name)) effect = n.type;
  }
  // Both a missing --effect and a name that is not in the table leave the type at None, so the
  // option is in effect required.
  if (effect == reFullScreenEffect_None) return z8ToolUsage("fx-pass");

  reFullScreenEffect_LensProperties lens;
  if (lensPath && !FxReadLens(lensPath, &lens)) return 1;
  // The options override the file: a lens file with a begin of 50 together with --begin 80 gives
  // 80. The lens is written only after this, so --write-lens stores the merged values, and does so
  // even if the picture then cannot be read.
  if (begin >= 0.0) lens.m_farDepthOfFieldBegin = float(begin);
  if (end >= 0.0) lens.m_farDepthOfFieldEnd = float(end);
  if (writeLensPath && !FxWriteLens(writeLensPath, lens)) return 1;

  std::vector<uint32_t> picture, depth;
  int pw = 0, ph = 0, dw = 0, dh = 0;
  if (!gsPngRead(inPath, &picture, &pw, &ph) || pw < 1 || ph < 1) {
    std::fprintf(stderr, "fx-pass: cannot read the picture %s\n", inPath);
    return 1;
  }
  if (depthPath && (!gsPngRead(depthPath, &depth, &dw, &dh) || dw < 1 || dh < 1)) {
    std::fprintf(stderr, "fx-pass: cannot read the depth picture %s\n", depthPath);
    return 1;
  }

  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  if (!zorMemoryManager::IsRunning()) {
    zorMemoryManager_Startup();
    zorMemoryManager::SetPartitionSize(1, 4 * 1024 * 1024);  // a whole-frame pass's list
  }
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  qlSystem::StartupInternal();
  gsSetDrawThreads(int(threads));
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  // The device's own scheme small, so the game's fits beside it.
  device->SetDisplayMode(EncodeDisplayMode(0, 0, 0, 0));
  device->Startup();
  device->SetVideoPartition(g_videoMemoryUserPartition);
  reSupersamplingRenderSchemeProfile* scheme = new reSupersamplingRenderSchemeProfile(512, 448, 16, 16, 24, 1.0f, 2.0f);
  device->SetRenderScheme(scheme);
  device->SetVideoPartition(g_videoMemoryUserPartition);  // the effect surfaces go there

  // Distance d projects linearly, nearest largest, so 2E is the far end.
  const float far = 2.0f * lens.m_farDepthOfFieldEnd, span = 16776959.0f - 257.0f;
  // A linear depth with w held at 1. With E = 100, far is 200: distance 0 gives 16776959, distance
  // 100 about 8388608 and distance 200 gives 257.
  g_cameraToProjection = mlMatrix4x4(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0),
                                     mlVector4D(0, 0, -span / far, 0), mlVector4D(0, 0, 257.0f + span, 1));

  std::unique_ptr<reFullScreenEffectManager> owner(new reFullScreenEffectManager(nullptr));
  reFullScreenEffectManager& manager = *owner;
  manager.EnableEffect(effect, true);
  manager.SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
  // The lens is handed over here, so the changes from the options must already be in it.
  manager.BeginFrame(lens);
  // A --level of 5 is drawn as 2.99. The speed blur caps the same number at 1, so the default of 2
  // means full intensity there.
  manager.SetHorizontalBlurLevel(std::fmin(float(level), 2.99f));
  manager.SetHighSpeedBlur(std::fmin(float(level), 1.0f), 0.0f);  // --level is the speed blur's intensity too

  // The picture as a 256 x 256 texture drawn over the frame, point sampled;
  // the depth as 8 x 8 blocks written without colour.
  constexpr int c_fxTexture = 256, c_fxBlock = 8;
  qlTextureNative_Playstation2* texture = new qlTextureNative_Playstation2(c_fxTexture, c_fxTexture, 32);
  uint32_t* texels = texture->BitmapImageData();
  for (int y = 0; y < c_fxTexture; ++y)
    for (int x = 0; x < c_fxTexture; ++x) {
      // Nearest texel again, now to 256 x 256: a picture 512 wide has column 200 read for x = 100.
      // One texel then covers 2 x 3.5 pixels of the frame, so finer detail of the input is lost.
      const uint32_t c = picture[size_t(std::min(pw - 1, x * pw / c_fxTexture) + pw * std::min(ph - 1, y * ph / c_fxTexture))];
      // The picture's own alpha is dropped for 0x80, which the GS takes as 1.0.
      texels[y * c_fxTexture + x] = (c & 0x00FFFFFFu) | 0x80000000u;
    }
  // Drawing from here to EndFrame is only put into a list. The GS gets it at the second BeginFrame
  // below, which is why the timing and the recording surround that call.
  device->BeginFrame();
  qlFrameBuffer* frame = scheme->GetFrameBuffer(qlFrameBufferStatus_Back);
  if (!frame || frame->GetWidth() != c_fxWidth || frame->GetHeight() != c_fxHeight) {
    std::fprintf(stderr, "fx-pass: the scheme has no %d x %d back buffer\n", c_fxWidth, c_fxHeight);
    return 1;
  }
  // gsReadPixel takes the base in blocks of 256 bytes and the width in units of 64 pixels, here 8.
  // The surface lookup further down counts in units of 8192 bytes instead, so the two must not be
  // mixed.
  const uint32_t fbp = uint32_t(frame->GetMemoryRange().start / 256), fbw = c_fxWidth / 64;
  const qlRenderState blend = qlRenderState(8), bilinear = qlRenderState(7), mask = qlRenderState(15);
  const qlRenderOption depthTest = qlRenderOption(6), depthWrite = qlRenderOption(7);
  device->SetRenderState(blend, 0);
  device->SetRenderState(bilinear, 0);
  // With test and write off the picture covers the whole frame whatever the depth buffer holds,
  // and leaves that buffer alone. Both go on again before the pass.
  device->SetRenderOption(depthTest, false);
  device->SetRenderOption(depthWrite, false);
  device->SetTexture(0, texture);
  qlScreenVertex a, b;
  a.x = 0.0f;
  a.y = 0.0f;
  b.x = float(c_fxWidth);
  // Vertices are given before the frame's pixel scale is applied, so at a vertical scale of 2 the
  // 896 lines become 448.
  b.y = float(c_fxHeight) / frame->GetPixelScale().y;
  a.colour = b.colour = 0xFFFFFFFFu;
  a.u = a.v = 0.0f;
  b.u = b.v = 1.0f;
  device->RenderRect(a, b);
  // The depth blocks that follow are plain rectangles and must not pick up the picture.
  device->SetTexture(0, nullptr);
  if (!depth.empty()) {
    // The colour mask and the depth constant are changed for the blocks and put back after them,
    // so the pass starts with the values it would have without a depth picture.
    const int savedMask = device->GetRenderState(mask);
    const int savedDepth = g_depthConstant;
    device->SetRenderState(mask, 0);
    device->SetRenderOption(depthWrite, true);
    for (int by = 0; by < c_fxHeight; by += c_fxBlock)
      for (int bx = 0; bx < c_fxWidth; bx += c_fxBlock) {
        // One sample at the block's centre stands for all 64 pixels; the first block reads frame
        // position (4, 4). Only the low byte, red, is used, so the depth picture should be grey.
        const float g = float(FxSample(depth, dw, dh, bx + c_fxBlock / 2, by + c_fxBlock / 2) & 0xFF);
        // With E = 100 a grey of 51 lies at 200 * 51 / 255 = 40, and 255 lies at the far end, 200.
        qlPS2Internal_SetImmediateDepthConstant(reConvertDepthToDefaultImmediateDepthConstant(far * g / 255.0f));
        qlScreenVertex p, q;
        p.x = float(bx);
        p.y = float(by) / frame->GetPixelScale().y;
        q.x = float(bx + c_fxBlock);
        q.y = float(by + c_fxBlock) / frame->GetPixelScale().y;
        device->RenderRect(p, q);
      }
    device->SetRenderState(mask, savedMask);
    g_depthConstant = savedDepth;
  }
  device->SetRenderOption(depthTest, true);
  device->SetRenderOption(depthWrite, true);
  const auto start = std::chrono::steady_clock::now();
  manager.PerformEffect(effect);
  // This covers only the building of the pass's list; the drawing is timed separately as gsMs.
  const double cpuMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  manager.EndFrame();
  device->EndFrame();
  gsFlush();
  uint64_t prims[gsi::PATH_COUNT], before[gsi::PATH_COUNT], after[gsi::PATH_COUNT];
  gsi::setPathCounting(true);
  // The counts are read before and after the drawing and subtracted, so earlier pixels do not
  // enter the total. Only the pixel counts are used; prims just receives the other half of the
  // result.
  gsi::pathCounts(prims, before);
  // The list recorded as it reaches the GS, for the pixels per surface.
  char recordPath[] = "/tmp/z8fxpass_XXXXXX";
  // mkstemp replaces the X characters in place, so the path must be a writable array. The
  // descriptor is closed because the recorder opens the file by name. If no file can be made, the
  // pass still runs and only the per-surface pixel lines are missing.
  const int recordFd = mkstemp(recordPath);
  if (recordFd >= 0) close(recordFd);
  uint64_t registers[0x80];
  // The recording begins with the registers already set, so their values are kept here for
  // z8GsPixelsByFrame to start from.
  for (int i = 0; i < 0x80; ++i) registers[i] = gsReadRegister(i);
  const bool recording = recordFd >= 0 && gsRecordOpen(recordPath);
  const auto gsStart = std::chrono::steady_clock::now();
  device->BeginFrame();  // draws the picture and the pass
  // The drawing has to be finished before the recording is closed and the counts are read.
  gsFlush();
  if (recording) gsRecordClose();
  gsi::pathCounts(prims, after);
  gsi::setPathCounting(false);
  uint64_t covered = 0;
  for (int i = 0; i < gsi::PATH_COUNT; ++i) covered += after[i] - before[i];
  const double gsMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - gsStart).count();

  std::vector<uint32_t> out(size_t(c_fxWidth * c_fxHeight));
  for (int y = 0; y < c_fxHeight; ++y) {
    for (int x = 0; x < c_fxWidth; ++x) {
      const uint32_t p = gsReadPixel(GS_PSMCT16S, fbp, fbw, x, y);  // the device's 16-bit frames
      const uint32_t r = (p & 31) << 3, g = ((p >> 5) & 31) << 3, b = ((p >> 10) & 31) << 3;
      // Repeating the top three bits at the bottom spreads five bits over the full byte: 31
      // becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0. The pixel's sixteenth bit
      // is ignored and the output is opaque.
      out[size_t(x + c_fxWidth * y)] = r | r >> 5 | (g | g >> 5) << 8 | (b | b >> 5) << 16 | 0xFF000000u;
    }
  }
  device->EndFrame();
  // A failed write does not stop the run: the report is still printed and the shutdown done, and
  // the exit code tells of it at the end.
  const bool written = gsPngWrite(outPath, out.data(), c_fxWidth, c_fxHeight);
  if (!written) std::fprintf(stderr, "fx-pass: cannot write %s\n", outPath);
  std::printf("fx-pass %s frame=%dx%d/%d level=%.3f layers=%d begin=%.1f end=%.1f intensity=%.2f\n", effectName,
              c_fxWidth, c_fxHeight, frame->GetDepth(), manager.GetHorizontalBlurLevel(),
              lens.m_farDepthOfFieldLayerCount, lens.m_farDepthOfFieldBegin, lens.m_farDepthOfFieldEnd,
              lens.m_farDepthOfFieldIntensity);
  for (int i = 0; i < reFullScreenEffectManager::Surface_Count; ++i)
    if (qlRenderSurface* s = manager.GetSurface(reFullScreenEffectManager::SurfaceIndex(i)))
      std::printf("surface %s %dx%d/%d\n", reFullScreenEffectManager::c_surfaceNames[i], s->GetWidth(),
                  s->GetHeight(), s->GetDepth());
  std::vector<uint8_t> dump;
  std::map<uint32_t, uint64_t> byFrame;
  if (recording && gsLoadDumpFile(recordPath, &dump) && z8GsPixelsByFrame(dump, registers, &byFrame)) {
    // The key is the frame base in units of 8192 bytes, so a surface starting 917504 bytes into
    // video memory has key 112. Surfaces with the same start share one line.
    for (const auto& e : byFrame) {
      const char* surfaceName = nullptr;
      // The effect's surfaces first: some lie over the scheme's own.
      for (int i = 0; i < reFullScreenEffectManager::Surface_Count && !surfaceName; ++i)
        if (qlRenderSurface* s = manager.GetSurface(reFullScreenEffectManager::SurfaceIndex(i)))
          if (uint32_t(s->GetMemoryRange().start / 8192) == e.first)
            surfaceName = reFullScreenEffectManager::c_surfaceNames[i];
      static const char* const c_schemeNames[] = {"BackBuffer", "FrontBuffer0", "DepthBuffer0", "DepthBuffer1",
                                                   "FrontBuffer1"};
      // The names are indexed by the scheme's Surface value, so the table must stay in that order.
      // A base that matches no surface is printed as a number.
      for (int i = 0; i < 5 && !surfaceName; ++i)
        if (qlRenderSurface* s = scheme->GetSurface(qlSupersamplingRenderScheme::Surface(i)))
          if (uint32_t(s->GetMemoryRange().start / 8192) == e.first) surfaceName = c_schemeNames[i];
      if (surfaceName)
        std::printf("pixels %s %llu\n", surfaceName, static_cast<unsigned long long>(e.second));
      else
        std::printf("pixels fbp=%u %llu\n", e.first, static_cast<unsigned long long>(e.second));
    }
  }
  if (recordFd >= 0) unlink(recordPath);
  std::printf("main-processor %.3f ms, host GS %.3f ms on %ld thread(s), %.3f Mpixel covered (the picture's "
              "upload included)\n",
              cpuMs, gsMs, threads, double(covered) / 1e6);

  owner.reset();  // its surfaces go back to the device
  delete texture;
  // The scheme is taken off the device before it is deleted, so the device is not left pointing to
  // it.
  device->SetRenderScheme(nullptr);
  delete scheme;
  qlSystem::Shutdown();
  return written ? 0 : 1;
}

const z8ToolCommand s_fxPass("fx-pass",
                             "fx-pass IN.png OUT.png --effect blur|dof|spectral|radial|speed [--level L] "
                             "[--depth D.png --begin B --end E] [--lens FILE] [--write-lens FILE] [--threads T]",
                             "runs one full-screen effect pass on a picture in the game's back buffer; prints "
                             "the GS pixels drawn into each surface",
                             FxPassMain);

}  // namespace
