#pragma once
// qlShader_InstanceGroup: the scene graph's instance-group stage. Its
// context cache is a 416-byte block: word 0 a count n, then n quadwords
// from byte 96. Nothing fills the cache yet, so its count stays 0.
#include <cstdint>

#include "graphics/ps2/QL_Shader.h"

struct qlShader_InstanceGroup_PS2Data {
  uint8_t bytes[416];
};
extern qlShader_InstanceGroup_PS2Data g_instanceGroupContextCache;
extern qlShaderContextSource<qlShader_InstanceGroup_PS2Data> g_instanceGroupShaderSource;

class qlShader_InstanceGroup : public qlShader {
 public:
  qlShader_InstanceGroup();
  ~qlShader_InstanceGroup() override;
  void LoadContext() override;
};
