#pragma once
// qlSceneNode: the base of every node of the scene graph and of the game's
// own node classes. It keeps the tree links, a name, an optional
// local-to-parent transform (none means identity), a tree and a node
// bounding volume, three optional behaviours and the attribute word.
// Deleting a node deletes its whole subtree. Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "graphics/scene/QL_CameraSpaceFrustum.h"
#include "graphics/scene/QL_HeapObject.h"

class bqSerialiser;
class qlCamera;
class qlDisplayList;
class qlScene;
class qlSceneNode;
class qlSceneValidationInfo;
class qlViewport;

enum qlSceneNodeAttribute : uint32_t {
  qlSceneNodeAttribute_Visible = 0x1,
  qlSceneNodeAttribute_VisibleTree = 0x2,
  qlSceneNodeAttribute_MeshSurface = 0x100,
  qlSceneNodeAttribute_KeepTransform = 0x400,
  qlSceneNodeAttribute_KeepName = 0x800,
  qlSceneNodeAttribute_Scene = 0x2000,
};

// The attribute bits a scene file stores: KeepName and the application bits.
constexpr uint32_t c_qlSceneNodeStoredAttributes = 0xFFFF0800u;
constexpr uint32_t c_qlSceneNodeDefaultAttributes = 0xF2u;

// Insert positions of SetParent.
constexpr int c_qlSceneNodeInsertHead = 0;
constexpr int c_qlSceneNodeInsertTail = 0x7FFFFFFF;

// Flag bits of qlSceneOptimiserInfo that the node base handles.
enum qlSceneOptimiserFlag : uint32_t {
  qlSceneOptimiserFlag_Recurse = 0x1,
  qlSceneOptimiserFlag_BakeTransform = 0x4,
  qlSceneOptimiserFlag_UpdateBoundingVolumeTree = 0x4000,
  qlSceneOptimiserFlag_RebuildBoundingVolumeTree = 0x100000,
  qlSceneOptimiserFlag_StripNames = 0x200000,
  qlSceneOptimiserFlag_BakeRotation = 0x400000,
  qlSceneOptimiserFlag_BakeScale = 0x800000,
  qlSceneOptimiserFlag_KeepExplicitTransform = 0x20000000,
};

struct qlSceneOptimiserInfo {
  uint32_t flags = 0;
  qlGeometryDescription description;
};

// Who owns a behaviour handed to a node.
enum qlSceneNodeBehaviourUsage : int {
  qlSceneNodeBehaviourUsage_Owned = 0,   // attached; deleted with the node or when replaced
  qlSceneNodeBehaviourUsage_Shared = 1,  // the caller keeps it alive
};

class qlSceneNodeBehaviour : public qlHeapObject {
 public:
  qlSceneNodeBehaviour() : m_owner(nullptr) {}
  ~qlSceneNodeBehaviour() override {}
  // A new copy, or null.
  virtual qlSceneNodeBehaviour* Clone() const { return nullptr; }
  virtual void Attach(qlSceneNode* owner) { m_owner = owner; }
  qlSceneNode* GetOwner() const { return m_owner; }

 private:
  qlSceneNode* m_owner;  // null while shared
};

class qlSceneNodeCullBehaviour : public qlSceneNodeBehaviour {
 public:
  enum CullResult : int {
    CullResult_NoChange = 0,
    CullResult_Render = 1,
    CullResult_DoNotRender = 2,
  };
  virtual CullResult PreCull() { return CullResult_NoChange; }
  virtual CullResult PostCull(CullResult result) { return CullResult_NoChange; }
};

class qlSceneNodeRenderBehaviour : public qlSceneNodeBehaviour {
 public:
  virtual void PreRender() {}
  virtual void PostRender() {}
};

class qlSceneNodeUpdateBehaviour : public qlSceneNodeBehaviour {
 public:
  virtual void Update() {}
};

// A node name in the string manager's pooled storage; null means unnamed.
class qlSimpleString {
 public:
  qlSimpleString() : m_text(nullptr) {}
  // Frees nothing itself: the owner releases the old storage first.
  void Create(const char* text);
  void Release();
  const char* Get() const { return m_text ? m_text : ""; }
  bool IsNull() const { return m_text == nullptr; }

 private:
  char* m_text;
};

class qlSceneNode : public qlHeapObject {
 public:
  enum RotationType : int {
    RotationType_Local = 0,         // about the node's own axes
    RotationType_Parent = 1,        // about the parent's origin and axes
    RotationType_ParentAtNode = 2,  // about the parent's axes through the node's position
    RotationType_SceneAtNode = 3,   // about the scene's axes through the node's position
  };

