#pragma once
// The development configuration "z8.ini": a page of named sections of
// "key value" lines, applied to settings of 155 typed members.
//
// The game reads members of the active setting directly
// (shGameConfig::s_instance->m_activeSetting.m_skipUI). The active setting is
// filled only by CommitToSection (the configuration menu, or the host option
// --config-section at start-up); otherwise every reader sees the defaults.
// String members point into the text buffer of the page that set them and are
// cleared when that page is deleted.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"

enum shGameConfigKeyKind : int32_t {
  shGameConfigKey_Bool = 0,
  shGameConfigKey_Int = 1,
  shGameConfigKey_Float = 2,
  shGameConfigKey_String = 3,
};

struct shGameConfigKeyInfo {
  const char* name;
  shGameConfigKeyKind kind;
};

class shGameConfigSetting {
 public:
  explicit shGameConfigSetting(const char* settingName = "");

#define SH_CONFIG_KEY_BOOL bool
#define SH_CONFIG_KEY_INT int32_t
#define SH_CONFIG_KEY_FLOAT float
#define SH_CONFIG_KEY_STRING const char*
#define SH_CONFIG_KEY(kind, name, def) SH_CONFIG_KEY_##kind name;
#include "shell/SH_GameConfigKeys.h"

  // Stores one key's value; false when the key matches no name (ignored).
  // Numbers are read in "%i" / "%f" form; a value that does not start with a
  // number leaves the member unchanged. Strings point at the value text.
  bool ParseAllMembers(const char* key, const char* value);

  // The key table, for tools and diagnostics.
  static constexpr int c_keyCount = 155;
  static const shGameConfigKeyInfo& GetKeyInfo(int index);
  static int FindKey(const char* key);  // case-sensitive; -1 when unknown
  void* GetMemberAddress(int index);
  const void* GetMemberAddress(int index) const;

  // Clears every string member that points into [begin, end).
  void ForgetStringsIn(const char* begin, const char* end);
};

// Called for every key line a section applies: the key, the value text (null
// when the line has no value) and the key's index (-1 when it matches no name).
typedef void (*shGameConfigLineObserver)(void* context, const char* key, const char* value,
                                         int keyIndex, int lineNumber);

class shGameConfigPage {
 public:
  ~shGameConfigPage();

  // Reads the file through the file layer; null when it cannot be opened.
  static shGameConfigPage* ReadIniFile(const char* fileName);
  // The same page built from bytes already in memory (copied).
  static shGameConfigPage* CreateFromText(const char* pageName, const char* text, int32_t size);

  // Applies every section of that name (ignoring case), in file order.
  void ParseSection(shGameConfigSetting* setting, const char* sectionName,
                    shGameConfigLineObserver observer = nullptr, void* context = nullptr) const;

  const char* GetPageName() const { return m_pageName.c_str(); }
  int32_t GetNumberOfSections() const { return m_sectionCount; }
  const char* GetSectionName(int32_t index) const;
  int32_t GetActiveSectionIndex() const { return m_activeSectionIndex; }
  void SetActiveSectionIndex(int32_t index) { m_activeSectionIndex = index; }
  void PrevSection();
  void NextSection();
  const char* GetActiveSectionStartBuffer() const;
  const char* GetActiveSectionEndBuffer() const;
  int32_t GetTextSize() const { return m_textSize; }
  const char* GetTextBuffer() const { return m_textBuffer; }
  bool OwnsText(const char* p) const;

  void Clear();

 private:
  shGameConfigPage() = default;
  shGameConfigPage(const shGameConfigPage&) = delete;
  shGameConfigPage& operator=(const shGameConfigPage&) = delete;
  void Index();

  zorString m_pageName;
  std::vector<zorString> m_sectionNames;
  std::vector<char*> m_sectionStarts;
  int32_t m_sectionCount = 0;
  int32_t m_textSize = 0;
  char* m_textBuffer = nullptr;  // m_textSize bytes and one terminating zero
  int32_t m_activeSectionIndex = 0;
  std::vector<int32_t> m_bracketCuts;  // offsets of the zeroed closing brackets
};

class shGameConfig {
 public:
  shGameConfig();
  ~shGameConfig();

  void Startup();
  void Shutdown();
  bool IsRunning() const { return m_running; }

  bool LoadPage(const char* fileName);
  // Takes ownership of a page made elsewhere (tests, tools).
  void AddPage(shGameConfigPage* page);
  shGameConfigSetting* GetCommonSettings();
  void CommitToSection();

  int32_t GetPageCount() const { return int32_t(m_pages.size()); }
  shGameConfigPage* GetPage(int32_t index) const;
  const char* GetPageName(int32_t index) const;
  int32_t GetActivePageIndex() const { return m_activePageIndex; }
  void SetActivePageIndex(int32_t index) { m_activePageIndex = index; }
  void PrevPage();
  void NextPage();

  void SetActiveSettingToPreviousSetting();
  void SetPreviousSettingToActiveSetting();
  void ReadPreferenceFile();
  void WritePreferenceFile();
  const char* GetPreviousPageName() const { return m_previousPageName; }
  const char* GetPreviousSectionName() const { return m_previousSectionName; }

  // The section the host option --config-section commits at Startup (null: none).
  static void SetStartupSection(const char* sectionName);
  static const char* GetStartupSection();

  shGameConfigSetting m_activeSetting;
  shGameConfigSetting m_commonSetting;

  static shGameConfig* s_instance;

  static constexpr int c_nameBufferSize = 256;

 private:
  shGameConfig(const shGameConfig&) = delete;
  shGameConfig& operator=(const shGameConfig&) = delete;
  void CommitStartupSection();
  void DeletePages();

  bool m_running;
  std::vector<shGameConfigPage*> m_pages;
  int32_t m_activePageIndex;
  char* m_previousPageName;
  char* m_previousSectionName;
};
