// A track sector file over arbitrary bytes, in the form its first bytes
// name: binary after the serialiser's "BREM", text otherwise. The reader
// leaves the version of the last file read behind.
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "race/RE_TrackSector.h"

namespace {

void ReadInputTrackSectors(const uint8_t* data, size_t size) {
  reTrackSectorManager manager;
  if (size >= 4 && std::memcmp(data, "BREM", 4) == 0) {
    bqBinaryMemoryInputStream in(data, int(size));
    bqSerialiser s(in);
    manager.Serialise(s);
  } else {
    bqTextMemoryInputStream in(data, int(size));
    bqSerialiser s(in);
    manager.Serialise(s);
  }
  if (manager.SectorCount() > 0) {
    FuzzParsed();
    const reTrackSector* first = manager.GetFirstSector();
    const mlVector2D centre = first->GetWorldPositionFromSectorSpacePosition(mlVector2D(0.5f, 0.5f));
    const int at = manager.GetTrackSectorForWorldPosition(mlVector3D(centre.x, centre.y, 0.0f), 0);
    if (const reTrackSector* s = manager.GetSector(at))
      s->GetShadowIntensity(s->GetSectorPositionFromWorldSpacePosition(centre));
    manager.GetDistanceAroundTrack(mlVector3D(centre.x, centre.y, 0.0f));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { ReadInputTrackSectors(data, size); },
          [](bool) {
            reTrackSectorManager::s_fileTrackSectorVersionNumber = reTrackSectorManager::s_trackSectorVersionNumber;
          });
  return 0;
}
