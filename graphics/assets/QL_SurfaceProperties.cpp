/*
 * Keeps what a surface is drawn with (two texture stages, a material, attribute bits and a
 * render-state group) and pushes the textures and group to the device in Apply. While
 * g_autoSurfaceBlend is on, setting a texture or material also rewrites the group's pixel blend,
 * so a blend chosen by hand must be set after them. Streams hold textures by name, and reading
 * looks them up again in the texture archive.
 */
#include "graphics/assets/QL_SurfaceProperties.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_AssetDevice.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_TextureArchive.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

bool g_autoSurfaceBlend = true;
bool g_loadDetailTextures = true;
const zorString g_quenvarDetailTextureDirectory("detail/");

namespace {
int CheckedStage(int stage) {
  if (stage < 0 || stage > 1) zorFATAL("qlSurfaceProperties -- texture stage %d out of range (0-1)", stage);
  return stage;
}

qlTexture* FindTexture(const zorString& name) {
  qlTextureArchive* archive = qlTextureArchive::GetInstance();
  if (name.empty() || !archive) return nullptr;
  return archive->GetTexture(name.c_str());
}

// Writing replaces name with the texture's own, or with an empty one for null, which FindTexture
// turns back into null on reading.
void SerialiseTextureName(bqSerialiser& s, const char* label, qlTexture* texture, zorString& name) {
  if (s.IsOutput()) name = texture ? texture->GetName() : zorString();
  s.TextFormatting(label);
  s.StringData(name);
  s.TextNewLine();
}
}  // namespace

qlSurfaceProperties::qlSurfaceProperties()
    : m_texture{nullptr, nullptr}, m_group(qlRenderStateManager::s_defaultRenderState), m_attributes(0) {}

qlSurfaceProperties::qlSurfaceProperties(const qlSurfaceProperties& other) : qlSurfaceProperties() { *this = other; }

qlSurfaceProperties& qlSurfaceProperties::operator=(const qlSurfaceProperties& other) {
  m_texture[0] = other.m_texture[0];
  m_texture[1] = other.m_texture[1];
  m_group = other.m_group;
  m_attributes = other.m_attributes;
  m_material = other.m_material;
  return *this;
}

// Resets the textures, group and attributes; the material keeps its values.
void qlSurfaceProperties::Initialise() {
  m_texture[0] = m_texture[1] = nullptr;
  m_group = qlRenderStateManager::s_defaultRenderState;
  m_attributes = 0;
}

// The blend follows the texture just given, whichever its stage, while SetMaterial always judges
// by stage 0.
void qlSurfaceProperties::SetTexture(int stage, qlTexture* texture) {
  m_texture[CheckedStage(stage)] = texture;
  if (g_autoSurfaceBlend) m_group.SetPixelBlendMode(qlRenderStateManager::GetDefaultPixelBlend(texture, &m_material));
}

qlTexture* qlSurfaceProperties::GetTexture(int stage) const { return m_texture[CheckedStage(stage)]; }

void qlSurfaceProperties::SetMaterial(const qlMaterial& material) {
  m_material = material;
  if (g_autoSurfaceBlend)
    m_group.SetPixelBlendMode(qlRenderStateManager::GetDefaultPixelBlend(m_texture[0], &m_material));
}

void qlSurfaceProperties::SetAttribute(uint32_t bits, bool on) {
  if (on)
    m_attributes |= bits;
  else
    m_attributes &= ~bits;
}

void qlSurfaceProperties::Apply(const qlMeshElement* element) const {
  if (g_qlAssetDeviceHooks.setTexture) {
    // Stage 0 has to be read before it is set. When its texture changes, stage 1 is cleared, so
    // the second texture of the surface drawn before does not carry over.
    const qlTexture* previous = g_qlAssetDeviceHooks.getTexture ? g_qlAssetDeviceHooks.getTexture(0) : nullptr;
    g_qlAssetDeviceHooks.setTexture(0, m_texture[0]);
    if (previous != m_texture[0]) g_qlAssetDeviceHooks.setTexture(1, nullptr);
    if (m_texture[1]) g_qlAssetDeviceHooks.setTexture(1, m_texture[1]);
  }
  qlRenderStateManager::ApplyStateGroup(m_group);
}

void qlSurfaceProperties::Serialise(bqSerialiser& s) {
  s.BeginBlock("SurfaceProperties");
  const int version = qlSerialiseVersion(s, 2, qlVersionCompatibility_Backward);
  zorString name0, name1;
  SerialiseTextureName(s, "Texture\t", m_texture[0], name0);
  if (version >= 2) SerialiseTextureName(s, "Texture1\t", m_texture[1], name1);
  if (s.IsInput()) {
    qlTexture* texture0 = FindTexture(name0);
    qlTexture* texture1 = FindTexture(name1);
    g_autoSurfaceBlend = false;
    SetTexture(0, texture0);
    SetTexture(1, texture1);
    // With no second texture found, a base texture that has FileOpacity looks for a namesake in
    // the detail directory: "wall" tries "detail/wall", which is taken only if it is loaded.
    if (g_loadDetailTextures && texture0 && texture0->HasOption(qlTexture::FileOpacity) && !texture1) {
      qlTexture* detail = FindTexture(g_quenvarDetailTextureDirectory + name0);
      if (detail && detail->IsLoaded()) SetTexture(1, detail);
    }
    g_autoSurfaceBlend = true;
  }
  qlMaterial material = m_material;
  qlSerialise(s, material);
  // Writing leaves the surface as it is: only a read recomputes the blend.
  if (s.IsInput()) SetMaterial(material);
  // Has to come after SetMaterial, which on reading has just recomputed the pixel blend; the
  // stored group then replaces that result.
  m_group.Serialise(s);
  s.EndBlock(c_defaultComment);
}

// Attributes take no part, nor do the group's flip, filter and cull fields, so surfaces that
// differ only there compare equal.
bool operator==(const qlSurfaceProperties& a, const qlSurfaceProperties& b) {
  const qlMaterial& ma = a.GetMaterial();
  const qlMaterial& mb = b.GetMaterial();
  return a.GetTexture(0) == b.GetTexture(0) && a.GetTexture(1) == b.GetTexture(1) &&
         ma.GetDiffuse().r == mb.GetDiffuse().r && ma.GetDiffuse().g == mb.GetDiffuse().g &&
         ma.GetDiffuse().b == mb.GetDiffuse().b && ma.GetOpacity() == mb.GetOpacity() &&
         ma.GetSpecular() == mb.GetSpecular() && a.GetRenderStateGroup() == b.GetRenderStateGroup();
}

bool operator!=(const qlSurfaceProperties& a, const qlSurfaceProperties& b) { return !(a == b); }
