#pragma once
// What the physics commands share: the shell's physics preload, a stand-in
// for the car model database, and the split of host options from a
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
#include "platform/ee/ee_kernel.h"
#include "shell/SH_GameConfig.h"
#include "tools/z8tool/z8_files.h"

inline const char* const c_z8HandlingNames[4] = {"z8beg", "z8int", "z8exp", "z8AI"};

// Stands in for the car model database until the models exist: every model
// answers with one open-wheel car's geometry.
class z8HostCarModels : public reCarPhysicsGeometryDatabase {
 public:
  z8HostCarModels() {
    m_geometry.m_centres[0] = mlVector3D(1.55f, 0.78f, 0.33f);
    m_geometry.m_centres[1] = mlVector3D(1.55f, -0.78f, 0.33f);
    m_geometry.m_centres[2] = mlVector3D(-1.45f, 0.76f, 0.34f);
    m_geometry.m_centres[3] = mlVector3D(-1.45f, -0.76f, 0.34f);
    m_geometry.m_box.min = mlVector3D(-2.4f, -0.9f, 0.0f);
    m_geometry.m_box.max = mlVector3D(2.2f, 0.9f, 0.95f);
    m_geometry.m_wheelBoxes[0].min = mlVector3D(1.22f, 0.63f, 0.0f);
    m_geometry.m_wheelBoxes[0].max = mlVector3D(1.88f, 0.93f, 0.66f);
    m_geometry.m_wheelBoxes[1] = m_geometry.m_wheelBoxes[0];
    m_geometry.m_wheelBoxes[2].min = mlVector3D(-1.79f, 0.57f, 0.0f);
    m_geometry.m_wheelBoxes[2].max = mlVector3D(-1.11f, 0.95f, 0.68f);
    m_geometry.m_wheelBoxes[3] = m_geometry.m_wheelBoxes[2];
  }
  const reCarPhysicsGeometry* GetCarModelGeometryInfo(const zorString&, const zorString&) override {
    return &m_geometry;
  }

 private:
  reFixedCarModelGeometry m_geometry;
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

