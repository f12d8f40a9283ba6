#pragma once
// Prototypes: node trees loaded once and shown by many instances. The archive
// owns every prototype, keyed by name; it loads a prototype's file on first
// request (name + ".qbin", else name + ".qtxt") and can defer loading until
// the caller asks. A prototype's reference count holds one reference for the
// archive and one per instance showing it; at 0 the prototype is deleted.
#include <cstdint>
#include <list>
#include <map>

#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_HeapObject.h"

class qlSceneNode;

extern const char* const c_prototypeNamePrefix;  // "proto_"

class qlSceneNodePrototype : public qlSharedObject {
 public:
  // Named "proto_" + the node's name; the node (may be null) is owned.
  explicit qlSceneNodePrototype(qlSceneNode* node);
  ~qlSceneNodePrototype() override;

  // Re-enters the prototype in the archive under the new name.
  void SetName(const char* name);
  const zorString& GetName() const { return m_name; }
  qlSceneNode* GetSceneNode() const { return m_sceneNode; }
  // Replaces the pointer without deleting the old node.
  void SetSceneNode(qlSceneNode* node) { m_sceneNode = node; }

  void AddReference() { ++m_referenceCount; }
  // Deletes the prototype when the count reaches 0; answers the new count.
  int Release();

  static uint32_t GetDefaultOptimisations() { return s_defaultOptimiserOptions; }
  static void SetDefaultOptimisations(uint32_t flags) { s_defaultOptimiserOptions = flags; }
  static uint32_t s_defaultOptimiserOptions;

 private:
  qlSceneNode* m_sceneNode;
  zorString m_name;
};

enum qlPrototypeLoadingMode : int {
  qlPrototypeLoadingMode_Deferred = 0,
  qlPrototypeLoadingMode_Immediate = 1,
};

class qlPrototypeArchive {
 public:
  qlPrototypeArchive();
  virtual ~qlPrototypeArchive();
  virtual void LoadPrototypes() {}
  // Releases every prototype, also those still shown by instances.
  virtual void UnloadPrototypes();

  static qlPrototypeArchive* GetInstance();

  // Found, or loaded and entered with the archive's reference; null when
  // neither file opens.
  qlSceneNodePrototype* GetPrototype(const zorString& name);
  qlSceneNodePrototype* FindPrototype(const zorString& name) const;
  qlSceneNodePrototype* LoadPrototype(const zorString& name);
  qlSceneNodePrototype* CreatePrototype(qlSceneNode* node);
  void RemovePrototype(qlSceneNodePrototype* prototype);
  void SetLoadingMode(qlPrototypeLoadingMode mode);
  qlPrototypeLoadingMode GetLoadingMode() const;
  void LoadDeferredPrototypes();
  int GetPrototypeCount() const;
  // In name order; null outside [0, count).
  qlSceneNodePrototype* GetPrototype(int index) const;

  // Entered under the name; used by prototypes renaming themselves.
  void EnterPrototype(const zorString& name, qlSceneNodePrototype* prototype);
  // Drops a deleted prototype from the deferred queue.
  void ForgetDeferredPrototype(qlSceneNodePrototype* prototype);

 private:
  struct InternalData {
    std::map<zorString, qlSceneNodePrototype*> prototypes;
    qlPrototypeLoadingMode mode = qlPrototypeLoadingMode_Immediate;
    std::list<qlSceneNodePrototype*>* deferred = nullptr;
    static qlPrototypeArchive* s_instance;
  };
  InternalData* m_data;
};
