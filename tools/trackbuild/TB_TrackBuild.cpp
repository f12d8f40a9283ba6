/*
 * Turns a circuit description into the track's files: scene, textures and name lists. TbBuilder
 * samples the circuit and collects quads in pieces sorted by group, level, name and texture; it
 * also records crowd points and the solid shapes of buildings. tbBuildTrack drives the order:
 * ground height, geometry, texture choice and budget, scene nodes, moving scenery, node limits,
 * occlusion, then writing. Later steps find the levels and trees by the names MakeScene gave them.
 * A failed step stops the build with a message, while the output object keeps what it already
 * owns.
 */
#include "tools/trackbuild/TB_TrackBuild.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <tuple>

#include "foundation/ZOR_MemoryManager.h"
#include "graphics/assets/QL_DressilTextureFormat.h"
#include "graphics/assets/QL_FaceSet.h"
#include "graphics/assets/QL_GSTextureLayout.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "race/RE_TrackSector.h"
#include "racerender/RE_TrackOcclusionGenerator.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackAnimation.h"
#include "tools/trackbuild/TB_TrackSectors.h"

// The scene's meshes refer to these textures, so the scene goes first.
tbTrackBuild::~tbTrackBuild() {
  delete scene;
  for (qlTexture* t : sceneTextures) delete t;
}

// The device is made last and deleted first, so its whole life falls within that of the node
// factory and the name registry.
tbSceneLibrary::tbSceneLibrary() {
  zorMemoryManager_Startup();
  qlSceneNodeFactory::Startup();
  qlNameRegistry::Startup();
  RegisterSceneNodeTypes();
  m_device = new qlRenderDevice_PlayStation2;
}

tbSceneLibrary::~tbSceneLibrary() {
  delete m_device;
  qlNameRegistry::Shutdown();
  qlSceneNodeFactory::Shutdown();
}

namespace {

// The order matters: values index c_tbGroupNames, Scenery at 0 gets no node of its own, and the
// texture budget takes the groups from Road onwards after it.
enum TbGroup { TbGroup_Scenery, TbGroup_Road, TbGroup_NonReflective, TbGroup_Reflect, TbGroup_Animation, TbGroup_Count };
const char* const c_tbGroupNames[TbGroup_Count] = {"", "road", "nonReflective", "reflect", "Animation"};

// Each texture: its picture, the base name after the track's prefix, and
// where it lies ("" the track folder, "effects/" below it, "/" the root's
// effects folder).
struct TbTextureKind {
  tbPictureKind kind;
  const char* base;
  int place;  // 0 the track folder, 1 its effects folder (the high-contrast road), 2 the sky's, 3 the disc's
};
// A texture's position here is its identity in the pieces, the used set and textureKinds, and sets
// the order of the shipped files. Lookups stop at the first match, so each kind should stand here
// once.
const TbTextureKind c_tbTextures[] = {
    {tbPicture_Asphalt, "ASPHALT", 0},     {tbPicture_PitLane, "PITLANE", 0},   {tbPicture_Lines, "LINES", 0},
    {tbPicture_StartLine, "STARTLINE", 0}, {tbPicture_RunOff, "RUNOFF", 0},     {tbPicture_Kerb, "KERB", 0},
    {tbPicture_Grass, "GRASS", 0},         {tbPicture_Gravel, "GRAVEL", 0},     {tbPicture_Terrain, "TERRAIN", 0},
    {tbPicture_TyreWall, "TYRES", 0},      {tbPicture_Concrete, "CONCRETE", 0}, {tbPicture_Armco, "ARMCO", 0},
    {tbPicture_Advert0, "ADVERT0", 0},     {tbPicture_Advert1, "ADVERT1", 0},   {tbPicture_Advert2, "ADVERT2", 0},
    {tbPicture_Crowd, "CROWD", 0},         {tbPicture_Stand, "STAND", 0},       {tbPicture_Garage, "GARAGE", 0},
    {tbPicture_Building, "BUILDING", 0},   {tbPicture_Glass, "GLASS", 0},       {tbPicture_Bridge, "BRIDGE", 0},
    {tbPicture_Tree, "TREE", 0},           {tbPicture_Flags, "FLAGS", 0},
    {tbPicture_StartLamps, "STARTLAMPS", 0}, {tbPicture_VideoBoard, "SCREEN", 0},
    {tbPicture_ScrollSign, "SCROLLSIGN", 0}, {tbPicture_Bay, "BAY", 0},
    // The road's high-contrast pass looks its textures up as "effects/" + name + "Con".
    {tbPicture_AsphaltContrast, "ASPHALTCON", 1},
    {tbPicture_PitLaneContrast, "PITLANECON", 1},
    {tbPicture_LinesContrast, "LINESCON", 1},
    {tbPicture_StartLineContrast, "STARTLINECON", 1},
    {tbPicture_Horizon, "HORIZON", 2},
    {tbPicture_RoadSpecular, "ROADSPEC", 3},
};

// Close to unit length, so the dot product in TbShade stays within 1.
const mlVector3D c_tbSun(0.33f, 0.44f, 0.83f);  // towards the sun, for the baked shading

// Taking the absolute value makes the shade independent of winding. Results run from 0.6 to 1.0:
// level ground gets about 0.93. A quad without area has no normal and gets full brightness.
float TbShade(const mlVector3D& normal) {
  mlVector3D n = normal;
  if (!n.NormaliseSafe()) return 1.0f;
  const float d = std::fabs(n * c_tbSun);
  return 0.6f + 0.4f * d;
}

struct TbVertex {
  mlVector3D p;
  float u, v, shade;
};

// Indices are 16 bit; MeshFor starts another mesh before they could run out.
struct TbMesh {
  std::vector<TbVertex> vertices;
  std::vector<uint16_t> indices;
};

// The geometry of one piece: per texture, meshes of at most 60000 vertices.
struct TbPiece {
  std::map<int, std::vector<TbMesh>> byTexture;
};

// Drops the height, for tests seen from above.
mlVector2D TbPlan(const mlVector3D& p) { return mlVector2D(p.x, p.y); }

// A stretch of a solid building in plan, opaque up to top from the ground:
// one grandstand step or one garage, its ends across the building.
struct TbSolid {
  // Start and end follow the order of the pieces along the building; front is the side towards the
  // road or pit lane.
  mlVector2D startFront, startBack, endFront, endBack;
  // A height in world space, not above the ground.
  float top;
};

// The build methods only fill m_pieces, m_solids and m_crowdPoints; MakeScene turns the pieces
// into nodes without changing them. The circuit is held by reference and must outlive the builder.
class TbBuilder {
 public:
  TbBuilder(const ciCircuit& c, const std::vector<tbSpan>& covers) : m_circuit(c), m_covers(covers) {
    m_samples = c.SampleCentreLine();
    m_length = c.Length();
    m_pit = c.SamplePitLane();
    m_prefix = c.m_name;
    for (char& ch : m_prefix) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  }

  // SetBaseGround has to come first, as Terrain reads its result. Node order in the scene does not
  // follow these calls but the sorted keys of m_pieces; the order of m_solids does follow them,
  // the garages before the stands.
  void BuildAll() {
    Road();
    PitLane();
    Sides();
    StartAndGrid();
    Garages();
    for (const ciScenery& s : m_circuit.m_grandstands) Grandstand(s);
    for (const ciScenery& s : m_circuit.m_trees) Trees(s);
    for (const tbSpan& s : m_covers) Footbridge(s);
    Terrain();
  }

  qlSceneNode* MakeScene(std::map<int, std::unique_ptr<qlTexture>>* textures) const;

  const std::string& Prefix() const { return m_prefix; }
  const std::vector<mlVector3D>& CrowdPoints() const { return m_crowdPoints; }
  // The stands alone, for where their crowd sits.
  void BuildGrandstands() {
    for (const ciScenery& s : m_circuit.m_grandstands) Grandstand(s);
  }
  // Per building (a grandstand's side, the pit building), its pieces in order.
  const std::vector<std::vector<TbSolid>>& Solids() const { return m_solids; }
  // The textures a group's pieces use, in tree order.
  std::vector<int> TexturesOf(int group) const {
    // Each texture is listed once, where it first appears. This order decides who gets permanent
    // memory first in tbBuildTrack.
    std::vector<int> out;
    for (const auto& p : m_pieces)
      if (std::get<0>(p.first) == group)
        for (const auto& t : p.second.byTexture)
          if (std::find(out.begin(), out.end(), t.first) == out.end()) out.push_back(t.first);
    return out;
  }

 private:
  // Texture indices into c_tbTextures.
  static int Tex(tbPictureKind k) {
    for (size_t i = 0; i < sizeof c_tbTextures / sizeof c_tbTextures[0]; ++i)
      if (c_tbTextures[i].kind == k) return int(i);
    return 0;
  }

  TbMesh& MeshFor(int group, int level, const std::string& piece, int texture, size_t extra) {
    // Opens a new mesh when extra vertices would pass the limit: 59998 and 4 more start another.
    // The returned reference holds only until the next call, which may grow the list.
    std::vector<TbMesh>& list = m_pieces[std::make_tuple(group, level, piece)].byTexture[texture];
    if (list.empty() || list.back().vertices.size() + extra > 60000) list.emplace_back();
    return list.back();
  }

