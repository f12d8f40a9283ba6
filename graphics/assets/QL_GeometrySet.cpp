/*
 * Keeps one shader block number per render pass for a compiled geometry set and ends the set's
 * life when its references run out. SetShaderBlock writes the slot named by the shared
 * s_activeShaderBlock, so that must be set first, and slot numbers are checked before use.
 */
#include "graphics/assets/QL_GeometrySet.h"

#include "graphics/assets/QL_AnimationDevice.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_AssetDevice.h"

qlAssetDeviceHooks g_qlAssetDeviceHooks = {nullptr, nullptr, nullptr, nullptr};
qlAnimationDeviceHooks g_qlAnimationDeviceHooks = {nullptr, nullptr};

uint32_t qlGeometrySet::s_activeShaderBlock = 0;

namespace {
int CheckedSlot(int slot) {
  if (slot < 0 || slot >= c_qlGeometrySetShaderBlockSlots)
    zorFATAL("qlGeometrySet -- shader block slot %d out of range (0-%d)", slot, c_qlGeometrySetShaderBlockSlots - 1);
  return slot;
}
}  // namespace

qlGeometrySet::qlGeometrySet() : m_vertexFormat(static_cast<qlVertexFormat>(0)), m_vertexAttributeGroup(0) {
  for (uint32_t& block : m_shaderBlocks) block = c_qlShaderBlockFromGroup;
}

qlGeometrySet::~qlGeometrySet() {}

void qlGeometrySet::SetShaderBlock(uint32_t block) {
  // A value too large for int turns negative in the cast, so CheckedSlot catches it too.
  m_shaderBlocks[CheckedSlot(static_cast<int>(s_activeShaderBlock))] = block;
}

void qlGeometrySet::Serialise(bqSerialiser& s) {}

uint32_t qlGeometrySet::GetShaderBlock(int slot) const { return m_shaderBlocks[CheckedSlot(slot)]; }

void qlGeometrySet::Release() {
  switch (qlSharedObjectDropReference(*this)) {
    case qlReleaseOutcome_Delete:
      // No member may be touched after this.
      delete this;
      break;
    case qlReleaseOutcome_HandToDevice:
      if (g_qlAssetDeviceHooks.deleteGeometrySet) g_qlAssetDeviceHooks.deleteGeometrySet(this);
      break;
    case qlReleaseOutcome_Keep:
      break;
  }
}
