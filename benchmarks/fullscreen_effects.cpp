// The full-screen effect passes on the game scheme's 512 x 896 16-bit back
// buffer: the blur between frames at its cap (2.99) and the depth of field
// with the default lens (4 layers, intensity 0.5, 32-row strips). Per pass:
// main-processor time to build it (this thread's processor time), host GS
// time to draw it on 1 and 4 GS threads (a frame without the pass
// subtracted), and the pixels the GS covered by drawing path.
// Usage: bench_fullscreen_effects [frames [blur|dof [threads]]]   (default 5, both passes, 1 and 4)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "graphics/scene/QL_System.h"
#include "platform/ee/ee_kernel.h"
#include "platform/gs/gs.h"
#include "platform/gs/gs_state.h"
#include "racerender/RE_FullScreenEffectManager.h"
#include "racerender/RE_FullScreenEffectPasses.h"
#include "racerender/RE_RenderScheme.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }
// This thread's processor time: building a pass's list does not wait, so on
// a loaded machine wall time would count other programs' turns.
double ThreadMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}
// Every thread's processor time: the GS's work whatever the machine's load
// (on a busy machine wall time counts the turns of other programs).
double ProcessMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

struct Figures {
  double cpuMs = 0, gsMs = 0, gsCpuMs = 0;
  uint64_t pixels[gsi::PATH_COUNT] = {};
  int64_t prims[gsi::PATH_COUNT] = {};
};

// A track-side picture in rectangles: sky far away, the road near.
void DrawScene(qlRenderDevice_PlayStation2* device) {
  const qlRenderState blend = qlRenderState(8);
  device->SetRenderState(blend, 0);
  device->SetTexture(0, nullptr);
  device->SetRenderOption(qlRenderOption(6), false);
  device->SetRenderOption(qlRenderOption(7), true);
  const int saved = g_depthConstant;
  auto rect = [&](float x0, float y0, float x1, float y1, uint32_t c, int z) {
    g_depthConstant = z;
    qlScreenVertex a, b;
    a.x = x0, a.y = y0, b.x = x1, b.y = y1;
    a.colour = b.colour = c;
    device->RenderRect(a, b);
  };
  rect(0, 0, 512, 200, 0xFF5A8CDCu, 0x100000);
  for (int x = 0; x < 512; x += 32) rect(float(x), 0, float(x + 2), 200, 0xFFFFFFFFu, 0x200000);
  for (int y = 200; y < 448; y += 16) rect(0, float(y), 512, float(y + 8), (y / 16) % 2 ? 0xFFC82828u : 0xFF46464Bu, 0xE00000);
  g_depthConstant = saved;
  device->SetRenderOption(qlRenderOption(6), true);
}

