#include "game/RE_GlobalSettings.h"

#include "shell/SH_GameConfig.h"
#include "shell/SH_VersionManager.h"

reGlobalSettings* reGlobalSettings::s_instance = nullptr;
reVersionManager* reVersionManager::s_instance = nullptr;

reGlobalSettings g_globalRaceEngineSettings;

const char reSourceVersion[] = "ZuzevoZarive $Revision: 907 $ $Date: 1/10/02 5:48p $ RELEASE";
const char rePhysicsVersion[] =
    "RuridoZerazuRavivad $Revision: 58 $ $Date: 5/09/02 3:57p $ RELEASE";

reGlobalSettings::reGlobalSettings()
    : m_isUsingDataArchive(false),
      m_tyreFrictionModel(2),
      m_physicsDirectory("Cars\\VehiclePhysics\\"),
      m_runNumber(0),
      m_screenSpaceCullingRatio(1.0f),
      m_loadTrackOutsideZip(false),
      m_logTrackGeometryUsage(false),
      m_farClipDistance(800.0f) {
  s_instance = this;
}

reGlobalSettings::~reGlobalSettings() {
  if (s_instance == this) s_instance = nullptr;
}

void reGlobalSettings::CopyFromConfiguration(const shGameConfigSetting& setting) {
  m_tyreFrictionModel = setting.m_tyreFrictionModel;
  m_screenSpaceCullingRatio = float(setting.m_trackScreenSpaceCullingRatio);
  m_loadTrackOutsideZip = setting.m_loadTrackOutsideZip;
  m_logTrackGeometryUsage = setting.m_logTrackGeometryUsage;
}

reVersionManager::reVersionManager() : m_sourceVersion(0), m_physicsVersion(0) {
  s_instance = this;
}

reVersionManager::~reVersionManager() {
  if (s_instance == this) s_instance = nullptr;
}

int32_t reVersionManager::GetSourceVersionNumber() {
  if (m_sourceVersion == 0) m_sourceVersion = shParseBannerRevision(reSourceVersion);
  return m_sourceVersion;
}

int32_t reVersionManager::GetPhysicsVersionNumber() {
  if (m_physicsVersion == 0) m_physicsVersion = shParseBannerRevision(rePhysicsVersion);
  return m_physicsVersion;
}
