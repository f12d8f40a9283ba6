#include "graphics/scene/QL_Prototype.h"

#include <vector>

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "graphics/scene/QL_SceneOptimiser.h"

const char* const c_prototypeNamePrefix = "proto_";
uint32_t qlSceneNodePrototype::s_defaultOptimiserOptions = 0x203;
qlPrototypeArchive* qlPrototypeArchive::InternalData::s_instance = nullptr;

// ---------------------------------------------------------------- prototype

qlSceneNodePrototype::qlSceneNodePrototype(qlSceneNode* node) : m_sceneNode(node) {
  m_name = c_prototypeNamePrefix;
  if (node) m_name += node->GetName();
}

qlSceneNodePrototype::~qlSceneNodePrototype() {
  // Only the entry that maps to this prototype: another prototype entered
  // under the same name must stay reachable.
  if (qlPrototypeArchive* archive = qlPrototypeArchive::GetInstance()) {
    if (archive->FindPrototype(m_name) == this) archive->RemovePrototype(this);
    archive->ForgetDeferredPrototype(this);
  }
  delete m_sceneNode;
  m_sceneNode = nullptr;
}

void qlSceneNodePrototype::SetName(const char* name) {
  if (qlPrototypeArchive* archive = qlPrototypeArchive::GetInstance()) {
    if (archive->FindPrototype(m_name) == this) archive->RemovePrototype(this);
    m_name = name ? name : "";
    archive->EnterPrototype(m_name, this);
  } else {
    m_name = name ? name : "";
  }
}

int qlSceneNodePrototype::Release() {
  const int count = --m_referenceCount;
  if (count <= 0) delete this;
  return count;
}

// ---------------------------------------------------------------- archive

qlPrototypeArchive::qlPrototypeArchive() : m_data(new InternalData) { InternalData::s_instance = this; }

qlPrototypeArchive::~qlPrototypeArchive() {
  UnloadPrototypes();
  delete m_data->deferred;
  delete m_data;
  m_data = nullptr;
  InternalData::s_instance = nullptr;
}

qlPrototypeArchive* qlPrototypeArchive::GetInstance() { return InternalData::s_instance; }

qlSceneNodePrototype* qlPrototypeArchive::GetPrototype(const zorString& name) {
  if (qlSceneNodePrototype* p = FindPrototype(name)) return p;
  qlSceneNodePrototype* p = LoadPrototype(name);
  if (p) {
    p->AddReference();
    EnterPrototype(name, p);
  }
  return p;
}

qlSceneNodePrototype* qlPrototypeArchive::FindPrototype(const zorString& name) const {
  const auto it = m_data->prototypes.find(name);
  return it == m_data->prototypes.end() ? nullptr : it->second;
}

namespace {

// The tree of one prototype file, or null.
qlSceneNode* ReadPrototypeTree(bqStream& stream) {
  bqSerialiser s(stream);
  const zorString type = s.PeekBlockType();
  if (!s.Good()) return nullptr;
  qlSceneNode* root = qlSceneNodeFactory::CreateInstance(type.c_str());
  if (!root) {
    zorTraceOutput("qlPrototypeArchive -- %s: unknown scene node class \"%s\"\n", stream.FileName().c_str(),
                   type.c_str());
    return nullptr;
  }
  root->Serialise(s);
  if (!s.Good()) {
    zorTraceOutput("qlPrototypeArchive -- %s: the file is damaged or ends early\n", stream.FileName().c_str());
    delete root;
    return nullptr;
  }
  return root;
}

}  // namespace

