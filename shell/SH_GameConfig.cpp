#include "shell/SH_GameConfig.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <strings.h>

#include "foundation/BQ_File.h"
#include "foundation/ZOR_Debug.h"
#include "platform/host/pf_options.h"

shGameConfig* shGameConfig::s_instance = nullptr;

namespace {

const shGameConfigKeyInfo s_keyTable[shGameConfigSetting::c_keyCount] = {
#define SH_CONFIG_KEY(kind, name, def) {#name, shGameConfigKey_##kind},
#define shGameConfigKey_BOOL shGameConfigKey_Bool
#define shGameConfigKey_INT shGameConfigKey_Int
#define shGameConfigKey_FLOAT shGameConfigKey_Float
#define shGameConfigKey_STRING shGameConfigKey_String
#include "shell/SH_GameConfigKeys.h"
};

const size_t s_keyOffsets[shGameConfigSetting::c_keyCount] = {
#define SH_CONFIG_KEY(kind, name, def) offsetof(shGameConfigSetting, name),
#include "shell/SH_GameConfigKeys.h"
};

// "%i": decimal, 0x hexadecimal or leading-0 octal, optional sign. Kept to the
// low 32 bits, as the console's scanf stores an out-of-range value.
bool ParseInt(const char* text, int32_t* out) {
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (end == text) return false;
  *out = int32_t(uint32_t(static_cast<unsigned long long>(v)));
  return true;
}

bool ParseFloat(const char* text, float* out) {
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  // "inf" and "nan" scan as floats, but every setting feeds arithmetic.
  if (end == text || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool IsDelimiter(char c) { return c == ' ' || c == '\t'; }

char s_startupSection[shGameConfig::c_nameBufferSize];
bool s_hasStartupSection = false;

bool OnConfigSection(const char* value) {
  if (!value || !*value || std::strlen(value) >= sizeof s_startupSection) return false;
  shGameConfig::SetStartupSection(value);
  return true;
}

HostOption s_configSectionOption(
    "config-section", "NAME",
    "commit the named \"z8.ini\" section (after \"Common\") as the active setting at start-up",
    OnConfigSection);

}  // namespace

// ---------------------------------------------------------------------------
// shGameConfigSetting

shGameConfigSetting::shGameConfigSetting(const char* /*settingName*/) {
#define SH_CONFIG_KEY(kind, name, def) name = def;
#include "shell/SH_GameConfigKeys.h"
}

const shGameConfigKeyInfo& shGameConfigSetting::GetKeyInfo(int index) {
  if (index < 0 || index >= c_keyCount)
    zorFATAL("shGameConfigSetting::GetKeyInfo() -- key index %d out of range\n", index);
  return s_keyTable[index];
}

int shGameConfigSetting::FindKey(const char* key) {
  if (!key) return -1;
  for (int i = 0; i < c_keyCount; ++i)
    if (std::strcmp(key, s_keyTable[i].name) == 0) return i;
  return -1;
}

void* shGameConfigSetting::GetMemberAddress(int index) {
  GetKeyInfo(index);
  return reinterpret_cast<char*>(this) + s_keyOffsets[index];
}

const void* shGameConfigSetting::GetMemberAddress(int index) const {
  GetKeyInfo(index);
  return reinterpret_cast<const char*>(this) + s_keyOffsets[index];
}

bool shGameConfigSetting::ParseAllMembers(const char* key, const char* value) {
  const int index = FindKey(key);
  if (index < 0 || !value) return index >= 0;
  void* member = GetMemberAddress(index);
  switch (s_keyTable[index].kind) {
    case shGameConfigKey_Bool: {
      int32_t v;
      if (ParseInt(value, &v)) *static_cast<bool*>(member) = (v != 0);
      break;
    }
    case shGameConfigKey_Int: ParseInt(value, static_cast<int32_t*>(member)); break;
    case shGameConfigKey_Float: ParseFloat(value, static_cast<float*>(member)); break;
    case shGameConfigKey_String: *static_cast<const char**>(member) = value; break;
  }
  return true;
}

void shGameConfigSetting::ForgetStringsIn(const char* begin, const char* end) {
  for (int i = 0; i < c_keyCount; ++i) {
    if (s_keyTable[i].kind != shGameConfigKey_String) continue;
    const char** member = static_cast<const char**>(GetMemberAddress(i));
    if (*member && std::less_equal<const char*>()(begin, *member) &&
        std::less<const char*>()(*member, end))
      *member = nullptr;
  }
}

// ---------------------------------------------------------------------------
// shGameConfigPage

shGameConfigPage::~shGameConfigPage() {
  Clear();
  m_sectionNames.clear();
  m_sectionStarts.clear();
  m_sectionCount = 0;
}

void shGameConfigPage::Clear() {
  delete[] m_textBuffer;
  m_textBuffer = nullptr;
  m_textSize = 0;
  m_sectionNames.clear();
  m_sectionStarts.clear();
  m_sectionCount = 0;
  m_bracketCuts.clear();
}

bool shGameConfigPage::OwnsText(const char* p) const {
  return m_textBuffer && p && std::less_equal<const char*>()(m_textBuffer, p) &&
         std::less_equal<const char*>()(p, m_textBuffer + m_textSize);
}

shGameConfigPage* shGameConfigPage::ReadIniFile(const char* fileName) {
  bqFile file;
  if (!file.Open(zorString(fileName ? fileName : ""), "rt")) return nullptr;
  const int32_t size = file.Size();
  shGameConfigPage* page = new shGameConfigPage;
  page->m_pageName = fileName;
  // One zero byte beyond the file, so a last line without a new-line still
  // ends inside the buffer.
  const int32_t capacity = size > 0 ? size : 0;
  page->m_textBuffer = new char[size_t(capacity) + 1];
  std::memset(page->m_textBuffer, 0, size_t(capacity) + 1);
  int32_t got = capacity > 0 ? file.Read(page->m_textBuffer, 1, capacity) : 0;
  if (got < 0) got = 0;
  if (got > capacity) got = capacity;
  file.Close();
  page->m_textSize = got;
  page->Index();
  return page;
}

shGameConfigPage* shGameConfigPage::CreateFromText(const char* pageName, const char* text,
                                                   int32_t size) {
  if (size < 0) size = 0;
  shGameConfigPage* page = new shGameConfigPage;
  page->m_pageName = pageName ? pageName : "";
  page->m_textBuffer = new char[size_t(size) + 1];
  if (size > 0) std::memcpy(page->m_textBuffer, text, size_t(size));
  page->m_textBuffer[size] = '\0';
  page->m_textSize = size;
  page->Index();
  return page;
}

void shGameConfigPage::Index() {
  char* const begin = m_textBuffer;
  char* const end = m_textBuffer + m_textSize;
  for (char* p = begin; p < end; ++p)
    if (*p == '\n') *p = '\0';
  m_activeSectionIndex = 0;
  for (char* line = begin; line < end; line += std::strlen(line) + 1) {
    if (line[0] != '[') continue;
    char* close = std::strrchr(line, ']');
    if (close) {
      *close = '\0';
      m_bracketCuts.push_back(int32_t(close - begin));
    }
    m_sectionNames.push_back(zorString(line + 1));
    m_sectionStarts.push_back(line);
    ++m_sectionCount;
  }
}

const char* shGameConfigPage::GetSectionName(int32_t index) const {
  if (m_sectionCount == 0 || index < 0 || index >= m_sectionCount) return nullptr;
  return m_sectionNames[size_t(index)].c_str();
}

void shGameConfigPage::NextSection() {
  ++m_activeSectionIndex;
  if (m_activeSectionIndex >= m_sectionCount) m_activeSectionIndex = 0;
}

void shGameConfigPage::PrevSection() {
  --m_activeSectionIndex;
  if (m_activeSectionIndex < 0) m_activeSectionIndex = m_sectionCount >= 2 ? m_sectionCount - 1 : 0;
}

const char* shGameConfigPage::GetActiveSectionStartBuffer() const {
  if (m_activeSectionIndex < 0 || m_activeSectionIndex >= m_sectionCount) return nullptr;
  return m_sectionStarts[size_t(m_activeSectionIndex)];
}

const char* shGameConfigPage::GetActiveSectionEndBuffer() const {
  if (m_activeSectionIndex < 0 || m_activeSectionIndex >= m_sectionCount) return nullptr;
  if (m_activeSectionIndex + 1 < m_sectionCount)
    return m_sectionStarts[size_t(m_activeSectionIndex) + 1];
  return m_textBuffer + m_textSize;
}

void shGameConfigPage::ParseSection(shGameConfigSetting* setting, const char* sectionName,
                                    shGameConfigLineObserver observer, void* context) const {
  if (!m_textBuffer || !sectionName) return;
  const char* const end = m_textBuffer + m_textSize;
  bool applying = false;
  int lineNumber = 0;
  int sectionIndex = 0;
  size_t nextCut = 0;
  for (const char* line = m_textBuffer; line < end; line += std::strlen(line) + 1) {
    // Line numbers count the file's lines; the text after a section's
    // closing bracket is still on the bracket's line.
    const int32_t offset = int32_t(line - m_textBuffer);
    while (nextCut < m_bracketCuts.size() && m_bracketCuts[nextCut] < offset - 1) ++nextCut;
    if (nextCut < m_bracketCuts.size() && m_bracketCuts[nextCut] == offset - 1) ++nextCut;
    else ++lineNumber;
    if (line[0] == '[') {
      applying = strcasecmp(m_sectionNames[size_t(sectionIndex)].c_str(), sectionName) == 0;
      ++sectionIndex;
      continue;
    }
    if (line[0] == '#' || line[0] == '\0' || !applying) continue;

    // The key is the first blank- or tab-delimited token; the value is the
    // rest of the line from the next token on, read in place.
    const char* key = line;
    while (IsDelimiter(*key)) ++key;
    if (*key == '\0') continue;  // only blanks
    const char* keyEnd = key;
    while (*keyEnd && !IsDelimiter(*keyEnd)) ++keyEnd;
    const char* value = keyEnd;
    while (IsDelimiter(*value)) ++value;
    if (*value == '\0') value = nullptr;  // a key without a value is skipped

    char work[512];
    const size_t keyLength = size_t(keyEnd - key);
    int keyIndex = -1;
    if (keyLength < sizeof work) {
      std::memcpy(work, key, keyLength);
      work[keyLength] = '\0';
      keyIndex = shGameConfigSetting::FindKey(work);
      if (value && setting) setting->ParseAllMembers(work, value);
    } else {
      // A key this long matches no name.
      std::memcpy(work, key, sizeof work - 1);
      work[sizeof work - 1] = '\0';
    }
    if (observer) observer(context, work, value, keyIndex, lineNumber);
  }
}

// ---------------------------------------------------------------------------
// shGameConfig

shGameConfig::shGameConfig()
    : m_activeSetting("Active"),
      m_commonSetting("Common"),
      m_running(false),
      m_activePageIndex(-1),
      m_previousPageName(new char[c_nameBufferSize]),
      m_previousSectionName(new char[c_nameBufferSize]) {
  std::memset(m_previousPageName, 0, c_nameBufferSize);
  std::memset(m_previousSectionName, 0, c_nameBufferSize);
  s_instance = this;
}

shGameConfig::~shGameConfig() {
  if (m_running) zorFATAL("shGameConfig::~shGameConfig() -- Startup/Shutdown mismatched");
  DeletePages();  // pages added without Startup are still ours
  delete[] m_previousPageName;
  delete[] m_previousSectionName;
  if (s_instance == this) s_instance = nullptr;
}

void shGameConfig::DeletePages() {
  for (shGameConfigPage* page : m_pages) {
    // Nothing may keep pointing into the freed text.
    const char* text = page->GetTextBuffer();
    m_activeSetting.ForgetStringsIn(text, text + page->GetTextSize() + 1);
    m_commonSetting.ForgetStringsIn(text, text + page->GetTextSize() + 1);
    delete page;
  }
  m_pages.clear();
}

void shGameConfig::Startup() {
  if (m_running) zorFATAL("shGameConfig::Startup() -- Startup/Shutdown mismatched");
  if (!LoadPage("z8.ini")) zorFATAL("Failed to load z8.ini -- this file is required.\n");
  m_activePageIndex = 0;
  ReadPreferenceFile();
  SetPreviousSettingToActiveSetting();
  m_running = true;
  CommitStartupSection();
}

void shGameConfig::CommitStartupSection() {
  if (!s_hasStartupSection) return;
  shGameConfigPage* page = GetPage(m_activePageIndex);
  for (int32_t i = 0; page && i < page->GetNumberOfSections(); ++i) {
    if (strcasecmp(page->GetSectionName(i), s_startupSection) == 0) {
      page->SetActiveSectionIndex(i);
      CommitToSection();
      return;
    }
  }
  zorFATAL("shGameConfig::Startup() -- no section [%s] in %s\n", s_startupSection,
           page ? page->GetPageName() : "z8.ini");
}

void shGameConfig::Shutdown() {
  if (!m_running) zorFATAL("shGameConfig::Shutdown() -- Startup/Shutdown mismatched");
  DeletePages();
  delete[] m_previousPageName;
  delete[] m_previousSectionName;
  m_previousPageName = nullptr;
  m_previousSectionName = nullptr;
  m_running = false;
}

bool shGameConfig::LoadPage(const char* fileName) {
  shGameConfigPage* page = shGameConfigPage::ReadIniFile(fileName);
  if (!page) return false;
  m_pages.push_back(page);
  return true;
}

void shGameConfig::AddPage(shGameConfigPage* page) {
  if (page) m_pages.push_back(page);
}

shGameConfigPage* shGameConfig::GetPage(int32_t index) const {
  if (index < 0 || index >= GetPageCount()) return nullptr;
  return m_pages[size_t(index)];
}

const char* shGameConfig::GetPageName(int32_t index) const {
  const shGameConfigPage* page = GetPage(index);
  return page ? page->GetPageName() : nullptr;
}

void shGameConfig::NextPage() {
  ++m_activePageIndex;
  if (m_activePageIndex >= GetPageCount()) m_activePageIndex = 0;
}

void shGameConfig::PrevPage() {
  --m_activePageIndex;
  if (m_activePageIndex < 0) m_activePageIndex = GetPageCount() >= 2 ? GetPageCount() - 1 : 0;
}

shGameConfigSetting* shGameConfig::GetCommonSettings() {
  if (m_pages.empty()) return nullptr;
  const shGameConfigPage* page = nullptr;
  for (const shGameConfigPage* p : m_pages) {
    if (strcasecmp(p->GetPageName(), "z8.ini") == 0) {
      page = p;
      break;
    }
  }
  m_commonSetting = shGameConfigSetting("Common");
  // Without a page of that name there is no "Common" to apply.
  if (page) page->ParseSection(&m_commonSetting, "Common");
  return &m_commonSetting;
}

void shGameConfig::CommitToSection() {
  const shGameConfigPage* page = GetPage(m_activePageIndex);
  if (!page) return;
  m_activeSetting = shGameConfigSetting("Active");
  page->ParseSection(&m_activeSetting, "Common");
  const char* section = page->GetSectionName(page->GetActiveSectionIndex());
  if (section) page->ParseSection(&m_activeSetting, section);
  SetActiveSettingToPreviousSetting();
  WritePreferenceFile();
}

void shGameConfig::SetActiveSettingToPreviousSetting() {
  if (!m_previousPageName || !m_previousSectionName) return;
  std::memset(m_previousPageName, 0, c_nameBufferSize);
  std::memset(m_previousSectionName, 0, c_nameBufferSize);
  const shGameConfigPage* page = GetPage(m_activePageIndex);
  if (!page) return;
  std::strncpy(m_previousPageName, page->GetPageName(), c_nameBufferSize - 1);
  const char* section = page->GetSectionName(page->GetActiveSectionIndex());
  if (section) std::strncpy(m_previousSectionName, section, c_nameBufferSize - 1);
}

void shGameConfig::SetPreviousSettingToActiveSetting() {
  if (!m_previousPageName || !m_previousSectionName) return;
  for (int32_t i = 0; i < GetPageCount(); ++i) {
    shGameConfigPage* page = m_pages[size_t(i)];
    if (strcasecmp(page->GetPageName(), m_previousPageName) != 0) continue;
    m_activePageIndex = i;
    for (int32_t s = 0; s < page->GetNumberOfSections(); ++s) {
      if (strcasecmp(page->GetSectionName(s), m_previousSectionName) == 0) {
        page->SetActiveSectionIndex(s);
        break;
      }
    }
  }
}

void shGameConfig::ReadPreferenceFile() {
  if (!m_previousPageName || !m_previousSectionName) return;
  bqFile file;
  if (!file.Open(zorString("\\z8_mem.ini"), "rb")) return;
  file.Read(m_previousPageName, 1, c_nameBufferSize);
  file.Read(m_previousSectionName, 1, c_nameBufferSize);
  file.Close();
  // A name that fills its 256 bytes is cut to 255 characters.
  m_previousPageName[c_nameBufferSize - 1] = '\0';
  m_previousSectionName[c_nameBufferSize - 1] = '\0';
}

void shGameConfig::WritePreferenceFile() {}

void shGameConfig::SetStartupSection(const char* sectionName) {
  std::memset(s_startupSection, 0, sizeof s_startupSection);
  s_hasStartupSection = sectionName && *sectionName;
  if (s_hasStartupSection) std::strncpy(s_startupSection, sectionName, sizeof s_startupSection - 1);
}

const char* shGameConfig::GetStartupSection() {
  return s_hasStartupSection ? s_startupSection : nullptr;
}
