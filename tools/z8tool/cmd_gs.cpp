// z8tool gs-replay: runs a GS dump (recorded with --gs-record) through the
// host GS and writes the displayed picture of one field as a PNG.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gs/gs.h"
#include "platform/gs/gs_png.h"
#include "platform/gs/gs_record.h"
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

}  // namespace
