// The crowd points file over arbitrary bytes, loaded from the track's folder
// through the file layer as the track model's loading does; every point read
// is then visited, and a random one picked.
#include <cstdint>
#include <string>

#include "environment/GX_Crowd.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::string s_root = [] {
    const std::string root = FuzzToolFolder("crowdpoints");
    mkdir((root + "/Tracks").c_str(), 0755);
    mkdir((root + "/Tracks/RSM").c_str(), 0755);
    return root;
  }();
  if (!FuzzPutFile(s_root + "/Tracks/RSM/CrowdPoints.cpd", data, size)) return 0;
  FuzzUseDataRoot(s_root);
  FuzzRun([&] {
    reCrowdPoints points("Tracks/RSM");
    if (!points.Load("CrowdPoints.cpd")) return;
    float sum = 0.0f;
    for (int i = 0; i < points.GetPointCount(); ++i) sum += points.GetPoint(i).z;
    if (points.GetPointCount() > 0) sum += points.GetRandomPoint().x;
    (void)sum;
    FuzzParsed();
  });
  return 0;
}