  // A quad a b c d (wound either way), texture coordinates per corner.
  void Quad(int group, int level, const std::string& piece, tbPictureKind kind, const mlVector3D& a,
            const mlVector3D& b, const mlVector3D& c, const mlVector3D& d, const float (&uv)[8]) {
    TbMesh& m = MeshFor(group, level, piece, Tex(kind), 4);
    // One shade serves the whole quad, taken from the corner at a, so corners are not shared
    // between neighbouring quads.
    const float shade = TbShade(mlVectorCross(b - a, d - a));
    const uint16_t base = uint16_t(m.vertices.size());
    const mlVector3D* corners[4] = {&a, &b, &c, &d};
    for (int k = 0; k < 4; ++k) m.vertices.push_back({*corners[k], uv[2 * k], uv[2 * k + 1], shade});
    for (int k : {0, 1, 2, 0, 2, 3}) m.indices.push_back(uint16_t(base + k));
  }

  // A strip between two cross-sections of a band: offsets o0..o1 at both.
  std::string LapPiece(float d) const {
    // Cuts the lap into stretches of 128, each becoming a node of its own: 300 falls in "lap 002".
    char name[32];
    std::snprintf(name, sizeof name, "lap %03d", int(d / 128.0f));
    return name;
  }

  // Wraps, so the last strip closes the lap.
  const ciSample& Next(size_t i) const { return m_samples[(i + 1) % m_samples.size()]; }
  // The final sample's next distance is the lap's length, not 0; otherwise the texture would run
  // backwards through the whole lap on the closing strip.
  float NextDistance(size_t i) const { return i + 1 < m_samples.size() ? m_samples[i + 1].distance : m_length; }

  // The offset where the run-off ends on a side (sign +1 left, -1 right).
  static float OuterEdge(const ciSample& s, int side) {
    // Gives a positive distance on both sides; side is an index, 0 left and 1 right, and callers
    // apply the sign.
    const ciSide& x = s.side[side];
    return 0.5f * s.width + x.kerb.width + x.runoff.width;
  }
  static float Behind(const ciSample& s, int side) {
    const ciSide& x = s.side[side];
    const float edge = OuterEdge(s, side);
    // Scenery must clear the barrier too: a run-off ending at 12 with a barrier at 13 gives 13.6.
    return x.barrier.present ? std::fmax(edge, x.barrier.offset + 0.6f) : edge;
  }

  ciAlong AlongLap(float d) const { return ciAlongAt(m_samples, m_length, true, d); }
  // Height comes from the bank alone, replacing whatever the left vector added: 10 to the left at
  // 3 degrees is about 0.52 lower.
  static mlVector3D OnSection(const ciAlong& a, float leftOffset, float lift) {
    mlVector3D p = a.position + a.left * leftOffset;
    p.z = a.position.z - leftOffset * std::tan(a.bank * 3.14159265f / 180.0f) + lift;
    return p;
  }
  const ciSample& SampleNear(float d) const {
    // Brings distances before the line or past the lap back into range. On a lap of 5000 with 1000
    // samples, -10 becomes 4990 and picks sample 998.
    d = std::fmod(d, m_length);
    if (d < 0.0f) d += m_length;
    // Assumes samples spread evenly over the lap; the minimum below catches a product that rounds
    // up to the count.
    size_t i = size_t(d / m_length * float(m_samples.size()));
    return m_samples[std::min(i, m_samples.size() - 1)];
  }

  void Band(int group, int level, tbPictureKind kind, size_t i, float o0, float o1, float lift0, float lift1,
            float uScale, float vScale, bool acrossUnit) {
    const ciSample& a = m_samples[i];
    const ciSample& b = Next(i);
    const float da = a.distance, db = NextDistance(i);
    // Either the picture spans the strip once, or u follows the offset itself so that strips side
    // by side continue the same pattern.
    const float u0 = acrossUnit ? 0.0f : o0 / uScale, u1 = acrossUnit ? 1.0f : o1 / uScale;
    const float uv[8] = {u0, da / vScale, u0, db / vScale, u1, db / vScale, u1, da / vScale};
    mlVector3D p0 = a.At(o0), p1 = b.At(o0), p2 = b.At(o1), p3 = a.At(o1);
    // lift0 raises the edge at o0 and lift1 the one at o1, which lets kerbs slope and embankments
    // fall.
    p0.z += lift0, p1.z += lift0, p2.z += lift1, p3.z += lift1;
    Quad(group, level, LapPiece(da), kind, p0, p1, p2, p3, uv);
  }

  void Road() {
    for (size_t i = 0; i < m_samples.size(); ++i) {
      const ciSample& a = m_samples[i];
      const float h = 0.5f * a.width;
      // The picture spans the road once and repeats every 12 along the lap.
      Band(TbGroup_Road, 0, tbPicture_Asphalt, i, h, -h, 0.0f, 0.0f, 1.0f, 12.0f, true);
      // Painted edge lines, and the centre line in dashes of one sample in three.
      Band(TbGroup_Road, 3, tbPicture_Lines, i, h - 0.25f, h - 0.5f, 0.02f, 0.02f, 1.0f, 4.0f, true);
      Band(TbGroup_Road, 3, tbPicture_Lines, i, -h + 0.5f, -h + 0.25f, 0.02f, 0.02f, 1.0f, 4.0f, true);
      if (i % 3 == 0) Band(TbGroup_Road, 3, tbPicture_Lines, i, 0.08f, -0.08f, 0.02f, 0.02f, 1.0f, 4.0f, true);
    }
  }

  // Surface names not listed here become grass.
  tbPictureKind RunOffKind(const std::string& surface) const {
    if (surface == "Sand" || surface == "HeavySand" || surface == "Dirt") return tbPicture_Gravel;
    if (surface == "Road" || surface == "Pit") return tbPicture_RunOff;
    return tbPicture_Grass;
  }
  // Surface names not listed here become concrete.
  tbPictureKind BarrierKind(const std::string& surface) const {
    if (surface == "TyreWall") return tbPicture_TyreWall;
    if (surface == "Steel") return tbPicture_Armco;
    return tbPicture_Concrete;
  }

  int BoardBrand(float d, int side) const {
    // The first matching range wins, its end excluded. One with from after to crosses the line:
    // 4900 to 100 covers both 4950 and 50. The result is the advert's number, or -1 for none.
    for (const ciScenery& b : m_circuit.m_boards)
      if ((b.sides >> side & 1) && (b.from <= b.to ? d >= b.from && d < b.to : d >= b.from || d < b.to)) return b.count;
    return -1;
  }

  // Kerbs, run-offs, the embankment beyond them and the barriers, both sides.
  void Sides() {
    for (size_t i = 0; i < m_samples.size(); ++i) {
      const ciSample& a = m_samples[i];
      const ciSample& b = Next(i);
      for (int side = 0; side < 2; ++side) {
        const float sg = side == 0 ? 1.0f : -1.0f;
        const ciSide& x = a.side[side];
        // Offsets from this sample hold for the whole strip, so a change in width shows as a step
        // at the next sample.
        const float road = 0.5f * a.width;
        const float kerb = road + x.kerb.width, edge = kerb + x.runoff.width;
        // A kerb rises from 0.01 at the road to 0.05 at its outer edge.
        if (x.kerb.width > 0.0f)
          Band(TbGroup_NonReflective, 2, tbPicture_Kerb, i, sg * road, sg * kerb, 0.01f, 0.05f, 1.0f, 2.0f, true);
        if (x.runoff.width > 0.0f)
          Band(TbGroup_NonReflective, 0, RunOffKind(x.runoff.surface), i, sg * kerb, sg * edge, 0.0f, 0.0f, 16.0f,
               16.0f, false);
        // The embankment falls away from the run-off to the land below.
        Band(TbGroup_NonReflective, 0, tbPicture_Grass, i, sg * edge, sg * (edge + 12.0f), 0.0f, -1.5f, 16.0f, 16.0f,
             false);
        const ciBarrier& w = x.barrier;
        // A wall needs an offset at both ends, so the stretch before a gap is left open.
        if (!w.present || !b.side[side].barrier.present) continue;
        Barrier(i, side, w);
      }
    }
  }

