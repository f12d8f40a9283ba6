// Meshes built by the car and driver generators: elements of plain
// vertices and triangle indices, made into one mesh surface.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_Color.h"

class qlMeshSurface;
class qlTexture;

struct crMeshVertex {
  mlVector3D p, n;
  float u = 0.0f, v = 0.0f;
};

struct crMeshElement {
  qlTexture* texture = nullptr;
  qlColor colour;
  bool paint = false;  // texture coordinates from the body projections
  std::vector<crMeshVertex> v;
  std::vector<uint16_t> idx;
};

mlVector3D crMeshCross(const mlVector3D& a, const mlVector3D& b);
mlVector3D crMeshUnit(const mlVector3D& a);

// One surface, its vertices in element order; elements without triangles
// are left out. Null, with a message, past 65535 vertices.
qlMeshSurface* crMeshMake(const char* name, const std::vector<crMeshElement>& elements);
