#include "graphics/scene/QL_SceneNodeFactory.h"

#include <cstdlib>
#include <map>
#include <set>
#include <typeindex>
#include <vector>

#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNode.h"

namespace {

struct PendingEntry {
  const char* fileClassName;
  const std::type_info* type;
  qlSceneNodeMaker maker;
};

// Built by the first registration object, freed by the last one's destructor.
std::vector<PendingEntry>* s_pending = nullptr;
int s_liveRegistrations = 0;

struct FactoryData {
  std::map<zorString, qlSceneNodeMaker> makers;
  std::map<std::type_index, zorString> names;
};
FactoryData* s_data = nullptr;

std::set<zorString>* s_names[2] = {nullptr, nullptr};

}  // namespace

qlSceneNodeClassRegistration::qlSceneNodeClassRegistration(const char* fileClassName, const std::type_info& type,
                                                           qlSceneNodeMaker maker) {
  if (!s_pending) {
    s_pending = new std::vector<PendingEntry>;
    s_pending->reserve(32);
  }
  ++s_liveRegistrations;
  s_pending->push_back(PendingEntry{fileClassName, &type, maker});
}

qlSceneNodeClassRegistration::~qlSceneNodeClassRegistration() {
  if (--s_liveRegistrations == 0) {
    delete s_pending;
    s_pending = nullptr;
  }
}

int qlSceneNodeClassRegistration::GetPendingCount() {
  return s_pending ? static_cast<int>(s_pending->size()) : 0;
}

void qlSceneNodeFactory::Startup() {
  if (!s_data) s_data = new FactoryData;
  if (s_pending)
    for (const PendingEntry& e : *s_pending) RegisterClass(e.fileClassName, *e.type, e.maker);
}

void qlSceneNodeFactory::Shutdown() {
  delete s_data;
  s_data = nullptr;
}

bool qlSceneNodeFactory::IsStarted() { return s_data != nullptr; }

void qlSceneNodeFactory::RegisterClass(const char* fileClassName, const std::type_info& type,
                                       qlSceneNodeMaker maker) {
  if (!s_data) zorFATAL("qlSceneNodeFactory::RegisterClass() -- factory not started (class \"%s\")\n",
                        fileClassName ? fileClassName : "");
  const zorString name(fileClassName ? fileClassName : "");
  s_data->makers[name] = maker;
  s_data->names[std::type_index(type)] = name;
}

qlSceneNode* qlSceneNodeFactory::CreateInstance(const char* fileClassName) {
  if (!s_data || !fileClassName) return nullptr;
  const auto it = s_data->makers.find(zorString(fileClassName));
  if (it == s_data->makers.end() || !it->second) return nullptr;
  return it->second();
}

zorString qlSceneNodeFactory::FindTypeClassName(const std::type_info& type) {
  if (!s_data) return zorString();
  const auto it = s_data->names.find(std::type_index(type));
  return it == s_data->names.end() ? zorString() : it->second;
}

qlSceneNodeLibraryClass* qlSceneNodeLibraryClass::s_first = nullptr;

qlSceneNodeLibraryClass::qlSceneNodeLibraryClass(int order, const char* fileClassName, const std::type_info& type,
                                                 qlSceneNodeMaker maker)
    : m_order(order), m_fileClassName(fileClassName), m_type(&type), m_maker(maker), m_next(nullptr) {
  // Kept sorted by order, so registration follows the library's order
  // whatever order the modules' static objects are made in.
  qlSceneNodeLibraryClass** p = &s_first;
  while (*p && (*p)->m_order <= order) p = &(*p)->m_next;
  m_next = *p;
  *p = this;
}

void RegisterSceneNodeTypes() {
  for (const qlSceneNodeLibraryClass* c = qlSceneNodeLibraryClass::s_first; c; c = c->m_next)
    qlSceneNodeFactory::RegisterClass(c->m_fileClassName, *c->m_type, c->m_maker);
}

static qlSceneNodeLibraryClass s_sceneNodeLibraryClass(0, "SceneNode", typeid(qlSceneNode),
                                                       &qlSceneNodeMakerTemplate<qlSceneNode>::CreateInstance);

void qlNameRegistry::Startup() {}

void qlNameRegistry::Shutdown() {
  for (std::set<zorString>*& set : s_names) {
    delete set;
    set = nullptr;
  }
}

bool qlNameRegistry::IsRegisteredName(Category category, const char* name) {
  if (!name || !*name) return false;
  if (category < 0 || category > 1 || !s_names[category]) return false;
  return s_names[category]->count(zorString(name)) != 0;
}