  void Barrier(size_t i, int side, const ciBarrier& w) {
    const ciSample& a = m_samples[i];
    const ciSample& b = Next(i);
    const float sg = side == 0 ? 1.0f : -1.0f;
    // The thickness goes outwards, away from the road, so the offset marks the face that cars
    // meet.
    const float thick = w.surface == "TyreWall" ? 1.0f : w.surface == "Steel" ? 0.12f : 0.35f;
    const float oa = sg * a.side[side].barrier.offset, ob = sg * b.side[side].barrier.offset;
    const float oa2 = oa + sg * thick, ob2 = ob + sg * thick;
    const float da = a.distance, db = NextDistance(i);
    const tbPictureKind kind = BarrierKind(w.surface);
    const std::string piece = LapPiece(da);
    auto at = [](const ciSample& s, float o, float up) {
      mlVector3D p = s.At(o);
      p.z += up;
      return p;
    };
    const float h = w.height;
    const float u0 = da / 8.0f, u1 = db / 8.0f;
    // The picture repeats every 8 along the lap and once over the height. The walls reach 0.3
    // below the ground line so that no gap opens under them.
    const float face[8] = {u0, 0.0f, u1, 0.0f, u1, 1.0f, u0, 1.0f};
    // The face towards the road, the back, and the top.
    Quad(TbGroup_NonReflective, 2, piece, kind, at(a, oa, h), at(b, ob, h), at(b, ob, -0.3f), at(a, oa, -0.3f), face);
    Quad(TbGroup_NonReflective, 2, piece, kind, at(b, ob2, h), at(a, oa2, h), at(a, oa2, -0.3f), at(b, ob2, -0.3f),
         face);
    // The top shows only a thin strip of the picture.
    const float top[8] = {u0, 0.0f, u1, 0.0f, u1, 0.1f, u0, 0.1f};
    Quad(TbGroup_NonReflective, 2, piece, kind, at(a, oa, h), at(a, oa2, h), at(b, ob2, h), at(b, ob, h), top);
    // Walls lower than 0.6 carry no adverts. Boards stand 0.05 in front of the wall's face, so a
    // left wall at 12 has its board at 11.95.
    const int brand = BoardBrand(da, side);
    if (brand >= 0 && h >= 0.6f) {
      // Advert boards on the road's side of the barrier, 4.8 m to a picture.
      const float ia = oa - sg * 0.05f, ib = ob - sg * 0.05f;
      // Read from the road: on the right the lap runs to the reader's left.
      const float bu0 = sg * da / 4.8f, bu1 = sg * db / 4.8f;
      const float uv[8] = {bu0, 0.0f, bu1, 0.0f, bu1, 1.0f, bu0, 1.0f};
      // Adds the brand to the first advert's kind, so the advert kinds must follow one another and
      // the brand must stay among them.
      Quad(TbGroup_NonReflective, 3, piece, tbPictureKind(tbPicture_Advert0 + brand), at(a, ia, h - 0.05f),
           at(b, ib, h - 0.05f), at(b, ib, 0.1f), at(a, ia, 0.1f), uv);
    }
  }

  void PitLane() {
    // The lane is an open line and needs two samples to make one stretch.
    if (m_pit.size() < 2) return;
    const float h = 0.5f * m_circuit.m_pit.width;
    // Used as a sign: it puts the pit wall on the side of the lane that faces the track.
    const float trackSide = m_circuit.PitTrackSide();
    for (size_t i = 0; i + 1 < m_pit.size(); ++i) {
      const ciSample& a = m_pit[i];
      const ciSample& b = m_pit[i + 1];
      const float da = a.distance, db = b.distance;
      const std::string piece = "pit " + std::to_string(int(da / 128.0f));
      // Unlike the lap's sections, no bank is applied: offsets follow the sample's left vector.
      auto at = [](const ciSample& s, float o, float up) { return s.position + s.left * o + mlVector3D(0, 0, up); };
      const float uv[8] = {0.0f, da / 8.0f, 0.0f, db / 8.0f, 1.0f, db / 8.0f, 1.0f, da / 8.0f};
      // Lifted 0.04, so the lane covers the road where the two overlap at entry and exit.
      Quad(TbGroup_Road, 1, piece, tbPicture_PitLane, at(a, h, 0.04f), at(b, h, 0.04f), at(b, -h, 0.04f),
           at(a, -h, 0.04f), uv);
      const float line[8] = {0.0f, da / 4.0f, 0.0f, db / 4.0f, 1.0f, db / 4.0f, 1.0f, da / 4.0f};
      // Each offset is the line's left edge. With a half width of 6 the lines cover 5.8 to 5.6 and
      // -5.6 to -5.8, the same margin on both sides.
      for (float o : {h - 0.2f, -h + 0.4f})
        Quad(TbGroup_Road, 5, piece, tbPicture_Lines, at(a, o, 0.06f), at(b, o, 0.06f), at(b, o - 0.2f, 0.06f),
             at(a, o - 0.2f, 0.06f), line);
      const ciBarrier& wall = m_circuit.m_pitWall;
      const float end = m_pit.back().distance;
      // The wall keeps clear of both ends of the lane by the inset, and a stretch counts only if
      // it lies wholly within.
      if (wall.present && da >= c_ciPitWallInset && db <= end - c_ciPitWallInset) {
        // The wall stands 0.2 outside the lane and is 0.3 thick.
        const float o = trackSide * (h + 0.2f), o2 = trackSide * (h + 0.5f);
        const float wh = wall.height;
        const float face[8] = {da / 8.0f, 0.0f, db / 8.0f, 0.0f, db / 8.0f, 1.0f, da / 8.0f, 1.0f};
        Quad(TbGroup_NonReflective, 2, piece, tbPicture_Concrete, at(a, o, wh), at(b, o, wh), at(b, o, -0.3f),
             at(a, o, -0.3f), face);
        Quad(TbGroup_NonReflective, 2, piece, tbPicture_Concrete, at(b, o2, wh), at(a, o2, wh), at(a, o2, -0.3f),
             at(b, o2, -0.3f), face);
        const float top[8] = {da / 8.0f, 0.0f, db / 8.0f, 0.0f, db / 8.0f, 0.1f, da / 8.0f, 0.1f};
        Quad(TbGroup_NonReflective, 2, piece, tbPicture_Concrete, at(a, o, wh), at(a, o2, wh), at(b, o2, wh),
             at(b, o, wh), top);
      }
    }
  }

  // A flat mark on the road: a rectangle `along` long and `across` wide,
  // its front edge's middle at (d, offset).
  void Mark(int level, tbPictureKind kind, float d, float offset, float along, float across, float uRepeat) {
    // Front and rear are placed on the lap separately, so a mark follows the road's bend and
    // slope. Its lift of 0.025 puts it just over the painted lines.
    const ciAlong f = AlongLap(d), r = AlongLap(d - along);
    const float h = 0.5f * across;
    const float uv[8] = {0.0f, 0.0f, uRepeat, 0.0f, uRepeat, 1.0f, 0.0f, 1.0f};
    Quad(TbGroup_Road, level, "grid", kind, OnSection(f, offset + h, 0.025f), OnSection(f, offset - h, 0.025f),
         OnSection(r, offset - h, 0.025f), OnSection(r, offset + h, 0.025f), uv);
  }

  void StartAndGrid() {
    const ciAlong s = AlongLap(m_circuit.m_start);
    // Reaches 0.6 to either side of the start, with one repeat per 2.4 of width: five on a road 12
    // wide.
    Mark(4, tbPicture_StartLine, m_circuit.m_start + 0.6f, 0.0f, 1.2f, s.width, s.width / 2.4f);
    // Two staggered columns of boxes, 8 m apart, behind the line.
    for (int k = 0; k < 22; ++k) {
      // The first box lies 6 behind the start and the last, k = 21, lies 174 behind.
      const float d = m_circuit.m_start - 6.0f - 8.0f * float(k);
      // Even places stand on the left, odd ones on the right: 3 from the middle on a road 12 wide.
      const float o = (k % 2 == 0 ? 0.25f : -0.25f) * AlongLap(d).width;
      Mark(4, tbPicture_Lines, d, o, 0.25f, 2.4f, 1.0f);
      // The side lines are centred at 1.1 and 0.2 wide, so they end flush with the front bar's
      // 1.2.
      Mark(4, tbPicture_Lines, d, o + 1.1f, 1.6f, 0.2f, 1.0f);
      Mark(4, tbPicture_Lines, d, o - 1.1f, 1.6f, 0.2f, 1.0f);
    }
  }

  // A box of four walls and a roof from the ground up, given its base
  // corners in order round it; each face its own texture.
  void Box(int group, int level, const std::string& piece, const mlVector3D (&base)[4], float bottom, float top,
           const tbPictureKind (&faces)[5]) {
    // Wall k runs from corner k to the next and wears faces[k]; the roof wears faces[4]. There is
    // no floor.
    for (int k = 0; k < 4; ++k) {
      const mlVector3D& a = base[k];
      const mlVector3D& b = base[(k + 1) % 4];
      // Plain walls repeat their picture every 8, so long ones are not stretched; garage and glass
      // faces show it exactly once.
      const float w = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y));
      const float uv[8] = {0.0f, 0.0f, w / 8.0f, 0.0f, w / 8.0f, 1.0f, 0.0f, 1.0f};
      const float uvWhole[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
      Quad(group, level, piece, faces[k], mlVector3D(a.x, a.y, top), mlVector3D(b.x, b.y, top),
           mlVector3D(b.x, b.y, bottom), mlVector3D(a.x, a.y, bottom),
           faces[k] == tbPicture_Garage || faces[k] == tbPicture_Glass ? uvWhole : uv);
    }
    const float roof[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    Quad(group, level, piece, faces[4], mlVector3D(base[0].x, base[0].y, top), mlVector3D(base[1].x, base[1].y, top),
         mlVector3D(base[2].x, base[2].y, top), mlVector3D(base[3].x, base[3].y, top), roof);
  }

