// The zip reader over arbitrary archive bytes: scanning, the path tree,
// opening and reading every member in both modes. An archive counts as
// parsed when it opened and every member it lists opened in both modes.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "platform/hostfs/pf_hostfs.h"

namespace {

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void Names(const bqZipDirRec* list, bqZipArchive* a, const std::string& prefix,
           std::vector<std::string>* out) {
  for (const bqZipDirRec* r = list; r; r = r->next) {
    if (r->offset != -1) {
      if (r->archive == a) out->push_back(prefix + r->name);
    } else {
      Names(r->child, a, prefix + r->name + "/", out);
    }
  }
}

void Archives(const bqZipDirRec* list, std::vector<bqZipArchive*>* out) {
  for (const bqZipDirRec* r = list; r; r = r->next) {
    if (r->offset != -1)
      out->push_back(r->archive);
    else
      Archives(r->child, out);
  }
}

// A fatal error inside the archive's reading leaves its entries in the path
// tree, naming an archive the next input must never reach.
void ForgetArchives() {
  std::vector<bqZipArchive*> archives;
  Archives(bqZipFileDirectory::GetDirectory().Root(), &archives);
  for (bqZipArchive* a : archives) bqZipFileDirectory::GetDirectory().DelEntries(a);
}

void RunZipArchive(const std::string& root) {
  pfSetDataRoot(root.c_str());
  g_zorUseFinalMedia = false;
  bqDirectory::ResetForTesting();
  bqDirectory::SetRoot("\\Z8_DEMO\\");
  bqZipFileDirectory::GetDirectory().UseCurrentPath(true);
  // The archive itself is a file on disk; once it is open only the archive
  // may answer, so every member read comes from it.
  bqSetFileSources(2);
  bqZipArchive* archive = new bqZipArchive("Z8Data.zip", "");
  bqSetFileSources(0);
  std::vector<std::string> names;
  Names(bqZipFileDirectory::GetDirectory().Root(), archive, "", &names);
  for (zorString n = archive->GetFirstFileName(); !n.empty(); n = archive->GetNextFileName()) {
  }
  char buffer[512];
  int opened = 0;
  for (const std::string& name : names) {
    for (const char* mode : {"rb", "r"}) {
      bqFile f;
      if (!f.Open(name.c_str(), mode)) continue;
      ++opened;
      while (f.Read(buffer, 1, sizeof buffer) > 0) {
      }
      f.Seek(1, bqSeek_Start);
      f.Getc();
      f.Getwc();
      f.Gets();
      f.Seek(3, bqSeek_End);
      f.Gets();
      f.Close();
    }
  }
  if (archive->IsArchiveOpen() && !names.empty() && opened == int(names.size()) * 2) FuzzParsed();
  delete archive;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string pattern = FuzzTempDir() + "/z8fuzzzip_XXXXXX";
  if (!mkdtemp(&pattern[0])) return 0;
  const std::string root = pattern;
  mkdir((root + "/Z8_DEMO").c_str(), 0755);
  if (FILE* f = std::fopen((root + "/Z8_DEMO/Z8Data.zip").c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  FuzzRun([&] { RunZipArchive(root); },
          [&](bool ended) {
            if (!ended) ForgetArchives();
          });
  nftw(root.c_str(), RemoveEntry, 8, FTW_DEPTH | FTW_PHYS);
  return 0;
}
