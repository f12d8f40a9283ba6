// z8tool vram-layout: allocates a hand-written list of video memory objects
// (QL_VideoMemoryLayout.h gives the form) and prints the layout as the video
// memory manager's trace lines.
#include <cstdio>
#include <string>

#include "graphics/ps2/QL_VideoMemory.h"
#include "graphics/ps2/QL_VideoMemoryLayout.h"
#include "tools/z8tool/z8tool.h"

namespace {

// fputs prints the text as it stands, so a percent sign is not taken for a format and no line
// break is added.
void PrintTrace(const char* text) { std::fputs(text, stdout); }

int runVramLayout(int argc, char** argv) {
  if (argc != 2) return z8ToolUsage("vram-layout");
  std::FILE* f = std::fopen(argv[1], "rb");
  if (!f) {
    std::fprintf(stderr, "vram-layout: cannot open %s\n", argv[1]);
    return 1;
  }
  std::string text;
  char buffer[4096];
  // The loop stops taking text once 1 MiB (1 << 20 bytes) has been gathered.
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0 && text.size() < (1u << 20)) text.append(buffer, n);
  std::fclose(f);
  // The root has no parent partition and belongs to this function, which deletes it on the failure
  // path as well as at the end.
  qlVideoMemoryPartition* root = new qlVideoMemoryPartition(nullptr);
  root->SetName("Video Memory (4MB)");
  zorString error;
  if (!qlVideoMemoryBuildLayout(text.data(), text.size(), root, &error)) {
    std::fprintf(stderr, "vram-layout: %s: %s\n", argv[1], error.c_str());
    delete root;
    return 1;
  }
  // The trace output is a global hook, so it is set just for this one call and cleared again
  // afterwards.
  g_qlVideoMemoryTraceOutput = &PrintTrace;
  root->Trace();
  g_qlVideoMemoryTraceOutput = nullptr;
  delete root;
  return 0;
}

const z8ToolCommand s_vramLayout("vram-layout", "vram-layout LAYOUT",
                                 "allocates the objects of a layout file and prints the video memory layout",
                                 &runVramLayout);

}  // namespace
