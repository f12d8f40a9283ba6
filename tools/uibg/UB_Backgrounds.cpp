/*
 * Builds the pregame menu backgrounds in memory: textured models, the pictures they wear and the
 * camera shots that view them, each added to a list as a path with its bytes. ubBuildBackgrounds
 * runs the stages in order. A model function fills crMeshElement buffers from a few shape helpers
 * and hangs them under a root node, then UbWrite turns that tree into bytes and deletes it. The
 * pictures are painted afterwards, pixel by pixel, and tied to the meshes by texture name alone.
 * Failure travels through one shared error string, so a model function returns its root even when
 * a mesh did not build, and UbWrite checks the string before writing.
 */
#include "tools/uibg/UB_Backgrounds.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "tools/cars/CR_Livery.h"
#include "tools/cars/CR_MeshBuild.h"
#include "view/RE_CameraMode.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_TrackSideCameraManager.h"

namespace {

constexpr float c_ubPi = 3.14159265f;
// The models, their pictures and their cameras go here; the vignette and the car and driver
// cameras spell out their own paths under UI/.
const char* const c_ubDir = "UI/pregame/backgrounds/";

using ubTextures = std::vector<std::unique_ptr<qlTexture>>;

// Hands out one texture object per name, made on first use. The list owns the objects and the
// returned pointer is borrowed; growing the list moves the unique_ptrs, not the textures, so
// earlier pointers stay valid. The list must outlive each tree that uses it, which holds because
// UbWrite deletes the trees before ubBuildBackgrounds drops the list.
qlTexture* UbTexture(ubTextures& all, const char* name) {
  for (const auto& t : all)
    if (t->GetName() == name) return t.get();
  all.emplace_back(new qlTexture(name, name));
  return all.back().get();
}

// Opaque colour with alpha in the top byte. The channels are not masked, so a value outside 0 to
// 255 would spill into its neighbours.
uint32_t UbArgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
// Blends each channel, alpha included, from a at t = 0 to b at t = 1. A t outside that range
// extrapolates and each channel is then clamped: the globe's land can reach t = (1 - 0.52) * 3 =
// 1.44, which takes red from 70 past 170 to 214.
uint32_t UbMix(uint32_t a, uint32_t b, float t) {
  auto ch = [&](int s) {
    const float x = float((a >> s) & 255u) * (1.0f - t) + float((b >> s) & 255u) * t;
    return uint32_t(std::lround(std::fmin(255.0f, std::fmax(0.0f, x)))) << s;
  };
  return ch(24) | ch(16) | ch(8) | ch(0);
}

// ---- mesh pieces --------------------------------------------------------

void UbQuad(crMeshElement& e, const mlVector3D& a, const mlVector3D& b, const mlVector3D& c, const mlVector3D& d,
            float u0 = 0.0f, float v0 = 0.0f, float u1 = 1.0f, float v1 = 1.0f) {
  // One flat normal serves all four corners, taken from the edges that meet at a, so the corners
  // should lie in a plane and neither b nor d may coincide with a. Vertices are not shared with
  // neighbouring quads, which keeps edges hard.
  const mlVector3D n = crMeshUnit(crMeshCross(b - a, d - a));
  // Indices are 16 bits wide and start from the vertices already present, so several shapes can
  // share one element as long as it holds no more than 65536 vertices.
  const uint16_t base = uint16_t(e.v.size());
  e.v.push_back({a, n, u0, v0});
  e.v.push_back({b, n, u1, v0});
  e.v.push_back({c, n, u1, v1});
  e.v.push_back({d, n, u0, v1});
  for (int i : {0, 1, 2, 0, 2, 3}) e.idx.push_back(uint16_t(base + i));
}

// Each face lists its corners clockwise as seen from outside, the front one from its top left
// corner; new faces must keep that turn or they will face the other way. This relies on lo being
// below hi on every axis. Each face shows the whole texture, whatever its size.
void UbBox(crMeshElement& e, const mlVector3D& lo, const mlVector3D& hi) {
  const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
  UbQuad(e, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0}, {x0, y0, z0});  // front (-Y)
  UbQuad(e, {x1, y1, z1}, {x0, y1, z1}, {x0, y1, z0}, {x1, y1, z0});
  UbQuad(e, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}, {x0, y0, z1});  // top
  UbQuad(e, {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0});
  UbQuad(e, {x0, y1, z1}, {x0, y0, z1}, {x0, y0, z0}, {x0, y1, z0});
  UbQuad(e, {x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {x1, y0, z0});
}

// A grid of points p(i/segs, j/rings) with normals n(...), as quads.
void UbSurface(crMeshElement& e, int segs, int rings, const std::function<mlVector3D(float, float)>& p,
               const std::function<mlVector3D(float, float)>& n, float uScale = 1.0f, float vScale = 1.0f) {
  // Makes (segs + 1) * (rings + 1) vertices: on a closed shape the last column repeats the first
  // one's positions, so that u can run on to its full value instead of jumping back to 0. The
  // tyre, at 64 by 20, takes 65 * 21 = 1365 vertices. Both counts must be at least 1, as they are
  // divided by.
  const uint16_t base = uint16_t(e.v.size());
  for (int j = 0; j <= rings; ++j)
    for (int i = 0; i <= segs; ++i) {
      const float s = float(i) / float(segs), t = float(j) / float(rings);
      e.v.push_back({p(s, t), crMeshUnit(n(s, t)), s * uScale, t * vScale});
    }
  for (int j = 0; j < rings; ++j)
    for (int i = 0; i < segs; ++i) {
      // The four corners of a grid cell: a and b on row j, c and d right below them on the next
      // row, split into two triangles along the edge from b to c.
      const int a = j * (segs + 1) + i, b = a + 1, c = a + segs + 1, d = c + 1;
      for (int k : {a, c, b, b, c, d}) e.idx.push_back(uint16_t(base + k));
    }
}

