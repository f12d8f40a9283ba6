// The physics folder's surface table ("surfaces.txt") over arbitrary text,
// row by row as the collision manager reads it.
#include <cstdint>

#include "car/RE_CollisionManager.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    bqTextMemoryInputStream in(data, static_cast<int>(size));
    bqSerialiser s(in);
    reSurfaceTypeProperties rows[c_reSurfaceTypeCount];
    int read = 0;
    for (int k = 0; k < c_reSurfaceTypeCount; ++k) {
      s.SkipComments();
      const zorString type = s.PeekBlockType();
      if (!s.Good() || type.empty()) break;
      reCollisionManager::SerialiseSurfaceType(s, rows[k]);
      if (!s.Good()) break;
      ++read;
    }
    if (read > 0 && s.Good()) FuzzParsed();
  });
  return 0;
}
