#pragma once
// The Wavefront OBJ subset of mesh-build (v, vn, vt, f, usemtl, mtllib with
// Kd) as plain triangles, for commands that lay geometry out themselves.
#include <string>
#include <vector>

struct z8ObjCorner {
  float position[3];
  float normal[3];      // 0, 0, 0 when the face gives none
  float texCoord[2];    // v from the top of the picture; 0, 0 when none
  float colour[3];      // the material's Kd, white without one
  bool hasNormal;
  bool hasTexCoord;
};

// Three corners a triangle, polygons cut as mesh-build cuts them; false with
// the reason ("line N: ...") when the file is refused.
bool z8ReadObjTriangles(const std::string& path, std::vector<z8ObjCorner>* corners, std::string* error);
