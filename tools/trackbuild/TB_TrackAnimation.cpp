/*
 * Hangs the moving scenery under the scene's "Animation" node, which must already exist. Each
 * object is a named node placed on the circuit, carrying meshes built from quads in its own local
 * axes. Textures are requested by base name through one lookup, which refuses those the track does
 * not ship and appends a new reference to the caller's list for the rest. A refusal returns false
 * with the message set and leaves the nodes added so far in the scene, so the caller has to
 * discard the scene.
 */
#include "tools/trackbuild/TB_TrackAnimation.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <utility>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Scalar.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_SceneNode.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"

namespace {

// shade is baked brightness, written as a grey vertex colour.
struct TbaVertex {
  mlVector3D p;
  float u, v, shade;
};

// Indices are 16 bit, so one mesh must stay within 65536 vertices.
struct TbaMesh {
  std::vector<TbaVertex> vertices;
  std::vector<uint16_t> indices;

  // A quad a b c d (anticlockwise seen from outside), uv over [u0,u1] x [v0,v1].
  void Quad(const mlVector3D& a, const mlVector3D& b, const mlVector3D& c, const mlVector3D& d, float u0, float v0,
            float u1, float v1, float shade) {
    // Indices are relative to the vertices already present: a second quad starts at 4 and adds 4 5
    // 6 and 4 6 7. The first two corners are the bottom edge and take v1, as v runs downwards.
    const uint16_t base = uint16_t(vertices.size());
    vertices.push_back({a, u0, v1, shade});
    vertices.push_back({b, u1, v1, shade});
    vertices.push_back({c, u1, v0, shade});
    vertices.push_back({d, u0, v0, shade});
    for (uint16_t i : {0, 1, 2, 0, 2, 3}) indices.push_back(uint16_t(base + i));
  }
  // A box from lo to hi; the long sides carry the whole picture.
  void Box(const mlVector3D& lo, const mlVector3D& hi) {
    // Corners 0 to 3 go anticlockwise round the bottom as seen from above; 4 to 7 lie over them.
    const mlVector3D p[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                             {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
    // The longer pair of sides shows the full width of the picture, the shorter pair its first
    // fifth. A box 9 long in x and 2.4 in y puts it on the y faces; a square box counts as long in
    // y. There is no underside.
    const bool longY = hi.y - lo.y >= hi.x - lo.x;
    Quad(p[0], p[1], p[5], p[4], 0, 0, longY ? 0.2f : 1.0f, 1, 0.8f);  // -y
    Quad(p[2], p[3], p[7], p[6], 0, 0, longY ? 0.2f : 1.0f, 1, 0.7f);  // +y
    Quad(p[3], p[0], p[4], p[7], 0, 0, longY ? 1.0f : 0.2f, 1, 0.9f);  // -x
    Quad(p[1], p[2], p[6], p[5], 0, 0, longY ? 1.0f : 0.2f, 1, 0.6f);  // +x
    Quad(p[4], p[5], p[6], p[7], 0, 0, 0.2f, 0.2f, 1.0f);             // top
  }
};

qlMeshSurface* TbaMakeMesh(const char* name, const TbaMesh& m, qlTexture* texture) {
  // Returns a mesh without a parent; each caller attaches it.
  const int n = int(m.vertices.size());
  qlVertexSet* set =
      qlCreateVertexSet(n, qlVertexAttribute_Position | qlVertexAttribute_Color | qlVertexAttribute_TextureCoords);
  set->InitialiseDefaultAttributes();
  {
    // The inner block ends the iterator group's life before the set is unlocked.
    qlVertexIteratorGroup it(*set, qlVertexSet::Write);
    for (int i = 0; i < n; ++i) {
      const TbaVertex& v = m.vertices[size_t(i)];
      it.position[i] = v.p;
      it.color[i] = qlColor(v.shade, v.shade, v.shade, 1.0f);
      it.textureCoords[i].stage[0] = mlVector2D(v.u, v.v);
    }
  }
  set->Unlock();
  qlMeshSurface* mesh = new qlMeshSurface;
  mesh->SetName(name);
  mesh->SetVertexSet(set);
  mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, m.indices.data(), int(m.indices.size())),
                      qlMaterial(qlColor(1, 1, 1, 1), 0xFF000000u), texture);
  // Comes after the vertices and the element are in place, since the volume is measured from them.
  mesh->UpdateBoundingVolume();
  return mesh;
}

// Inserting at the tail keeps children in the order of the calls.
qlSceneNode* TbaNode(const char* name, qlSceneNode* parent) {
  qlSceneNode* n = new qlSceneNode;
  n->SetName(name);
  n->AddAttributes(qlSceneNodeAttribute_Visible | qlSceneNodeAttribute_VisibleTree | qlSceneNodeAttribute_KeepName);
  n->SetParent(parent, c_qlSceneNodeInsertTail);
  return n;
}

// An ellipsoid envelope along x (nose at -x, where the blimp flies),
// the advert wrapped round it twice along its length.
TbaMesh TbaEnvelope(float length, float radius) {
  TbaMesh m;
  // Seventeen points round each of seventeen rings: the last point repeats the first position so
  // that v can reach 2 there instead of jumping back to 0. The end rings shrink to points.
  const int rings = 16, segments = 16;
  for (int r = 0; r <= rings; ++r) {
    const float a = mlPi * float(r) / float(rings);
    const float x = -0.5f * length * std::cos(a);
    const float s = std::sin(a);
    for (int k = 0; k <= segments; ++k) {
      const float b = mlTwoPi * float(k) / float(segments);
      const mlVector3D p(x, radius * s * std::cos(b), radius * s * std::sin(b));
      // Brightness goes from 0.65 underneath to 1.0 on top.
      const float shade = 0.65f + 0.35f * (0.5f + 0.5f * std::sin(b));
      m.vertices.push_back({p, float(r) / float(rings), 2.0f * float(k) / float(segments), shade});
    }
  }
  for (int r = 0; r < rings; ++r)
    for (int k = 0; k < segments; ++k) {
      // One ring is 17 vertices, so ring 1, segment 2 starts at 19 and its neighbour on the next
      // ring is 36: triangles 19 36 37 and 19 37 20.
      const uint16_t a = uint16_t(r * (segments + 1) + k), b = uint16_t(a + segments + 1);
      for (uint16_t i : {a, b, uint16_t(b + 1), a, uint16_t(b + 1), uint16_t(a + 1)}) m.indices.push_back(i);
    }
  return m;
}

// A quad facing back along the lap (-x, towards the cars that approach):
// seen from there +y is on the left. uv over [u0,u1] x [v0,v1], v0 at the top.
void TbaFacing(TbaMesh* m, float x, float left, float right, float bottom, float top, float u0, float v0, float u1,
               float v1) {
  // left must be the larger y for the quad to face -x; swapping the two would turn it away from
  // the approaching cars.
  m->Quad(mlVector3D(x, left, bottom), mlVector3D(x, right, bottom), mlVector3D(x, right, top),
          mlVector3D(x, left, top), u0, v0, u1, v1, 1.0f);
}

// One lamp column, a mesh of its own so the race finds it by name.
void TbaLamp(const char* name, qlSceneNode* parent, float x, float y, float width, float bottom, float top,
             qlTexture* lamps) {
  TbaMesh m;
  // y is the column's middle: 2.0 with a width of 0.8 spans 2.4 to 1.6. The quad shows the left
  // half of the lamp picture.
  TbaFacing(&m, x, y + 0.5f * width, y - 0.5f * width, bottom, top, 0.0f, 0.0f, 0.5f, 1.0f);
  qlMeshSurface* mesh = TbaMakeMesh(name, m, lamps);
  mesh->AddAttributes(qlSceneNodeAttribute_KeepName);
  mesh->SetParent(parent, c_qlSceneNodeInsertTail);
}

// The circuit's start-light gantry over the road, its video board, its
// scrolling sign and the bay's water; each named as the race looks for it.
template <typename TextureOf>
bool TbaAddTrackSide(const ciCircuit& circuit, qlSceneNode* animation, TextureOf texture) {
  const std::vector<ciSample> samples = circuit.SampleCentreLine();
  const float length = circuit.Length();
  for (const ciTrackSide& t : circuit.m_trackSide) {
    const ciAlong a = ciAlongAt(samples, length, true, t.at);
    // Side 1 is left, 2 is right, and anything else stands over the centre line.
    const float side = t.side == 1 ? 1.0f : t.side == 2 ? -1.0f : 0.0f;
    // On the right of a road 12 wide, an offset of 3 gives -9.
    const float lateral = side * (0.5f * a.width + t.offset);
    mlVector3D at = a.position + a.left * lateral;
    // Carries the road's cross slope out to the object: 10 to the left at a bank of 5 degrees lies
    // about 0.87 lower.
    at.z = a.position.z - lateral * std::tan(a.bank * mlPi / 180.0f);
    // Turns local +x along the lap, so faces built towards -x look at oncoming cars.
    const mlQuaternion along(mlAxis_Z, std::atan2(a.tangent.y, a.tangent.x));
    // Requested before the kind is known, so a track with any track-side object must ship this
    // texture.
    qlTexture* frame = texture("CONCRETE");
    if (!frame) return false;
    if (t.kind == "gantry") {
      qlTexture* lamps = texture("STARTLAMPS");
      if (!lamps) return false;
      qlSceneNode* g = TbaNode("StartGantry", animation);
      g->SetPosition(at);
      g->SetOrientation(along);
      // The posts stand 1.2 outside the road: at 7.2 either side of a road 12 wide, with the
      // beam's underside at 5.6.
      const float half = 0.5f * a.width + 1.2f;
      TbaMesh steel;
      steel.Box(mlVector3D(-0.3f, -half - 0.3f, 0.0f), mlVector3D(0.3f, -half + 0.3f, 6.4f));
      steel.Box(mlVector3D(-0.3f, half - 0.3f, 0.0f), mlVector3D(0.3f, half + 0.3f, 6.4f));
      steel.Box(mlVector3D(-0.3f, -half, 5.6f), mlVector3D(0.3f, half, 6.4f));
      TbaMakeMesh("gantrySteel", steel, frame)->SetParent(g, c_qlSceneNodeInsertTail);
      char name[40];
      for (int c = 1; c <= 5; ++c) {
        // Gives y = 2, 1, 0, -1, -2 for columns 1 to 5.
        const float y = 2.0f - 1.0f * float(c - 1);  // column 1 on the left, seen from the grid
        std::snprintf(name, sizeof name, "startlights_set01_col%02d", c);
        TbaLamp(name, g, -0.35f, y, 0.8f, 4.1f, 5.6f, lamps);
        // The repeaters on the posts, for the back of the grid.
        std::snprintf(name, sizeof name, "startlights_set02_col%02d", c);
        // Five narrow columns at a pitch of 0.3, all inside the post: from half - 0.3 for column 1
        // to half - 1.5 for column 5. The other post's set runs from -half + 1.5 to -half + 0.3,
        // so column 1 is on the left in both.
        TbaLamp(name, g, -0.35f, half - 0.9f + 0.3f * float(3 - c), 0.28f, 2.6f, 3.1f, lamps);
        std::snprintf(name, sizeof name, "startlights_set03_col%02d", c);
        TbaLamp(name, g, -0.35f, -half + 0.9f + 0.3f * float(3 - c), 0.28f, 2.6f, 3.1f, lamps);
        std::snprintf(name, sizeof name, "lights_orange_%02d", c);
        // These stand just above the beam, whose top is at 6.4.
        TbaLamp(name, g, -0.35f, y, 0.5f, 6.45f, 6.95f, lamps);
      }
    } else if (t.kind == "screen") {
      qlTexture* screen = texture("SCREEN");
      if (!screen) return false;
      qlSceneNode* n = TbaNode("VideoBoard", animation);
      n->SetPosition(at);
      n->SetOrientation(along);
      TbaMesh legs;
      legs.Box(mlVector3D(0.0f, -3.2f, 0.0f), mlVector3D(0.4f, -2.8f, 3.2f));
      legs.Box(mlVector3D(0.0f, 2.8f, 0.0f), mlVector3D(0.4f, 3.2f, 3.2f));
      legs.Box(mlVector3D(0.0f, -4.2f, 3.0f), mlVector3D(0.4f, 4.2f, 7.9f));
      TbaMakeMesh("videoBoardFrame", legs, frame)->SetParent(n, c_qlSceneNodeInsertTail);
      // The picture plane lies 0.05 in front of the frame, so the two do not share a plane. It
      // measures 8 by 4.5.
      TbaMesh board;
      // One quarter of the picture at a time.
      TbaFacing(&board, -0.05f, 4.0f, -4.0f, 3.2f, 7.7f, 0.0f, 0.0f, 0.5f, 0.5f);
      qlMeshSurface* mesh = TbaMakeMesh("screen_1", board, screen);
      mesh->AddAttributes(qlSceneNodeAttribute_KeepName);
      mesh->SetParent(n, c_qlSceneNodeInsertTail);
    } else if (t.kind == "scroller") {
      qlTexture* sign = texture("SCROLLSIGN");
      if (!sign) return false;
      qlSceneNode* n = TbaNode("ScrollingSign", animation);
      n->SetPosition(at);
      n->SetOrientation(along);
      TbaMesh post;
      post.Box(mlVector3D(0.0f, -0.15f, 0.0f), mlVector3D(0.3f, 0.15f, 2.2f));
      post.Box(mlVector3D(0.0f, -2.1f, 2.1f), mlVector3D(0.3f, 2.1f, 3.4f));
      TbaMakeMesh("scrollingSignFrame", post, frame)->SetParent(n, c_qlSceneNodeInsertTail);
      // The panel shows the top quarter of the sign's picture over its whole width.
      TbaMesh panel;
      TbaFacing(&panel, -0.05f, 2.0f, -2.0f, 2.2f, 3.3f, 0.0f, 0.0f, 1.0f, 0.25f);
      qlMeshSurface* mesh = TbaMakeMesh("obj277_1", panel, sign);
      mesh->AddAttributes(qlSceneNodeAttribute_KeepName);
      mesh->SetParent(n, c_qlSceneNodeInsertTail);
    } else {
      // Kinds other than the three named above are built as water.
      qlTexture* water = texture("BAY");
      if (!water) return false;
      qlSceneNode* n = TbaNode("Bay", animation);
      // The surface lies 0.15 below the ground height worked out for this place.
      n->SetPosition(at + mlVector3D(0.0f, 0.0f, -0.15f));
      n->SetOrientation(along);
      TbaMesh surface;
      // Flat, seen from above, reaching away from the road.
      const float w = side >= 0.0f ? 1.0f : -1.0f;
      surface.Quad(mlVector3D(-40.0f, 0.0f, 0.0f), mlVector3D(40.0f, 0.0f, 0.0f), mlVector3D(40.0f, 30.0f * w, 0.0f),
                   mlVector3D(-40.0f, 30.0f * w, 0.0f), 0.0f, 0.0f, 8.0f, 3.0f, 1.0f);
      // Mirroring to -y reverses the winding. Swapping two corners of each triangle, 0 1 2 to 0 2
      // 1 and 0 2 3 to 0 3 2, turns the water face up again.
      if (w < 0.0f) std::swap(surface.indices[1], surface.indices[2]), std::swap(surface.indices[4], surface.indices[5]);
      qlMeshSurface* mesh = TbaMakeMesh("THE_BAY", surface, water);
      mesh->AddAttributes(qlSceneNodeAttribute_KeepName);
      mesh->SetParent(n, c_qlSceneNodeInsertTail);
    }
  }
  return true;
}

}  // namespace

