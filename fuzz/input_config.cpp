// The controller configuration file over arbitrary bytes, in the text form or
// (with its header) the binary one: read as the input system reads it, every
// set it holds applied to the pad and wheel peripherals and written back.
// Bad files end in the reader's fatal errors.
#include <cstddef>
#include <cstdint>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "fuzz/fuzz_fork.h"
#include "input/IL_PortPlaystation2.h"
#include "input/IL_PortUSBPlaystation2.h"
#include "input/RE_InputSystem.h"

namespace {

void ReadInputConfig(const uint8_t* data, size_t size) {
  reInputSystem input;
  const bool binary = size >= 4 && data[0] == 'B' && data[1] == 'R' && data[2] == 'E' && data[3] == 'M';
  if (binary) {
    bqBinaryMemoryInputStream in(data, int(size));
    input.ReadControllerConfigs(in, "fuzz.bin");
  } else {
    bqTextMemoryInputStream in(data, int(size));
    input.ReadControllerConfigs(in, "fuzz.txt");
  }
  uint8_t pad[ilPortPlaystation2::c_bufferSize] = {};
  uint8_t wheel[ilPortUSBPlaystation2::c_bufferSize] = {};
  ilDigitalControllerPlaystation2 digital(0, 0, pad);
  ilJoystickPlaystation2 joystick(0, 0, pad);
  ilNeGconPlaystation2 negcon(0, 0, pad);
  ilLogitechUSBWheelAPlaystation2 wheelA(wheel);
  ilLogitechUSBWheelBPlaystation2 wheelB(wheel);
  ilPeripheral* peripherals[] = {&digital, &joystick, &negcon, &wheelA, &wheelB};
  bool any = false;
  bqTextStringOutputStream out;
  bqSerialiser s(out);
  for (int set = 0; set < reInputSystem::c_numConfigSets; ++set)
    for (ilPeripheralType type = 0; type < ilPeripheralType_TableSize; ++type) {
      const ilPeripheralConfig* c = input.GetConfig(set, type);
      if (!c) continue;
      any = true;
      for (ilPeripheral* p : peripherals) {
        p->Configure(c, false);
        p->Update(true);
        for (unsigned slot = 0; slot < ilPeripheral::c_numAxisSlots; ++slot) (void)p->AxisValue(slot);
      }
      ilPeripheralConfig copy(*c);
      copy.Serialise(s, &input.SymbolicMapping());
    }
  if (any) FuzzParsed();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  FuzzRun([&] { ReadInputConfig(data, size); });
  return 0;
}