// A solid of revolution about Z from a profile of (radius, height).
void UbLathe(crMeshElement& e, const std::vector<std::pair<float, float>>& profile, int segs) {
  // One ring per profile step puts every grid row on a profile point. The profile needs at least
  // two points. It must run up the outside and back down the inside, since its direction decides
  // which side the normals face.
  const int rings = int(profile.size()) - 1;
  auto at = [&](float t) {
    const float x = t * float(rings);
    // At t = 1 the index would be one step too far, so it is held at the last step and f becomes
    // 1, which yields the last profile point.
    const int k = std::min(rings - 1, int(x));
    const float f = x - float(k);
    return std::make_pair(profile[size_t(k)].first * (1 - f) + profile[size_t(k + 1)].first * f,
                          profile[size_t(k)].second * (1 - f) + profile[size_t(k + 1)].second * f);
  };
  // Direction of the profile step that starts at this row; the last row reuses the step before it.
  // Normals are therefore not averaged across a corner of the profile.
  auto slope = [&](float t) {
    const int k = std::min(rings - 1, int(t * float(rings)));
    return std::make_pair(profile[size_t(k + 1)].first - profile[size_t(k)].first,
                          profile[size_t(k + 1)].second - profile[size_t(k)].second);
  };
  UbSurface(
      e, segs, rings,
      [&](float s, float t) {
        const auto q = at(t);
        const float a = s * 2.0f * c_ubPi;
        return mlVector3D(q.first * std::cos(a), q.first * std::sin(a), q.second);
      },
      [&](float s, float t) {
        // On the trophy's lip, from (0.4, 0.62) to (0.36, 0.62), dr is -0.04 and dz is 0, so the
        // normal points straight up. The small added term keeps the normal from having zero length
        // if two profile points coincide.
        const auto d = slope(t);
        const float a = s * 2.0f * c_ubPi;
        // Outward normal of the profile (dz, -dr) turned round the axis.
        return mlVector3D(d.second * std::cos(a), d.second * std::sin(a), -d.first + 1e-4f);
      });
}

// A torus about the axis (0 X, 2 Z) through the centre.
void UbTorus(crMeshElement& e, const mlVector3D& c, float R, float r, int segs, int rings, int axis,
             float arcFrom = 0.0f, float arcTo = 1.0f, float uScale = 1.0f) {
  // Places a ring direction (ca, sa), a distance from the axis and a distance along it. Axis 1 is
  // handled too and turns about Y, with the ring in the XZ plane; the lamp hoods, the wreath's
  // stem and the trophy's handles use it. The angle starts at +Y for axis 0 and at +X for the
  // other two.
  auto frame = [axis](float ca, float sa, float radial, float along) {
    return axis == 0 ? mlVector3D(along, radial * ca, radial * sa)
           : axis == 1 ? mlVector3D(radial * ca, along, radial * sa)
                       : mlVector3D(radial * ca, radial * sa, along);
  };
  UbSurface(
      e, segs, rings,
      [=](float s, float t) {
        // arcFrom and arcTo are fractions of a full turn, so 0 to 0.5 gives half a ring. Its ends
        // are left open.
        const float a = (arcFrom + (arcTo - arcFrom) * s) * 2.0f * c_ubPi, b = t * 2.0f * c_ubPi;
        return c + frame(std::cos(a), std::sin(a), R + r * std::cos(b), r * std::sin(b));
      },
      [=](float s, float t) {
        const float a = (arcFrom + (arcTo - arcFrom) * s) * 2.0f * c_ubPi, b = t * 2.0f * c_ubPi;
        return frame(std::cos(a), std::sin(a), std::cos(b), std::sin(b));
      },
      uScale, 1.0f);
}

// tFrom and tTo are fractions of the way from the +Z pole to the -Z pole. The helmet stops at
// 0.78, about 140 degrees down, which leaves it open below z = 0.28 * cos(140.4 deg), or about
// -0.22.
void UbEllipsoid(crMeshElement& e, const mlVector3D& c, const mlVector3D& radii, int segs, int rings,
                 float tFrom = 0.0f, float tTo = 1.0f) {
  UbSurface(
      e, segs, rings,
      [=](float s, float t) {
        const float a = s * 2.0f * c_ubPi, b = (tFrom + (tTo - tFrom) * t) * c_ubPi;
        return c + mlVector3D(radii.x * std::sin(b) * std::cos(a), radii.y * std::sin(b) * std::sin(a),
                              radii.z * std::cos(b));
      },
      [=](float s, float t) {
        const float a = s * 2.0f * c_ubPi, b = (tFrom + (tTo - tFrom) * t) * c_ubPi;
        // Dividing by the radii gives the true normal of a stretched sphere, where the direction
        // from the centre would be wrong; no radius may be zero.
        return mlVector3D(std::sin(b) * std::cos(a) / radii.x, std::sin(b) * std::sin(a) / radii.y,
                          std::cos(b) / radii.z);
      });
}

// A toothed gear in the XY plane about its own origin, thickness along Z.
void UbGear(crMeshElement& e, int teeth, float radius, float thickness, float phase) {
  // The radius passed in is where two gears meet: tips stand 0.018 outside it and gaps cut 0.022
  // inside it. It must stay well above 0.022, or the gaps would reach the bore.
  const float root = radius - 0.022f, tip = radius + 0.018f, bore = radius * 0.3f;
  const int steps = teeth * 4;
  std::vector<float> rim;
  // Four steps make one tooth, with rim points root, tip, tip, root. The spans between them are
  // thus a rising flank, the tip, a falling flank and the gap.
  for (int i = 0; i < steps; ++i) rim.push_back((i % 4 == 1 || i % 4 == 2) ? tip : root);
  const float h = thickness / 2.0f;
  for (int i = 0; i < steps; ++i) {
    const float a0 = phase + 2.0f * c_ubPi * float(i) / float(steps), a1 = phase + 2.0f * c_ubPi * float(i + 1) / float(steps);
    // The modulo joins the last step to the first rim point, which closes the gear.
    const float r0 = rim[size_t(i)], r1 = rim[size_t((i + 1) % steps)];
    const mlVector3D o0(r0 * std::cos(a0), r0 * std::sin(a0), 0), o1(r1 * std::cos(a1), r1 * std::sin(a1), 0);
    const mlVector3D i0(bore * std::cos(a0), bore * std::sin(a0), 0), i1(bore * std::cos(a1), bore * std::sin(a1), 0);
    const mlVector3D up(0, 0, h), dn(0, 0, -h);
    const float u0 = 0.5f + 0.5f * std::cos(a0), v0 = 0.5f + 0.5f * std::sin(a0);
    UbQuad(e, i0 + up, i1 + up, o1 + up, o0 + up, u0, v0, u0 + 0.02f, v0 + 0.02f);  // faces
    UbQuad(e, o0 + dn, o1 + dn, i1 + dn, i0 + dn, u0, v0, u0 + 0.02f, v0 + 0.02f);
    UbQuad(e, o0 + up, o1 + up, o1 + dn, o0 + dn, 0.0f, 0.0f, 0.1f, 0.1f);  // rim and tooth flanks
    UbQuad(e, i1 + up, i0 + up, i0 + dn, i1 + dn, 0.0f, 0.0f, 0.1f, 0.1f);
  }
}

// Inserting at the tail keeps children in the order they are made, which matters where a position
// is relied on, as with the wheel's hub. A node without a parent is a root, and whoever receives
// it must delete it; here that is UbWrite.
qlSceneNode* UbNode(const char* name, qlSceneNode* parent) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  if (parent) n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

