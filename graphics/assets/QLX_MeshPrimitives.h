#pragma once
// Simple meshes built in code: a cube (the placeholder of a missing
// animation prototype) and a flat square grid (a reflective floor). Both are
// ordinary mesh surfaces over a device vertex set and one face set.
#include <cstdint>

class qlFaceSet;
class qlMeshSurface;
class qlVertexSet;

class qlxMeshPrimitives {
 public:
  // "cube": edges 2 x size long, centred on the origin.
  static qlMeshSurface* CreateCube(float size, unsigned vertexAttributes);
  // "grid": from -size to +size in x and y at z = 0, strips of at most 126
  // indices per pair of rows.
  static qlMeshSurface* CreateGrid(float size, int columns, int rows, unsigned vertexAttributes);
};

// The cube's parts: 8 corners (x by bit 0, y by bit 1, z by bit 2 of the
// index) and a 36-index triangle list over them.
qlVertexSet* CreateBoxVertexSet8(float sx, float sy, float sz, unsigned vertexAttributes);
qlFaceSet* CreateCubeFaceSet8Vertices();
