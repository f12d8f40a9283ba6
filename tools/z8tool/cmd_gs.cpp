// z8tool gs-replay: runs a GS dump (recorded with --gs-record) through the
// host GS and writes the displayed picture of one field as a PNG.
// z8tool gs-bench: draws frames of a measuring scene, for an instruction
// counter (the difference between two frame counts cancels the set-up).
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

struct ReplayTarget {
  long field;  // -1: the last field of the dump
  bool found;
  std::vector<uint32_t> picture;
  int width, height;
};

void compose(ReplayTarget* t) {
  t->picture.resize(640 * 512);
  if (!gsComposePicture(t->picture.data(), uint32_t(t->picture.size()), &t->width, &t->height)) {
    t->picture.resize(size_t(t->width) * size_t(t->height));
    gsComposePicture(t->picture.data(), uint32_t(t->picture.size()), &t->width, &t->height);
  }
  t->picture.resize(size_t(t->width) * size_t(t->height));
  t->found = true;
}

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
  FILE* f = std::fopen(in, "rb");
  if (!f) {
    std::fprintf(stderr, "gs-replay: cannot open %s\n", in);
    return 1;
  }
  std::vector<uint8_t> dump;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) dump.insert(dump.end(), buf, buf + n);
  std::fclose(f);

  ReplayTarget t{field, false, {}, 0, 0};
  const char* error = nullptr;
  const bool ok = gsReplayDump(dump.data(), dump.size(), onField, &t, &error);
  if (!ok) {
    std::fprintf(stderr, "gs-replay: %s: %s\n", in, error);
    return 1;
  }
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
                               "replay a GS dump and write the displayed picture (last field, or N)",
                               runReplay);

int runBench(int argc, char** argv) {
  const char* scene = nullptr;
  long frames = -1, threads = 1;
  bool onePixel = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--one-pixel")) {
      onePixel = true;
      continue;
    }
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
  if (!scene || frames < 0 || threads > 16) return z8ToolUsage("gs-bench");
  const int s = gsi::sceneByName(scene);
  if (s < 0) {
    std::fprintf(stderr, "gs-bench: no scene %s (", scene);
    for (int i = 0; gsi::sceneName(i); ++i) std::fprintf(stderr, "%s%s", i ? ", " : "", gsi::sceneName(i));
    std::fprintf(stderr, ")\n");
    return 2;
  }
  gsi::sceneSetup(s);
  const std::vector<uint64_t> packet = gsi::scenePacket(s);
  gsSetDrawThreads(int(threads));
  if (onePixel) gsi::setFourPixelSpans(false);
  for (long i = 0; i < frames; ++i) gsi::sceneDraw(packet);
  gsi::sceneEnd();
  gsi::setFourPixelSpans(true);
  std::printf("%s: %ld frames, %lld pixels drawn\n", scene, frames,
              (long long)frames * gsi::kSceneWidth * gsi::kSceneHeight);
  return 0;
}

const z8ToolCommand s_gsBench("gs-bench", "gs-bench SCENE --frames N [--threads T] [--one-pixel]",
                              "draw N 640 x 448 frames of a measuring scene (gouraud, bilinear, sprites, "
                              "general-bilinear) and print the pixels drawn; --one-pixel: fast spans without SSE2",
                              runBench);

}  // namespace
