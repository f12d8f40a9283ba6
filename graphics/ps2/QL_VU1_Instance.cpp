// Instancing: the rest of the chain runs once per instance position, with
// the translation rows of the model-to-screen registers and of the clip
// matrix moved to the instance. Multipass makes transform and clip write
// each instance to its own output area.
#include "graphics/ps2/QL_VU1_Programs.h"
#include "platform/console/pf_console.h"

namespace {

// Context: 0 x the count (integer), 1-4 save area, instance positions from 6.
constexpr uint32_t c_saveArea = 1, c_positions = 6;
constexpr uint32_t c_clipTranslation = c_qlVU1_ClipMatrix + 3;

uint32_t InstanceGroup(uint32_t) {
  vu1Registers& r = vu1Regs();
  const uint32_t ctx = uint32_t(r.vi[c_qlVU1_ContextAddress]);
  const int32_t index = r.vi[c_qlVU1_ShaderIndex];
  const uint32_t count = vu1GetWord(ctx, 0);
  if (count > VU1_DATA_QWORDS) pfFatal("VU1 instance group: %u instances", count);
  const qlVU1Matrix screen = qlVU1ModelToScreen();
  const qlVU1Matrix clip = qlVU1LoadMatrix(c_qlVU1_ClipMatrix);
  qlVU1Store(ctx + c_saveArea, screen.row[3]);
  qlVU1Store(ctx + c_saveArea + 1, clip.row[3]);
  qlVU1PushWords(uint32_t(index), count, uint32_t(r.vi[c_qlVU1_ShaderCount]), 0);
  vu1SetWord(c_qlVU1_ClipState, 1, 1);
  for (uint32_t i = count; i-- > 0;) {
    const qlVU1Vec p = qlVU1Load(ctx + c_positions + i);
    qlVU1Matrix moved = screen;
    moved.row[3] = qlVU1TransformPoint(screen, p.x, p.y, p.z);
    qlVU1SetModelToScreen(moved);
    qlVU1Store(c_clipTranslation, qlVU1TransformPoint(clip, p.x, p.y, p.z));
    qlVU1_RunChain(index + 1);
  }
  uint32_t state[4];
  qlVU1PopWords(state);
  qlVU1Matrix restored = qlVU1ModelToScreen();
  restored.row[3] = qlVU1Load(ctx + c_saveArea);
  qlVU1SetModelToScreen(restored);
  qlVU1CopyQuad(c_clipTranslation, ctx + c_saveArea + 1);
  vu1SetWord(c_qlVU1_ClipState, 1, 0);
  // The chain after this stage has run; the manager goes no further.
  r.vi[c_qlVU1_ShaderIndex] = int32_t(state[2]);
  return 0;
}

vu1ProgramRegistration s_instance("qlShaderAssembly_InstanceGroup", InstanceGroup);

}  // namespace
