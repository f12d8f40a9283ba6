// Fuzz target: a binary UI layout database (".bdb") loaded into a system
// over the pre-game dictionary, with every item type the layouts create.
//
// Damaged layouts end in the game's fatal errors by design (a data item the
// dictionary lacks, an item naming no screen, a file without the "BREM"
// header), which return to the harness (FuzzRun).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_File.h"
#include "foundation/BQ_FileRepDisk.h"
#include "fuzz/fuzz_files.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "platform/hostfs/pf_hostfs.h"
#include "ui/UI_ItemLine.h"
#include "ui/UI_ItemText.h"
#include "ui/ZD_System.h"

namespace {

// The pre-game dictionary as data/UI/PREGAME.tmd has it.
const char* const c_layoutDictionary =
    "3522\n"
    "~IncludedFiles\n"
    "{\n"
    "}\n"
    "~Dictionary\n"
    "{\n"
    "\t// The UI layouts' types: screens and the items the front end places.\n"
    "\t// Each field is declared once, in the first type that reads it.\n"
    "\t// Colours are 0xAARRGGBB with the top bit inverted: 2147483647 is opaque white.\n"
    "\t~Screen\n"
    "\t{\n"
    "\t\tString\t\"False\"\t\"m_Name\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_DefaultFocus\"\t\"\"\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransInSpeed\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_TransOutSpeed\"\t0\t\"\"\n"
    "\t}\n"
    "\t~Item\n"
    "\t{\n"
    "\t\tString\t\"False\"\t\"m_Name\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"Parent_Screen_Name\"\t\"\"\t\"\"\n"
    "\t\tEnum\t\"False\"\t\"m_Flag\"\t\"Enabled\"\t\"[Enabled,Disabled,Visible]\"\n"
    "\t}\n"
    "\t~ItemActive\n"
    "\t{\n"
    "\t\t:Item\n"
    "\t\tString\t\"False\"\t\"m_UpResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_DownResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_LeftResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_RightResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_SelectResponse\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_CancelResponse\"\t\"\"\t\"\"\n"
    "\t}\n"
    "\t~ItemText\n"
    "\t{\n"
    "\t\t:ItemActive\n"
    "\t\tFloat\t\"False\"\t\"m_X\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_Y\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_Width\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_Height\"\t0\t\"\"\n"
    "\t\tEnum\t\"False\"\t\"m_TextAlign.horizontal\"\t\"Centre\"\t\"[Centre,Left,Right]\"\n"
    "\t\tFloat\t\"False\"\t\"m_Size\"\t1\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"m_Color\"\t2147483647\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_TextLabel\"\t\"\"\t\"\"\n"
    "\t\tString\t\"False\"\t\"m_FontFile\"\t\"univ20\"\t\"\"\n"
    "\t}\n"
    "\t~ItemActiveText\n"
    "\t{\n"
    "\t\t:ItemText\n"
    "\t}\n"
    "\t~UIItemText\n"
    "\t{\n"
    "\t\t:ItemActiveText\n"
    "\t}\n"
    "\t~UIItemTextWrap\n"
    "\t{\n"
    "\t\t:UIItemText\n"
    "\t}\n"
    "\t~UIItemLine\n"
    "\t{\n"
    "\t\t:Item\n"
    "\t\tFloat\t\"False\"\t\"m_StartTime\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_EndTime\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_FadeTime\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_StartPoint_x\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_StartPoint_y\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_EndPoint_x\"\t0\t\"\"\n"
    "\t\tFloat\t\"False\"\t\"m_EndPoint_y\"\t0\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"m_StartColorPacked\"\t2139127936\t\"\"\n"
    "\t\tInteger\t\"False\"\t\"m_EndColorPacked\"\t2139127936\t\"\"\n"
    "\t\tEnum\t\"False\"\t\"m_LineMovement\"\t\"AlongY\"\t\"[AlongY,AlongX,AlongXBack,AlongYBack]\"\n"
    "\t\tEnum\t\"False\"\t\"m_LineType\"\t\"Plain\"\t\"[Plain,Glow]\"\n"
    "\t\tEnum\t\"False\"\t\"m_LineSpeed\"\t\"Linear\"\t\"[Linear,EaseIn]\"\n"
    "\t}\n"
    "}\n";

// Empty until SetupUiLayoutBinary fills it with the folder's real name. It has namespace scope so
// that the exit handler, a lambda without captures, can use it; being built before that handler is
// registered, it is destroyed only after the handler has run.
std::string s_layoutRoot;

// A device with one fixed answer, 640 by 448 whatever mode index is asked for, so layouts meet the
// same screen size from one input to the next.
class UiLayoutBinaryDevice : public qlRenderDeviceBase {
 public:
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 640;
    info.height = 448;
    return info;
  }
};

