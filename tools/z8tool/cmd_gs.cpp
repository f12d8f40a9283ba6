// z8tool gs-replay: runs a GS dump (recorded with --gs-record) through the
// host GS and writes the displayed picture of one field as a PNG.
// z8tool gs-bench: draws frames of a measuring scene, for an instruction
// counter (the difference between two frame counts cancels the set-up).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "platform/gs/gs_record.h"
#include "platform/gs/gs_scenes.h"
#include "platform/gs/gs_state.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Passed through the replay as the callback's user pointer. The picture and its size mean
// something only once compose has run, which found records.
struct ReplayTarget {
  long field;  // -1: the last field of the dump
  bool found;
  std::vector<uint32_t> picture;
  int width, height;
};

// Tries a buffer of 640 x 512 first. If that is too small, the failed call has still set the width
// and height, and a second call with the exact size succeeds. The last resize trims the spare
// part: a 640 x 448 picture keeps 286720 of 327680 entries.
void compose(ReplayTarget* t) {
  t->picture.resize(640 * 512);
  if (!gsComposePicture(t->picture.data(), uint32_t(t->picture.size()), &t->width, &t->height)) {
    t->picture.resize(size_t(t->width) * size_t(t->height));
    gsComposePicture(t->picture.data(), uint32_t(t->picture.size()), &t->width, &t->height);
  }
  t->picture.resize(size_t(t->width) * size_t(t->height));
  t->found = true;
}

// The return value says whether to go on. For field 3, fields 0 to 2 return true, and 3 is
// composed and returns false, sparing the rest of the dump. With -1 each field is composed over
// the one before, so the last remains.
bool onField(void* user, uint32_t field) {
  ReplayTarget* t = static_cast<ReplayTarget*>(user);
  if (t->field < 0 || long(field) == t->field) compose(t);
  return t->field < 0 || long(field) < t->field;
}

int runReplay(int argc, char** argv) {
  long field = -1;
  const char* in = nullptr;
  const char* out = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--field") && i + 1 < argc) {
      char* end = nullptr;
      field = std::strtol(argv[++i], &end, 10);
      // Negative numbers are refused, which keeps -1 free to mean the last field.
      if (!end || *end || field < 0) return z8ToolUsage("gs-replay");
    } else if (!in) {
      in = argv[i];
    } else if (!out) {
      out = argv[i];
    } else {
      return z8ToolUsage("gs-replay");
    }
  }
  if (!in || !out) return z8ToolUsage("gs-replay");
  std::vector<uint8_t> dump;
  if (!gsLoadDumpFile(in, &dump)) {
    std::fprintf(stderr, "gs-replay: cannot read %s\n", in);
    return 1;
  }

  ReplayTarget t{field, false, {}, 0, 0};
  const char* error = nullptr;
  const bool ok = gsReplayDump(dump.data(), dump.size(), onField, &t, &error);
  if (!ok) {
    std::fprintf(stderr, "gs-replay: %s: %s\n", in, error);
    return 1;
  }
  // A field asked for by number but not reached is an error; without a number the registers' final
  // state is used instead.
  if (!t.found) {
    if (field >= 0) {
      std::fprintf(stderr, "gs-replay: %s has no field %ld\n", in, field);
      return 1;
    }
    compose(&t);  // no field recorded: the picture the registers show at the end
  }
  if (!gsPngWrite(out, t.picture.data(), t.width, t.height)) {
    std::fprintf(stderr, "gs-replay: cannot write %s\n", out);
    return 1;
  }
  return 0;
}

const z8ToolCommand s_gsReplay("gs-replay", "gs-replay DUMP OUT.png [--field N]",
                               "replay a GS dump (plain or gzip) and write the displayed picture (last field, or N)",
                               runReplay);

// Returns true each time so that the counting replay runs to the end of the dump.
bool countField(void* user, uint32_t) {
  ++*static_cast<long*>(user);
  return true;
}

