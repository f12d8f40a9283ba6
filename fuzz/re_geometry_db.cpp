// The car geometry database reader ("geomDB.gmb") over arbitrary bytes: the
// binary form when they start with "BREM", else the text form. A damaged
// file ends in the reader's fatal error; every record is asked after a
// whole read.
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "racerender/RE_CarModelGeometryInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] {
    reCarModelGeometryInfoDatabase db;
    if (size >= 4 && std::memcmp(data, "BREM", 4) == 0) {
      bqBinaryMemoryInputStream in(data, static_cast<int>(size));
      bqSerialiser s(in);
      db.Serialise(s);
    } else {
      bqTextMemoryInputStream in(data, static_cast<int>(size));
      bqSerialiser s(in);
      db.Serialise(s);
    }
    for (const reCarModelGeometryInfoDatabase::Entry& e : db.GetEntries()) {
      qlGeometryDescription d;
      for (int level = 0; level < reCarModelGeometryInfo::c_maxLevelCount; ++level) {
        e.info->GetGeometryDescription(&d, level);
        e.info->GetDriverGeometryDescription(&d, level);
      }
      db.GetCarModelGeometryInfo(e.name.c_str(), "");
    }
    FuzzParsed();
  });
  return 0;
}