qlSceneNodePrototype* qlPrototypeArchive::LoadPrototype(const zorString& name) {
  if (m_data->mode == qlPrototypeLoadingMode_Deferred) {
    qlSceneNodePrototype* placeholder = new qlSceneNodePrototype(nullptr);
    placeholder->SetName(name.c_str());
    if (!m_data->deferred) m_data->deferred = new std::list<qlSceneNodePrototype*>;
    m_data->deferred->push_back(placeholder);
    return placeholder;
  }
  qlSceneNode* tree = nullptr;
  {
    bqBinaryFileInputStream binary(name + ".qbin");
    if (binary.Good()) {
      tree = ReadPrototypeTree(binary);
    } else {
      bqTextFileInputStream text(name + ".qtxt");
      if (!text.Good()) return nullptr;
      tree = ReadPrototypeTree(text);
    }
  }
  if (!tree) return nullptr;
  qlSceneOptimiser::Optimise(tree, qlSceneNodePrototype::s_defaultOptimiserOptions, nullptr);
  qlSceneNodePrototype* p = new qlSceneNodePrototype(tree);
  p->SetName(name.c_str());
  return p;
}

qlSceneNodePrototype* qlPrototypeArchive::CreatePrototype(qlSceneNode* node) {
  qlSceneNodePrototype* p = new qlSceneNodePrototype(node);
  p->SetName(node ? node->GetName() : "");
  p->AddReference();
  return p;
}

void qlPrototypeArchive::RemovePrototype(qlSceneNodePrototype* prototype) {
  if (prototype) m_data->prototypes.erase(prototype->GetName());
}

void qlPrototypeArchive::EnterPrototype(const zorString& name, qlSceneNodePrototype* prototype) {
  m_data->prototypes[name] = prototype;
}

void qlPrototypeArchive::ForgetDeferredPrototype(qlSceneNodePrototype* prototype) {
  if (m_data && m_data->deferred) m_data->deferred->remove(prototype);
}

void qlPrototypeArchive::SetLoadingMode(qlPrototypeLoadingMode mode) { m_data->mode = mode; }
qlPrototypeLoadingMode qlPrototypeArchive::GetLoadingMode() const { return m_data->mode; }

void qlPrototypeArchive::LoadDeferredPrototypes() {
  if (!m_data->deferred) return;
  const qlPrototypeLoadingMode remembered = m_data->mode;
  m_data->mode = qlPrototypeLoadingMode_Immediate;
  std::list<qlSceneNodePrototype*>* list = m_data->deferred;
  m_data->deferred = nullptr;
  for (qlSceneNodePrototype* placeholder : *list) {
    const zorString name = placeholder->GetName();
    RemovePrototype(placeholder);
    if (qlSceneNodePrototype* loaded = LoadPrototype(name)) {
      RemovePrototype(loaded);
      placeholder->SetSceneNode(loaded->GetSceneNode());
      loaded->SetSceneNode(nullptr);
      delete loaded;
    } else {
      zorTraceOutput("qlPrototypeArchive::LoadDeferredPrototypes() -- prototype \"%s\" could not be loaded\n",
                     name.c_str());
    }
    EnterPrototype(name, placeholder);
  }
  delete list;
  m_data->mode = remembered;
}

int qlPrototypeArchive::GetPrototypeCount() const { return static_cast<int>(m_data->prototypes.size()); }

qlSceneNodePrototype* qlPrototypeArchive::GetPrototype(int index) const {
  if (index < 0 || index >= GetPrototypeCount()) return nullptr;
  auto it = m_data->prototypes.begin();
  for (int i = 0; i < index; ++i) ++it;
  return it->second;
}

void qlPrototypeArchive::UnloadPrototypes() {
  std::vector<qlSceneNodePrototype*> all;
  for (auto& entry : m_data->prototypes) all.push_back(entry.second);
  for (qlSceneNodePrototype* p : all) p->Release();  // the archive's reference
  while (!m_data->prototypes.empty()) {
    const auto first = m_data->prototypes.begin();
    const zorString key = first->first;
    qlSceneNodePrototype* p = first->second;
    while (p->Release() > 0) {
    }
    // Normally gone with the prototype; never left to be released again.
    const auto again = m_data->prototypes.find(key);
    if (again != m_data->prototypes.end() && again->second == p) m_data->prototypes.erase(again);
  }
  m_data->prototypes.clear();
}
