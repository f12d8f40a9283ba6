#pragma once
// Targets whose readers open files share the file layer's globals (the data
// root, the current folder, the zip path tree's mode, the sources allowed);
// running in one process, each input sets them as its reader needs.
#include <unistd.h>

#include <string>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/hostfs/pf_hostfs.h"

// Where targets write their inputs as files: memory (tmpfs) where there is
// one, since a disk file rewritten in place is flushed at every close.
inline const std::string& FuzzTempDir() {
  static const std::string dir = access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp";
  return dir;
}

// Host files under root, as a development host (not the disc) sees them.
inline void FuzzUseDataRoot(const std::string& root) {
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  bqZipFileDirectory::GetDirectory().UseCurrentPath(false);
  bqSetFileSources(2);
}