// Builds one mesh node from the elements and hangs it under the parent. The offset moves the node
// and leaves the vertices alone, so each helmet and cog stays centred on its own origin. On
// failure it sets the error and attaches nothing; a caller may ignore the result, because UbWrite
// tests the string.
bool UbMesh(qlSceneNode* parent, const char* name, const std::vector<crMeshElement>& elements, std::string* error,
            const mlVector3D& at = mlVector3D(0, 0, 0)) {
  qlMeshSurface* mesh = crMeshMake(name, elements);
  if (!mesh) {
    *error = std::string(name) + " did not build";
    return false;
  }
  mesh->SetPosition(at);
  mesh->SetParent(parent, c_qlSceneNodeInsertTail);
  return true;
}

// Starts an empty element. The texture is borrowed and may be null, as it is for the start lamps,
// which carry just a colour.
crMeshElement UbElement(qlTexture* t, const qlColor& c) {
  crMeshElement e;
  e.texture = t;
  e.colour = c;
  return e;
}

const qlColor c_ubWhite(1, 1, 1, 1);

// ---- the models -----------------------------------------------------------

qlSceneNode* UbWheel(ubTextures& tx, std::string* error) {
  qlSceneNode* root = UbNode("wheel", nullptr);
  qlSceneNode* hub = UbNode("hub", root);  // the first child turns
  crMeshElement tyre = UbElement(UbTexture(tx, "TIRE_REF"), c_ubWhite);
  // The tube reaches from 0.33 to 0.63 from the axle, and the tread picture repeats 16 times round
  // it. The rim ring below, from 0.325 to 0.395, overlaps the tyre's inner edge and leaves no gap.
  UbTorus(tyre, {0, 0, 0}, 0.48f, 0.15f, 64, 20, 0, 0.0f, 1.0f, 16.0f);
  crMeshElement rim = UbElement(UbTexture(tx, "RIM_REF"), c_ubWhite);
  UbTorus(rim, {0, 0, 0}, 0.36f, 0.035f, 48, 10, 0);
  // Spokes: five pairs of bars from the centre to the rim.
  for (int s = 0; s < 5; ++s) {
    const float a = 2.0f * c_ubPi * float(s) / 5.0f;
    for (float off : {-0.05f, 0.05f}) {
      const float b = a + off;
      // The bar's direction in the wheel's plane and the one square to it. Each bar gets four long
      // faces and no end faces: its outer end, at 0.35, is buried in the rim ring, and its inner
      // end, at 0.08, lies within the cap's radius of 0.1.
      const mlVector3D dir(0, std::cos(b), std::sin(b)), side(0, -std::sin(b), std::cos(b));
      const mlVector3D p0 = dir * 0.08f, p1 = dir * 0.35f;
      const mlVector3D w = side * 0.018f, t(0.02f, 0, 0);
      UbQuad(rim, p0 - w - t, p1 - w - t, p1 + w - t, p0 + w - t);
      UbQuad(rim, p0 + w + t, p1 + w + t, p1 - w + t, p0 - w + t);
      UbQuad(rim, p0 + w - t, p1 + w - t, p1 + w + t, p0 + w + t);
      UbQuad(rim, p0 - w + t, p1 - w + t, p1 - w - t, p0 - w - t);
    }
  }
  crMeshElement cap = UbElement(UbTexture(tx, "WHEEL_UI"), c_ubWhite);
  UbSurface(
      cap, 32, 6,
      [](float s, float t) {
        const float a = s * 2.0f * c_ubPi, r = 0.1f * (1.0f - t);
        return mlVector3D(-0.045f - 0.02f * t, r * std::cos(a), r * std::sin(a));
      },
      [](float, float) { return mlVector3D(-1, 0, 0); });
  for (crMeshVertex& v : cap.v) {  // the badge spread over the cap
    // Replaces the coordinates UbSurface set, which would wrap the badge round the cone. The cap's
    // radius is 0.1, so a factor of 5 maps -0.1 to 0.1 onto 0 to 1; v is flipped because the
    // picture's rows run downwards.
    v.u = 0.5f + v.p.y * 5.0f;
    v.v = 0.5f - v.p.z * 5.0f;
  }
  // Either way the tree goes back to the caller; a failed mesh is known from the error string, not
  // from the return value.
  if (!UbMesh(hub, "tyre", {tyre}, error) || !UbMesh(hub, "rim", {rim, cap}, error)) return root;
  return root;
}

qlSceneNode* UbLights(ubTextures& tx, std::string* error) {
  qlSceneNode* root = UbNode("lights", nullptr);
  crMeshElement frame = UbElement(UbTexture(tx, "GANTRY"), qlColor(0.35f, 0.36f, 0.4f, 1));
  UbBox(frame, {-1.2f, -0.12f, 0.25f}, {1.2f, 0.12f, 0.55f});
  UbBox(frame, {-1.25f, -0.06f, -1.2f}, {-1.15f, 0.06f, 0.25f});
  UbBox(frame, {1.15f, -0.06f, -1.2f}, {1.25f, 0.06f, 0.25f});
  crMeshElement lamps = UbElement(nullptr, qlColor(0.0f, 1.0f, 1.0f, 1.0f));
  crMeshElement housings = UbElement(UbTexture(tx, "GANTRY"), qlColor(0.12f, 0.12f, 0.14f, 1));
  for (int i = 0; i < 5; ++i) {
    const float x = -0.9f + 0.45f * float(i);
    UbBox(housings, {x - 0.17f, -0.2f, -0.45f}, {x + 0.17f, -0.12f, 0.25f});
    for (float z : {0.05f, -0.25f}) {
      // The lamp sits 0.01 in front of the housing's face at y = -0.2, so the two surfaces do not
      // fight for the same depth.
      const mlVector3D c(x, -0.21f, z);
      UbSurface(
          lamps, 24, 4,
          [c](float s, float t) {
            // The radius shrinks to 0 as t reaches 1 while the surface moves 0.02 forward, which
            // makes a closed, slightly raised disc.
            const float a = s * 2.0f * c_ubPi, r = 0.11f * (1.0f - t);
            return c + mlVector3D(r * std::cos(a), -0.02f * t, r * std::sin(a));
          },
          [](float, float) { return mlVector3D(0, -1, 0); });
      // A hood over each lamp.
      UbTorus(housings, c + mlVector3D(0, -0.03f, 0), 0.13f, 0.02f, 24, 6, 1, 0.0f, 0.5f);
    }
  }
  UbMesh(root, "gantry", {frame, housings}, error);
  UbMesh(root, "lamps", {lamps}, error);
  return root;
}

