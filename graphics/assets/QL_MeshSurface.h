#pragma once
// qlMeshSurface ("Mesh"): the scene node that draws geometry, one vertex set
// shared by a list of elements, each a face set drawn with one appearance.
// At load the optimiser merges equal elements, welds vertices and compiles
// each element into a device geometry set and a recorded state block; from
// then on only the compiled data is drawn, one device call per element.
// Elements are held by value: pointers to them do not survive adding or
// deleting elements. Main thread only.
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshElementBehaviour.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_SceneNode.h"

class qlGeometrySet;
class qlSurfaceProperties;
class qlTexture;
struct qlGeometrySetInfo;

enum qlMeshElementAttribute : uint32_t {
  qlMeshElementAttribute_Default = 0x1,
  qlMeshElementAttribute_KeepSurfaceProperties = 0x2,
  qlMeshElementAttribute_KeepFaceSet = 0x4,
  qlMeshElementAttribute_ExternalGeometrySet = 0x8,
  qlMeshElementAttribute_ManualPixelBlend = 0x10,
  qlMeshElementAttribute_KeepStateBlock = 0x20,
};

enum qlMeshSurfaceAttribute : uint32_t {
  qlMeshSurfaceAttribute_KeepVertexSet = 0x1,
};

// Optimiser flags a mesh surface handles.
enum qlMeshOptimiserFlag : uint32_t {
  qlMeshOptimise_CompileGeometry = 0x2,
  qlMeshOptimise_BoundingVolume = 0x8,
  qlMeshOptimise_StripFaces = 0x20,
  qlMeshOptimise_WeldVertices = 0x40,
  qlMeshOptimise_DropFaceSets = 0x80,
  qlMeshOptimise_DropVertexSet = 0x100,
  qlMeshOptimise_CompileStateBlocks = 0x200,
  qlMeshOptimise_ReleaseGeometry = 0x800,
  qlMeshOptimise_DeleteStateBlocks = 0x1000,
  qlMeshOptimise_DropSurfaceProperties = 0x20000,
  qlMeshOptimise_ShiftTextureCoords = 0x40000,
  qlMeshOptimise_BoundingVolumeIfMissing = 0x80000,
  qlMeshOptimise_MergeElements = 0x8000000,
  qlMeshOptimise_MergeStateChanges = 0x10000000,
};

constexpr int c_qlMeshElementStateBlocks = 6;

struct qlBoundingBox {
  mlVector3D minimum;
  mlVector3D maximum;
};

class qlMeshSurface;

class qlMeshElement {
 public:
  qlMeshElement(const qlMaterial& material, qlTexture* texture);
  qlMeshElement(const qlMeshElement& other);
  qlMeshElement& operator=(const qlMeshElement& other);
  ~qlMeshElement();

  void SetFaceSet(qlFaceSet* faceSet) { m_faceSet = faceSet; }
  qlFaceSet* GetFaceSet() const { return m_faceSet; }
  qlGeometrySet* GetGeometrySet() const { return m_geometrySet; }
  // Takes one more reference on the set and gives the old one up.
  void SetGeometrySet(qlGeometrySet* set);
  qlSurfaceProperties* GetSurfaceProperties() const { return m_surfaceProperties; }
  void SetSurfaceProperties(qlSurfaceProperties* properties);
  void SetRenderStateBlock(void* block);
  void SetRenderStateBlock(void* block, int slot);
  void* GetRenderStateBlock(int slot) const;
  void* GetActiveRenderStateBlock() const { return GetRenderStateBlock(int(s_activeStateBlock)); }
  void* DetachRenderStateBlock();
  void DeleteStateBlocks();
  void SetAttribute(uint32_t bits, bool on);
  uint32_t GetAttributes() const { return m_attributes; }
  qlGeometryDescription GetDescription() const;

  void Optimise(qlVertexSet* vertexSet, const qlSceneOptimiserInfo& info, qlMeshSurface* surface);
  void Serialise(bqSerialiser& s);

  // The state-block slot render passes use (0-5).
  static uint32_t s_activeStateBlock;

 private:
  void ReleaseGeometrySet();

