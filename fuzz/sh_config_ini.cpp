// The development configuration's page parser, section application and the
// trace-mask strings over arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/ZOR_Debug.h"
#include "fuzz/fuzz_fork.h"
#include "shell/SH_GameConfig.h"
#include "shell/SH_TraceMask.h"

namespace {

// Parsed: some section set a setting the game knows.
void NoteKnownKey(void*, const char*, const char*, int keyIndex, int) {
  if (keyIndex >= 0) FuzzParsed();
}

}  // namespace

namespace {

void RunShConfigIni(const uint8_t* data, size_t size) {
  // The 1 MiB cap also keeps the size well inside the int32_t cast below.
  if (size > (1u << 20)) return;
  shGameConfigPage* page =
      shGameConfigPage::CreateFromText("z8.ini", reinterpret_cast<const char*>(data), int32_t(size));
  shGameConfigSetting setting;
  // One setting is passed to every parse, "Common" first and then each section by index, so no
  // section starts from a fresh one.
  page->ParseSection(&setting, "Common", NoteKnownKey);
  for (int32_t i = 0; i < page->GetNumberOfSections(); ++i) {
    page->SetActiveSectionIndex(i);
    page->ParseSection(&setting, page->GetSectionName(i), NoteKnownKey);
    (void)page->GetActiveSectionStartBuffer();
    (void)page->GetActiveSectionEndBuffer();
  }
  // The mask outlives this input, so it is kept here and put back after both calls that set it.
  const uint32_t saved = zorGetTraceMask();
  shSetupTraceMask(setting.m_traceMaskKV, setting.m_traceMaskZOR);
  const std::string text(reinterpret_cast<const char*>(data), size);
  shSetupTraceMask(text.c_str(), text.c_str());
  zorSetTraceMask(saved);
  // Must come before the delete, while the page still owns its text; the extra 1 takes in the byte
  // just past it, so 10 bytes of text give a range of 11.
  setting.ForgetStringsIn(page->GetTextBuffer(), page->GetTextBuffer() + page->GetTextSize() + 1);
  delete page;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { RunShConfigIni(data, size); });
  return 0;
}