Figures Measure(reFullScreenEffectType effect, int threads, int frames) {
  gsSetDrawThreads(threads);
  qlRenderDevice_PlayStation2* device = new qlRenderDevice_PlayStation2;
  device->SetDisplayMode(EncodeDisplayMode(0, 0, 0, 0));
  device->Startup();
  device->SetVideoPartition(g_videoMemoryUserPartition);
  reSupersamplingRenderSchemeProfile* scheme = new reSupersamplingRenderSchemeProfile(512, 448, 16, 16, 24, 1.0f, 2.0f);
  device->SetRenderScheme(scheme);
  device->SetVideoPartition(g_videoMemoryUserPartition);
  const float span = 16776959.0f - 257.0f;
  g_cameraToProjection = mlMatrix4x4(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0),
                                     mlVector4D(0, 0, -span / 2000.0f, 0), mlVector4D(0, 0, 257.0f + span, 1));
  Figures f;
  {
    std::unique_ptr<reFullScreenEffectManager> m(new reFullScreenEffectManager(nullptr));
    m->EnableEffect(effect, true);
    m->SetExtraBufferAllocationContext(qlVideoObjectAllocationContext());
    double withMs = 0, withoutMs = 0, withCpu = 0, withoutCpu = 0;
    uint64_t before[gsi::PATH_COUNT], after[gsi::PATH_COUNT], primsBefore[gsi::PATH_COUNT], primsAfter[gsi::PATH_COUNT];
    // Passes 0 and 1 time frames without and with the effect; 2 and 3 count
    // the paths of one frame each (counting draws as one thread does, so it
    // stays out of the timed frames).
    for (int pass = 0; pass < 4; ++pass) {
      const bool with = pass & 1, counted = pass >= 2;
      for (int i = 0; i < (counted ? 1 : frames); ++i) {
        m->BeginFrame(g_reFullScreenEffect_LensProperties_Default);
        m->SetHorizontalBlurLevel(2.99f);
        device->BeginFrame();
        DrawScene(device);
        const double c0 = ThreadMs();
        if (with) m->PerformEffect(effect);
        const double c1 = ThreadMs();
        if (with && !counted) f.cpuMs += c1 - c0;
        m->EndFrame();
        device->EndFrame();
        gsFlush();
        if (counted) {
          gsi::setPathCounting(true);
          gsi::pathCounts(primsBefore, before);
        }
        const double p0 = ProcessMs();
        const auto g0 = Clock::now();
        device->BeginFrame();  // draws the frame's list
        gsFlush();
        const auto g1 = Clock::now();
        const double p1 = ProcessMs();
        if (counted) {
          gsi::pathCounts(primsAfter, after);
          gsi::setPathCounting(false);
          for (int p = 0; p < gsi::PATH_COUNT; ++p) {
            f.pixels[p] += (with ? 1 : -1) * int64_t(after[p] - before[p]);
            f.prims[p] += (with ? 1 : -1) * int64_t(primsAfter[p] - primsBefore[p]);
          }
        } else {
          (with ? withMs : withoutMs) += Ms(g0, g1);
          (with ? withCpu : withoutCpu) += p1 - p0;
        }
        device->EndFrame();
      }
    }
    f.cpuMs /= frames;
    f.gsMs = (withMs - withoutMs) / frames;
    f.gsCpuMs = (withCpu - withoutCpu) / frames;
  }
  device->SetRenderScheme(nullptr);
  delete scheme;
  qlSystem::Shutdown();
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  zorMemoryManager_Startup();
  zorMemoryManager::SetPartitionSize(1, 4 * 1024 * 1024);
  qlSystem::CheckVersion(c_qlLibraryVersion, c_qlLibraryConfiguration);
  const struct {
    const char* name;
    reFullScreenEffectType effect;
  } passes[] = {{"blur between frames (level 2.99)", reFullScreenEffect_HorizontalBlurBetweenFrames},
                {"depth of field (default lens)", reFullScreenEffect_DepthOfFieldBlur}};
  const char* only = argc > 2 ? argv[2] : nullptr;
  const int onlyThreads = argc > 3 ? std::atoi(argv[3]) : 0;
  for (const auto& p : passes) {
    if (only && std::strncmp(p.name, only[0] == 'd' ? "depth" : "blur", 4) != 0) continue;
    for (int threads : {1, 4}) {
      if (onlyThreads > 0 && threads != onlyThreads) continue;
      qlSystem::StartupInternal();
      const Figures f = Measure(p.effect, threads, frames);
      uint64_t total = 0;
      for (uint64_t px : f.pixels) total += px;
      std::printf("%s, %d GS thread(s): main processor %.3f ms, host GS %.2f ms (processor time of all threads %.2f ms), %.2f Mpixel covered\n",
                  p.name, threads, f.cpuMs, f.gsMs, f.gsCpuMs, double(total) / 1e6);
      for (int i = 0; i < gsi::PATH_COUNT; ++i)
        if (f.pixels[i])
          std::printf("    %-22s %.3f Mpixel, %lld primitives\n", gsi::drawPathName(i), double(f.pixels[i]) / 1e6,
                      static_cast<long long>(f.prims[i]));
    }
  }
  return 0;
}
