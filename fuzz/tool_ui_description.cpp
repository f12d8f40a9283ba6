// Our screen description over arbitrary text, through "z8tool ui-build",
// against a small dictionary of its own beside it.
#include <cstdint>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "fuzz/fuzz_tool.h"

namespace {

const char* const c_uiDescriptionDictionary =
    "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n"
    "\t~Screen\n\t{\n\t\tString\t\"False\"\t\"m_Name\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_DefaultFocus\"\t\"\"\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransInSpeed\"\t0\t\"\"\n\t}\n"
    "\t~UIScreen\n\t{\n\t\t:Screen\n\t\tInteger\t\"False\"\t\"m_confirm\"\t1\t\"\"\n\t}\n"
    "\t~Item\n\t{\n\t\tString\t\"False\"\t\"m_Name\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"Parent_Screen_Name\"\t\"\"\t\"\"\n"
    "\t\tEnum\t\"False\"\t\"m_Flag\"\t\"Enabled\"\t\"[Enabled,Disabled,Visible]\"\n\t}\n"
    "\t~UIItemText\n\t{\n\t\t:Item\n\t\tFloat\t\"False\"\t\"m_X\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_Y\"\t0\t\"\"\n\t\tFloat\t\"False\"\t\"m_Width\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_Height\"\t0\t\"\"\n\t\tString\t\"False\"\t\"m_TextLabel\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_SelectResponse\"\t\"\"\t\"\"\n\t}\n}\n";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const std::string s_dir = FuzzToolFolder("ui_description");
  // Written for every input: a child's exit may have cleared the folder.
  if (!FuzzPutFile(s_dir + "/KIT.tmd", std::string(c_uiDescriptionDictionary)) ||
      !FuzzPutFile(s_dir + "/screens.ui", data, size))
    return 0;
  // Whatever another target left: its file sources and dictionaries.
  FuzzUseDataRoot(s_dir);
  tjDictionaryManager::RemoveAllDictionaries();
  FuzzRun([&] {
    if (FuzzToolCommand({"ui-build", s_dir + "/screens.ui", s_dir + "/OUT.tdb"}) == 0) FuzzParsed();
  }, [&](bool) { tjDictionaryManager::RemoveAllDictionaries(); });
  return 0;
}
