#pragma once
// The shell's build revision, read from its build banner.
#include <cstdint>

extern const char kvSourceVersion[];

// The number after the banner's second blank ("Name $Revision: 1846 $ ..."),
// or 0 when the banner has fewer than two blanks.
int32_t shParseBannerRevision(const char* banner);

class shVersionManager {
 public:
  shVersionManager();
  ~shVersionManager();

  int32_t GetSourceVersionNumber();
  void Trace() {}

  static shVersionManager* s_instance;

 private:
  int32_t m_sourceVersion;
};
