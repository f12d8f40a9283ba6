// Field clock figures: the real clock's rate against the broadcast standard
// over a short run, and how fast the virtual clock raises fields.
// Usage: bench_ee_field_clock [seconds]   (default 3)
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/ee/ee_kernel.h"

namespace {
std::atomic<uint32_t> s_fields{0};
int Count(int) {
  s_fields.fetch_add(1);
  return 0;
}

double RealRate(bool pal, double seconds) {
  eeFieldClockSetMode(EE_CLOCK_REAL);
  eeFieldClockSetPal(pal);
  eeKernelReset();
  s_fields = 0;
  AddIntcHandler(INTC_VBLANK_S, Count, -1);
  EnableIntc(INTC_VBLANK_S);
  const auto start = std::chrono::steady_clock::now();
  const uint32_t first = s_fields.load();
  double elapsed = 0;
  while (elapsed < seconds) {
    eeWaitHook("benchmark");
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const uint32_t n = s_fields.load() - first;
  eeKernelReset();
  return n / elapsed;
}
}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
  const double ntsc = RealRate(false, seconds);
  std::printf("real NTSC: %.3f fields/s (expected 59.940, off by %.3f per second)\n", ntsc,
              ntsc - 60000.0 / 1001.0);
  const double pal = RealRate(true, seconds);
  std::printf("real PAL:  %.3f fields/s (expected 50.000, off by %.3f per second)\n", pal,
              pal - 50.0);
  eeFieldClockSetMode(EE_CLOCK_VIRTUAL);
  eeKernelReset();
  AddIntcHandler(INTC_VBLANK_S, Count, -1);
  EnableIntc(INTC_VBLANK_S);
  const auto start = std::chrono::steady_clock::now();
  eeFieldClockAdvance(1000000);
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("virtual:   %.0f fields/s raised with one handler\n", 1000000 / t);
  return 0;
}
