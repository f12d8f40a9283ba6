/*
 * Uploads a count and that many quadwords from a global byte cache. The packet is requested at the
 * full cache size whatever the count, but only the count word and the counted quadwords are copied
 * into it, at the same offsets they have in the cache.
 */
#include "graphics/ps2/QL_Shader_InstanceGroup.h"

#include <cstring>

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_MicrocodeClient.h"

qlShader_InstanceGroup_PS2Data g_instanceGroupContextCache = {};
qlShaderContextSource<qlShader_InstanceGroup_PS2Data> g_instanceGroupShaderSource(&g_instanceGroupContextCache,
                                                                                 "qlShader_InstanceGroup_PS2Data");

namespace {
constexpr int c_cacheBytes = int(sizeof(qlShader_InstanceGroup_PS2Data));
constexpr int c_firstQuadword = 96;
}  // namespace

// Type 30; the context is the whole cache.
qlShader_InstanceGroup::qlShader_InstanceGroup() {
  SetClassName("qlShader_InstanceGroup");
  SetContextSize(c_cacheBytes / 16);
  AddContextSource(&g_instanceGroupShaderSource);
}

qlShader_InstanceGroup::~qlShader_InstanceGroup() {}

void qlShader_InstanceGroup::LoadContext() {
  uint8_t* q = reinterpret_cast<uint8_t*>(qlPS2Internal_SetupContextTransferPacket(c_cacheBytes, GetContextAddress()));
  const uint8_t* cache = g_instanceGroupContextCache.bytes;
  uint32_t n;
  std::memcpy(&n, cache, 4);
  // A count past the cache's end is refused rather than read beyond it.
  const uint32_t room = (c_cacheBytes - c_firstQuadword) / 16;
  // Room is (416 - 96) / 16 = 20, so a count of 20 passes and 21 is fatal.
  if (n > room) zorFATAL("qlShader_InstanceGroup::LoadContext() -- count %u, the cache holds %u\n", n, room);
  std::memcpy(q, cache, 4);
  // A count of 0 copies nothing here.
  std::memcpy(q + c_firstQuadword, cache + c_firstQuadword, size_t(n) * 16);
}
