#include "graphics/scene/QL_SceneNodeInstance.h"

#include "foundation/BQ_Directory.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_Prototype.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_SceneOptimiser.h"

static qlSceneNodeLibraryClass s_instanceLibraryClass(5, "Instance", typeid(qlSceneNodeInstance),
                                                      &qlSceneNodeMakerTemplate<qlSceneNodeInstance>::CreateInstance);

static qlSceneNode* InstancePrototypeRoot(const qlSceneNode* node) {
  const qlSceneNodeInstance* instance = dynamic_cast<const qlSceneNodeInstance*>(node);
  if (!instance || !instance->GetPrototype()) return nullptr;
  return instance->GetPrototype()->GetSceneNode();
}

namespace {
struct InstanceHookInstaller {
  InstanceHookInstaller() { qlSceneNodeInternal::g_instancePrototypeRoot = &InstancePrototypeRoot; }
};
InstanceHookInstaller s_installHook;
}  // namespace

qlSceneNodeCullBehaviour::CullResult qlSceneNodeInstanceCullBehaviour::PostCull(CullResult result) {
  if (result == CullResult_Render && m_prototype) {
    if (qlSceneNode* root = m_prototype->GetSceneNode()) root->Cull();
  }
  return CullResult_DoNotRender;
}

qlSceneNodeInstance::qlSceneNodeInstance() : m_prototype(nullptr) {}

qlSceneNodeInstance::~qlSceneNodeInstance() {
  SetCullBehaviour(nullptr, qlSceneNodeBehaviourUsage_Owned);
  if (m_prototype) m_prototype->Release();
  m_prototype = nullptr;
}

void qlSceneNodeInstance::Initialise(qlSceneNodePrototype* prototype, unsigned) {
  m_prototype = prototype;
  m_prototypeName = prototype ? prototype->GetName() : zorString();
  if (prototype) prototype->AddReference();
  SetCullBehaviour(new qlSceneNodeInstanceCullBehaviour(prototype), qlSceneNodeBehaviourUsage_Owned);
  AddAttributes(qlSceneNodeAttribute_Visible);
}

void qlSceneNodeInstance::SerialiseData(bqSerialiser& s) {
  // A prototype file read from here is read whole, not streamed.
  const bool streaming = qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress;
  qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = false;

  qlSerialiseVersion(s, 1, qlVersionCompatibility_Backward);
  s.TextFormatting("Prototype\t");
  qlSerialiseType(s, m_prototypeName);
  s.TextNewLine();
  if (s.IsInput()) {
    // Prototypes live beside the scene file that names them.
    zorString path = bqDirectory::Simplify(s.FileName());
    if (!path.empty()) path.erase(path.size() - 1);
    const size_t slash = path.rfind('/');
    const zorString name =
        slash != zorString::npos ? path.substr(0, slash + 1) + "/" + m_prototypeName : m_prototypeName;
    qlPrototypeArchive* archive = qlPrototypeArchive::GetInstance();
    qlSceneNodePrototype* prototype = archive ? archive->GetPrototype(name) : nullptr;
    if (!prototype) zorFATAL("Quenvar - FATAL ERROR -- Failed to load prototype %s\n", name.c_str());
    Initialise(prototype);
  }
  s.TextNewLine();
  qlSceneNode::SerialiseData(s);

  qlSceneNodeSerialisationState::isSceneStreamConnectionInProgress = streaming;
}

void qlSceneNodeInstance::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  if (qlSceneNodeInstance* target = dynamic_cast<qlSceneNodeInstance*>(&clone)) target->Initialise(m_prototype);
}

void qlSceneNodeInstance::Optimise(qlSceneOptimiserInfo& info) {
  // An instance's own transform is never baked: the prototype is shared.
  qlSceneOptimiserInfo copy = info;
  copy.flags &= ~uint32_t(qlSceneOptimiserFlag_BakeTransform | qlSceneOptimiserFlag_BakeRotation |
                          qlSceneOptimiserFlag_BakeScale);
  if (copy.flags & qlSceneOptimiserFlag_UpdateBoundingVolumeTree) {
    qlSceneNode* root = m_prototype ? m_prototype->GetSceneNode() : nullptr;
    if (root) {
      qlSceneOptimiser::Optimise(root, 0x4001u | (info.flags & (0x8u | 0x80000u)), nullptr);
      qlBoundingVolume volume = root->GetBoundingVolumeTree();
      volume.Transform(root->GetLocalToParentTransform());
      SetBoundingVolume(volume);
      SetBoundingVolumeTree(volume);
    } else {
      const qlBoundingVolume unit(mlVector3D(0.0f, 0.0f, 0.0f), 1.0f);
      SetBoundingVolume(unit);
      SetBoundingVolumeTree(unit);
    }
  }
  qlSceneNode::Optimise(copy);
  info.description = copy.description;
}