// Once: a data root with the dictionary in both forms (converted layouts
// name "PREGAME.bmd").
bool SetupUiLayoutBinary() {
  // mkdtemp writes the unique letters over the X's in place, so it needs a writable buffer, and
  // pattern holds the folder's real name afterwards.
  std::string pattern = FuzzTempDir() + "/z8fuzz_ui_XXXXXX";
  if (!mkdtemp(&pattern[0])) return false;
  s_layoutRoot = pattern;
  FILE* f = std::fopen((s_layoutRoot + "/PREGAME.tmd").c_str(), "wb");
  if (!f) return false;
  // Both the write and the close are checked, because stdio buffers the text and a full disk may
  // show only when fclose flushes it.
  const bool written = std::fputs(c_layoutDictionary, f) >= 0;
  if (std::fclose(f) != 0 || !written) return false;
  // The data root has to be set before the load below, which names the dictionary without its
  // folder.
  FuzzUseDataRoot(s_layoutRoot);
  tjDictionary* dictionary = tjDictionaryManager::LoadDictionary("PREGAME.tmd");
  if (!dictionary) return false;
  bqBinaryGrowingOutputStream out;
  {
    // The serialiser lives in its own block, so it is finished with out before the bytes are taken
    // for the file.
    bqSerialiser s(out);
    tjWriter::WriteDictionary(*dictionary, {}, s);
  }
  // The binary form is already in out, so the dictionary read from text can go; the pointer must
  // not be used after this.
  tjDictionaryManager::RemoveAllDictionaries();
  f = std::fopen((s_layoutRoot + "/PREGAME.bmd").c_str(), "wb");
  if (!f) return false;
  // With an item size of 1, fwrite returns the number of bytes written, so a short write shows as
  // a mismatch with the buffer's size.
  const bool binaryWritten = std::fwrite(out.Bytes().data(), 1, out.Bytes().size(), f) == out.Bytes().size();
  if (std::fclose(f) != 0 || !binaryWritten) return false;
  // Registered only once both files exist. rmdir removes only an empty folder, so the files go
  // first; the input files are removed by the entry point after their runs.
  std::atexit([] {
    std::remove((s_layoutRoot + "/PREGAME.tmd").c_str());
    std::remove((s_layoutRoot + "/PREGAME.bmd").c_str());
    rmdir(s_layoutRoot.c_str());
  });
  return true;
}

// The process id keeps processes that share the folder from writing over each other's input:
// process 1234 uses "in1234.bdb". The name is worked out at each call, so writer and remover agree
// as long as they run in the same process.
std::string LayoutInputName() { return "in" + std::to_string(getpid()) + ".bdb"; }

// The loader takes a file name and not bytes, so the input is first written under the data root
// and then loaded by its bare name. If the file can't be created the input is skipped.
void ReadInputUiLayoutBinary(const uint8_t* data, size_t size) {
  const std::string name = LayoutInputName();
  FILE* f = std::fopen((s_layoutRoot + "/" + name).c_str(), "wb");
  if (!f) return;
  // An empty input still leaves an empty file for the loader to open; fwrite is skipped because
  // data may be null then.
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
  UiLayoutBinaryDevice device;
  zdFactory<zdItem> items;
  zdFactory<zdScreen> screens;
  // The concrete types of the dictionary above are registered before the load, which creates
  // objects by type. Item and ItemActive get no entry, since they serve there only as bases of
  // other types.
  AddFactoryMethod_zdScreen(screens);
  AddFactoryMethod_zdItemText(items);
  AddFactoryMethod_zdItemActiveText(items);
  AddFactoryMethod_uiItemText(items);
  AddFactoryMethod_uiItemTextWrap(items);
  AddFactoryMethod_uiItemLine(items);
  {
    // The system holds pointers to the factories and the device, so it sits in an inner block and
    // is destroyed before them.
    zdSystem system(&items, &screens);
    system.SetDevice(&device);
    // A load that succeeds but yields no screen doesn't count as parsed.
    if (system.LoadTrumelDBFile(name.c_str(), true) && !system.GetScreens().empty()) FuzzParsed();
    // Drive what was loaded through a few frames and inputs.
    for (const auto& entry : system.GetScreens()) {
      system.GoToScreen(entry.first, false);
      // Eight input values, 0 to 7, go straight to the screen's own handler before time moves on
      // by a quarter of a second.
      for (int input = 0; input <= 7; ++input) entry.second->ProcessInput(zdInput(input), zdPlayer_1);
      system.Update(0.25f);
    }
    system.PopState();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Set up once per process, at the first input. A failure is remembered as false and aborts
  // below, as no input could be tested without the dictionary files.
  static const bool s_ready = SetupUiLayoutBinary();
  if (!s_ready) {
    std::fprintf(stderr, "ui_layout_binary: cannot set up the fuzz data root\n");
    std::abort();
  }
  // Set again for each input, because another target in the same process may have pointed the data
  // root elsewhere.
  FuzzUseDataRoot(s_layoutRoot);
  tjDictionaryManager::RemoveAllDictionaries();  // whatever another target left
  // The second callback drops the dictionaries however the run ended, so that none loaded for this
  // input is found by the next.
  FuzzRun([&] { ReadInputUiLayoutBinary(data, size); },
          [&](bool) {
            tjDictionaryManager::RemoveAllDictionaries();
          });
  std::remove((s_layoutRoot + "/" + LayoutInputName()).c_str());
  return 0;
}
