#pragma once
// What the physics commands share: the shell's physics preload, the car
// model geometry, and the split of host options from a
// command's own arguments.
#include <cstdio>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "car/RE_CarModelGeometry.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "car/RE_TrackPhysicsData.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "game/RE_GlobalSettings.h"
#include "racerender/RE_CarModelGeometryInfo.h"
#include "platform/ee/ee_kernel.h"
#include "shell/SH_GameConfig.h"
#include "tools/z8tool/z8_files.h"

inline const char* const c_z8HandlingNames[4] = {"z8beg", "z8int", "z8exp", "z8AI"};

// The car model geometry the physics takes its wheels from: the disc's
// geometry database ("geomDB.gmb", which build-data writes with the test
// car's record), or that record measured here when there is no disc.
// Installed as the car physics's lookup while it lives.
inline const char* const c_z8TestCarModel = "TestCar";
reCarModelGeometryInfo* z8MeasureTestCarGeometry();

struct z8CarModels {
  reCarModelGeometryInfoDatabase database;
  // False with a message when the disc's database has no test car.
  bool LoadFromDisc() {
    reReadCarModelGeometryInfoDatabase(database, "geomDB.gmb");
    if (!database.FindEntry(c_z8TestCarModel)) {
      std::fprintf(stderr, "no %s in the disc's geomDB.gmb\n", c_z8TestCarModel);
      return false;
    }
    reCarModelGeometryInfoDatabase::Install(&database);
    return true;
  }
  bool Measure() {
    reCarModelGeometryInfo* g = z8MeasureTestCarGeometry();
    if (!g) return false;
    database.AddEntry(c_z8TestCarModel, g);
    reCarModelGeometryInfoDatabase::Install(&database);
    return true;
  }
  ~z8CarModels() {
    if (reCarModelGeometryInfoDatabase::s_instance == &database) reCarModelGeometryInfoDatabase::Install(nullptr);
  }
};

// Host options (--data-root, --config-section ...) out of the way; the
// command's own arguments stay. False with the exit status to return.
bool z8PhysicsParseHost(int argc, char** argv, const std::map<std::string, int>& ownValues,
                        std::vector<std::string>* own, int* status);

// The shell's physics preload: the physics folder, the four handling files,
// the team differences when the configuration asks for them, the workshop
// limits and the track surfaces. From a folder of physics-build's output, or
// the disc (its archive).
struct z8PhysicsPreload {
  bqZipArchive* archive = nullptr;
  shGameConfig* config = nullptr;
  reCarStaticPhysicsDatabase* database = nullptr;
  reCarPhysicsWorkshopData* workshop = nullptr;
  reTrackPhysicsData* track = nullptr;
  std::string directory;

  // A folder of physics-build's output, or (empty) the disc's archive.
  bool Run(const std::string& physicsDir) {
    if (physicsDir.empty()) return RunFromDisc();
    zorString gameName;
    if (!z8FilesUseHostFile((physicsDir + "/z8int.txt").c_str(), &gameName)) {
      std::fprintf(stderr, "no folder %s\n", physicsDir.c_str());
      return false;
    }
    directory = "/";
    g_globalRaceEngineSettings.m_physicsDirectory = "/";
    return LoadFiles(shGameConfigSetting().m_useUniqueTeamPhysicsData);
  }
  bool RunFromDisc() {
    // The data archive of the disc; only data is read, so the I/O processor
    // is not started.
    eeFieldClockStartup();
    archive = z8OpenDataDisc();
    if (!archive) {
      std::fprintf(stderr, "no data archive Z8Data.zip on the disc\n");
      return false;
    }
    config = new shGameConfig();
    config->Startup();
    directory = "teams/physics";
    g_globalRaceEngineSettings.m_physicsDirectory = "Teams/Physics/";
    return LoadFiles(config->m_activeSetting.m_useUniqueTeamPhysicsData);
  }
  bool LoadFiles(bool useTeams) {
    database = new reCarStaticPhysicsDatabase();
    database->SetMode(1);
    std::list<reCarPhysicsInfo> list;
    for (const char* name : c_z8HandlingNames) list.push_back(reCarPhysicsInfo{name, directory.c_str()});
    database->LoadAllCarStaticData(list);
    if (useTeams) {
      const std::string teams = (directory == "/" ? std::string("/") : directory + "/") + "z8Team.txt";
      database->LoadDifferences(teams.c_str());
    }
    workshop = new reCarPhysicsWorkshopData();
    workshop->Load("workshopData.txt");
    track = new reTrackPhysicsData();
    track->Load("trackPhysicsData.txt");
    return true;
  }
  ~z8PhysicsPreload() {
    delete track;
    delete workshop;
    delete database;
    if (config) config->Shutdown();
    delete config;
    delete archive;
  }
};