  void Garages() {
    const std::vector<ciGarage> garages = m_circuit.Garages();
    const float upper = m_circuit.m_pitBuildingHeight;
    // All garages form one building. Without any, this entry stays empty and gives no occluder.
    m_solids.emplace_back();
    for (size_t g = 0; g < garages.size(); ++g) {
      const ciGarage& x = garages[g];
      // The lower front corner is the floor. The walls start 1 below it, so sloping ground leaves
      // no gap.
      const float ground = std::fmin(x.front[0].z, x.front[1].z);
      const float top = ground + m_circuit.m_garages.height;
      // Front (the door, seen from the lane), side, back, side; then the roof.
      const mlVector3D base[4] = {x.front[1], x.front[0], x.back[0], x.back[1]};
      const tbPictureKind structure[5] = {tbPicture_Building, tbPicture_Building, tbPicture_Building,
                                          tbPicture_Building, tbPicture_Building};
      Box(TbGroup_Scenery, 0, "pits", base, ground - 1.0f, top, structure);
      {
        // Its end towards the next garage is the end of the solid.
        const mlVector2D e0 = TbPlan(x.front[0]) + TbPlan(x.back[0]), e1 = TbPlan(x.front[1]) + TbPlan(x.back[1]);
        // The last garage has no next one, so it looks at the one before and the answer is turned
        // round below. A single garage counts as forward.
        const size_t o = garages.size() < 2 ? g : g + 1 < garages.size() ? g + 1 : g - 1;
        const mlVector2D other = TbPlan(garages[o].front[0]) + TbPlan(garages[o].back[1]);
        bool forward = o == g || (e1 - other).Magnitude() < (e0 - other).Magnitude();
        if (o < g) forward = !forward;
        const int s0 = forward ? 0 : 1, s1 = 1 - s0;
        // The solid reaches the upper storey's roof when there is one.
        const float roofTop = ground + std::fmax(m_circuit.m_garages.height, upper);
        m_solids.back().push_back(
            TbSolid{TbPlan(x.front[s0]), TbPlan(x.back[s0]), TbPlan(x.front[s1]), TbPlan(x.back[s1]), roofTop});
      }
      // The door, just proud of the front wall.
      const mlVector3D out = (x.front[0] - x.back[0]) * (0.05f / std::fmax(0.01f, (x.front[0] - x.back[0]).Magnitude()));
      const float uv[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
      const mlVector3D a = x.front[1] + out, b = x.front[0] + out;
      Quad(TbGroup_Scenery, 2, "pits", tbPicture_Garage, mlVector3D(a.x, a.y, top), mlVector3D(b.x, b.y, top),
           mlVector3D(b.x, b.y, ground), mlVector3D(a.x, a.y, ground), uv);
      // The building height counts from the ground. With garages of 4 and a building of 9, the
      // upper storey fills 4 to 9.
      if (upper > m_circuit.m_garages.height) {
        const float roof = ground + upper;
        Box(TbGroup_Scenery, 0, "pits", base, top, roof, structure);
        // The upper storey's glass front, a little proud of the wall.
        const float glass[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
        // The glass goes into the reflecting group, apart from the walls, and leaves a band of
        // wall above and below it.
        Quad(TbGroup_Reflect, 2, "pits", tbPicture_Glass, mlVector3D(a.x, a.y, roof - 0.6f),
             mlVector3D(b.x, b.y, roof - 0.6f), mlVector3D(b.x, b.y, top + 0.5f), mlVector3D(a.x, a.y, top + 0.5f),
             glass);
      }
    }
  }

  // Stepped rows of seats with the crowd on the risers, a back wall and a
  // roof on it; flags along the roof's front.
  void Grandstand(const ciScenery& s) {
    // A stand across the line is unrolled past the lap's length: 4900 to 100 on a lap of 5000
    // becomes 4900 to 5100.
    float to = s.to < s.from ? s.to + m_length : s.to;
    // Steps are at most 6 long so the stand follows the bend: a stretch of 100 gives 17 steps.
    const int steps = std::max(1, int(std::ceil((to - s.from) / 6.0f)));
    for (int side = 0; side < 2; ++side) {
      if (!(s.sides >> side & 1)) continue;
      const float sg = side == 0 ? 1.0f : -1.0f;
      // Each side is a separate building, so occluders do not join across the road.
      m_solids.emplace_back();
      for (int k = 0; k < steps; ++k) {
        const float d0 = s.from + (to - s.from) * float(k) / float(steps);
        const float d1 = s.from + (to - s.from) * float(k + 1) / float(steps);
        const ciAlong a = AlongLap(d0), b = AlongLap(d1);
        // Stands clear of run-off and barrier by 3. One value serves both ends of the step, so the
        // front moves in steps where the edge changes.
        const float front = Behind(SampleNear(d0), side) + 3.0f;
        const std::string piece = "stand " + std::to_string(int(d0 / 128.0f));
        // Heights in the stand count from 1 below the centre line, taken at each end so the rows
        // follow the road's slope.
        const float groundA = OnSection(a, 0.0f, 0.0f).z - 1.0f, groundB = OnSection(b, 0.0f, 0.0f).z - 1.0f;
        // o counts outwards from the centre line on either side, and z from the ground given.
        auto p = [&](const ciAlong& at, float ground, float o, float z) {
          mlVector3D q = at.position + at.left * (sg * o);
          q.z = ground + z;
          return q;
        };
        const float rowDepth = 0.9f, rise = 0.45f, base = 1.8f;
        const float wholeU[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
        // The front wall up to the first row.
        Quad(TbGroup_Scenery, 0, piece, tbPicture_Concrete, p(a, groundA, front, base), p(b, groundB, front, base),
             p(b, groundB, front, 0.0f), p(a, groundA, front, 0.0f), wholeU);
        for (int r = 0; r < s.count; ++r) {
          // Row 2 starts 1.8 behind the front at a height of 2.7: each row goes 0.9 back and 0.45
          // up.
          const float o0 = front + rowDepth * float(r), o1 = o0 + rowDepth;
          const float z0 = base + rise * float(r), z1 = z0 + rise;
          const float tread[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.25f, 0.0f, 0.25f};
          Quad(TbGroup_Scenery, 0, piece, tbPicture_Stand, p(a, groundA, o0, z0), p(b, groundB, o0, z0),
               p(b, groundB, o1, z0), p(a, groundA, o1, z0), tread);
          // The riser above this row's tread, where the next row sits: the crowd.
          const float crowd[8] = {0.0f, float(r % 4) / 4.0f, 0.75f, float(r % 4) / 4.0f, 0.75f, float(r % 4 + 1) / 4.0f,
                                  0.0f, float(r % 4 + 1) / 4.0f};
          // The crowd stands 1.05 high, 0.6 above the next tread. Rows take the four bands of the
          // picture in turn, so neighbouring rows differ.
          Quad(TbGroup_Scenery, 2, piece, tbPicture_Crowd, p(a, groundA, o1, z1 + 0.6f), p(b, groundB, o1, z1 + 0.6f),
               p(b, groundB, o1, z0), p(a, groundA, o1, z0), crowd);
        }
        // One crowd point for up to four rows, at the middle of the step and of the rows. Ten rows
        // give points at rows 1.5, 5.5 and 8.5, each 0.8 above its tread.
        for (int r0 = 0; r0 < s.count; r0 += 4) {
          const int r1 = std::min(s.count, r0 + 4);
          const float row = 0.5f * float(r0 + r1 - 1);
          const mlVector3D pa = p(a, groundA, front + rowDepth * (row + 1.0f), base + rise * row + 0.8f);
          const mlVector3D pb = p(b, groundB, front + rowDepth * (row + 1.0f), base + rise * row + 0.8f);
          m_crowdPoints.push_back((pa + pb) * 0.5f);
        }
        const float back = front + rowDepth * float(s.count);
        // Ten rows give 1.8 + 4.5 + 3.2 = 9.5. The solid below takes the lower of the two grounds,
        // so it does not reach above the built stand.
        const float topZ = base + rise * float(s.count) + 3.2f;
        // The back and end walls and the roof close the stand to its top.
        m_solids.back().push_back(TbSolid{TbPlan(p(a, groundA, front, 0.0f)), TbPlan(p(a, groundA, back, 0.0f)),
                                          TbPlan(p(b, groundB, front, 0.0f)), TbPlan(p(b, groundB, back, 0.0f)),
                                          std::fmin(groundA, groundB) + topZ});
        Quad(TbGroup_Scenery, 0, piece, tbPicture_Building, p(b, groundB, back, topZ), p(a, groundA, back, topZ),
             p(a, groundA, back, 0.0f), p(b, groundB, back, 0.0f), wholeU);
        // The roof reaches 1 beyond the front wall.
        Quad(TbGroup_Scenery, 0, piece, tbPicture_Building, p(a, groundA, front - 1.0f, topZ),
             p(a, groundA, back, topZ), p(b, groundB, back, topZ), p(b, groundB, front - 1.0f, topZ), wholeU);
        // Steps within the stand adjoin their neighbours and need no end wall.
        if (k == 0 || k == steps - 1) {
          const ciAlong& e = k == 0 ? a : b;
          const float g = k == 0 ? groundA : groundB;
          Quad(TbGroup_Scenery, 0, piece, tbPicture_Building, p(e, g, front, topZ), p(e, g, back, topZ),
               p(e, g, back, 0.0f), p(e, g, front, 0.0f), wholeU);
        }
        if (k % 2 == 0) {
          // A flag on a pole over the roof's front edge.
          const mlVector3D foot = p(a, groundA, front - 0.5f, topZ);
          // The flag flies 1.4 forward along the lap and hangs from 4.0 to 3.1 above the roof.
          const mlVector3D t = a.tangent * 1.4f;
          const float flag[8] = {float(k % 4) * 0.25f, 0.0f, float(k % 4) * 0.25f + 0.25f, 0.0f,
                                 float(k % 4) * 0.25f + 0.25f, 1.0f, float(k % 4) * 0.25f, 1.0f};
          Quad(TbGroup_Animation, 3, piece, tbPicture_Flags, foot + mlVector3D(0, 0, 4.0f),
               foot + t + mlVector3D(0, 0, 4.0f), foot + t + mlVector3D(0, 0, 3.1f), foot + mlVector3D(0, 0, 3.1f), flag);
          // The pole is one flat card across the lap, so it faces the drivers.
          const mlVector3D w = a.left * 0.06f;
          const float pole[8] = {0.0f, 0.0f, 0.1f, 0.0f, 0.1f, 1.0f, 0.0f, 1.0f};
          Quad(TbGroup_Animation, 3, piece, tbPicture_Concrete, foot - w + mlVector3D(0, 0, 4.0f),
               foot + w + mlVector3D(0, 0, 4.0f), foot + w, foot - w, pole);
        }
      }
    }
  }

  // Crossed alpha cards along a stretch, a little jitter in place and size.
  void Trees(const ciScenery& s) {
    float to = s.to < s.from ? s.to + m_length : s.to;
    for (int side = 0; side < 2; ++side) {
      if (!(s.sides >> side & 1)) continue;
      const float sg = side == 0 ? 1.0f : -1.0f;
      int n = 0;
      // spacing must be positive, or this loop would not end.
      for (float d = s.from; d < to; d += s.spacing, ++n) {
        // Three separate values from 0 up to 1 for place, setback and size. They depend only on
        // the tree's number and side, so every build gives the same trees.
        const float j = TbJitter(n, side, 1), k = TbJitter(n, side, 2), m = TbJitter(n, side, 3);
        // Moves a tree by up to 0.3 of the spacing either way: 3 at a spacing of 10.
        const float at = d + (j - 0.5f) * 0.6f * s.spacing;
        const ciAlong a = AlongLap(at);
        const ciSample& near = SampleNear(at);
        const float edge = OuterEdge(near, side), behind = Behind(near, side);
        const float o = std::fmax(edge, behind) + s.setback + 4.0f * k;
        mlVector3D foot = a.position + a.left * (sg * o);
        // Follows the slope Sides draws, 1.5 down over 12 beyond the run-off, and sinks the foot
        // by 0.3. A tree 6 beyond the edge stands 1.05 below it.
        foot.z = OnSection(a, sg * edge, 0.0f).z - 1.5f * std::fmin(1.0f, (o - edge) / 12.0f) - 0.3f;
        // Heights run from 7 up to 12, and the width is 0.64 of the height.
        const float height = 7.0f + 5.0f * m, half = 0.32f * height;
        const float uv[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
        const mlVector3D up(0, 0, height);
        const std::string piece = "trees " + std::to_string(int(std::fmod(at, m_length) / 128.0f));
        // Two cards at right angles, so a tree has width from every direction around it.
        for (const mlVector3D& across : {a.tangent * half, a.left * half})
          Quad(TbGroup_Scenery, 1, piece, tbPicture_Tree, foot - across + up, foot + across + up, foot + across,
               foot - across, uv);
      }
    }
  }

  static float TbJitter(int n, int side, int which) {
    // Mixes the three numbers with unsigned arithmetic, which wraps by definition. Only the low 16
    // bits are kept, so the result stays below 1.
    uint32_t h = uint32_t(n) * 2654435761u ^ uint32_t(side * 97 + which * 131) * 40503u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return float(h & 0xFFFF) / 65536.0f;
  }

  // A deck across the road over the stretch, side panels, and a pillar
  // beyond each barrier.
  void Footbridge(const tbSpan& span) {
    float to = span.to < span.from ? span.to + m_length : span.to;
    const float mid = 0.5f * (span.from + to);
    // The deck is at least 3 long, however short the stretch.
    const float half = std::fmax(1.5f, 0.5f * (to - span.from));
    const ciAlong a = AlongLap(mid - half), b = AlongLap(mid + half);
    const ciSample& s = SampleNear(mid);
    const float left = Behind(s, 0) + 1.0f, right = Behind(s, 1) + 1.0f;
    // All heights come from the road at the middle, which keeps the bridge level: the deck's
    // underside is 5.5 above it, the top 0.7 higher and the rail another 1.3.
    const float deck = s.position.z + 5.5f, top = deck + 0.7f, rail = top + 1.3f;
    const std::string piece = "bridge " + std::to_string(int(std::fmod(mid, m_length) / 128.0f));
    // z is a world height here, unlike the stand's helper.
    auto p = [](const ciAlong& at, float o, float z) {
      mlVector3D q = at.position + at.left * o;
      q.z = z;
      return q;
    };
    // One picture per 16 of span, so wide bridges are not stretched.
    const float span2 = (left + right) / 16.0f;
    const float panel[8] = {0.0f, 0.0f, span2, 0.0f, span2, 1.0f, 0.0f, 1.0f};
    // Faces seen by drivers coming and going, then the deck's top and underside.
    Quad(TbGroup_Scenery, 0, piece, tbPicture_Bridge, p(a, left, rail), p(a, -right, rail), p(a, -right, deck),
         p(a, left, deck), panel);
    Quad(TbGroup_Scenery, 0, piece, tbPicture_Bridge, p(b, -right, rail), p(b, left, rail), p(b, left, deck),
         p(b, -right, deck), panel);
    const float flat[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
    Quad(TbGroup_Scenery, 0, piece, tbPicture_Concrete, p(a, left, top), p(b, left, top), p(b, -right, top),
         p(a, -right, top), flat);
    Quad(TbGroup_Scenery, 0, piece, tbPicture_Concrete, p(a, -right, deck), p(b, -right, deck), p(b, left, deck),
         p(a, left, deck), flat);
    const tbPictureKind pillar[5] = {tbPicture_Concrete, tbPicture_Concrete, tbPicture_Concrete, tbPicture_Concrete,
                                     tbPicture_Concrete};
    for (float o : {left, -right}) {
      // The right side's offset is negative, so w makes the pillar grow outwards on both sides. It
      // reaches 2 below the road.
      const float w = o > 0.0f ? 1.0f : -1.0f;
      const mlVector3D base[4] = {p(a, o, 0.0f), p(a, o + w * 1.2f, 0.0f), p(b, o + w * 1.2f, 0.0f), p(b, o, 0.0f)};
      Box(TbGroup_Scenery, 0, piece, base, s.position.z - 2.0f, deck, pillar);
    }
  }

  // Land from the circuit out to the horizon: close to the circuit it lies
  // below every road and run-off near it; far off it rises into hills.
  void Terrain() {
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const ciSample& s : m_samples)
      x0 = std::fmin(x0, s.position.x), x1 = std::fmax(x1, s.position.x), y0 = std::fmin(y0, s.position.y),
      y1 = std::fmax(y1, s.position.y);
    // The margin carries the land well past the circuit. Samples covering 2000 by 1000 give a grid
    // of 130 by 105 cells.
    const float cell = 40.0f, margin = 1600.0f;
    const int nx = int(std::ceil((x1 - x0 + 2 * margin) / cell)), ny = int(std::ceil((y1 - y0 + 2 * margin) / cell));
    const float ox = x0 - margin, oy = y0 - margin;
    // Samples by 100 m buckets, for the search near each grid point.
    std::map<std::pair<int, int>, std::vector<size_t>> buckets;
    // floor, not a plain cast, keeps negative places apart from positive ones: -50 belongs to
    // bucket -1. A sample within 100 of a point then lies in its own bucket or one of the eight
    // around it.
    for (size_t i = 0; i < m_samples.size(); ++i)
      buckets[{int(std::floor(m_samples[i].position.x / 100.0f)), int(std::floor(m_samples[i].position.y / 100.0f))}]
          .push_back(i);
    // Heights belong to the corners of the cells, one more than the cells in each direction.
    std::vector<float> height(size_t(nx + 1) * size_t(ny + 1));
    for (int j = 0; j <= ny; ++j)
      for (int i = 0; i <= nx; ++i) {
        const float x = ox + cell * float(i), y = oy + cell * float(j);
        float lowest = 1e30f, nearest = 1e30f;
        const int bx = int(std::floor(x / 100.0f)), by = int(std::floor(y / 100.0f));
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const auto found = buckets.find({bx + dx, by + dy});
            if (found == buckets.end()) continue;
            for (size_t k : found->second) {
              const mlVector3D& p = m_samples[k].position;
              const float d = std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y));
              nearest = std::fmin(nearest, d);
              // Takes the lowest road within 100, less 2, so that where roads cross at different
              // heights the land stays under both.
              if (d < 100.0f) lowest = std::fmin(lowest, p.z - 2.0f);
            }
          }
        // With no sample within 100, the distance serves only to blend in the hills, so every
        // eighth sample is near enough.
        if (nearest >= 100.0f)
          for (size_t k = 0; k < m_samples.size(); k += 8) {
            const mlVector3D& p = m_samples[k].position;
            nearest = std::fmin(nearest, std::sqrt((p.x - x) * (p.x - x) + (p.y - y) * (p.y - y)));
          }
        const float flat = lowest < 1e29f ? lowest : m_baseGround;
        // No hills up to 150 from the road and full hills from 750; at 450 the weight is 0.5.
        const float w = std::fmin(1.0f, std::fmax(0.0f, (nearest - 150.0f) / 600.0f));
        // The waves add up to between 0 and 110.
        const float hills = 80.0f * (0.5f + 0.5f * std::sin(x * 0.0031f + 1.3f) * std::cos(y * 0.0023f + 0.4f)) +
                            30.0f * (0.5f + 0.5f * std::sin(x * 0.0071f + y * 0.0053f));
        // At weight 0 this is the low land by the road, at 1 the base ground plus the hills, with
        // no step between.
        height[size_t(j) * size_t(nx + 1) + size_t(i)] = flat + w * (hills + (m_baseGround - flat));
      }
    for (int j = 0; j < ny; ++j)
      for (int i = 0; i < nx; ++i) {
        auto at = [&](int a, int b) {
          return mlVector3D(ox + cell * float(a), oy + cell * float(b), height[size_t(b) * size_t(nx + 1) + size_t(a)]);
        };
        char piece[32];
        // Eight by eight cells share a piece, a square 320 wide.
        std::snprintf(piece, sizeof piece, "land %02d %02d", i / 8, j / 8);
        // Half a picture per cell, so it repeats every 80 and runs on unbroken between cells.
        const float u0 = float(i) * 0.5f, v0 = float(j) * 0.5f;
        const float uv[8] = {u0, v0, u0 + 0.5f, v0, u0 + 0.5f, v0 + 0.5f, u0, v0 + 0.5f};
        Quad(TbGroup_NonReflective, 0, piece, tbPicture_Terrain, at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1),
             uv);
      }
  }

