#pragma once
// What vertex sets and meshes ask of the current render device. The device
// lives in a library above this one; it installs its implementation in
// g_qlMeshDevice when it is linked, and tests install doubles. Null means no
// device: creating sets then fails with a fatal error, drawing does nothing.
#include <cstdint>

class bqSerialiser;
class qlFaceSet;
class qlGeometrySet;
class qlMaterial;
class qlTexture;
class qlVertexSet;
struct qlGeometrySetInfo;
struct qlPrimitiveVertex;

class qlMeshDevice {
 public:
  virtual ~qlMeshDevice() {}
  // A new set with reference count 1.
  virtual qlVertexSet* CreateVertexSet(int vertexCount, uint32_t attributes) = 0;
  virtual void DeleteVertexSet(qlVertexSet* set) = 0;
  virtual qlGeometrySet* CreateGeometrySet(qlVertexSet& vertices, qlFaceSet& faces, const qlGeometrySetInfo& info) = 0;
  // Reads a "GeometrySet" block into a new set with reference count 1.
  virtual qlGeometrySet* ReadGeometrySet(bqSerialiser& s) = 0;
  virtual void* CreateStateBlock() = 0;
  virtual void DeleteStateBlock(void* block) = 0;
  virtual void GetStateBlock(void* block) = 0;
  virtual void SetStateBlock(void* block) = 0;
  virtual void ApplyGeometrySetToStateBlock(void* block, qlGeometrySet* set) = 0;
  virtual bool OptimiseStateBlock(void* previous, void* block) = 0;
  virtual void SetMaterial(const qlMaterial& material) = 0;
  virtual void SetTexture(int stage, const qlTexture* texture) = 0;
  virtual void RenderGeometrySet(qlGeometrySet& set) = 0;
  // Types 3 (triangle list) and 4 (triangle strip) are the ones meshes use.
  virtual void RenderPrimitive(int type, const qlPrimitiveVertex* vertices, int count) = 0;
  virtual bool GetRenderOption(int option) = 0;
  virtual void SetRenderOption(int option, bool on) = 0;
  // Recording a state block: what is appended between the two calls is
  // taken back out of the display list.
  virtual void* SaveDrawPosition() = 0;
  virtual void RestoreDrawPosition(void* position) = 0;
};

extern qlMeshDevice* g_qlMeshDevice;
