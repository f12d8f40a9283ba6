// Hand-written strip descriptions (z8tool vu1-packet) over arbitrary bytes:
// a description is refused with a line-numbered message or compiled within
// its estimate.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ZOR_MemoryManager.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_MicrocodeClientDescription.h"

namespace {
void Compile(const uint8_t* data, size_t size) {
  qlMicrocodeClientDescription d;
  zorString error;
  // A refused description leaves here before the global below is touched, so there is nothing to
  // restore.
  if (!qlParseMicrocodeClientDescription(reinterpret_cast<const char*>(data), size, &d, &error)) return;
  FuzzParsed();
  g_qlInternal_compilingVertexSetAttributes = d.attributes;
  qlMicrocodeClientTemp client(d.type, d.texCoords, false);
  const int vertices = int(d.positions.size());
  const int estimate = client.GetDataPacketSizeEstimateWords(vertices, int(d.strips.size()), d.strips.data());
  // Four words more than the estimate, so the buffer is never empty for an estimate of 0.
  // AddStripVerts is still told the bare estimate: for 100 words it gets a limit of 100 and a
  // buffer of 104.
  std::vector<uint32_t> out(size_t(estimate) + 4);
  client.SetSourceVertexCount(vertices);
  client.AddStripVerts(out.data(), estimate, d.strips.data(), int(d.strips.size()), 1, nullptr, d.positions.data(),
                       d.colourArray.data(), d.normalArray.data(), d.texCoordArray.data(), nullptr, true);
  g_qlInternal_compilingVertexSetAttributes = 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  zorMemoryManager_Startup();
  FuzzRun([&] { Compile(data, size); },
          [&](bool) {
            // A fatal error inside Compile skips the reset at its end, so the global is cleared
            // here too; otherwise one input's attributes would carry over into the next.
            g_qlInternal_compilingVertexSetAttributes = 0;
          });
  return 0;
}