 public:
  void SetBaseGround() {
    // The mean height of the lap less 3. There must be at least one sample, and the call must
    // precede Terrain, which otherwise builds on a base of 0.
    float sum = 0.0f;
    for (const ciSample& s : m_samples) sum += s.position.z;
    m_baseGround = sum / float(m_samples.size()) - 3.0f;
  }

  const ciCircuit& m_circuit;
  std::vector<tbSpan> m_covers;
  std::vector<ciSample> m_samples, m_pit;
  float m_length = 0.0f;
  float m_baseGround = 0.0f;
  std::string m_prefix;
  // In the order of the stands, sides, steps and row groups.
  std::vector<mlVector3D> m_crowdPoints;
  // Sorted by group, level and name, which gives the scene the same node order in every build.
  std::map<std::tuple<int, int, std::string>, TbPiece> m_pieces;
  std::vector<std::vector<TbSolid>> m_solids;
};

// With the prefix TEST the asphalt becomes TEST_ASPHALT, while HORIZON keeps its plain name.
std::string TbTextureName(const std::string& prefix, const TbTextureKind& k) {
  if (k.place >= 2) return k.base;  // the sky's and the disc's own names
  return prefix + "_" + k.base;
}

qlSceneNode* TbBuilder::MakeScene(std::map<int, std::unique_ptr<qlTexture>>* textures) const {
  qlSceneNode* root = new qlSceneNode;
  root->SetName("Circuit");
  for (int group = 0; group < TbGroup_Count; ++group) {
    // The scenery's levels hang directly under the root, the other groups' under a node of their
    // own. TbAddOcclusion and the node count rely on this shape.
    qlSceneNode* top = root;
    if (group != TbGroup_Scenery) {
      top = new qlSceneNode;
      top->SetName(c_tbGroupNames[group]);
      top->SetParent(root, c_qlSceneNodeInsertTail);
    }
    // All six levels are made for each group, even when empty.
    for (int level = 0; level < 6; ++level) {
      qlSceneNode* l = new qlSceneNode;
      char name[64];
      std::snprintf(name, sizeof name, "L%d", level);
      l->SetName(name);
      l->SetParent(top, c_qlSceneNodeInsertTail);
      qlSceneNode* tree = new qlSceneNode;
      // Gives "L0_StaticTree" for the scenery and "road L3_StaticTree" for the road's level 3.
      std::snprintf(name, sizeof name, "%s%sL%d_StaticTree", c_tbGroupNames[group], group ? " " : "", level);
      tree->SetName(name);
      tree->SetParent(l, c_qlSceneNodeInsertTail);
      for (const auto& p : m_pieces) {
        if (std::get<0>(p.first) != group || std::get<1>(p.first) != level) continue;
        qlSceneNode* piece = new qlSceneNode;
        piece->SetName(std::get<2>(p.first).c_str());
        piece->SetParent(tree, c_qlSceneNodeInsertTail);
        for (const auto& t : p.second.byTexture) {
          // Meshes with the same table entry share one texture. The caller's map owns it, so it
          // must outlive the scene's use of it.
          std::unique_ptr<qlTexture>& texture = (*textures)[t.first];
          const std::string tname = TbTextureName(m_prefix, c_tbTextures[t.first]);
          if (!texture) texture.reset(new qlTexture(tname.c_str(), tname.c_str()));
          for (const TbMesh& m : t.second) {
            const int n = int(m.vertices.size());
            qlVertexSet* set = qlCreateVertexSet(
                n, qlVertexAttribute_Position | qlVertexAttribute_Color | qlVertexAttribute_TextureCoords);
            set->InitialiseDefaultAttributes();
            {
              // The iterator group must end before the set is unlocked, hence the inner block.
              qlVertexIteratorGroup it(*set, qlVertexSet::Write);
              for (int i = 0; i < n; ++i) {
                const TbVertex& v = m.vertices[size_t(i)];
                it.position[i] = v.p;
                it.color[i] = qlColor(v.shade, v.shade, v.shade, 1.0f);
                it.textureCoords[i].stage[0] = mlVector2D(v.u, v.v);
              }
            }
            set->Unlock();
            qlMeshSurface* mesh = new qlMeshSurface;
            // The mesh is named by the base without the track's prefix, such as "asphalt".
            std::string meshName = c_tbTextures[t.first].base;
            for (char& ch : meshName) ch = char(std::tolower(static_cast<unsigned char>(ch)));
            mesh->SetName(meshName.c_str());
            mesh->SetVertexSet(set);
            mesh->CreateElement(new qlFaceSet(qlFaceSet::TriangleList, m.indices.data(), int(m.indices.size())),
                                qlMaterial(qlColor(1, 1, 1, 1), 0xFF000000u), texture.get());
            mesh->UpdateBoundingVolume();
            mesh->SetParent(piece, c_qlSceneNodeInsertTail);
          }
        }
      }
    }
  }
  return root;
}

// The per-track lists the track preparation reads: names one a line.
std::string TbList(const std::string& prefix, const std::vector<tbTexture>& shipped,
                   std::initializer_list<const char*> bases) {
  // Only shipped textures are listed, so a track without gravel has no line for it; none at all
  // gives empty text.
  std::string out;
  for (const char* b : bases)
    for (const tbTexture& t : shipped)
      if (t.name == prefix + "_" + b) out += t.name + "\n";
  return out;
}

// Inside or within tol of the convex quadrilateral a b c d (either winding).
bool TbInQuad(const mlVector2D (&q)[4], const mlVector2D& p, float tol) {
  float area = 0.0f;
  for (int i = 0; i < 4; ++i) area += q[i].x * q[(i + 1) % 4].y - q[(i + 1) % 4].x * q[i].y;
  // Turns both windings into the same test.
  const float sign = area < 0.0f ? -1.0f : 1.0f;
  for (int i = 0; i < 4; ++i) {
    const mlVector2D e = q[(i + 1) % 4] - q[i];
    const float len = e.Magnitude();
    // An edge without length has no side; skipping it lets a quad with two equal corners work as a
    // triangle.
    if (len <= 0.0f) continue;
    // Dividing by the edge's length gives a true distance, which makes tol a length.
    const float side = sign * (e.x * (p.y - q[i].y) - e.y * (p.x - q[i].x)) / len;
    if (side < -tol) return false;
  }
  return true;
}

bool TbStrictlyConvex(const mlVector2D (&q)[4]) {
  // All four turns must go the same way by a clear margin. A straight corner counts for neither
  // side and a crossed quad turns both ways, so both are refused.
  int positive = 0, negative = 0;
  for (int i = 0; i < 4; ++i) {
    const mlVector2D a = q[(i + 1) % 4] - q[i], b = q[(i + 2) % 4] - q[(i + 1) % 4];
    const float c = a.x * b.y - a.y * b.x;
    positive += c > 1e-3f;
    negative += c < -1e-3f;
  }
  return positive == 4 || negative == 4;
}

// The occluding boxes of the buildings: runs of consecutive pieces whose
// box diagonals (the walls the occlusion tests use) lie inside the pieces,
// so that a wall never stands where the building does not.
std::vector<reOcclusionBox> TbOccluderBoxes(const std::vector<std::vector<TbSolid>>& buildings) {
  std::vector<reOcclusionBox> boxes;
  for (const std::vector<TbSolid>& pieces : buildings) {
    std::vector<std::array<mlVector2D, 4>> quads;
    // Reorders the corners to go round the outline, as the convex tests need.
    for (const TbSolid& p : pieces) quads.push_back({p.startFront, p.endFront, p.endBack, p.startBack});
    auto inside = [&](size_t from, size_t to, const mlVector2D& at) {
      for (size_t k = from; k <= to; ++k) {
        const mlVector2D q[4] = {quads[k][0], quads[k][1], quads[k][2], quads[k][3]};
        // The small tolerance bridges hairline gaps between neighbouring pieces.
        if (TbInQuad(q, at, 0.02f)) return true;
      }
      return false;
    };
    auto fits = [&](size_t from, size_t to, reOcclusionBox* box) {
      // The box of a run takes its start from the first piece and its end from the last, ignoring
      // what lies between; the diagonal test then checks it against those pieces.
      const mlVector2D c[4] = {pieces[from].startFront, pieces[to].endFront, pieces[to].endBack,
                               pieces[from].startBack};
      if (!TbStrictlyConvex(c)) return false;
      for (int d = 0; d < 2; ++d) {
        const mlVector2D a = c[d], b = c[d + 2];
        // Points at most 0.25 apart: a diagonal of 10 gets 41. One point outside every piece
        // refuses the run, as happens when a curved stand bends away.
        const int steps = std::max(1, int(std::ceil((b - a).Magnitude() / 0.25f)));
        for (int i = 0; i <= steps; ++i)
          if (!inside(from, to, a + (b - a) * (float(i) / float(steps)))) return false;
      }
      // The lowest piece sets the top, so the box does not hide what can be seen over it. The box
      // is written only on success.
      float top = 1e30f;
      for (size_t k = from; k <= to; ++k) top = std::fmin(top, pieces[k].top);
      for (int i = 0; i < 4; ++i) box->corners[i] = c[i];
      box->top = top;
      return true;
    };
    size_t from = 0;
    while (from < pieces.size()) {
      reOcclusionBox best;
      size_t to = from;
      // A piece that fails even alone gives no occluder.
      if (!fits(from, from, &best)) {
        ++from;
        continue;
      }
      reOcclusionBox longer;
      // Grows the run while it fits. best keeps the last run that did, and the next one starts
      // after it, so no piece is used twice.
      while (to + 1 < pieces.size() && fits(from, to + 1, &longer)) {
        best = longer;
        ++to;
      }
      boxes.push_back(best);
      from = to + 1;
    }
  }
  return boxes;
}

// The tree volumes of the static trees, in world space: the track's nodes
// carry no transforms.
void TbUpdateTreeVolumes(qlSceneNode* node) {
  // Children are finished before they are merged, so each node's volume covers everything below
  // it.
  qlBoundingVolume merged = node->GetBoundingVolume();
  for (qlSceneNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
    TbUpdateTreeVolumes(c);
    merged.Merge(c->GetBoundingVolumeTree());
  }
  node->SetBoundingVolumeTree(merged);
}

// The scene ships without tree volumes: the loader makes them.
void TbClearTreeVolumes(qlSceneNode* node) {
  for (qlSceneNode* n = node; n; n = qlSceneUtil::GetNextInTreeTraversal(node, n))
    n->SetBoundingVolumeTree(qlSharedBoundingVolumeInfinite);
}

// The master database under the circuit and one database under each
// static tree the track model turns into a static group (the animated
// scenery is always drawn).
bool TbAddOcclusion(qlSceneNode* scene, const ciCircuit& circuit, const std::vector<reOcclusionBox>& boxes,
                    std::string* error) {
  // The race's sector manager, if one is current, stays current.
  struct Keep {
    // keep is declared before sectors and so destroyed after it: the former manager is put back
    // last, on every way out.
    reTrackSectorManager* current = reTrackSectorManager::s_instance;
    ~Keep() { reTrackSectorManager::s_instance = current; }
  } keep;
  reTrackSectorManager sectors;
  if (!tbMakeTrackSectors(circuit, &sectors, error)) {
    *error = circuit.m_name + ": " + *error;
    return false;
  }
  std::vector<qlSceneNode*> parents;
  for (qlSceneNode* group = scene->GetFirstChild(); group; group = group->GetNextSibling()) {
    // Scenery levels are recognised by their first letter, so no other group's name may begin with
    // L.
    const bool levels = group->GetName()[0] == 'L';
    if (!levels && std::string(group->GetName()) == "Animation") continue;
    // For a scenery level the loop runs once, on the node itself; for another group it goes
    // through its levels. Trees without pieces are passed over.
    for (qlSceneNode* level = levels ? group : group->GetFirstChild(); level;
         level = levels ? nullptr : level->GetNextSibling())
      for (qlSceneNode* tree = level->GetFirstChild(); tree; tree = tree->GetNextSibling())
        if (tree->GetFirstChild()) parents.push_back(tree);
  }
  std::vector<reOcclusionSubtree> subtrees;
  for (qlSceneNode* tree : parents) {
    // The subtree is read while its volumes are valid; they are cleared straight after, so the
    // scene is written without them.
    TbUpdateTreeVolumes(tree);
    subtrees.push_back(reOcclusionSubtreeOf(*tree));
    TbClearTreeVolumes(tree);
  }
  // Past the far clip the level cull already drops the scenery; the scene
  // does not know the track's far clip, so distance alone hides nothing.
  reTrackOcclusionSettings settings;
  settings.farClipDistance = 1e9f;
  reTrackOcclusionGenerated g = reGenerateTrackOcclusion(reOcclusionSectorsOf(sectors), boxes, subtrees, settings);
  g.master->SetParent(scene, c_qlSceneNodeInsertTail);
  // Results come back in the order of subtrees, which matches parents, so the index ties each
  // database to its tree.
  for (size_t i = 0; i < parents.size(); ++i) g.databases[i]->SetParent(parents[i], c_qlSceneNodeInsertTail);
  return true;
}

}  // namespace

