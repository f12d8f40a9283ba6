// Fuzz target: the UI library's own file form, a system of screens and items
// read from binary input (text form when the input does not start with
// "BREM"). Unknown types and version mismatches are fatal errors by design,
// which return to the harness (FuzzRun).
#include <cstdint>
#include <cstring>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "ui/UI_ItemLine.h"
#include "ui/UI_ItemText.h"
#include "ui/ZD_System.h"

namespace {

class UiFileFormDevice : public qlRenderDeviceBase {
 public:
  qlDisplayModeInfo GetDisplayModeInfo(int) override {
    qlDisplayModeInfo info;
    info.width = 640;
    info.height = 448;
    return info;
  }
};

void ReadInputUiFileForm(const uint8_t* data, size_t size) {
  UiFileFormDevice device;
  zdFactory<zdItem> items;
  zdFactory<zdScreen> screens;
  AddFactoryMethod_zdScreen(screens);
  AddFactoryMethod_zdItemText(items);
  AddFactoryMethod_zdItemActiveText(items);
  AddFactoryMethod_uiItemText(items);
  AddFactoryMethod_uiItemTextWrap(items);
  zdSystem system(&items, &screens);
  system.SetDevice(&device);
  if (size >= 4 && std::memcmp(data, "BREM", 4) == 0) {
    bqBinaryMemoryInputStream in(data, int(size));
    bqSerialiser s(in);
    system.Serialise(s);
  } else {
    bqTextMemoryInputStream in(data, int(size));
    bqSerialiser s(in);
    system.Serialise(s);
  }
  if (!system.GetScreens().empty()) FuzzParsed();
  for (const auto& entry : system.GetScreens()) {
    system.GoToScreen(entry.first, false);
    for (int input = 1; input <= 6; ++input) entry.second->ProcessInput(zdInput(input), zdPlayer_1);
    system.Update(0.5f);
  }
  bqBinaryGrowingOutputStream out;
  bqSerialiser s(out);
  system.Serialise(s);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzRun([&] { ReadInputUiFileForm(data, size); });
  return 0;
}
