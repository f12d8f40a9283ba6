#pragma once
// Settings the racing engine's loaders and simulation read without the
// configuration file, and the engine's build revisions.
#include <cstdint>

#include "foundation/ZOR_String.h"

class shGameConfigSetting;

class reGlobalSettings {
 public:
  reGlobalSettings();
  ~reGlobalSettings();

  static reGlobalSettings* GetInstance() { return s_instance; }

  // The shell's copy from the configuration: tyre friction model, culling
  // ratio (an integer key), load-track-outside-zip, log-track-geometry-usage.
  void CopyFromConfiguration(const shGameConfigSetting& setting);

  bool m_isUsingDataArchive;          // the one data archive stays open: read through it
  int32_t m_tyreFrictionModel;        // 2, or the other model
  zorString m_physicsDirectory;       // put in front of physics file names
  int32_t m_runNumber;                // session starts of the whole run
  float m_screenSpaceCullingRatio;
  bool m_loadTrackOutsideZip;
  bool m_logTrackGeometryUsage;
  float m_farClipDistance;

  static reGlobalSettings* s_instance;
};

extern reGlobalSettings g_globalRaceEngineSettings;

extern const char reSourceVersion[];
extern const char rePhysicsVersion[];

class reVersionManager {
 public:
  reVersionManager();
  ~reVersionManager();

  int32_t GetSourceVersionNumber();
  // Guards car physics data: data of another number is refused.
  int32_t GetPhysicsVersionNumber();
  void Trace() {}

  static reVersionManager* s_instance;

 private:
  int32_t m_sourceVersion;
  int32_t m_physicsVersion;
};
