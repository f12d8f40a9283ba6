// The clone-map database reader ("CloneDB.cmb") over arbitrary bytes: the
// binary form when they start with "BREM", else the text form. A damaged
// file ends in the reader's fatal error; lookups follow a whole read.
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "racerender/RE_ModelCloneMap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    reModelCloneMapDatabase db;
    if (size >= 4 && std::memcmp(data, "BREM", 4) == 0) {
      bqBinaryMemoryInputStream in(data, static_cast<int>(size));
      bqSerialiser s(in);
      db.Serialise(s);
    } else {
      bqTextMemoryInputStream in(data, static_cast<int>(size));
      bqSerialiser s(in);
      db.Serialise(s);
    }
    db.GetCloneMap("car", "teams\\red");
    for (int b = 0; b < reModelCloneMapDatabase::c_bucketCount; ++b)
      for (const reModelCloneMap* map : db.GetBucket(b))
        if (db.GetCloneMap(map->m_modelFilename.c_str(), map->m_modelPathname.c_str()) && map->m_transform)
          map->m_transform->GetCloneTextureName("BODY");
    FuzzParsed();
  });
  return 0;
}
