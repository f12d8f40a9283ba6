#pragma once
// qlGeometrySet: geometry the render device compiled from a vertex set and a
// face set into its own drawable form, with one shader-block slot per render
// pass. Created only by the device (which holds the first reference) and
// released through Release.
#include <cstdint>

#include "graphics/assets/QL_SharedResource.h"

class bqSerialiser;

enum qlVertexFormat : int {};

// Options handed to the device's CreateGeometrySet with the two sets.
struct qlGeometrySetInfo {
  uint32_t flags = 0;
  uint32_t attributeMask = 0;
};

constexpr int c_qlGeometrySetShaderBlockSlots = 6;
// Take the block the current shader group gives this set's vertex format.
constexpr uint32_t c_qlShaderBlockFromGroup = 0x80000001u;

class qlGeometrySet : public qlSharedResource<5> {
 public:
  qlGeometrySet();
  ~qlGeometrySet() override;

  virtual void GetDescription(qlGeometryDescription& description) = 0;
  // Writes the slot s_activeShaderBlock.
  virtual void SetShaderBlock(uint32_t block);
  // The base has nothing to store; the device's set writes its compiled form.
  virtual void Serialise(bqSerialiser& s);

  uint32_t GetShaderBlock(int slot) const;
  uint32_t GetActiveShaderBlock() const { return GetShaderBlock(static_cast<int>(s_activeShaderBlock)); }
  void SetVertexFormat(qlVertexFormat format) { m_vertexFormat = format; }
  qlVertexFormat GetVertexFormat() const { return m_vertexFormat; }
  void SetVertexAttributeGroup(uint32_t group) { m_vertexAttributeGroup = group; }
  uint32_t GetVertexAttributeGroup() const { return m_vertexAttributeGroup; }

  // Drops one reference: at 0 the set deletes itself, at 1 it goes back to
  // the current device, which drops the creation reference.
  void Release();

  // The render pass whose slot SetShaderBlock writes and the device reads (0-5).
  static uint32_t s_activeShaderBlock;

 private:
  qlGeometrySet(const qlGeometrySet&) = delete;
  qlGeometrySet& operator=(const qlGeometrySet&) = delete;

  uint32_t m_shaderBlocks[c_qlGeometrySetShaderBlockSlots];
  qlVertexFormat m_vertexFormat;
  uint32_t m_vertexAttributeGroup;
};