qlSceneNode* UbWorld(ubTextures& tx, std::string* error) {
  qlSceneNode* root = UbNode("World", nullptr);
  crMeshElement globe = UbElement(UbTexture(tx, "WORLD"), c_ubWhite);
  UbEllipsoid(globe, {0, 0, 0}, {0.7f, 0.7f, 0.7f}, 48, 32);
  crMeshElement ring = UbElement(UbTexture(tx, "RIM_REF"), qlColor(0.8f, 0.7f, 0.4f, 1));
  // Half a ring, from +Y over the top to -Y, standing about 0.1 clear of the globe.
  UbTorus(ring, {0, 0, 0}, 0.82f, 0.015f, 64, 6, 0, 0.0f, 0.5f);
  UbMesh(root, "globe", {globe}, error);
  UbMesh(root, "meridian", {ring}, error);
  return root;
}

qlSceneNode* UbClock(ubTextures& tx, std::string* error) {
  qlSceneNode* root = UbNode("nums_mod", nullptr);
  qlTexture* digits = UbTexture(tx, "DIGITS");
  crMeshElement board = UbElement(UbTexture(tx, "GANTRY"), qlColor(0.15f, 0.15f, 0.17f, 1));
  UbBox(board, {-1.15f, 0.02f, -0.75f}, {1.15f, 0.12f, 0.75f});
  UbMesh(root, "board", {board}, error);
  const char* rows[3] = {"Top", "Mid", "Bot"};
  const float w = 0.22f, h = 0.32f;
  for (int r = 0; r < 3; ++r) {
    const float z = 0.45f - 0.45f * float(r);
    for (int m = 0; m < 7; ++m) {
      // mm ss ttt with gaps between the groups.
      const float x = -0.95f + 0.25f * float(m) + (m >= 2 ? 0.08f : 0.0f) + (m >= 4 ? 0.08f : 0.0f);
      crMeshElement e = UbElement(digits, c_ubWhite);
      // Each digit quad shows cell 0 of the 4 by 3 atlas, a quarter wide and a third high. Another
      // digit is a whole-cell shift away, so the size here must agree with the cells UbDigitPixel
      // paints.
      UbQuad(e, {x, 0, z + h / 2}, {x + w, 0, z + h / 2}, {x + w, 0, z - h / 2}, {x, 0, z - h / 2}, 0.0f, 0.0f,
             0.25f, 0.333f);
      char name[16];
      // The last digit of a row is named without the leading zero: Top_01 to Top_06, then Top_7.
      // Anything that looks the nodes up by name depends on this.
      std::snprintf(name, sizeof name, m < 6 ? "%s_%02d" : "%s_%d", rows[r], m + 1);
      if (!UbMesh(root, name, {e}, error)) return root;
    }
  }
  // The separators show their own cell (10) while the transform stays at cell 0.
  crMeshElement dots = UbElement(digits, c_ubWhite);
  for (float x : {-0.5f, 0.08f})
    for (int r = 0; r < 3; ++r) {
      const float z = 0.45f - 0.45f * float(r);
      // Cell 10 is the third column of the last row, so u would run from 0.5 to 0.75. Cutting 0.09
      // off each side leaves pixels 23 to 41 of the cell's 64, enough for the dots at 27 to 37,
      // and fits the narrow quad.
      UbQuad(dots, {x, 0, z + h / 2}, {x + 0.08f, 0, z + h / 2}, {x + 0.08f, 0, z - h / 2}, {x, 0, z - h / 2}, 0.5f + 0.09f,
             0.666f, 0.75f - 0.09f, 0.999f);
    }
  UbMesh(root, "Dots", {dots}, error);
  return root;
}

qlSceneNode* UbHelmets(ubTextures& tx, std::string* error) {
  qlSceneNode* root = UbNode("helmet", nullptr);
  for (int i = 0; i < 3; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "helmet%d", i + 1);
    crMeshElement shell = UbElement(UbTexture(tx, "HELMETUI"), c_ubWhite);
    UbEllipsoid(shell, {0, 0, 0}, {0.26f, 0.3f, 0.28f}, 40, 24, 0.0f, 0.78f);
    crMeshElement visor = UbElement(UbTexture(tx, "RIM_REF"), qlColor(0.2f, 0.25f, 0.35f, 1));
    UbSurface(
        visor, 20, 6,
        [](float s, float t) {
          // The visor spans 63 degrees to either side of the front (-Y) and from about 76 to 108
          // degrees below the crown. Its radii are 0.01 to 0.012 larger than the shell's, so it
          // lies just over the shell.
          const float a = (-0.35f + 0.7f * s) * c_ubPi, b = (0.42f + 0.18f * t) * c_ubPi;
          return mlVector3D(0.272f * std::sin(b) * std::sin(a), -0.312f * std::sin(b) * std::cos(a), 0.29f * std::cos(b));
        },
        [](float s, float t) {
          const float a = (-0.35f + 0.7f * s) * c_ubPi, b = (0.42f + 0.18f * t) * c_ubPi;
          return mlVector3D(std::sin(b) * std::sin(a), -std::sin(b) * std::cos(a), std::cos(b));
        });
    const float x = -0.75f + 0.75f * float(i);
    if (!UbMesh(root, name, {shell, visor}, error, mlVector3D(x, 0.1f * float(i % 2), 0.0f))) return root;
  }
  return root;
}

// The pairs as the options background pairs them, with each pair's ratio:
// the first cog turns at ratio x 1.2 rad/s, so its radius is (1 - ratio) of
// the pair's centre distance.
struct UbCogPair {
  const char *first, *second;
  float ratio;
};
// The order of the pairs fixes where each one stands, since UbCogs takes row and column from the
// index.
const UbCogPair c_ubCogs[6] = {{"cyl3", "cyl14", 0.4f}, {"cyl4", "cyl13", 0.7f}, {"cyl5", "cyl12", 0.6f},
                               {"cyl7", "cyl10", 0.45f}, {"cyl6", "cyl9", 0.7f},  {"cyl8", "cyl15", 0.25f}};

