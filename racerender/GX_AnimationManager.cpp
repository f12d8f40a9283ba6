/*
 * Loads the driver's geometry with its textures drawn from a fixed directory, then assigns
 * textures and shader blocks to the elements of the loaded tree. LoadGeometry wraps the base class
 * loader in temporary archive and texture settings; the two Apply methods do nothing until
 * m_geometry is set. The shader pass goes from general to particular: a diffuse block over the
 * whole tree, then a block for the tacho elements, then the helmet's reflection.
 */
#include "racerender/GX_AnimationManager.h"

#include "graphics/assets/QL_GeometrySet.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_PS2FramePipeline.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "racerender/RE_AnimationDriver.h"
#include "racerender/RE_ModelArchive.h"
#include "racerender/RE_Shaders.h"
#include "racerender/RE_TextureArchive.h"
#include "shell/SH_GameConfig.h"

namespace {

// Writes all four slots, null included, so that no shader left by an earlier caller gets into the
// block. Without a device the result is 0.
uint32_t GxDriverBlock(qlShader* s0, qlShader* s1, qlShader* s2, qlShader* s3) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return 0;
  device->SetShader(0, s0);
  device->SetShader(1, s1);
  device->SetShader(2, s2);
  device->SetShader(3, s3);
  return device->GetShaderBlock();
}

template <typename F>
void GxForEachDriverElement(qlSceneNode* root, F f) {
  for (qlSceneNode* n = root; n; n = qlSceneUtil::GetNextInTreeTraversal(root, n))
    if (qlMeshSurface* m = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n))
      for (int e = 0; e < m->GetElementCount(); ++e) f(m->GetElement(e));
}

bool GxIsTacho(qlMeshElement& e) {
  const qlSurfaceProperties* p = e.GetSurfaceProperties();
  const qlTexture* t = p ? p->GetTexture(0) : nullptr;
  if (!t) return false;
  // The archive may keep the name with its directory.
  const zorString& name = t->GetName();
  // A name such as "teams/texturep/tacho" is cut after the slash at index 14, which leaves "tacho"
  // and matches in either case. A name without a separator is compared whole.
  const size_t cut = name.find_last_of("/\\");
  const zorString base = cut == zorString::npos ? name : name.substr(cut + 1);
  return zorStringCompareNoCase(base.c_str(), "TACHO") == 0;
}

}  // namespace

gxAnimationManager::~gxAnimationManager() {}

bool gxAnimationManager::LoadGeometry(const zorString& path, const zorString& name) {
  reTextureArchive* textures = reTextureArchive::s_instance;
  const reTextureArchive::TextureClass savedClass =
      textures ? textures->GetClassForNewTextures() : reTextureArchive::TextureClass_Default;
  const zorString savedDirectory = textures ? textures->GetDirForModelTextures() : zorString();
  if (textures) textures->SetDirForModelTextures("teams/texturep");
  const qlTextureLoadingMode savedMode = qlTexture::GetLoadingMode();
  // Deferred textures are fetched by LoadDeferredTextures below, which has to run before the old
  // mode and directory come back.
  qlTexture::SetLoadingMode(qlTextureLoadingMode_Deferred);
  const bool loaded = reAnimationManager::LoadGeometry(path, name);
  qlTexture::LoadDeferredTextures();
  qlTexture::SetLoadingMode(savedMode);
  // The archive gets its old settings back whether or not the load succeeded.
  if (textures) {
    textures->RegenerateTextureStats();
    textures->SetClassForNewTextures(savedClass);
    textures->SetDirForModelTextures(savedDirectory.c_str());
  }
  return loaded;
}

reAnimationDriver* gxAnimationManager::CloneDriver() { return reAnimationManager::CloneDriver(); }

void gxAnimationManager::ApplyDriverEffectsTextures() {
  reModelArchive* archive = reModelArchive::s_instance;
  qlSceneNode* helmet = m_geometry ? m_geometry->FindNodeCaseInsensitive("Helmet_geo") : nullptr;
  if (archive && helmet)
    if (qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(helmet))
      archive->ApplyCarReflectionTexture(mesh);
}

void gxAnimationManager::ApplyDriverEffectsShaders() {
  if (!m_geometry) return;
  // At 60 Hz the dual transform shader comes first and the default one follows it; otherwise the
  // default stands alone and the last slot is null.
  const bool sixty = shGameConfig::s_instance && shGameConfig::s_instance->m_activeSetting.m_enable60HzRendering;
  qlShader* t = sixty ? reGetShader(qlShaderName_DualTransform) : g_defaultTransformClipShader;
  qlShader* u = sixty ? g_defaultTransformClipShader : nullptr;
  const uint32_t diffuse = GxDriverBlock(reGetShader("CarDiffuse"), t, u, nullptr);
  GxForEachDriverElement(m_geometry, [diffuse](qlMeshElement& e) {
    if (qlGeometrySet* set = e.GetGeometrySet()) set->SetShaderBlock(diffuse);
  });
  const uint32_t tacho = GxDriverBlock(reGetShader(qlShaderName_TextureTransform),
                                       reGetShader(qlShaderName_ConstantMaterial), t, u);
  // Must follow the diffuse pass: both write the block of the same geometry sets, and the later
  // write stands.
  GxForEachDriverElement(m_geometry, [tacho](qlMeshElement& e) {
    if (!GxIsTacho(e)) return;
    if (qlGeometrySet* set = e.GetGeometrySet()) set->SetShaderBlock(tacho);
  });
  reModelArchive* archive = reModelArchive::s_instance;
  if (archive)
    if (qlMeshSurface* helmet = qlMeshSurfaceUtil::DynamicCastToMeshSurface(m_geometry->FindNode("Helmet_geo")))
      archive->ApplyCarReflectionShader(helmet);
}
