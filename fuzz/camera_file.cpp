// A track's camera file ("Cameras.txt" / "Cameras.bin") read into a
// track-side camera set, in the binary form when the input starts with the
// serialiser's header and in the text form otherwise.
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "view/RE_TrackSideCameraManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool s_started = false;
  FuzzRun(
      [&] {
        if (!qlSceneNodeFactory::IsStarted()) {
          qlSceneNodeFactory::Startup();
          s_started = true;
        }
        reTrackSideCameraManager set("Replay");
        bool ok;
        if (size >= 4 && std::memcmp(data, "BREM", 4) == 0) {
          bqBinaryMemoryInputStream in(data, static_cast<int>(size));
          bqSerialiser s(in);
          ok = set.SerialiseCameras(s);
        } else {
          bqTextMemoryInputStream in(data, static_cast<int>(size));
          bqSerialiser s(in);
          ok = set.SerialiseCameras(s);
        }
        if (ok && set.GetCameraModeCount() > 0) FuzzParsed();
      },
      [](bool) {
        if (s_started) qlSceneNodeFactory::Shutdown();
        s_started = false;
      });
  return 0;
}
