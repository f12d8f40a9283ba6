#pragma once
// reSceneSwitcher: the race scene's one root. Nodes hang in typed slots and
// five ordered groups; its Cull visits them in a fixed order (which is also
// the draw order within each list), with the configured screen-space culling
// ratio for the track stretch and the switcher's far distance for the cars
// and late effects. Main thread only; one switcher at a time.
#include <vector>

#include "graphics/ps2/QL_TextureGroupSwitcher.h"
#include "graphics/scene/QL_SceneNode.h"
#include "racerender/RE_TextureArchive.h"

class qlTextureGroupRegion;

// Does nothing when rendered: marks where the far distance changes.
class jwRenderFarClipNode : public qlSceneNode {
 public:
  void Render() override {}
};

// Flushes the device's texture memory when rendered.
class reRenderFlushNode : public qlSceneNode {
 public:
  void Render() override;
};

// A texture-group switcher whose children are added with an order and made
// children, smallest order first, when the group is captured.
class reOrderedGroup : public qlTextureGroupSwitcher {
 public:
  struct Child {
    qlSceneNode* node;
    int order;
  };

  explicit reOrderedGroup(bool unloadAfterDrawing);
  ~reOrderedGroup() override {}

  void AddChild(qlSceneNode* node, int order);
  bool Capture(qlTextureGroupRegion* region);
  // The children made children, smallest order first, and given the
  // group's display list: Capture's first half, without the textures.
  void PlaceChildren();
  void SetTextureClass(reTextureArchive::TextureClass c) { m_textureClass = c; }
  reTextureArchive::TextureClass GetTextureClass() const { return m_textureClass; }
  void PropogateDisplayListIndex();
  const std::vector<Child>& GetChildRecords() const { return m_children; }

 private:
  std::vector<Child> m_children;
  reTextureArchive::TextureClass m_textureClass;
};

class reSceneSwitcher : public qlSceneNode {
 public:
  enum NodeType : int {
    NodeType_TrackReflection = 1,
    NodeType_HazeAndHorizon = 7,
    NodeType_Cars = 9,
    NodeType_Track = 10,
    NodeType_Contrails = 12,
    NodeType_Debris = 18,
    NodeType_Count = 19,
  };
  enum Group : int {
    Group_TrackEffects = 0,
    Group_PreTrack = 1,
    Group_PreSortedTrack = 2,
    Group_PitAnimation = 3,
    Group_PostTrack = 4,
    Group_Count = 5,
  };

  reSceneSwitcher();
  ~reSceneSwitcher() override;

  void Update() override;
  void Cull() override;

  void AttachSceneNode(qlSceneNode* node, NodeType type, int childPosition);
  void DetachSceneNode(qlSceneNode* node);

  reOrderedGroup& GetGroup(Group g) { return *m_groups[g]; }
  // The node of a single-slot type, or null.
  qlSceneNode* GetSlot(NodeType type) const;
  // The nodes of a list type (9, 10, 12, 13); empty for another type.
  const std::vector<qlSceneNode*>& GetList(NodeType type) const;
  float GetFarDistance() const { return m_farDistance; }
  void SetFarDistance(float d) { m_farDistance = d; }

  static reSceneSwitcher* s_instance;
  // Shared by all switchers; the last one to go deletes them.
  static qlSceneNode* g_farClipNode;
  static qlSceneNode* g_flushNode;

 private:
  reSceneSwitcher(const reSceneSwitcher&) = delete;
  reSceneSwitcher& operator=(const reSceneSwitcher&) = delete;
  qlSceneNode** SingleSlot(int type);
  std::vector<qlSceneNode*>* ListFor(int type);

  qlSceneNode* m_single[19];  // by type; list types unused
  std::vector<qlSceneNode*> m_lists[4];  // types 9, 10, 12, 13
  reOrderedGroup* m_groups[Group_Count];
  float m_farDistance;

  static int s_sharedNodeUsers;
};
