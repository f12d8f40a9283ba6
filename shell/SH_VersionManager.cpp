#include "shell/SH_VersionManager.h"

#include <cstdlib>
#include <cstring>

const char kvSourceVersion[] = "Kestravane $Revision: 1846 $ $Date: 25/10/02 3:15p $ RETAIL";

shVersionManager* shVersionManager::s_instance = nullptr;

int32_t shParseBannerRevision(const char* banner) {
  if (!banner) return 0;
  char buffer[128];
  std::strncpy(buffer, banner, sizeof buffer - 1);
  buffer[sizeof buffer - 1] = '\0';
  char* first = std::strchr(buffer, ' ');
  if (!first) return 0;
  char* second = std::strchr(first + 1, ' ');
  if (!second) return 0;
  char* token = second + 1;
  char* next = std::strchr(token, ' ');
  if (next) *next = '\0';
  return int32_t(std::atoi(token));
}

shVersionManager::shVersionManager() : m_sourceVersion(0) { s_instance = this; }

shVersionManager::~shVersionManager() {
  if (s_instance == this) s_instance = nullptr;
}

int32_t shVersionManager::GetSourceVersionNumber() {
  if (m_sourceVersion == 0) m_sourceVersion = shParseBannerRevision(kvSourceVersion);
  return m_sourceVersion;
}