std::vector<mlVector3D> tbCrowdPoints(const ciCircuit& circuit) {
  // Runs the same stand code as the full build, so the points equal those tbBuildTrack reports for
  // this circuit.
  TbBuilder builder(circuit, std::vector<tbSpan>());
  builder.SetBaseGround();
  builder.BuildGrandstands();
  return builder.CrowdPoints();
}

// On false, error holds the reason and out may be partly filled; only true means that the files
// and totals are complete.
bool tbBuildTrack(const ciCircuit& circuit, const std::vector<tbSpan>& covers, bool text, tbTrackBuild* out,
                  std::string* error, const tbTextureBudget& budget) {
  const float length = circuit.Length();
  // Written as a negation so that a value that is not a number is refused too. from may exceed to,
  // for a bridge across the line.
  for (const tbSpan& s : covers)
    if (!(s.from >= 0.0f && s.from <= length && s.to >= 0.0f && s.to <= length && s.from != s.to)) {
      char b[200];
      std::snprintf(b, sizeof b, "%s: the footbridge over %g-%g lies outside the lap of %.1f m",
                    circuit.m_name.c_str(), double(s.from), double(s.to), double(length));
      *error = b;
      return false;
    }
  TbBuilder builder(circuit, covers);
  // Must stand before BuildAll, as the terrain uses the height.
  builder.SetBaseGround();
  builder.BuildAll();
  const std::string& prefix = builder.Prefix();
  const std::string folder = "TracksP/" + prefix + "/";

  // The textures, and the two groups they fall into as the track
  // preparation fills them: the scenery's levels and the sorted and
  // overlay surfaces first, then the rest while the permanent region has
  // room, then the road's high-contrast textures and specular map.
  // Only what the scene draws ships, with the high-contrast forms of the
  // road textures it uses, the horizon and the specular map.
  std::set<int> used;
  for (int g = 0; g < TbGroup_Count; ++g)
    for (int i : builder.TexturesOf(g)) used.insert(i);
  // The animated track-side objects wear pictures of their own.
  for (const ciTrackSide& t : circuit.m_trackSide) {
    const tbPictureKind kind = t.kind == "gantry"   ? tbPicture_StartLamps
                               : t.kind == "screen" ? tbPicture_VideoBoard
                               : t.kind == "scroller" ? tbPicture_ScrollSign
                                                      : tbPicture_Bay;
    for (size_t i = 0; i < sizeof c_tbTextures / sizeof c_tbTextures[0]; ++i)
      if (c_tbTextures[i].kind == kind) used.insert(int(i));
  }
  const tbPictureKind contrast[][2] = {{tbPicture_Asphalt, tbPicture_AsphaltContrast},
                                       {tbPicture_PitLane, tbPicture_PitLaneContrast},
                                       {tbPicture_Lines, tbPicture_LinesContrast},
                                       {tbPicture_StartLine, tbPicture_StartLineContrast}};
  auto shipped = [&](size_t i) {
    const TbTextureKind& k = c_tbTextures[i];
    // The horizon and specular map ship with every track; a high-contrast picture ships only if
    // its plain partner is used.
    if (k.place >= 2 || used.count(int(i))) return true;
    for (const auto& c : contrast)
      if (c[1] == k.kind)
        for (size_t j = 0; j < sizeof c_tbTextures / sizeof c_tbTextures[0]; ++j)
          if (c_tbTextures[j].kind == c[0] && used.count(int(j))) return true;
    return false;
  };
  std::vector<tbTexture> textures;
  // textures, textureKinds and pictures run in step: one index means the same texture in all
  // three.
  std::vector<int> textureKinds;  // per texture, its index in c_tbTextures
  for (size_t i = 0; i < sizeof c_tbTextures / sizeof c_tbTextures[0]; ++i) {
    if (!shipped(i)) continue;
    textureKinds.push_back(int(i));
    const TbTextureKind& k = c_tbTextures[i];
    tbTexture t;
    t.kind = k.kind;
    t.name = TbTextureName(prefix, k);
    // The asphalt's high-contrast form for the prefix TEST goes to
    // TracksP/TEST/effects/TEST_ASPHALTCON.dtf.
    t.gamePath = k.place == 0   ? folder + t.name + ".dtf"
                 : k.place == 1 ? folder + "effects/" + t.name + ".dtf"
                 : k.place == 2 ? folder + "effects/" + t.name + ".dtf"
                                : "effects/PS2/" + t.name + ".dtf";
    t.trackGroup = k.place != 2;  // the horizon belongs to the sky's group
    textures.push_back(t);
  }
  int permanent = 0, paged = 0;
  std::set<int> placed;
  // Counts a texture once, at its first call, so the order of the calls below is the order of
  // priority. Textures not shipped and the horizon are passed over.
  auto put = [&](int kindIndex, bool mustBePermanent) {
    const auto found = std::find(textureKinds.begin(), textureKinds.end(), kindIndex);
    if (found == textureKinds.end()) return;
    const int index = int(found - textureKinds.begin());
    if (placed.count(index) || !textures[size_t(index)].trackGroup) return;
    placed.insert(index);
    tbTexture& t = textures[size_t(index)];
    // A forced texture is taken even beyond the budget, and the check further down then refuses
    // the track. An optional one that does not fit is paged, while a smaller one after it may
    // still fit.
    if (mustBePermanent || permanent + t.bytes <= budget.permanent) {
      t.permanent = true;
      permanent += t.bytes;
    } else {
      paged += t.bytes;
    }
  };
  // Has to run before the first put, which reads the sizes set here.
  std::vector<tbPicture> pictures;
  for (tbTexture& t : textures) {
    pictures.push_back(tbDrawPicture(t.kind));
    t.bytes = tbIndexedTextureBytes(pictures.back().width, pictures.back().height);
  }
  auto indexOf = [&](tbPictureKind k) {
    for (size_t i = 0; i < sizeof c_tbTextures / sizeof c_tbTextures[0]; ++i)
      if (c_tbTextures[i].kind == k) return int(i);
    // put finds no texture for -1 and does nothing.
    return -1;
  };
  // The forced textures go first, so that optional ones cannot take their room.
  for (int i : builder.TexturesOf(TbGroup_Scenery)) put(i, true);
  for (tbPictureKind k : {tbPicture_Tree, tbPicture_Lines, tbPicture_StartLine}) put(indexOf(k), true);
  for (int g = TbGroup_Road; g < TbGroup_Count; ++g)
    for (int i : builder.TexturesOf(g)) put(i, false);
  // Picks up what no piece uses, such as the high-contrast forms and the specular map.
  for (int i : textureKinds) put(i, false);
  if (permanent > budget.permanent || paged > budget.paged) {
    char b[240];
    std::snprintf(b, sizeof b,
                  "%s: the track's textures take %d permanent and %d paged bytes; the regions hold %d and %d",
                  circuit.m_name.c_str(), permanent, paged, budget.permanent, budget.paged);
    *error = b;
    return false;
  }
  std::set<std::string> names;
  for (const tbTexture& t : textures) {
    // Names are compared in upper case, so two that differ only in case count as equal.
    std::string upper = t.name;
    for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
    if (!names.insert(upper).second) {
      *error = circuit.m_name + ": two textures named " + t.name;
      return false;
    }
  }

  std::map<int, std::unique_ptr<qlTexture>> sceneTextures;
  qlSceneNode* scene = builder.MakeScene(&sceneTextures);
  // Until written, the scene is the output's, so a refusal frees it with the textures.
  out->scene = scene;
  out->crowdPoints = builder.CrowdPoints();
  // Ownership passes from the map to out in table order; the raw pointers in the scene's meshes
  // stay valid.
  for (auto& t : sceneTextures) out->sceneTextures.push_back(t.second.release());
  sceneTextures.clear();
  // Appends its own references to the list just filled, so they are freed along with the others.
  if (!tbAddTrackAnimation(circuit, textures, scene, &out->sceneTextures, error)) return false;
  // Each level's static tree becomes a static node group of a fixed
  // capacity when the track loads (all but the animated scenery's), and a
  // group too small for its nodes stops the race.
  const int capacity[6] = {1000, 1000, 1600, 1400, 1600, 1800};
  for (qlSceneNode* group = scene->GetFirstChild(); group; group = group->GetNextSibling()) {
    const bool levels = group->GetName()[0] == 'L';
    if (!levels && std::string(group->GetName()) == "Animation") continue;
    for (qlSceneNode* level = levels ? group : group->GetFirstChild(); level;
         level = levels ? nullptr : level->GetNextSibling()) {
      // Reads the level from the second letter: "L3" gives 3.
      const int l = level->GetName()[1] - '0';
      for (qlSceneNode* tree = level->GetFirstChild(); tree; tree = tree->GetNextSibling()) {
        // Starts at -1 so that the tree's own node is not counted, only those below it.
        int nodes = -1;
        for (qlSceneNode* n = tree; n; n = qlSceneUtil::GetNextInTreeTraversal(tree, n)) ++nodes;
        if (l >= 0 && l < 6 && nodes > capacity[l]) {
          char b[240];
          std::snprintf(b, sizeof b, "%s: %s holds %d nodes, more than the %d its level's static group takes",
                        circuit.m_name.c_str(), tree->GetName(), nodes, capacity[l]);
          *error = b;
          return false;
        }
      }
    }
  }
  // Comes after every piece is in place and before writing, so the databases are part of the file.
  if (!TbAddOcclusion(scene, circuit, TbOccluderBoxes(builder.Solids()), error)) return false;
  bool ok = false;
  const std::string bytes = qlSceneFileWrite(*scene, !text, &ok);
  if (!ok) {
    *error = circuit.m_name + ": the scene could not be written";
    return false;
  }
  // The scene's texture references are names: the textures themselves are
  // only needed while writing.
  out->files.push_back({folder + (text ? "CIRCUIT.QTXT" : "CIRCUIT.QBIN"), bytes});
  for (size_t i = 0; i < textures.size(); ++i) {
    std::string dtf, why;
    const qlDTFPicture indexed = tbIndexPicture(pictures[i]);
    // The twiddled form is used only where the picture's size allows it at 8 bits.
    const uint32_t code = qlTwiddleFits(8, indexed.width, indexed.height) ? qlDTF_PS2T8Twiddled : qlDTF_PS2T8;
    if (!qlDTFWrite(indexed, code, false, &dtf, &why)) {
      *error = textures[i].name + ": " + why;
      return false;
    }
    out->files.push_back({textures[i].gamePath, dtf});
  }
  // The lists go under "Tracks/", not the "TracksP/" folder that holds the scene and the textures.
  const std::string data = "Tracks/" + prefix + "/";
  out->files.push_back({data + "DepthSortTextures.txt", TbList(prefix, textures, {"TREE"})});
  out->files.push_back({data + "ShadowReceivers.txt",
                        TbList(prefix, textures, {"ASPHALT", "PITLANE", "RUNOFF", "KERB", "GRASS", "GRAVEL"})});
  out->files.push_back({data + "TrackOverlays.txt", TbList(prefix, textures, {"LINES", "STARTLINE"})});
  // Copied last, after put has settled which textures are permanent.
  out->textures = textures;
  out->permanentBytes = permanent;
  out->pagedBytes = paged;
  return true;
}