qlSceneNode* UbCogs(ubTextures& tx, bool second, std::string* error) {
  qlSceneNode* root = UbNode(second ? "CogP2" : "CogP1", nullptr);
  const float D = 0.4f, module = 0.035f;
  for (int i = 0; i < 6; ++i) {
    const UbCogPair& p = c_ubCogs[i];
    // Two columns by three rows: pair 2 stands at (-0.55, 0). CogP1 and CogP2 are separate scenes
    // with the same layout, so their cogs mesh when both are placed at the same origin.
    const mlVector3D centre(-0.55f + 1.1f * float(i % 2), -0.75f + 0.75f * float(i / 2), 0.0f);
    // The two radii add up to D. With ratio 0.4 they are 0.24 and 0.16.
    const float r1 = D * (1.0f - p.ratio), r2 = D * p.ratio;
    const float r = second ? r2 : r1;
    // The tooth count follows from the rim length so that both cogs have teeth of nearly the same
    // width: 2 pi * 0.24 / 0.035 rounds to 43 and 2 pi * 0.16 / 0.035 to 29. The minimum of 6 is
    // not reached by the present ratios, whose smallest cog has 18.
    const int teeth = std::max(6, int(std::lround(2.0f * c_ubPi * r / module)));
    // The second cog's tooth faces the first one's gap.
    const float phase = second ? c_ubPi + c_ubPi / float(teeth) : 0.0f;
    crMeshElement e = UbElement(UbTexture(tx, "COG"), second ? qlColor(0.85f, 0.8f, 0.95f, 1) : c_ubWhite);
    UbGear(e, teeth, r, 0.07f, phase);
    // Each cog is offset by the other's radius, so the pair as a whole is centred. The axes end up
    // 0.406 apart: tips reach 0.03 past each other, yet a tip still clears the opposite gap's
    // floor by 0.01.
    const mlVector3D at = second ? centre + mlVector3D(r1 + 0.003f, 0, 0.0f) : centre - mlVector3D(r2 + 0.003f, 0, 0);
    if (!UbMesh(root, second ? p.second : p.first, {e}, error, at)) return root;
  }
  return root;
}

qlSceneNode* UbWreath(ubTextures& tx, std::string* error) {
  qlSceneNode* root = UbNode("reef", nullptr);
  crMeshElement leaves = UbElement(UbTexture(tx, "LEAF"), c_ubWhite);
  const mlVector3D c(0, 0, -0.8f);  // the slot raises it by as much
  const int n = 36;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < n; ++i) {
      // Two branches from the bottom round to the top, leaves in pairs.
      const float t = float(i) / float(n);
      // Starts at the bottom and climbs one side. The last leaf is at 35/36 * 0.92 of the half
      // turn, about 161 degrees, so the wreath stays open at the top.
      const float a = -c_ubPi / 2.0f + (side ? 1.0f : -1.0f) * t * c_ubPi * 0.92f;
      const mlVector3D on = c + mlVector3D(0.55f * std::cos(a), 0.0f, 0.55f * std::sin(a));
      const mlVector3D tangent(-std::sin(a) * (side ? 1.0f : -1.0f), 0, std::cos(a) * (side ? 1.0f : -1.0f));
      const mlVector3D out(std::cos(a), 0, std::sin(a));
      for (float k : {-1.0f, 1.0f}) {
        // The two leaves of a pair lean about 39 degrees to either side of the branch, and the
        // next line but one shrinks them by up to 40 percent towards the top.
        const mlVector3D dir = crMeshUnit(tangent + out * (0.8f * k));
        const mlVector3D across = crMeshUnit(crMeshCross(dir, mlVector3D(0, 1, 0)));
        const float len = 0.16f * (1.0f - 0.4f * t), wid = 0.05f * (1.0f - 0.4f * t);
        const mlVector3D tip = on + dir * len, mid = on + dir * (len * 0.45f), bulge(0, -0.02f, 0);
        // A leaf is two quads back to back, their middles pushed 0.02 apart along Y in opposite
        // directions, so it has a face and some thickness from both sides. Swapping the middle
        // corners in the second quad turns it round.
        UbQuad(leaves, on, mid + across * wid + bulge, tip, mid - across * wid + bulge, 0.0f, 0.0f, 1.0f, 1.0f);
        UbQuad(leaves, on, mid - across * wid - bulge, tip, mid + across * wid - bulge, 0.0f, 0.0f, 1.0f, 1.0f);
      }
    }
  crMeshElement stem = UbElement(UbTexture(tx, "GOLD"), qlColor(0.7f, 0.55f, 0.3f, 1));
  // In turns from +X, 0.75 is the bottom, so this arc covers the lower half and stops just short
  // of level on each side.
  UbTorus(stem, c, 0.55f, 0.012f, 72, 6, 1, 0.52f, 0.98f);
  crMeshElement ribbon = UbElement(UbTexture(tx, "GOLD"), qlColor(0.9f, 0.15f, 0.12f, 1));
  for (float s : {-1.0f, 1.0f})
    UbQuad(ribbon, c + mlVector3D(0.0f, -0.03f, -0.55f), c + mlVector3D(s * 0.08f, -0.03f, -0.62f),
           c + mlVector3D(s * 0.12f, -0.03f, -0.85f), c + mlVector3D(s * 0.04f, -0.03f, -0.8f));
  UbMesh(root, "leaves", {leaves, stem, ribbon}, error);
  return root;
}

qlSceneNode* UbTrophy(ubTextures& tx, std::string* error) {
  qlSceneNode* root = UbNode("trophy", nullptr);
  crMeshElement cup = UbElement(UbTexture(tx, "GOLD"), c_ubWhite);
  UbLathe(cup,
          {{0.001f, -0.75f}, {0.3f, -0.75f}, {0.3f, -0.62f}, {0.2f, -0.58f}, {0.07f, -0.45f}, {0.05f, -0.2f},
           {0.1f, -0.1f}, {0.22f, 0.0f}, {0.33f, 0.2f}, {0.38f, 0.45f}, {0.4f, 0.62f}, {0.36f, 0.62f},
           {0.33f, 0.45f}, {0.28f, 0.25f}, {0.001f, 0.1f}},
          64);
  crMeshElement base = UbElement(UbTexture(tx, "GANTRY"), qlColor(0.2f, 0.12f, 0.08f, 1));
  UbBox(base, {-0.34f, -0.34f, -0.95f}, {0.34f, 0.34f, -0.75f});
  for (float s : {-1.0f, 1.0f})
    UbTorus(cup, {s * 0.4f, 0, 0.32f}, 0.14f, 0.025f, 24, 8, 1, s > 0 ? -0.3f : 0.2f, s > 0 ? 0.3f : 0.8f);
  UbMesh(root, "cup", {cup, base}, error);
  return root;
}

// ---- textures -------------------------------------------------------------

