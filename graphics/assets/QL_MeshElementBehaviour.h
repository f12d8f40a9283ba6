#pragma once
// qlMeshElementBehaviour: hooks the game attaches to a mesh surface's
// elements. The base lets every element optimise and draw and clones to
// nothing. s_defaultBehaviour serves surfaces without a behaviour of their
// own; it is null unless the game sets it.
class qlMeshSurface;
class qlMeshElement;
struct qlSceneOptimiserInfo;

class qlMeshElementBehaviour {
 public:
  virtual ~qlMeshElementBehaviour() {}
  virtual bool Optimise(qlMeshSurface* surface, qlMeshElement* element, const qlSceneOptimiserInfo* info) {
    return true;
  }
  virtual bool Render(qlMeshSurface* surface, qlMeshElement* element, int elementIndex) { return true; }
  virtual qlMeshElementBehaviour* Clone() { return nullptr; }

  static qlMeshElementBehaviour* s_defaultBehaviour;
};
