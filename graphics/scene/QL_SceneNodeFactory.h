#pragma once
// Creation of scene nodes by file class name ("Mesh", "Camera" ...), and the
// file class name of a node's exact class. Node classes join in two ways: a
// static qlSceneNodeClassRegistration beside the class (made before main,
// registered when the factory starts; nothing here needs editing for a new
// class), or RegisterClass after start-up. Registering a name or a type again
// replaces the earlier value. Main thread only.
#include <typeinfo>

#include "foundation/ZOR_String.h"

class qlSceneNode;

typedef qlSceneNode* (*qlSceneNodeMaker)();

class qlSceneNodeClassRegistration {
 public:
  // The text is kept by pointer and must outlive the registration.
  qlSceneNodeClassRegistration(const char* fileClassName, const std::type_info& type, qlSceneNodeMaker maker);
  ~qlSceneNodeClassRegistration();

  // Pending entries, in construction order (for tests and diagnostics).
  static int GetPendingCount();

 private:
  qlSceneNodeClassRegistration(const qlSceneNodeClassRegistration&) = delete;
  qlSceneNodeClassRegistration& operator=(const qlSceneNodeClassRegistration&) = delete;
};

class qlSceneNodeFactory {
 public:
  // Creates the maps and registers every pending entry in order.
  static void Startup();
  static void Shutdown();
  static bool IsStarted();

  static void RegisterClass(const char* fileClassName, const std::type_info& type, qlSceneNodeMaker maker);
  // A new node, or null when the name is not registered (names are
  // case-sensitive) or its maker is null.
  static qlSceneNode* CreateInstance(const char* fileClassName);
  // The file class name of exactly this type; empty when it is not
  // registered (a registered base class does not count).
  static zorString FindTypeClassName(const std::type_info& type);
};

template <typename T>
class qlSceneNodeMakerTemplate {
 public:
  static qlSceneNode* CreateInstance() { return new T; }
};

// Registers the library's own node classes that exist in this build, in the
// library's order; called right after qlNameRegistry::Startup.
void RegisterSceneNodeTypes();

// Library classes registered by RegisterSceneNodeTypes are added to this list
// by their own modules (a static qlSceneNodeLibraryClass beside the class), so
// that classes written later join the library list without edits here. The
// order index gives the library's registration order: 0 "SceneNode", 1 "Mesh",
// 2 "Light", 3 "Camera", 4 "Scene", 5 "Instance", 6 "MeshEnvelope",
// 7 "InformationNode", 8 "MeshVertexBlend", 9 "MeshVertexTween",
// 10 "LightSoftImage", 11 "WireframeGrid", 12 "EffectGroup".
class qlSceneNodeLibraryClass {
 public:
  qlSceneNodeLibraryClass(int order, const char* fileClassName, const std::type_info& type, qlSceneNodeMaker maker);

  int m_order;
  const char* m_fileClassName;
  const std::type_info* m_type;
  qlSceneNodeMaker m_maker;
  qlSceneNodeLibraryClass* m_next;

  static qlSceneNodeLibraryClass* s_first;
};

// Names that name stripping keeps. Nothing adds to it in this system.
class qlNameRegistry {
 public:
  enum Category : int {
    Category_NodeNames = 0,
    Category_Unused = 1,
  };
  static void Startup();
  static void Shutdown();
  static bool IsRegisteredName(Category category, const char* name);
};
