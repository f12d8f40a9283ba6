#pragma once
// A hand-written piece of strip geometry for trying the strip compiler out
// (z8tool vu1-packet). One statement a line; blank lines and lines starting
// with '#' are skipped:
//
//   type N                       primitive type 0-6 (4 triangle strip)
//   flags WORD...                any of texcoords, colours, normals
//   attributes N                 vertex-set attribute bits (0x10000 sprites)
//   vertex X Y Z [R G B A [U V]] a position, its colour (0-1) and texture coordinates
//   normal X Y Z                 the last vertex's normal
//   strip I...                   one strip of vertex indices
//
// At most 1024 vertices and 4096 strip words; every index names a vertex.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"

struct qlMicrocodeClientDescription {
  int type = 4;
  uint32_t attributes = 0;
  bool texCoords = false, colours = false, normals = false;
  std::vector<mlVector4D> positions;
  std::vector<qlColor> colourArray;
  std::vector<mlVector4D> normalArray;
  std::vector<mlVector2D> texCoordArray;
  std::vector<uint16_t> strips;  // each strip's length, then its indices
};

// False with the first problem in *error ("line N: ...") when refused.
bool qlParseMicrocodeClientDescription(const char* text, size_t length, qlMicrocodeClientDescription* out,
                                       zorString* error);
