#pragma once
// Shared by the z8tool commands that read host files through the game's own
// file classes, and the hook by which other commands add content to
// build-data.
#include <set>
#include <string>
#include <vector>

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_FileRepDisk.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_String.h"

// Points the game's file layer at the folder holding hostPath (host file
// access, root "/", archives searched by full path) and gives the name by
// which the game opens it. False when the folder does not exist.
bool z8FilesUseHostFile(const char* hostPath, zorString* gameName);

// Makes the host folder and its missing parents; false when a part of the
// path is a file or cannot be made.
bool z8MakeHostFolders(const std::string& path);

// A data root as the world's readers see it: a built disc (the game folder
// with its data archive, searched under the current directory, as the
// databases open their files from their own folder), or else a folder whose
// files are all loose. The archive is null when there is none; the caller
// deletes it. Marks the race settings as using an archive when it has files.
bqZipArchive* z8OpenWorldData(const std::string& root);

// The circuit descriptions of a content tree (SRC/src/circuits), their file
// names sorted; none when the folder does not exist.
std::vector<std::string> z8CircuitSources(const char* sourceDir);

// The disc (the data root) as a command that only reads data sees it: the
// game folder "\Z8_DEMO\" read through host files, and its data archive
// "Z8Data.zip" (null when there is none; the caller deletes it). The I/O
// processor is not started, so its image need not be there: only a command
// that uses the processor's modules (sound, pads) boots it.
inline bqZipArchive* z8OpenDataDisc() {
  g_zorUseFinalMedia = false;  // what the platform's start-up chooses with no disc in the drive
  bqDirectory::SetRoot("\\Z8_DEMO\\");
  bqZipArchive* archive = new bqZipArchive("Z8Data.zip", "");
  if (archive->IsArchiveOpen()) return archive;
  delete archive;
  return nullptr;
}

// Where build-data puts what the steps make: loose on the disc (a path under
// OUT, e.g. "Z8_DEMO/z8.ini") or inside the data archive (a path from the
// game root, e.g. "UI/INTRO.TXT").
class z8BuildDataOutput {
 public:
  virtual ~z8BuildDataOutput() {}
  virtual bool AddLoose(const std::string& discPath, const std::string& bytes) = 0;
  virtual bool AddArchived(const std::string& gamePath, const std::string& bytes) = 0;
};

// A step of build-data, run after the sources of data/ are laid out, in name
// order. Returns false (after saying why on stderr) to fail the build.
typedef bool (*z8BuildDataRun)(const char* sourceDir, z8BuildDataOutput& out);

// A step's early look at its sources, run for every step before any step
// runs: a refusal found here saves the other steps' work. Returns false
// (after saying why on stderr) to fail the build.
typedef bool (*z8BuildDataCheck)(const char* sourceDir);

class z8BuildDataStep {
 public:
  z8BuildDataStep(const char* name, z8BuildDataRun run, z8BuildDataCheck check = nullptr);
  const char* m_name;
  z8BuildDataRun m_run;
  z8BuildDataCheck m_check;
  z8BuildDataStep* m_next;
  static z8BuildDataStep* s_first;
};

// A check of build-data --check beyond the manifest: what the disc's files
// say of each other. archived holds the data archive's members, upper case.
// Returns false (after saying why on stderr) to fail the check.
typedef bool (*z8DiscCheckRun)(const char* sourceDir, const std::set<std::string>& archived);
// The built disc's folder while build-data --check runs its checks.
extern std::string g_z8CheckDiscRoot;

class z8DiscCheck {
 public:
  z8DiscCheck(const char* name, z8DiscCheckRun run);
  const char* m_name;
  z8DiscCheckRun m_run;
  z8DiscCheck* m_next;
  static z8DiscCheck* s_first;
};
