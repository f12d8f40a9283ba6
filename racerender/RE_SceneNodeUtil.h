#pragma once
// Scene utilities the model archive uses when it prepares a track: fog
// shader blocks by vertex format, and texture-name lists (word files) that
// move meshes to a display list or give them an attribute. Also the visitor
// that leaves a mesh with a single state block. Main thread only.
#include <cstdint>
#include <set>

#include "foundation/ZOR_String.h"
#include "graphics/ps2/QL_Visitor.h"

class qlSceneNode;

struct reStringLessNoCase {
  bool operator()(const zorString& a, const zorString& b) const;
};
typedef std::set<zorString, reStringLessNoCase> reCaseInsensitiveStringSet;

// Gives each geometry set the fog shader block of its vertex format.
class reApplyFogShaderBlock : public qlVisitor_GeometrySet {
 public:
  enum VertexFormat : int {
    VertexFormat_PT = 5,
    VertexFormat_PNT = 6,
    VertexFormat_PCT = 7,
    VertexFormat_PTT = 9,
    VertexFormat_PNTT = 10,
    VertexFormat_PCTT = 11,
  };
  reApplyFogShaderBlock(uint32_t pt, uint32_t pct, uint32_t pnt, uint32_t ptt, uint32_t pctt, uint32_t pntt);
  // Other formats are left alone.
  void Visit(qlGeometrySet& set, qlMeshSurface& surface) const override;

 private:
  uint32_t m_pt, m_pct, m_pnt, m_ptt, m_pctt, m_pntt;
};

// One device state block, holding the device's current states, for the
// first element; the other elements lose theirs.
class reCreateFirstStateBlock : public qlVisitor_MeshSurface {
 public:
  void Visit(qlMeshSurface& surface) const override;
};

class reSceneNodeUtil {
 public:
  static void SetFogShaderBlocks(uint32_t pt, uint32_t pct, uint32_t pnt, uint32_t ptt, uint32_t pctt, uint32_t pntt);
  // The root's tree and every prototype's: mesh surfaces on one of the
  // display lists get the fog block of each geometry set's vertex format.
  static void SetMeshSurfacesOnDisplayListsToUseFogShader(qlSceneNode* root, const int* lists, int count);
  // Every non-empty word of the text file (white space separates; no
  // comments). A missing file leaves the set as it was; a word of 128
  // characters or more ends the reading, keeping the words before it.
  static int CreateCaseInsensitiveStringSetFromTextFile(const zorString& path, reCaseInsensitiveStringSet* names);
  // The root's tree and every prototype's: a mesh with an element whose
  // stage-0 texture is named in the file goes to the display list.
  static void SetMeshSurfacesWithTextureFromListToDisplayList(qlSceneNode* root, int list, const zorString& path);
  // The root's tree only: a mesh with such an element (with all, every
  // element such) gets the attribute bits; an element without texture is
  // not named.
  static void SetMeshSurfacesWithTextureFromListAttribute(qlSceneNode* root, uint32_t attributes,
                                                          const zorString& path, bool all);

  static uint32_t s_fogShadersForPT;
  static uint32_t s_fogShadersForPCT;
  static uint32_t s_fogShadersForPNT;
  static uint32_t s_fogShadersForPTT;
  static uint32_t s_fogShadersForPCTT;
  static uint32_t s_fogShadersForPNTT;
};
