// The track's moving scenery as the scene file holds it: the blimp, the
// helicopter with both rotors, and the knock-over signs standing beside
// the road with boxes the size of their collision kinds'.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>
#include <memory>
#include <sstream>
#include <string>

#include "collision/PL_CollisionModelBox.h"
#include "environment/PH_Collidable.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/assets/QL_SurfaceProperties.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/assets/QL_VertexSet.h"
#include "graphics/scene/QL_SceneFileTools.h"
#include "graphics/scene/QL_SceneNode.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/trackbuild/TB_TrackBuild.h"

namespace {

// The tests write a circuit as text, parse it, build the track with tbBuildTrack, read
// CIRCUIT.QBIN back from the built bytes and look its nodes up by name. Expected places are worked
// out from the circuit's sampled centre line, and the last test covers statements that the parser
// or the builder turns down. This helper appends a grandstand and two boards to the oval before
// the caller's statements; without such boards a "sign board" cannot be built, since its advert
// picture is missing. The oval's text must end in a newline for the appended lines to stand alone.
std::string TbaTestOval(const std::string& extra) {
  std::ifstream in(std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str() + "grandstand 150 250 right 6\nboard 150 250 right 0\nboard 300 350 right 2\n" + extra;
}

TEST(TrackAnimation, BlimpHelicopterAndSignsStandWhereTheCircuitSays) {
  tbSceneLibrary library;
  ciCircuit oval;
  std::string error;
  ASSERT_TRUE(oval.Parse(TbaTestOval("blimp\nhelicopter\nsign foam 120 left 1.5\nsign board 400 right 2 3 50\n"
                                     "sign pole 60 right 0.5\n"),
                         &error))
      << error;
  tbTrackBuild t;
  ASSERT_TRUE(tbBuildTrack(oval, {}, false, &t, &error)) << error;
  // Points into t.files, so t must stay alive and unchanged while it is used.
  const tbFile* file = nullptr;
  for (const tbFile& f : t.files)
    if (f.gamePath == "TracksP/OVAL/CIRCUIT.QBIN") file = &f;
  ASSERT_NE(file, nullptr);
  bool binary = false;
  // The tree is owned here; the nodes found in it below are borrowed and die with it.
  std::unique_ptr<qlSceneNode> root(qlSceneFileRead(file->bytes, &binary));
  ASSERT_NE(root, nullptr);
  qlSceneNode* animation = root->FindNode("Animation");
  ASSERT_NE(animation, nullptr);
  qlSceneNode* heli = animation->FindNode("helicopter");
  ASSERT_NE(heli, nullptr);
  EXPECT_EQ(heli->GetParent(), animation);
  ASSERT_NE(heli->FindNode("rotor1"), nullptr);
  EXPECT_EQ(heli->FindNode("rotor1")->GetParent(), heli);
  EXPECT_NE(heli->FindNode("rotor2"), nullptr);
  EXPECT_NE(animation->FindNode("Blimp"), nullptr);

  qlSceneNode* objects = animation->FindNode("CollisionObjects");
  ASSERT_NE(objects, nullptr);
  const std::vector<ciSample> samples = oval.SampleCentreLine();
  // Listed in the order of the statements, which is also the order of the children. "sign board
  // 400 right 2 3 50" asks for three signs 50 m apart, counted back along the lap: 400, 350 and
  // 300. Signs on the right have a negative lateral.
  const struct {
    const char* name;
    phCollidableSign::SignType kind;
    float at, lateral;  // along the lap; left of the centre line beyond the road's half width
  } expected[] = {{"FOAM_1", phCollidableSign::SignType_Spain, 120.0f, 1.5f},
                  {"COLSIGN_1", phCollidableSign::SignType_Austria, 400.0f, -2.0f},
                  {"COLSIGN_2", phCollidableSign::SignType_Austria, 350.0f, -2.0f},
                  {"COLSIGN_3", phCollidableSign::SignType_Austria, 300.0f, -2.0f},
                  {"POLE_1", phCollidableSign::SignType_Malaysia, 60.0f, -0.5f}};
  // Must stop the test on a mismatch, because the loop indexes expected by child and a sixth child
  // would read past its end.
  ASSERT_EQ(objects->GetChildCount(), 5);
  int i = 0;
  for (qlSceneNode* n = objects->GetFirstChild(); n; n = n->GetNextSibling(), ++i) {
    const auto& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_STREQ(n->GetName(), e.name);
    // The kind is derived from the node's name alone, so renaming a sign in the builder would
    // change its collision box.
    EXPECT_EQ(phCollidableSign::GetSignType(zorString(n->GetName())), e.kind);
    // Beside the road, on its surface's level.
    const ciAlong a = ciAlongAt(samples, oval.Length(), true, e.at);
    // The offset from the centre line to the sign. Multiplying two vectors gives their dot
    // product, so d * a.left is the distance to the left and d * a.tangent the distance along the
    // lap.
    const mlVector3D d = n->GetPosition() - a.position;
    const float side = e.lateral > 0.0f ? 1.0f : -1.0f;
    // On a road 12 m wide, the foam sign at 1.5 left stands at +7.5 and a board at 2 right at -8.
    EXPECT_NEAR(d * a.left, side * (0.5f * a.width + std::fabs(e.lateral)), 1e-3f);
    EXPECT_NEAR(d * a.tangent, 0.0f, 1e-3f);
    // The bank is in degrees, and a positive one lowers the left side: at 5 degrees, 7.5 m to the
    // left is about 0.66 m lower, and the same distance to the right as much higher.
    EXPECT_NEAR(n->GetPosition().z, a.position.z - (d * a.left) * std::tan(a.bank * 3.14159265f / 180.0f), 1e-3f);
    // Its long side along the lap.
    const mlVector3D along = n->GetOrientation().TransformVector(mlVector3D(0.0f, 1.0f, 0.0f));
    // The sign's own y axis may point either way along the lap, hence the absolute value; the
    // tolerance allows about 3.6 degrees of turn.
    EXPECT_NEAR(std::fabs(along * a.tangent), 1.0f, 2e-3f);
    // The drawn box is the collision box of its kind.
    mlVector3D lo, hi;
    // The call also fills lo and hi, which hold nothing useful before it; the box returned is
    // freed by the unique_ptr.
    std::unique_ptr<plCollisionModelBox> box(phCollidableSign::CreateCollisionModelBox(e.kind, lo, hi));
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(n->GetFirstChild());
    ASSERT_NE(mesh, nullptr);
    // The limits start inside out so that the first vertex sets both; a mesh without vertices
    // would keep them and fail.
    mlVector3D mn(1e9f, 1e9f, 1e9f), mx(-1e9f, -1e9f, -1e9f);
    qlVertexIteratorGroup it(*mesh->GetVertexSet(), qlVertexSet::Read);
    for (int v = 0; v < mesh->GetVertexSet()->GetVertexCount(); ++v) {
      // Positions are the mesh's own, without the node's place or turn, so they compare directly
      // with lo and hi.
      const mlVector3D p = it.position[v];
      mn = mlVector3D(std::min(mn.x, p.x), std::min(mn.y, p.y), std::min(mn.z, p.z));
      mx = mlVector3D(std::max(mx.x, p.x), std::max(mx.y, p.y), std::max(mx.z, p.z));
    }
    mesh->GetVertexSet()->Unlock();
    EXPECT_EQ(mn, lo);
    EXPECT_EQ(mx, hi);
  }
}

// The objects that animate their texture, named as the race looks them up,
// each a mesh of its own wearing its picture, where the circuit puts them.
TEST(TrackAnimation, TheGantryBoardSignAndBayAreMeshesTheRaceFindsByName) {
  tbSceneLibrary library;
  ciCircuit oval;
  std::string error;
  ASSERT_TRUE(oval.Parse(TbaTestOval("trackside gantry 20 both 0\ntrackside screen 120 right 6\n"
                                     "trackside scroller 200 left 4\ntrackside bay 300 right 30\n"),
                         &error))
      << error;
  tbTrackBuild t;
  ASSERT_TRUE(tbBuildTrack(oval, {}, false, &t, &error)) << error;
  // Each picture has to be among the track's textures, not merely named by a mesh.
  for (const char* picture : {"OVAL_STARTLAMPS", "OVAL_SCREEN", "OVAL_SCROLLSIGN", "OVAL_BAY"}) {
    bool shipped = false;
    for (const tbTexture& x : t.textures) shipped = shipped || x.name == picture;
    EXPECT_TRUE(shipped) << picture;
  }
  const tbFile* file = nullptr;
  for (const tbFile& f : t.files)
    if (f.gamePath == "TracksP/OVAL/CIRCUIT.QBIN") file = &f;
  ASSERT_NE(file, nullptr);
  bool binary = false;
  std::unique_ptr<qlSceneNode> root(qlSceneFileRead(file->bytes, &binary));
  ASSERT_NE(root, nullptr);
  qlSceneNode* animation = root->FindNode("Animation");
  ASSERT_NE(animation, nullptr);
  // The name is a std::string because the buffer it comes from is reused; the texture can stay a
  // pointer to a literal.
  struct Named {
    std::string name;
    const char* texture;
    float u1, v1;  // the picture's part it shows at rest
  };
  std::vector<Named> names;
  // Five columns, each with one orange lamp mesh and three red sets, make 20 names that share one
  // picture.
  for (int c = 1; c <= 5; ++c) {
    char b[40];
    std::snprintf(b, sizeof b, "lights_orange_%02d", c);
    names.push_back({b, "OVAL_STARTLAMPS", 0.5f, 1.0f});
    for (int set = 1; set <= 3; ++set) {
      std::snprintf(b, sizeof b, "startlights_set%02d_col%02d", set, c);
      names.push_back({b, "OVAL_STARTLAMPS", 0.5f, 1.0f});
    }
  }
  // The screen shows half the width and half the height, the scroller the full width and a quarter
  // of the height. The bay's coordinates run past 1, to 8 across and 3 up.
  names.push_back({"screen_1", "OVAL_SCREEN", 0.5f, 0.5f});
  names.push_back({"obj277_1", "OVAL_SCROLLSIGN", 1.0f, 0.25f});
  names.push_back({"THE_BAY", "OVAL_BAY", 8.0f, 3.0f});
  for (const Named& n : names) {
    SCOPED_TRACE(n.name);
    qlMeshSurface* mesh = qlMeshSurfaceUtil::DynamicCastToMeshSurface(animation->FindNode(n.name.c_str()));
    ASSERT_NE(mesh, nullptr) << "a mesh named so, under the animation group";
    // With a single element, the texture read from element 0 below is that of the whole mesh.
    ASSERT_EQ(1, mesh->GetElementCount());
    // The picture it wears, in the scene as built (the file names it for the archive).
    qlMeshSurface* built = qlMeshSurfaceUtil::DynamicCastToMeshSurface(t.scene->FindNode(n.name.c_str()));
    ASSERT_NE(built, nullptr);
    const qlTexture* tex = built->GetElement(0).GetSurfaceProperties()->GetTexture(0);
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(n.texture, std::string(tex->GetName()));
    // Starting from 0, these find only the far edge of the part shown; coordinates below 0 would
    // go unnoticed.
    float umax = 0.0f, vmax = 0.0f;
    qlVertexIteratorGroup it(*mesh->GetVertexSet(), qlVertexSet::Read);
    for (int v = 0; v < mesh->GetVertexSet()->GetVertexCount(); ++v) {
      umax = std::max(umax, it.textureCoords[v].stage[0].x);
      vmax = std::max(vmax, it.textureCoords[v].stage[0].y);
    }
    mesh->GetVertexSet()->Unlock();
    EXPECT_FLOAT_EQ(n.u1, umax) << "the unlit half, a quarter, a panel";
    EXPECT_FLOAT_EQ(n.v1, vmax);
  }
  // The gantry spans the road at its place; the board stands beyond the right edge.
  const std::vector<ciSample> samples = oval.SampleCentreLine();
  const ciAlong g = ciAlongAt(samples, oval.Length(), true, 20.0f);
  // No offset to the left means the gantry's origin lies on the centre line.
  EXPECT_NEAR(0.0f, (animation->FindNode("StartGantry")->GetPosition() - g.position) * g.left, 1e-3f);
  const ciAlong s = ciAlongAt(samples, oval.Length(), true, 120.0f);
  // Right is negative, and the 6 m count from the road's edge: on a road 12 m wide the board
  // stands at -12.
  EXPECT_NEAR(-(0.5f * s.width + 6.0f), (animation->FindNode("VideoBoard")->GetPosition() - s.position) * s.left, 1e-3f);
}

TEST(TrackAnimation, RefusesWhatTheTrackCannotDress) {
  tbSceneLibrary library;
  std::ifstream in(std::string(Z8_SOURCE_DIR) + "/data/src/circuits/oval", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // Each text follows the plain oval and has to fail in Parse, with the refusal matched as part of
  // the message. The last case holds two lines, the second of which breaks the limit of one
  // screen.
  struct Case {
    const char* text;
    const char* refusal;
  } cases[] = {{"sign foam 5000 left 1", "lies outside the lap"},
               {"sign cone 100 left 1", "a sign is foam, board or pole"},
               {"sign foam 100 both 1", "SIDE left or right"},
               {"sign board 100 left 1 11 20", "COUNT 1-10"},
               {"sign foam 100 left 80", "0 to 50 m"},
               {"blimp now", "too many values"},
               {"trackside gantry 5000 both 0", "lies outside the lap"},
               {"trackside gantry 100 left 0", "the gantry alone spans both sides"},
               {"trackside screen 100 both 2", "the gantry alone spans both sides"},
               {"trackside tower 100 left 2", "gantry, screen, scroller or bay"},
               {"trackside bay 100 left 300", "0 to 200 m"},
               {"trackside screen 100 left 2\ntrackside screen 200 right 2", "one track-side screen"}};
  for (const Case& c : cases) {
    // A fresh circuit for each case, so that nothing read in one carries over to the next.
    ciCircuit oval;
    std::string error;
    EXPECT_FALSE(oval.Parse(s.str() + c.text + "\n", &error)) << c.text;
    EXPECT_NE(error.find(c.refusal), std::string::npos) << c.text << ": " << error;
  }
  // The boards' advert is one the oval's scenery never uses.
  ciCircuit oval;
  std::string error;
  // The statement itself is well formed, so Parse accepts it. The refusal comes from tbBuildTrack,
  // and its message must name the absent picture.
  ASSERT_TRUE(oval.Parse(s.str() + "sign board 100 left 1\n", &error)) << error;
  tbTrackBuild t;
  EXPECT_FALSE(tbBuildTrack(oval, {}, false, &t, &error));
  EXPECT_NE(error.find("OVAL_ADVERT2"), std::string::npos) << error;
}

}  // namespace