bool tbAddTrackAnimation(const ciCircuit& circuit, const std::vector<tbTexture>& shipped, qlSceneNode* scene,
                         std::vector<qlTexture*>* sceneTextures, std::string* error) {
  // With nothing to add, the scene needs no Animation group.
  if (!circuit.m_blimp && !circuit.m_helicopter && circuit.m_signs.empty() && circuit.m_trackSide.empty())
    return true;
  qlSceneNode* animation = scene->FindNode("Animation");
  if (!animation) {
    *error = circuit.m_name + ": the scene has no Animation group";
    return false;
  }
  std::string prefix = circuit.m_name;
  // toupper is undefined for negative values, hence the cast.
  for (char& ch : prefix) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  // Fills in the error itself, so callers only return false. Each successful call makes a new
  // reference, even for a name asked for before.
  auto texture = [&](const char* base) -> qlTexture* {
    const std::string name = prefix + "_" + base;
    bool found = false;
    for (const tbTexture& t : shipped) found = found || t.name == name;
    if (!found) {
      *error = circuit.m_name + ": the moving scenery needs the texture " + name + ", which the track does not ship";
      return nullptr;
    }
    qlTexture* t = new qlTexture(name.c_str(), name.c_str());
    sceneTextures->push_back(t);
    return t;
  };

  if (circuit.m_blimp) {
    qlTexture* skin = texture("ADVERT0");
    if (!skin) return false;
    qlSceneNode* blimp = TbaNode("Blimp", animation);
    TbaMesh gondola;
    // The gondola's top at -6.4 lies inside the envelope, whose lowest line is at -7, so no gap
    // shows between them.
    gondola.Box(mlVector3D(-5.0f, -1.2f, -8.6f), mlVector3D(4.0f, 1.2f, -6.4f));
    TbaMesh envelope = TbaEnvelope(48.0f, 7.0f);
    TbaMakeMesh("blimpEnvelope", envelope, skin)->SetParent(blimp, c_qlSceneNodeInsertTail);
    TbaMakeMesh("blimpGondola", gondola, skin)->SetParent(blimp, c_qlSceneNodeInsertTail);
  }
  if (circuit.m_helicopter) {
    qlTexture* body = texture("CONCRETE");
    qlTexture* blades = texture("ASPHALT");
    if (!body || !blades) return false;
    // Nose along +x, the way it flies.
    qlSceneNode* heli = TbaNode("helicopter", animation);
    TbaMesh cabin;
    // The body, the tail boom starting where it ends, the fin, and two thin skids below.
    cabin.Box(mlVector3D(-1.6f, -0.8f, -0.9f), mlVector3D(1.8f, 0.8f, 0.8f));
    cabin.Box(mlVector3D(-6.5f, -0.2f, -0.1f), mlVector3D(-1.6f, 0.2f, 0.4f));
    cabin.Box(mlVector3D(-6.6f, -0.1f, 0.3f), mlVector3D(-5.9f, 0.1f, 1.5f));
    cabin.Box(mlVector3D(-1.0f, -1.0f, -1.4f), mlVector3D(1.4f, -0.9f, -1.3f));
    cabin.Box(mlVector3D(-1.0f, 0.9f, -1.4f), mlVector3D(1.4f, 1.0f, -1.3f));
    TbaMakeMesh("helicopterBody", cabin, body)->SetParent(heli, c_qlSceneNodeInsertTail);
    // Each rotor has its own node with the blades centred on its origin, so turning the node spins
    // them in place: the main ones lie flat, the tail ones stand upright.
    qlSceneNode* main = TbaNode("rotor1", heli);
    main->SetPosition(mlVector3D(0.0f, 0.0f, 1.0f));
    TbaMesh mainBlades;
    mainBlades.Box(mlVector3D(-4.8f, -0.15f, 0.0f), mlVector3D(4.8f, 0.15f, 0.06f));
    mainBlades.Box(mlVector3D(-0.15f, -4.8f, 0.0f), mlVector3D(0.15f, 4.8f, 0.06f));
    TbaMakeMesh("rotor1Blades", mainBlades, blades)->SetParent(main, c_qlSceneNodeInsertTail);
    qlSceneNode* tail = TbaNode("rotor2", heli);
    tail->SetPosition(mlVector3D(-6.3f, 0.25f, 0.9f));
    TbaMesh tailBlades;
    tailBlades.Box(mlVector3D(-0.08f, 0.0f, -0.7f), mlVector3D(0.08f, 0.04f, 0.7f));
    tailBlades.Box(mlVector3D(-0.7f, 0.0f, -0.08f), mlVector3D(0.7f, 0.04f, 0.08f));
    TbaMakeMesh("rotor2Blades", tailBlades, blades)->SetParent(tail, c_qlSceneNodeInsertTail);
  }
  if (!circuit.m_trackSide.empty() && !TbaAddTrackSide(circuit, animation, texture)) return false;
  if (!circuit.m_signs.empty()) {
    qlSceneNode* objects = TbaNode("CollisionObjects", animation);
    const std::vector<ciSample> samples = circuit.SampleCentreLine();
    const float length = circuit.Length();
    // Counts run on across all signs of a kind, which keeps names unique: two foam rows of 3 give
    // FOAM_1 to FOAM_6.
    int counts[3] = {0, 0, 0};
    for (const ciSign& sg : circuit.m_signs) {
      // The boxes of the collision kinds these names choose.
      const int kind = sg.kind == "foam" ? 0 : sg.kind == "board" ? 1 : 2;
      static const char* const c_names[3] = {"FOAM_%d", "COLSIGN_%d", "POLE_%d"};
      static const char* const c_textures[3] = {"ADVERT0", "ADVERT2", "KERB"};
      // The boxes start at z = 0, so a node's position is the point where it touches the ground.
      const mlVector3D lo[3] = {{-0.35f, -1.35f, 0.0f}, {-0.4f, -1.0f, 0.0f}, {-0.1265f, -0.1265f, 0.0f}};
      const mlVector3D hi[3] = {{0.35f, 1.35f, 0.75f}, {0.4f, 1.0f, 0.7f}, {0.1265f, 0.1265f, 0.95f}};
      qlTexture* skin = texture(c_textures[kind]);
      if (!skin) return false;
      for (int i = 0; i < sg.count; ++i) {
        // A row runs back against the lap from its first sign: at 20 with a spacing of 15 the
        // third falls at -10, which on a lap of 5000 becomes 4990.
        float d = sg.at - sg.spacing * float(i);
        while (d < 0.0f) d += length;
        const ciAlong a = ciAlongAt(samples, length, true, d);
        // Unlike the track-side objects, signs have no middle place: every side but 1 means right.
        const float side = sg.side == 1 ? 1.0f : -1.0f;
        const float lateral = side * (0.5f * a.width + sg.offset);
        mlVector3D at = a.position + a.left * lateral;
        at.z = a.position.z - lateral * std::tan(a.bank * mlPi / 180.0f);
        char name[32];
        std::snprintf(name, sizeof name, c_names[kind], ++counts[kind]);
        qlSceneNode* n = TbaNode(name, objects);
        n->SetPosition(at);
        // Long side along the lap, faces to the road.
        n->SetOrientation(mlQuaternion(mlAxis_Z, std::atan2(a.tangent.y, a.tangent.x) - mlHalfPi));
        TbaMesh box;
        box.Box(lo[kind], hi[kind]);
        // The mesh carries its node's name in lower case: FOAM_1 holds foam_1.
        std::string mesh = name;
        for (char& ch : mesh) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        TbaMakeMesh(mesh.c_str(), box, skin)->SetParent(n, c_qlSceneNodeInsertTail);
      }
    }
  }
  return true;
}