  qlSceneNode();
  ~qlSceneNode() override;

  virtual void Update();
  virtual void Cull();
  virtual void Render() {}
  virtual void GenerateStats(int* a, int* b, int* c, int* d, int* e, int* f);
  virtual void TransformCoordinates(const mlTransform& t);
  virtual void Optimise(qlSceneOptimiserInfo& info);
  virtual void Validate(qlSceneValidationInfo& info);
  virtual void SerialiseData(bqSerialiser& s);
  virtual void CloneData(qlSceneNode& clone) const;

  // Hierarchy. Position 0 inserts at the head, 0x7FFFFFFF at the tail, p
  // (1 .. child count) after the child at index p - 1.
  void SetParent(qlSceneNode* parent, int position);
  void AddChild(qlSceneNode* node, int position);
  void RemoveChild(qlSceneNode* node);
  qlSceneNode* GetParent() const { return m_parent; }
  qlSceneNode* GetFirstChild() const { return m_firstChild; }
  qlSceneNode* GetNextSibling() const { return m_nextSibling; }
  // Index below 1 gives the first child; null past the last.
  qlSceneNode* GetChild(int index) const;
  int GetChildCount() const;
  void SetDepth(int depth);
  int GetDepth() const { return m_depth; }
  qlScene* GetScene() const;

  // Names.
  void SetName(const char* name);
  const char* GetName() const { return m_name.Get(); }
  bool HasName() const { return !m_name.IsNull(); }
  qlSceneNode* FindNode(const char* name);
  qlSceneNode* FindNodeCaseInsensitive(const char* name);

  // Attributes.
  uint32_t GetAttributes() const { return m_attributes; }
  void SetAttributes(uint32_t attributes) { m_attributes = attributes; }
  void AddAttributes(uint32_t bits) { m_attributes |= bits; }
  void RemoveAttributes(uint32_t bits) { m_attributes &= ~bits; }
  bool HasAttributes(uint32_t bits) const { return (m_attributes & bits) == bits; }

  // Transform; a missing transform is the identity.
  void SetLocalToParentTransform(const mlTransform& t);
  // The stored transform, or null for the identity.
  const mlTransform* GetLocalToParentTransformPointer() const { return m_transform; }
  mlTransform GetLocalToParentTransform() const;
  void SetPosition(const mlVector3D& position);
  void SetOrientation(const mlQuaternion& orientation);
  void SetScale(float scale);
  mlVector3D GetPosition() const;
  mlQuaternion GetOrientation() const;
  float GetScale() const;
  void Rotate(RotationType type, const mlQuaternion& q);
  void Rotate(RotationType type, mlAxis axis, float angle);
  // Keeps an explicit identity transform (optimiser bit 0x20000000).
  void CreateTransform();

  // Bounding volumes.
  void SetBoundingVolume(const qlBoundingVolume& v) { m_nodeVolume = v; }
  void SetBoundingVolumeTree(const qlBoundingVolume& v) { m_treeVolume = v; }
  void DeleteBoundingVolume() { m_nodeVolume = qlSharedBoundingVolumeZero; }
  void DeleteBoundingVolumeTree() { m_treeVolume = qlSharedBoundingVolumeInfinite; }
  const qlBoundingVolume& GetBoundingVolume() const { return m_nodeVolume; }
  const qlBoundingVolume& GetBoundingVolumeTree() const { return m_treeVolume; }

  // Behaviours.
  void SetCullBehaviour(qlSceneNodeCullBehaviour* b, qlSceneNodeBehaviourUsage usage);
  void SetRenderBehaviour(qlSceneNodeRenderBehaviour* b, qlSceneNodeBehaviourUsage usage);
  void SetUpdateBehaviour(qlSceneNodeUpdateBehaviour* b, qlSceneNodeBehaviourUsage usage);
  qlSceneNodeCullBehaviour* GetCullBehaviour() const { return m_cullBehaviour; }
  qlSceneNodeRenderBehaviour* GetRenderBehaviour() const { return m_renderBehaviour; }
  qlSceneNodeUpdateBehaviour* GetUpdateBehaviour() const { return m_updateBehaviour; }

  void SetDisplayListIndex(int index) { m_displayListIndex = index; }
  int GetDisplayListIndex() const { return m_displayListIndex; }

