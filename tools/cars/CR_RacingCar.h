#pragma once
// The teams' open-wheel car, built from a shape description ("car.def"):
// lofted body sections, wing sections, plates, tubes and patches placed in
// the car model's nodes, and four wheels revolved from a tyre profile. Each
// of the seven levels of detail takes fewer points round every section and
// circle. Car space: +X forward, +Y left, +Z up, the ground at z = 0.
// Building needs the scene-node classes and a render device for vertex sets.
#include <memory>
#include <string>
#include <vector>

#include "graphics/scene/QL_SceneNode.h"

class qlTexture;
class reCarModelGeometryInfo;

// What a shape primitive is drawn with.
enum crMaterial : int {
  crMaterial_Paint = 0,  // the team's body texture
  crMaterial_Carbon,
  crMaterial_Black,
  crMaterial_Metal,
  crMaterial_Count
};

// One station of a loft: a rounded section (a superellipse of exponent n)
// centred at (x, yc), half width hw, from zb to zt.
struct crStation {
  float x, yc, hw, zb, zt, n;
};

struct crPrimitive {
  enum Kind : int { Loft, Foil, Plate, Tube, Patch };
  Kind kind = Loft;
  std::string node;
  crMaterial material = crMaterial_Paint;
  bool mirror = false;         // also built mirrored to the right
  int lastLevel = 6;           // the coarsest level that draws it
  std::vector<crStation> stations;  // Loft
  std::vector<float> values;   // Foil: x z chord thickness angle halfSpan [y];
                               // Plate: x0 x1 y0 y1 zb0 zt0 zb1 zt1;
                               // Tube: radius then points x y z ...;
                               // Patch: axis(0 x, 2 z) cx cy cz ra rb
};

struct crCarShape {
  static constexpr int c_levelCount = 7;
  int ring[c_levelCount] = {};   // points round a loft section
  int steps[c_levelCount] = {};  // sections per station interval
  int wheel[c_levelCount] = {};  // points round a wheel
  int foil[c_levelCount] = {};   // points round a wing section
  int tube[c_levelCount] = {};   // sides of a tube
  float frontAxle = 0, rearAxle = 0, halfTrack = 0, tyreRadius = 0;
  float frontWidth = 0, rearWidth = 0, rimRadius = 0, discRadius = 0;
  float strutY = 0;    // the struts' inboard pivots
  float halfCut = 0;   // the half car keeps what lies ahead of this x
  mlVector3D driver;   // the driver's place
  mlVector3D contrails[2];
  std::vector<crPrimitive> primitives;
};

// False with *error (naming the line) on an unknown key, a bad number or a
// missing value.
bool crReadCarShape(const std::string& text, crCarShape* shape, std::string* error);

// The texture names a team's car is drawn with (its own, up to 15 chars).
struct crCarTextures {
  std::string body, tread, wall, hub, disc;
};

// Where the hub design the mesh maps lies in the hub texture; the team
// table's hub offsets move it to the other two designs.
struct crHubDesign {
  static constexpr float c_u = 0.01f, c_v = 0.71f, c_size = 0.28f;
};

// The body texture's projections, shared with the painter: the left side
// (v 0..0.25), the right side (0.25..0.5) and the view from above (0.5..1).
struct crBodyMapping {
  static constexpr float c_x0 = -2.2f, c_x1 = 2.6f, c_zTop = 1.1f, c_yHalf = 0.8f;
  // Texture coordinates of a point on a face of normal n.
  static void Map(const mlVector3D& p, const mlVector3D& n, float* u, float* v);
};

class crRacingCar {
 public:
  static constexpr int c_levelCount = crCarShape::c_levelCount;
  static const char* const c_wheelFiles[4];  // "wheel_FL" ..
  static const char* const c_wheelNodes[4];  // "FLWhl" ..
  static const char* const c_strutNodes[4];  // "FLSus" ..

  crRacingCar(const crCarShape& shape, const crCarTextures& textures);
  ~crRacingCar();

  // The body's tree of one level (0-6), its root named file + "00" .. "06".
  qlSceneNode* BuildBody(const char* file, int level) const;
  // A wheel's tree (0 FL .. 3 RR), its root "wheel_FL00" .., modelled
  // about the wheel centre.
  qlSceneNode* BuildWheel(int wheel, int level) const;
  // The half car: one mesh, "halfCarbody", the body's front ahead of the cut.
  qlSceneNode* BuildHalfCar() const;
  // A level's body with the four wheels placed at their centres (what the
  // record is measured from, and what a preview shows).
  qlSceneNode* BuildAssembled(const char* file, int level) const { return Assemble(file, level, true); }
  // The geometry record, measured from every level with the wheels placed
  // at their centres; null on a fault (said on stderr).
  reCarModelGeometryInfo* Measure(const char* file) const;
  // Strip vertices of one level's body or of one wheel, as the record
  // counts them.
  static int StripVertices(qlSceneNode* tree);

  mlVector3D WheelCentre(int wheel) const;
  float TyreWidth(int wheel) const { return wheel < 2 ? m_shape.frontWidth : m_shape.rearWidth; }

 private:
  qlSceneNode* Assemble(const char* file, int level, bool withWheels) const;

  crCarShape m_shape;
  std::unique_ptr<qlTexture> m_body, m_tread, m_wall, m_hub, m_disc;
};