  qlFaceSet* m_faceSet;
  qlGeometrySet* m_geometrySet;
  void* m_stateBlocks[c_qlMeshElementStateBlocks];
  qlSurfaceProperties* m_surfaceProperties;
  uint32_t m_attributes;
};

qlBoundingBox qlMeshElement_GetBoundingBox(qlVertexSet& vertexSet, const qlFaceSet& faceSet);

class qlMeshSurface : public qlSceneNode {
 public:
  qlMeshSurface();
  // One element made from the face set (which the surface takes over).
  qlMeshSurface(qlVertexSet* vertexSet, qlFaceSet* faceSet);
  ~qlMeshSurface() override;

  void Initialise(qlVertexSet* vertexSet, qlFaceSet** faceSets, const qlMaterial* materials, qlTexture** textures,
                  int count);

  void Render() override;
  void GenerateStats(int* a, int* b, int* c, int* d, int* e, int* f) override;
  void TransformCoordinates(const mlTransform& t) override;
  void Optimise(qlSceneOptimiserInfo& info) override;
  void Validate(qlSceneValidationInfo& info) override;
  void SerialiseData(bqSerialiser& s) override;
  // The mesh's own part of SerialiseData (everything but the node's data).
  void SerialiseMeshData(bqSerialiser& s);
  void CloneData(qlSceneNode& clone) const override;
  virtual void RemapExtendedVertexData(const int32_t* map, int newVertexCount) {}
  virtual bool IsExtendedVertexDataEqual(int a, int b, const qlVertexTolerances& tolerances) { return true; }

  // The CPU-lit path of vertex tweens and blends.
  void RenderImmediateSlow();
  // The element's recorded state block, or its surface properties.
  static void ApplyElementState(const qlMeshElement& e);

  void SetVertexSet(qlVertexSet* set);
  qlVertexSet* GetVertexSet() const { return m_vertexSet; }
  // Takes the face set over (it is deleted); returns the new element's index.
  int CreateElement(qlFaceSet* faceSet, const qlMaterial& material, qlTexture* texture);
  void DeleteElement(int index);
  void DeleteAllElements();
  int GetElementCount() const { return int(m_elements.size()); }
  qlMeshElement& GetElement(int index) { return m_elements[size_t(index)]; }
  const qlMeshElement& GetElement(int index) const { return m_elements[size_t(index)]; }
  qlMeshElement& AppendElement(const qlMaterial& material, qlTexture* texture);
  void AttachElementBehaviour(qlMeshElementBehaviour* behaviour) { m_behaviour = behaviour; }
  qlMeshElementBehaviour* GetElementBehaviour() const { return m_behaviour; }
  void SetMeshAttribute(uint32_t bits, bool on);
  uint32_t GetMeshAttributes() const { return m_meshAttributes; }

  void UpdateBoundingVolume();
  void OptimiseElements();
  void OptimiseStateChanges();
  void OptimiseTextureCoords();
  void BuildVertexPositionMap(int32_t* map);
  void ReduceVertexSet(const int32_t* map);
  // Fatal, naming the caller, when a face indexes past the vertex set.
  void RefuseIndicesPastTheVertices(const char* caller) const;

 protected:
  // Reorders the vertices (new[map[old]] = old) and the faces, then the
  // extended vertex data.
  void RemapGeometry(const int32_t* map, int newCount);

 private:

  qlVertexSet* m_vertexSet;
  std::vector<qlMeshElement> m_elements;
  qlMeshElementBehaviour* m_behaviour;
  uint32_t m_meshAttributes;
};

class qlMeshSurfaceUtil {
 public:
  static qlMeshSurface* DynamicCastToMeshSurface(qlSceneNode* node);
  static void AppendMeshElement(qlMeshSurface* destination, qlMeshSurface* source, int index);
  static void AppendMeshSurface(qlMeshSurface* destination, qlMeshSurface* source);
};

extern bool g_meshSurfaceGenerateQuickBoundingVolumes;
extern qlMeshElement* g_quenvarInternal_currentOptimisationMeshElement;
extern int g_quenvarInternal_currentOptimisationMeshElementIndex;
// Off: the immediate list path colours every vertex with a counter (a
// debugging aid); on (the default) it draws the lit colours.
extern bool g_disableEvilStrobingHack;

