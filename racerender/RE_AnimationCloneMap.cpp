/*
 * Holds paired lists of source and replacement colours and texture names, plus one placement, and
 * stamps them onto a cloned figure. The map is filled first; Apply then walks the node's tree,
 * swaps whatever matches on each mesh element and finally places the node itself. Entry i of a
 * source list belongs to entry i of its clone list, so the two must grow together. Apply leaves
 * the map unchanged.
 */
#include "racerender/RE_AnimationCloneMap.h"

#include <cmath>

#include "foundation/ZOR_Debug.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_TextureArchive.h"

reAnimationCloneMap::reAnimationCloneMap() : m_position(0.0f, 0.0f, 0.0f), m_orientation(mlQuaternionIdentity) {}

reAnimationCloneMap::~reAnimationCloneMap() {}

void reAnimationCloneMap::AddColorEntry(const qlColor& source, const qlColor& clone) {
  m_sourceColors.push_back(source);
  m_cloneColors.push_back(clone);
}

void reAnimationCloneMap::AddTextureEntry(const zorString& source, const zorString& clone) {
  m_sourceTextures.push_back(source);
  m_cloneTextures.push_back(clone);
}

void reAnimationCloneMap::SetDataExceptTexture(const reAnimationCloneMap* other) {
  if (!other || other == this) return;
  m_sourceColors = other->m_sourceColors;
  m_cloneColors = other->m_cloneColors;
  m_position = other->m_position;
  m_orientation = other->m_orientation;
}

int reAnimationCloneMap::GetIndex(const std::vector<zorString>& list, const zorString& name) {
  // The first match wins, so a second entry for the same texture name has no effect.
  for (size_t i = 0; i < list.size(); ++i)
    if (zorStringCompareNoCase(list[i].c_str(), name.c_str()) == 0) return int(i);
  return -1;
}

void reAnimationCloneMap::Apply(qlSceneNode* node, const zorString& suffix) const {
  if (!node) return;
  for (qlSceneNode* n = node; n; n = qlSceneUtil::GetNextInTreeTraversal(node, n)) {
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n);
    if (!mesh) continue;
    for (int e = 0; e < mesh->GetElementCount(); ++e) {
      qlSurfaceProperties* p = mesh->GetElement(e).GetSurfaceProperties();
      if (!p) continue;
      // The archive's own blend choice would change the element's look.
      const bool autoBlend = g_autoSurfaceBlend;
      g_autoSurfaceBlend = false;
      reTextureArchive* archive = reTextureArchive::s_instance;
      // Without an archive the loop body never runs: textures stay as they are, while colours and
      // placement still change.
      for (int stage = 0; stage < 2 && archive; ++stage) {
        qlTexture* t = p->GetTexture(stage);
        if (!t) continue;
        const int i = GetIndex(m_sourceTextures, t->GetName());
        if (i < 0) continue;
        zorString name = m_cloneTextures[size_t(i)];
        if (!suffix.empty()) name += suffix;
        p->SetTexture(stage, archive->GetTexture(name.c_str()));
      }
      g_autoSurfaceBlend = autoBlend;
      const qlColor c = p->GetMaterial().GetDiffuse();
      qlColor out = c;
      // Each entry is compared with the untouched colour c, not with out, so a replacement that
      // equals another source colour is not swapped again. If several sources match, the last one
      // wins. Alpha carries over from c.
      for (size_t k = 0; k < m_sourceColors.size(); ++k) {
        const qlColor& s = m_sourceColors[k];
        if (std::fabs(c.r - s.r) < c_colourTolerance && std::fabs(c.g - s.g) < c_colourTolerance &&
            std::fabs(c.b - s.b) < c_colourTolerance) {
          out.r = m_cloneColors[k].r;
          out.g = m_cloneColors[k].g;
          out.b = m_cloneColors[k].b;
        }
      }
      p->GetMaterial().SetDiffuse(out);
    }
  }
  // This runs even for a map that was never filled, which puts node at the origin with the
  // identity orientation.
  node->SetPosition(m_position);
  node->SetOrientation(m_orientation);
}

char* itoa(char* buffer, size_t bufferSize, int value, int /*base*/) {
  if (!buffer || bufferSize < 5) zorFATAL("itoa -- a buffer of %u bytes, 5 wanted\n", unsigned(bufferSize));
  if (value < 0) zorFATAL("itoa -- negative value %d\n", value);
  // Four digits and the end byte fill the five bytes demanded above: 12345 gives "2345", and 10007
  // gives "7" without leading zeros.
  value %= 10000;
  char digits[4];
  int n = 0;
  do {
    digits[n++] = char('0' + value % 10);
    value /= 10;
  } while (value > 0);
  for (int i = 0; i < n; ++i) buffer[i] = digits[n - 1 - i];
  buffer[n] = '\0';
  return buffer;
}