// Replays a dump: once counting what drew its pixels, then frames times.
int benchDump(const char* path, long frames, long threads, bool onePixel) {
  std::vector<uint8_t> dump;
  if (!gsLoadDumpFile(path, &dump)) {
    std::fprintf(stderr, "gs-bench: cannot read %s\n", path);
    return 1;
  }
  // The records are read once: the replays time the GS, not the dump's reading.
  const char* error = nullptr;
  GsDumpRecords records;
  if (!gsReadDumpRecords(dump.data(), dump.size(), &records, &error)) {
    std::fprintf(stderr, "gs-bench: %s: %s\n", path, error);
    return 1;
  }
  gsSetDrawThreads(int(threads));
  // Set before the counting replay, so the path table shows the same spans that are timed.
  if (onePixel) gsi::setFourPixelSpans(false);
  long fields = 0;
  // Counting has a replay of its own and is off again before the clock starts, so its cost stays
  // out of the times.
  gsi::setPathCounting(true);
  gsReplayRecords(records, countField, &fields);
  uint64_t prims[gsi::PATH_COUNT], pixels[gsi::PATH_COUNT];
  gsi::pathCounts(prims, pixels);
  gsi::setPathCounting(false);
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < frames; ++i) gsReplayRecords(records, nullptr, nullptr);
  // Waits for the drawing still under way, so that the draw threads' work falls inside the
  // measured time.
  gsFlush();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Local memory after the last replay, to compare thread counts and paths by.
  uint64_t hash = 1469598103934665603ull;
  const uint64_t* const mem = reinterpret_cast<const uint64_t*>(gsLocalMemory());
  // Each 64-bit word is mixed in by xor and multiply, so position counts as well as value.
  // Different results prove different memory; compare runs with the same dump and number of
  // replays.
  for (size_t i = 0; i < GS_LOCAL_MEMORY_BYTES / 8; ++i) hash = (hash ^ mem[i]) * 1099511628211ull;
  // Both settings are global, so they go back to one thread and four-pixel spans.
  gsSetDrawThreads(1);
  gsi::setFourPixelSpans(true);
  uint64_t allPrims = 0, allPixels = 0, general = 0;
  for (int i = 0; i < gsi::PATH_COUNT; ++i) {
    allPrims += prims[i];
    allPixels += pixels[i];
    // Relies on the general paths standing together at the end of the enumeration; a path added
    // after them would be counted as general.
    if (i >= gsi::PATH_GENERAL_OFF) general += pixels[i];
  }
  std::printf("%s: %ld replays of %ld fields, %llu primitives and %llu pixels drawn a replay\n", path, frames,
              fields, (unsigned long long)allPrims, (unsigned long long)allPixels);
  // Two seconds for 10 replays of 50 fields give 200 ms a replay and 4 ms a field. A dump without
  // fields prints 0 rather than dividing by zero.
  std::printf("  %.3f ms a replay, %.3f ms a field, %.1f Mpixel/s (%ld thread%s)\n",
              frames ? seconds * 1e3 / double(frames) : 0.0,
              frames && fields ? seconds * 1e3 / double(frames * fields) : 0.0,
              seconds > 0 ? double(allPixels) * double(frames) / seconds / 1e6 : 0.0, threads,
              threads == 1 ? "" : "s");
  std::printf("  %-40s %10s %7s %12s %7s\n", "path", "prims", "%", "pixels", "%");
  for (int i = 0; i < gsi::PATH_COUNT; ++i) {
    if (!prims[i] && !pixels[i]) continue;
    std::printf("  %-40s %10llu %6.2f%% %12llu %6.2f%%\n", gsi::drawPathName(i), (unsigned long long)prims[i],
                allPrims ? 100.0 * double(prims[i]) / double(allPrims) : 0.0, (unsigned long long)pixels[i],
                allPixels ? 100.0 * double(pixels[i]) / double(allPixels) : 0.0);
  }
  std::printf("  general path: %.2f%% of the pixels\n", allPixels ? 100.0 * double(general) / double(allPixels) : 0.0);
  std::printf("  local memory after: %016llx\n", (unsigned long long)hash);
  return 0;
}

int runBench(int argc, char** argv) {
  const char* scene = nullptr;
  const char* dumpPath = nullptr;
  long frames = -1, threads = 1;
  bool onePixel = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--one-pixel")) {
      onePixel = true;
      continue;
    }
    if (!std::strcmp(argv[i], "--dump") && i + 1 < argc && !dumpPath) {
      dumpPath = argv[++i];
      continue;
    }
    // Both number options share one parser and the range 1 to 1000000; the tighter limit of 16
    // threads is tested after the loop.
    long* value = !std::strcmp(argv[i], "--frames") ? &frames
                  : !std::strcmp(argv[i], "--threads") ? &threads
                                                        : nullptr;
    if (value && i + 1 < argc) {
      char* end = nullptr;
      *value = std::strtol(argv[++i], &end, 10);
      if (!end || *end || *value < 1 || *value > 1000000) return z8ToolUsage("gs-bench");
    } else if (!value && !scene) {
      scene = argv[i];
    } else {
      return z8ToolUsage("gs-bench");
    }
  }
  // A dump may leave out --frames and is then replayed once, while a scene must give it. A dump
  // with more than 16 threads falls through to the usage text below.
  if (dumpPath && !scene && threads <= 16) return benchDump(dumpPath, frames < 0 ? 1 : frames, threads, onePixel);
  if (!scene || dumpPath || frames < 0 || threads > 16) return z8ToolUsage("gs-bench");
  const int s = gsi::sceneByName(scene);
  if (s < 0) {
    std::fprintf(stderr, "gs-bench: no scene %s (", scene);
    // The list of scene names ends at the first null, so the message follows the scenes that
    // exist.
    for (int i = 0; gsi::sceneName(i); ++i) std::fprintf(stderr, "%s%s", i ? ", " : "", gsi::sceneName(i));
    std::fprintf(stderr, ")\n");
    return 2;
  }
  gsi::sceneSetup(s);
  // The packet is built once and sent again for each frame, so the cost of building it does not
  // grow with the frame count.
  const std::vector<uint64_t> packet = gsi::scenePacket(s);
  gsSetDrawThreads(int(threads));
  if (onePixel) gsi::setFourPixelSpans(false);
  for (long i = 0; i < frames; ++i) gsi::sceneDraw(packet);
  gsi::sceneEnd();
  gsi::setFourPixelSpans(true);
  // The number is worked out, not counted. The cast comes first so that the product is 64-bit:
  // 1000000 frames of 640 x 448 make 286720000000 pixels, too many for 32 bits.
  std::printf("%s: %ld frames, %lld pixels drawn\n", scene, frames,
              (long long)frames * gsi::kSceneWidth * gsi::kSceneHeight);
  return 0;
}

const z8ToolCommand s_gsBench("gs-bench",
                              "gs-bench SCENE --frames N | --dump FILE [--frames N] [--threads T] [--one-pixel]",
                              "draw N 640 x 448 frames of a measuring scene (gouraud, bilinear, sprites, "
                              "general-bilinear), or replay a GS dump N times (after one replay counting the "
                              "paths that drew its pixels), and print the pixels drawn; --one-pixel: fast "
                              "spans without SSE2",
                              runBench);

}  // namespace
