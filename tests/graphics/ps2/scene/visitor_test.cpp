/*
 * Checks the visitors that walk scene trees and mesh elements, and those that change what they
 * reach. A walking visitor holds a pointer to another visitor and hands it the items it selects,
 * so walks, filters and actions are combined by nesting, with a leaf at the end. The recording
 * leaves append names to the fixture's vector; Run clears it, applies the visitor and returns a
 * copy, so an expectation covers both selection and order. Visitors are linked by address and must
 * stay alive during the call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_Visitor.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_SceneNodeInstance.h"
#include "partition_test_util.h"

namespace {

// Visit is const, so results leave through a pointer. It has no default and must be set before the
// visitor is used.
class Names : public qlVisitor_SceneNode {
 public:
  void Visit(qlSceneNode& node) const override { names->push_back(node.GetName()); }
  std::vector<std::string>* names;
};

class Elements : public qlVisitor_MeshElement {
 public:
  void Visit(qlMeshElement& e, qlMeshSurface& s) const override {
    const qlTexture* t = e.GetSurfaceProperties()->GetTexture(0);
    names->push_back(t ? t->GetName().c_str() : "-");
  }
  std::vector<std::string>* names;
};

qlSceneNode* Node(qlSceneNode* parent, const char* name, uint32_t attributes) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->SetAttributes(attributes);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

class VisitorTest : public PartitionTest {
 protected:
  void SetUp() override {
    PartitionTest::SetUp();
    archive = new qlPrototypeArchive;
    // root(1) { a(3) { a1(0) } b(2) { instance -> proto(1) { p1 } } }
    root = Node(nullptr, "root", 0x1);
    qlSceneNode* a = Node(root, "a", 0x3);
    Node(a, "a1", 0x0);
    qlSceneNode* b = Node(root, "b", 0x2);
    qlSceneNode* proto = Node(nullptr, "proto", 0x1);
    Node(proto, "p1", 0x1);
    prototype = new qlSceneNodePrototype(proto);
    qlSceneNodeInstance* instance = new qlSceneNodeInstance;
    instance->SetName("instance");
    instance->Initialise(prototype);
    // Set after Initialise, so that 0 is the value the attribute filters find.
    instance->SetAttributes(0x0);
    instance->SetParent(b, c_qlSceneNodeInsertTail);
  }
  void TearDown() override {
    // The tree contains the instance, so it goes before the archive.
    delete root;
    delete archive;
    PartitionTest::TearDown();
  }
  std::vector<std::string> Run(const qlVisitor_SceneNode& v, qlSceneNode& at) {
    names.clear();
    qlVisitorAliases::ForSceneNode(at, v);
    return names;
  }
  qlPrototypeArchive* archive = nullptr;
  qlSceneNodePrototype* prototype = nullptr;
  qlSceneNode* root = nullptr;
  std::vector<std::string> names;
};

TEST_F(VisitorTest, TreeVisitorsOrdersAndFilters) {
  Names leaf;
  leaf.names = &names;
  const qlVisitor_ForEachNodeInTree tree(&leaf);
  const qlVisitor_ForEachNodeInTreeWithInstances withInstances(&leaf);
  // A node matches when one or more bits of the mask are set; passing false selects the nodes with
  // none of them. For 0x3 the first form takes root (1), a (3) and b (2), the second a1 and the
  // instance (both 0).
  const qlVisitor_ForEachNodeWithAttribute visible(&leaf, 0x1, true), notVisible(&leaf, 0x1, false),
      anyOfTwo(&leaf, 0x3, true), noneOfTwo(&leaf, 0x3, false);
  using V = std::vector<std::string>;
  EXPECT_EQ(Run(tree, *root), (V{"root", "a", "a1", "b", "instance"}));
  EXPECT_EQ(Run(tree, *root->FindNode("a1")), (V{"a1"}));
  // The prototype's root just before its instance; its children only if asked for.
  EXPECT_EQ(Run(withInstances, *root), (V{"root", "a", "a1", "b", "proto", "instance"}));
  EXPECT_EQ(Run(visible, *root), (V{"root", "a"}));
  // a1 is reported although its parent a fails the filter: a node that does not match is still
  // descended into.
  EXPECT_EQ(Run(notVisible, *root), (V{"a1", "b", "instance"}));
  EXPECT_EQ(Run(anyOfTwo, *root), (V{"root", "a", "b"}));
  EXPECT_EQ(Run(noneOfTwo, *root), (V{"a1", "instance"}));
  // An inner tree visitor descends into what the outer one hands it.
  const qlVisitor_ForEachNodeInTree deep(&leaf);
  const qlVisitor_ForEachNodeInTreeWithInstances outer(&deep);
  // The outer visitor hands over b, proto and instance, and deep walks down from each. b yields b
  // and instance, proto yields proto and p1, and instance yields itself again, hence its two
  // entries.
  EXPECT_EQ(Run(outer, *root->FindNode("b")), (V{"b", "instance", "proto", "p1", "instance"}));
}

TEST_F(VisitorTest, ActionsOnNodes) {
  const qlVisitor_ApplyDisplayListIndex list(3);
  const qlVisitor_ApplySceneNodeAttribute set(0x30000, true), clear(0x1, false);
  qlVisitorAliases::ForSceneNode(*root, qlVisitor_ForEachNodeInTree(&list));
  qlVisitorAliases::ForSceneNode(*root, qlVisitor_ForEachNodeInTree(&set));
  // Limited to the subtree of a, which goes from 0x3 to 0x30003 and then 0x30002. The root lies
  // outside it and keeps bit 0x1.
  qlVisitorAliases::ForSceneNode(*root->FindNode("a"), qlVisitor_ForEachNodeInTree(&clear));
  EXPECT_EQ(root->FindNode("a1")->GetDisplayListIndex(), 3);
  EXPECT_EQ(root->GetAttributes(), 0x30001u);
  EXPECT_EQ(root->FindNode("a")->GetAttributes(), 0x30002u);
  EXPECT_EQ(root->FindNode("b")->GetAttributes(), 0x30002u);
}

class MeshVisitorTest : public PartitionTest {
 protected:
  void SetUp() override {
    PartitionTest::SetUp();
    // The textures are declared before the mesh, so the mesh that points at them is destroyed
    // first.
    mesh.AppendElement(qlMaterial(qlColor(1.0f, 0.5f, 0.25f, 0.3f), 0), &road);
    mesh.AppendElement(qlMaterialDefault, nullptr);
    mesh.AppendElement(qlMaterialDefault, &kerb).GetSurfaceProperties()->SetTexture(1, &road);
  }
  std::vector<std::string> Run(const qlVisitor_MeshSurface& v) {
    names.clear();
    qlVisitorAliases::ForMeshSurface(mesh, v);
    return names;
  }
  qlTexture road{"Road", "road.dtf"};
  qlTexture kerb{"kerb", "kerb.dtf"};
  qlMeshSurface mesh;
  std::vector<std::string> names;
};

TEST_F(MeshVisitorTest, ElementFiltersMatchTextureNamesAndColours) {
  Elements leaf;
  leaf.names = &names;
  using V = std::vector<std::string>;
  EXPECT_EQ(Run(qlVisitor_ForEachElement(&leaf)), (V{"Road", "-", "kerb"}));
  // Case is ignored and stage 0 alone is compared: the kerb element has Road on stage 1 and is not
  // selected.
  EXPECT_EQ(Run(qlVisitor_ForEachElementWithTexture(&leaf, "rOAD")), (V{"Road"}));
  EXPECT_EQ(Run(qlVisitor_ForEachElementWithTexture(&leaf, "KERB")), (V{"kerb"}));
  EXPECT_EQ(Run(qlVisitor_ForEachElementWithTexture(&leaf, "")), V{});
  // The material's alpha takes no part; the visitor's must be 1.
  EXPECT_EQ(Run(qlVisitor_ForEachElementWithColor(&leaf, qlColor(1.0f, 0.5f, 0.25f, 1.0f))), (V{"Road"}));
  EXPECT_EQ(Run(qlVisitor_ForEachElementWithColor(&leaf, qlColor(1.0f, 0.5f, 0.25f, 0.3f))), V{});
  EXPECT_EQ(Run(qlVisitor_ForEachElementWithColor(&leaf, qlColor(1.0f, 1.0f, 1.0f, 1.0f))), (V{"-", "kerb"}));
}

class TextureNames : public qlVisitor_Texture {
 public:
  void Visit(qlTexture& t) const override { names->push_back(t.GetName().c_str()); }
  std::vector<std::string>* names;
};

TEST_F(MeshVisitorTest, TexturesOfEveryStageInOrder) {
  TextureNames leaf;
  leaf.names = &names;
  const qlVisitor_ForEachTexture textures(&leaf);
  const qlVisitor_ForEachSurfaceProperties properties(&textures);
  // Null stages are skipped, which drops the untextured element. Repeats are kept, so Road comes
  // once from stage 0 and once from stage 1 of the kerb element.
  EXPECT_EQ(Run(qlVisitor_ForEachElement(&properties)), (std::vector<std::string>{"Road", "kerb", "Road"}));
}

TEST_F(MeshVisitorTest, BlendVisitorsWriteOnlyTheirOwnBits) {
  qlSurfaceProperties& p = *mesh.GetElement(0).GetSurfaceProperties();
  qlRenderStatePackedGroup g;
  // The starting fields are pixel 2, texture 1 and clamp 3, none of which a visitor here writes,
  // so a field that was wrongly overwritten shows.
  g.SetPixelBlendMode(qlPixelBlendMode_AlphaBlend);
  g.SetTextureBlendMode(qlTextureBlendMode_Decal);
  g.SetTextureClampMode(3);
  struct Case {
    const char* name;
    const qlVisitor_SurfaceProperties* visitor;
    int pixel, texture;
  };
  const qlVisitor_ApplyTextureBlend texture(0x14);  // low four bits: 4
  const qlVisitor_ApplyPixelBlend pixel(0x2D);      // low five bits: 13
  const qlVisitor_ApplyBlendModes both(0x14, 0x2D);
  const Case cases[] = {{"texture blend", &texture, 2, 4}, {"pixel blend", &pixel, 13, 1}, {"both", &both, 13, 4}};
  for (const Case& c : cases) {
    // Each case starts from the same packed state; otherwise bits written by the case before could
    // hide a missing write.
    p.SetRenderStateGroup(g);
    const qlVisitor_ForEachSurfaceProperties properties(c.visitor);
    qlVisitorAliases::ForMeshSurface(mesh, qlVisitor_ForEachElementWithTexture(&properties, "road"));
    const qlRenderStatePackedGroup& r = p.GetRenderStateGroup();
    EXPECT_EQ(int(r.GetPixelBlendMode()), c.pixel) << c.name;
    EXPECT_EQ(int(r.GetTextureBlendMode()), c.texture) << c.name;
    EXPECT_EQ(r.GetTextureClampMode(), 3) << c.name;
  }
}

}  // namespace