using UbPaint = std::function<uint32_t(int, int)>;
// Paints row by row, y * w + x, with ARGB values, has the result encoded and adds the file. On
// failure nothing is added and the error comes from crIndexedTexture. The name must equal the one
// a model gives to UbTexture, as nothing else links the two.
bool UbPicture(int w, int h, const UbPaint& paint, const std::string& name, const std::string& path,
               std::vector<ubFile>* files, std::string* error) {
  std::vector<uint32_t> p(size_t(w * h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) p[size_t(y * w + x)] = paint(x, y);
  crTextureFile f;
  if (!crIndexedTexture(w, h, p, name, &f, error)) return false;
  files->push_back({path, f.dtf});
  return true;
}

// A fixed scramble of the position into 0 to 1, so every run paints the same picture. The products
// are meant to wrap around in 32 bits.
float UbHash(int x, int y) {
  uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return float(h & 0xFFFF) / 65535.0f;
}

// Smooth value noise over a wrapping grid of the cell size.
float UbNoise(float x, float y, int period) {
  const int xi = int(std::floor(x)), yi = int(std::floor(y));
  const float fx = x - float(xi), fy = y - float(yi);
  // Just the x direction wraps. The double modulo also brings negative cells into range: with a
  // period of 8, cell -1 becomes 7 and cell 8 becomes 0.
  auto at = [period](int a, int b) { return UbHash(((a % period) + period) % period, b); };
  // Eased weights with zero slope at the cell borders, so the grid does not show as creases.
  const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  return (at(xi, yi) * (1 - sx) + at(xi + 1, yi) * sx) * (1 - sy) + (at(xi, yi + 1) * (1 - sx) + at(xi + 1, yi + 1) * sx) * sy;
}

// Seven-segment digits (and the colon, cell 10) on the 4 x 3 atlas.
uint32_t UbDigitPixel(int x, int y) {
  const uint32_t off = UbArgb(30, 6, 2), on = UbArgb(255, 120, 20), dark = UbArgb(6, 4, 4);
  const int cw = 64, ch = 85;
  // Cells are 64 by 85 pixels, numbered along each row, and the digit's value is its cell number.
  // Three rows fill 255 of the 256 lines; the line left over gives a cell above 11 and returns
  // here, before the table is read.
  const int cell = (y / ch) * 4 + x / cw;
  if (y >= 3 * ch || cell > 11) return dark;
  const int px = x % cw, py = y % ch;
  static const uint8_t seg[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  if (cell == 10) {
    const bool dot = (px > 26 && px < 38) && ((py > 22 && py < 34) || (py > 52 && py < 64));
    return dot ? on : dark;
  }
  if (cell == 11) return dark;
  const uint8_t s = seg[cell];
  const int l = 14, r = 50, t = 10, m = 42, b = 74, k = 5;
  auto hbar = [&](int yy) { return px >= l + 3 && px <= r - 3 && std::abs(py - yy) <= k; };
  auto vbar = [&](int xx, int y0, int y1) { return std::abs(px - xx) <= k && py >= y0 + 3 && py <= y1 - 3; };
  // Bit i of the cell's entry switches segs[i], so this order (top, upper right, lower right,
  // bottom, lower left, upper left, middle) has to match the table.
  const bool segs[7] = {hbar(t), vbar(r, t, m), vbar(r, m, b), hbar(b), vbar(l, m, b), vbar(l, t, m), hbar(m)};
  bool lit = false, any = false;
  for (int i = 0; i < 7; ++i) {
    any = any || segs[i];
    lit = lit || (segs[i] && (s >> i & 1));
  }
  // A pixel in an unlit segment gets a dim tone instead of the background, as on a real display.
  return lit ? on : any ? off : dark;
}

// Stops at the first picture that fails; files added before it stay in the list, and the caller
// learns of the failure from the result.
bool UbTextures(std::vector<ubFile>* files, std::string* error) {
  const std::string d = c_ubDir;
  // The quick-race wheel's badge: a chequered shield on deep blue.
  if (!UbPicture(
          64, 64,
          [](int x, int y) {
            const float dx = float(x) - 31.5f, dy = float(y) - 31.5f, r = std::sqrt(dx * dx + dy * dy);
            if (r > 30) return UbArgb(10, 14, 60);
            if (r > 26) return UbArgb(200, 200, 210);
            return ((x / 8 + y / 8) % 2) ? UbArgb(240, 240, 240) : UbArgb(20, 20, 24);
          },
          "WHEEL_UI", d + "WHEEL_UI.dtf", files, error))
    return false;
  // Polished metal: a soft studio reflection.
  if (!UbPicture(
          64, 64,
          [](int x, int y) {
            const float t = float(y) / 63.0f, band = std::exp(-std::pow((t - 0.35f) * 7.0f, 2.0f));
            const float v = 0.35f + 0.55f * band + 0.1f * float(x % 16) / 16.0f;
            return UbMix(UbArgb(40, 44, 52), UbArgb(250, 250, 255), std::fmin(1.0f, v));
          },
          "RIM_REF", d + "RIM_REF.dtf", files, error))
    return false;
  // Tread: grooves across a dark rubber band.
  if (!UbPicture(
          64, 32,
          [](int x, int y) {
            // Four cross grooves per picture and 16 repeats round the tyre give 64 grooves in all.
            const bool groove = (x % 16 < 3) || (std::abs(y - 16) < 2 && x % 8 < 5);
            return groove ? UbArgb(8, 8, 9) : UbMix(UbArgb(30, 30, 32), UbArgb(60, 60, 64), float(y % 8) / 8.0f);
          },
          "TIRE_REF", d + "TIRE_REF.dtf", files, error))
    return false;
  if (!UbPicture(
          32, 32, [](int x, int y) { return UbMix(UbArgb(60, 62, 68), UbArgb(110, 112, 120), UbHash(x, y) * 0.5f); },
          "GANTRY", d + "GANTRY.dtf", files, error))
    return false;
  // The globe: invented continents from noise, seas, a grid of lines.
  if (!UbPicture(
          256, 128,
          [](int x, int y) {
            const float lat = (float(y) / 127.0f - 0.5f) * c_ubPi;
            // The three weights add up to 1, so the sum lies in 0 to 1 before the poles are
            // lowered. The coarsest layer has 256 / 32 = 8 cells, exactly its period, so it joins
            // up where the picture's left and right edges meet on the globe.
            float n = 0.55f * UbNoise(float(x) / 32.0f, float(y) / 32.0f, 8) +
                      0.3f * UbNoise(float(x) / 12.0f, float(y) / 12.0f, 21) + 0.15f * UbNoise(float(x) / 5.0f, float(y) / 5.0f, 51);
            n -= 0.2f * std::pow(std::fabs(std::sin(lat)), 4.0f);
            const bool grid = (x % 32 == 0) || (y % 16 == 0);
            uint32_t c = n > 0.52f ? UbMix(UbArgb(70, 120, 50), UbArgb(170, 150, 90), (n - 0.52f) * 3.0f)
                                   : UbMix(UbArgb(10, 40, 110), UbArgb(30, 90, 160), n * 1.6f);
            // 1.3 radians is about 74 degrees of latitude, which turns rows 0 to 10 and the
            // matching rows at the bottom white, over land and sea alike.
            if (std::fabs(lat) > 1.3f) c = UbArgb(235, 240, 245);
            return grid ? UbMix(c, UbArgb(255, 220, 120), 0.6f) : c;
          },
          "WORLD", d + "WORLD.dtf", files, error))
    return false;
  if (!UbPicture(256, 256, UbDigitPixel, "DIGITS", d + "DIGITS.dtf", files, error)) return false;
  // The helmet: white with a red and a blue stripe over the crown.
  if (!UbPicture(
          64, 64,
          [](int x, int y) {
            // Adding 64 before taking off 8 keeps the value positive for x below 8. Red falls on
            // columns 8 to 12 and again on 40 to 44, half a turn apart on the shell; blue follows
            // on 14 to 16 and 46 to 48.
            const int s = (x + 64 - 8) % 32;
            if (y < 40 && s < 5) return UbArgb(210, 20, 30);
            if (y < 40 && s >= 6 && s < 9) return UbArgb(20, 60, 200);
            return UbMix(UbArgb(245, 245, 248), UbArgb(190, 190, 200), float(y) / 90.0f);
          },
          "HELMETUI", d + "HELMETUI.dtf", files, error))
    return false;
  if (!UbPicture(
          32, 32,
          [](int x, int y) {
            const float v = 0.5f + 0.35f * std::sin(float(x + y) * 0.6f) * 0.5f + 0.2f * UbHash(x, y);
            return UbMix(UbArgb(70, 70, 80), UbArgb(220, 220, 235), v);
          },
          "COG", d + "COG.dtf", files, error))
    return false;
  if (!UbPicture(
          32, 32,
          [](int x, int y) {
            // The vein is the two middle columns, 15 and 16, at 0.5 / 16 = 0.03 from the centre;
            // the next ones, at 0.09, are already leaf.
            const float mid = std::fabs(float(x) - 15.5f) / 16.0f;
            return mid < 0.08f ? UbArgb(170, 140, 50) : UbMix(UbArgb(25, 60, 15), UbArgb(95, 110, 30), float(y) / 31.0f);
          },
          "LEAF", d + "LEAF.dtf", files, error))
    return false;
  if (!UbPicture(
          64, 64,
          [](int x, int y) {
            const float t = float(y) / 63.0f, band = std::exp(-std::pow((t - 0.3f) * 6.0f, 2.0f));
            // At the brightest row the sum can pass 1 (0.2 + 0.8 + 0.04), hence the limit.
            return UbMix(UbArgb(60, 36, 4), UbArgb(210, 170, 70), std::fmin(1.0f, 0.2f + 0.8f * band + 0.05f * float(x % 8) / 8.0f));
          },
          "GOLD", d + "GOLD.dtf", files, error))
    return false;
  // The vignette under every model: light in the middle, dark to the corners.
  return UbPicture(
      128, 128,
      [](int x, int y) {
        const float dx = (float(x) - 63.5f) / 64.0f, dy = (float(y) - 63.5f) / 64.0f;
        // The corners lie about 1.4 from the centre, which over 1.3 is above 1 and is held there,
        // so they reach the full dark tone. Squaring r keeps the middle light for longer.
        const float r = std::fmin(1.0f, std::sqrt(dx * dx + dy * dy) / 1.3f);
        return UbMix(UbArgb(200, 210, 230), UbArgb(10, 12, 20), r * r);
      },
      "BACKGROUNDTEXTURE", "UI/BACKGROUNDTEXTURE.dtf", files, error);
}

// ---- cameras --------------------------------------------------------------

std::string UbCameraText(reTrackSideCameraManager& set) {
  bqTextStringOutputStream out;
  {
    // The inner scope ends the serialiser before the text is read, so anything it still does on
    // destruction is already in the stream.
    bqSerialiser s(out);
    set.Serialise(s);
  }
  return std::string(out.Text().c_str(), out.Text().size());
}

struct UbShot {
  mlVector3D from, to;  // a still camera when to == from
  mlVector3D at;
  // seconds is the length of a moving shot; a still one carries a value that UbCameras does not
  // read.
  float fov, seconds;
};

std::string UbCameras(const char* setName, const std::vector<UbShot>& shots) {
  reTrackIntroCameraManager set(setName);
  int n = 0;
  for (const UbShot& s : shots) {
    reCameraMode* mode = nullptr;
    const mlQuaternion a = CalcCameraOrientation(s.at - s.from, mlVector3D(0, 0, 1));
    // An exact comparison is right here, because Still copies the same point into both ends. A
    // moving shot must differ in at least one coordinate.
    if (s.to.x == s.from.x && s.to.y == s.from.y && s.to.z == s.from.z) {
      reCameraModeFixed* fixed =
          new reCameraModeFixed(mlVector3D(0, 0, 0), s.fov, s.fov, s.fov, 1.0f, 0, mlVector3D(0, 0, 0), mlQuaternionIdentity);
      fixed->qlSceneNode::SetOrientation(a);
      mode = fixed;
    } else {
      // A moving shot aims at the same point from both ends, so the subject stays in view; the
      // mode is given both orientations and starts with the first.
      const mlQuaternion b = CalcCameraOrientation(s.at - s.to, mlVector3D(0, 0, 1));
      mode = new reCameraModeLinearMovement(mlVector3D(0, 0, 0), s.fov, s.fov, s.fov, 1.0f, 0, mlVector3D(0, 0, 0),
                                            mlQuaternionIdentity, s.from, s.to, a, b, s.fov, s.fov, s.seconds, false);
      mode->qlSceneNode::SetOrientation(a);
    }
    mode->qlSceneNode::SetPosition(s.from);
    // Names count up from 1 within a set, such as UICar1 and UICar2, in the order of the shots.
    mode->SetName((std::string(setName) + std::to_string(++n)).c_str());
    set.AddMode(mode);
  }
  return UbCameraText(set);
}

UbShot Still(const mlVector3D& p, const mlVector3D& at, float fov) { return UbShot{p, p, at, fov, 5.0f}; }
UbShot Move(const mlVector3D& a, const mlVector3D& b, const mlVector3D& at, float fov, float s) {
  return UbShot{a, b, at, fov, s};
}

// Adds the shot lists and cannot report failure. Names do not always follow the models: wheel,
// reef and trophy are viewed through wheel_ui, reef_ui and trophy1, the others share the model's
// name, and CogP2 has no list of its own.
void UbCameraFiles(std::vector<ubFile>* files) {
  const std::string d = c_ubDir;
  const mlVector3D o(0, 0, 0);
  files->push_back({d + "wheel_ui.txt",
                    UbCameras("UICar", {Move({-1.9f, -1.1f, 0.3f}, {-1.6f, 0.9f, 0.5f}, o, 45, 5.0f),
                                        Still({-1.4f, -1.4f, 0.9f}, {0, 0, 0.05f}, 40),
                                        Move({-1.2f, -0.4f, -0.5f}, {-1.5f, 0.2f, 0.1f}, {0, 0.1f, 0.1f}, 50, 4.5f),
                                        Still({-2.1f, 0.2f, 0.1f}, o, 38)})});
  files->push_back({d + "lights.txt",
                    UbCameras("UICar", {Still({0.0f, -3.2f, 0.1f}, {0, 0, -0.1f}, 45),
                                        Move({-2.0f, -2.4f, -0.4f}, {1.6f, -2.6f, 0.2f}, {0, 0, -0.1f}, 45, 6.0f),
                                        Still({1.4f, -1.6f, -0.3f}, {0.2f, 0, -0.1f}, 40)})});
  files->push_back({d + "World.txt",
                    UbCameras("UICar", {Still({0.3f, -2.3f, 0.4f}, {0, 0, 0.15f}, 45),
                                        Move({-1.6f, -1.7f, 0.9f}, {1.4f, -1.9f, 0.2f}, {0, 0, 0.15f}, 45, 6.0f),
                                        Still({-0.9f, -1.5f, -0.3f}, {0, 0, 0.2f}, 50)})});
  files->push_back({d + "nums_mod.txt",
                    UbCameras("UICar", {Still({0.0f, -2.6f, 0.0f}, o, 45),
                                        Move({-1.2f, -2.1f, 0.5f}, {1.0f, -2.2f, -0.3f}, o, 45, 5.0f),
                                        Still({0.9f, -1.6f, 0.2f}, {0.2f, 0, 0}, 42)})});
  files->push_back({d + "helmet.txt",
                    UbCameras("UICar", {Still({0.0f, -2.4f, 0.3f}, o, 45),
                                        Move({-1.8f, -1.6f, 0.6f}, {1.8f, -1.5f, 0.2f}, o, 45, 6.0f),
                                        Still({-1.0f, -1.0f, 0.1f}, {-0.6f, 0, 0}, 45)})});
  files->push_back({d + "CogP1.txt",
                    UbCameras("UICar", {Still({0.0f, -1.9f, 2.0f}, o, 50),
                                        Move({-1.0f, -1.4f, 1.6f}, {1.0f, -1.5f, 1.4f}, o, 50, 5.0f),
                                        Still({0.6f, -0.9f, 1.1f}, {0.4f, 0, 0}, 45)})});
  files->push_back({d + "reef_ui.txt",
                    UbCameras("UICar", {Still({0.0f, -2.4f, 0.1f}, o, 45),
                                        Move({-1.5f, -1.8f, 0.5f}, {1.5f, -1.9f, -0.2f}, o, 45, 5.5f),
                                        Still({0.4f, -1.4f, -0.4f}, {0, 0, -0.2f}, 45)})});
  files->push_back({d + "trophy1.txt",
                    UbCameras("UICar", {Still({0.0f, -2.6f, 0.2f}, {0, 0, -0.1f}, 45),
                                        Move({-1.4f, -2.0f, -0.6f}, {1.2f, -2.0f, 0.6f}, {0, 0, -0.05f}, 45, 6.0f),
                                        Still({0.7f, -1.3f, 0.5f}, {0, 0, 0.3f}, 45), Still({-0.6f, -1.8f, -0.7f}, {0, 0, -0.3f}, 45)})});
  // The team-selection cars: a car at the origin, nose along +X.
  const mlVector3D car(0, 0, 0.4f), cockpit(0.1f, 0, 0.75f);
  const std::vector<UbShot> carShots = {
      Move({-5.5f, -3.0f, 1.2f}, {-2.0f, -5.2f, 1.4f}, car, 40, 5.0f), Still({3.8f, -3.6f, 0.8f}, car, 40),
      Move({1.0f, 5.4f, 2.4f}, {-4.0f, 3.6f, 1.6f}, car, 40, 5.0f),    Still({-0.5f, -4.6f, 3.4f}, car, 45),
      Move({6.0f, 0.6f, 0.5f}, {4.2f, -3.2f, 0.6f}, car, 38, 4.0f),    Still({-6.0f, 0.4f, 1.0f}, car, 35)};
  const std::vector<UbShot> driverShots = {Still({0.9f, -1.4f, 1.2f}, cockpit, 35),
                                           Move({-0.6f, -1.6f, 1.5f}, {-0.2f, 1.6f, 1.5f}, cockpit, 35, 5.0f),
                                           Still({1.6f, 0.6f, 1.0f}, cockpit, 30)};
  // Each of the three suffixes gets the same shots, six files in all, so a change to a shot
  // reaches every variant.
  for (const char* suffix : {"", "MPP1", "MPP2"}) {
    files->push_back({std::string("UI/cameras/uiCarCam") + suffix + ".txt", UbCameras("UICar", carShots)});
    files->push_back(
        {std::string("UI/cameras/uiDriverSelectCam") + suffix + ".txt", UbCameras("UIDriverSelect", driverShots)});
  }
}

// Takes ownership of the tree and deletes it on every path. Text already in the error string means
// the model is incomplete, so the tree is dropped unwritten. The argument that builds the tree is
// evaluated before this body runs, so the check sees that model's errors.
bool UbWrite(qlSceneNode* tree, const std::string& name, std::vector<ubFile>* files, std::string* error) {
  if (!error->empty()) {
    delete tree;
    return false;
  }
  bool ok = false;
  const std::string bytes = qlSceneFileWrite(*tree, true, &ok);
  delete tree;
  if (!ok) {
    *error = "cannot write " + name;
    return false;
  }
  files->push_back({std::string(c_ubDir) + name + ".qbin", bytes});
  return true;
}

}  // namespace

// Fills the list with 34 files: 9 models, 11 pictures and 14 camera lists. On failure the list may
// hold those made so far, so it should be used just when the result is true.
bool ubBuildBackgrounds(std::vector<ubFile>* files, std::string* error) {
  files->clear();
  // Must start empty, because UbWrite takes any leftover text for a failed model.
  error->clear();
  ubTextures tx;
  // The && chain stops at the first failure, so later models are not built and the first error
  // message is not overwritten by them.
  bool ok = UbWrite(UbWheel(tx, error), "wheel", files, error) && UbWrite(UbLights(tx, error), "lights", files, error) &&
            UbWrite(UbWorld(tx, error), "World", files, error) && UbWrite(UbClock(tx, error), "nums_mod", files, error) &&
            UbWrite(UbHelmets(tx, error), "helmet", files, error) &&
            UbWrite(UbCogs(tx, false, error), "CogP1", files, error) &&
            UbWrite(UbCogs(tx, true, error), "CogP2", files, error) && UbWrite(UbWreath(tx, error), "reef", files, error) &&
            UbWrite(UbTrophy(tx, error), "trophy", files, error);
  if (!ok) return false;
  if (!UbTextures(files, error)) return false;
  UbCameraFiles(files);
  return true;
}