  // Cloning: a node of the same registered class, placed under this node's
  // parent; an unregistered class clones as a plain node.
  qlSceneNode* Clone() const;
  qlSceneNode* CloneTree() const;
  static uint32_t GetDefaultCloneOptions() { return s_defaultCloneOptions; }

  // Scene files.
  void Serialise(bqSerialiser& s);
  void SerialiseChildren(bqSerialiser& s);

  // Validation.
  void ValidateTree(qlSceneValidationInfo& info);

  static uint32_t s_defaultCloneOptions;

 private:
  qlSceneNode(const qlSceneNode&) = delete;
  qlSceneNode& operator=(const qlSceneNode&) = delete;

  mlTransform& EnsureTransform();
  void DropTransformIfIdentity();

  qlSceneNode* m_parent;
  qlSceneNode* m_nextSibling;
  qlSceneNode* m_firstChild;
  qlSceneNode* m_lastChild;  // appends take constant time (flat scenes have thousands)
  uint32_t m_attributes;
  mlTransform* m_transform;
  qlSceneNodeCullBehaviour* m_cullBehaviour;
  qlSceneNodeRenderBehaviour* m_renderBehaviour;
  qlBoundingVolume m_treeVolume;
  qlBoundingVolume m_nodeVolume;
  qlSimpleString m_name;
  qlSceneNodeUpdateBehaviour* m_updateBehaviour;
  int32_t m_depth;
  int32_t m_displayListIndex;
};

// True when the transform is exactly the identity.
bool qlIsIdentityTransform(const mlTransform& t);

// The state of one cull traversal.
class qlSceneTraversalInfo {
 public:
  static constexpr int c_maxDisplayLists = 16;
  static constexpr int c_matrixStackSize = 64;

  qlSceneTraversalInfo(qlDisplayList* const* lists, int count, qlViewport& viewport, uint32_t attributeMask,
                       uint32_t attributeValue, qlCamera& camera);

  static void SetTraversalInfo(qlSceneTraversalInfo& info) { s_current_traversal_info = &info; }

  // The entry that maps the current node's coordinates into camera space.
  mlMatrix3x4& CurrentMatrix() { return m_matrixStackTop[-1]; }
  // Pushes a new entry (a copy of the current one); false when the stack is full.
  bool PushMatrix();
  void PopMatrix() { --m_matrixStackTop; }
  int GetMatrixStackDepth() const { return static_cast<int>(m_matrixStackTop - m_matrixStack); }
  qlDisplayList* GetDisplayList(int index) const;

  uint8_t m_flag;
  uint32_t m_attributeMask;
  uint32_t m_attributeValue;
  qlCameraSpaceFrustum m_frustum;
  qlCamera* m_camera;
  qlViewport* m_viewport;
  mlMatrix3x4* m_matrixStackTop;
  qlDisplayList* m_displayLists[c_maxDisplayLists];
  int m_displayListCount;
  mlMatrix3x4 m_matrixStack[c_matrixStackSize];
  mlMatrix3x4* m_matrixStackEnd;

  static qlSceneTraversalInfo* s_current_traversal_info;
};

namespace qlCullTraversalInternal {
extern uint8_t g_allInView;
}

namespace qlSceneNodeInternal {
// Filled by the instance node's module: the root of the prototype that an
// instance shows, or null for any other node. The optimiser's recursion and
// volume update reach into prototypes through it.
extern qlSceneNode* (*g_instancePrototypeRoot)(const qlSceneNode* node);
}

// Static functions over node trees.
class qlSceneUtil {
 public:
  static qlSceneNode* GetSceneNodeRoot(const qlSceneNode* node);
  // Pre-order walk of root's subtree, root first; null after the last.
  static qlSceneNode* GetNextInTreeTraversal(const qlSceneNode* root, const qlSceneNode* current);
  // Maps points in from's coordinates into to's; the nodes share a root.
  static void BuildTransform(mlTransform& out, const qlSceneNode* from, const qlSceneNode* to);
  static void BuildLocalToWorldTransform(mlTransform& out, const qlSceneNode* node);
  static mlVector3D GetWorldSpacePosition(const qlSceneNode* node);
  static void SetParentFixedInWorldSpace(qlSceneNode* node, qlSceneNode* newParent);
  static zorString GetSceneNodeDescription(const qlSceneNode* node);
  static zorString TraceSceneNode(const qlSceneNode* node);
  static zorString TraceSceneNodeAncestors(const qlSceneNode* node);
};
