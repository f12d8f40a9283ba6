#pragma once
// qlSurfaceProperties: the whole appearance of one mesh element: two texture
// stages, a packed render-state group, attribute bits and a material. The
// textures are not reference counted: the texture archive owns them.
#include <cstdint>

#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_RenderStateGroup.h"

class bqSerialiser;
class qlMeshElement;
class qlTexture;

enum qlSurfaceAttribute : uint32_t {};

// While true, setting a texture or the material recomputes the pixel blend.
extern bool g_autoSurfaceBlend;
// Whether a FileOpacity texture picks up its detail texture as stage 1.
extern bool g_loadDetailTextures;
// "detail/": where detail textures are named from.
extern const zorString g_quenvarDetailTextureDirectory;

class qlSurfaceProperties {
 public:
  qlSurfaceProperties();
  qlSurfaceProperties(const qlSurfaceProperties& other);
  qlSurfaceProperties& operator=(const qlSurfaceProperties& other);
  ~qlSurfaceProperties() {}

  // Textures, group and attributes back to the defaults; the material stays.
  void Initialise();

  void SetTexture(int stage, qlTexture* texture);
  qlTexture* GetTexture(int stage) const;
  void SetMaterial(const qlMaterial& material);
  const qlMaterial& GetMaterial() const { return m_material; }
  qlMaterial& GetMaterial() { return m_material; }
  void SetRenderStateGroup(const qlRenderStatePackedGroup& group) { m_group = group; }
  const qlRenderStatePackedGroup& GetRenderStateGroup() const { return m_group; }
  void SetAttribute(uint32_t bits, bool on);
  uint32_t GetAttributes() const { return m_attributes; }

  // Binds the textures on the current device and applies the group.
  void Apply(const qlMeshElement* element) const;

  // The "SurfaceProperties" block, version 2 (version 1 has no stage-1 name).
  void Serialise(bqSerialiser& s);

 private:
  qlTexture* m_texture[2];
  qlRenderStatePackedGroup m_group;
  uint32_t m_attributes;
  qlMaterial m_material;
};

// Textures, the material's diffuse and specular and the group's own
// equality; attributes take no part.
bool operator==(const qlSurfaceProperties& a, const qlSurfaceProperties& b);
bool operator!=(const qlSurfaceProperties& a, const qlSurfaceProperties& b);
