// Camera modes: the common fields of a camera block in both forms, clones,
// view ids and cut counters, the factory names and the shared camera maths.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "race/RE_TrackSector.h"
#include "view/RE_CameraMode.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_CameraModeCameraMan.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_CameraModeFollow.h"
#include "view/RE_CameraModeHelicopter.h"
#include "view/RE_CameraModeOrbit.h"
#include "view/RE_TrackSideCameraManager.h"
#include "z8_fatal.h"

namespace {

// Sectors 10 m long along +x, 10 m wide: the lap distance of (x, 0) is x.
void FillStraight(reTrackSectorManager& m, int n) {
  // Sector k covers x from 10k to 10k + 10, and its prior distance equals its start. A point at x
  // = 37 therefore lies in sector 3, 7 m past a prior distance of 30, which makes its lap distance
  // 37.
  for (int k = 0; k < n; ++k) {
    reTrackSector* s = new reTrackSector();
    const float x0 = 10.0f * float(k), x1 = x0 + 10.0f;
    // The corners run left start, left end, right end, right start as seen driving along +x. They
    // must be in place before CalculateNormals, which has only the sector's own data to work from.
    s->m_vertices[0] = mlVector2D(x0, 5.0f);
    s->m_vertices[1] = mlVector2D(x1, 5.0f);
    s->m_vertices[2] = mlVector2D(x1, -5.0f);
    s->m_vertices[3] = mlVector2D(x0, -5.0f);
    for (int i = 0; i < 4; ++i) s->m_heights[i] = 0.0f;
    s->CalculateNormals();
    s->m_sectorDistance = 10.0f;
    s->m_totalPriorSectorDistance = x0;
    m.AddTrackSector(s);
  }
}

// Gives each test the frame counters as it found them and a running scene node factory, and holds
// the helpers that push a mode through the serialiser in text or binary form.
class CameraModeTest : public testing::Test {
 protected:
  void SetUp() override {
    // The counters are static, so a test that bumps or clears one would otherwise change what
    // later tests see. TearDown copies this snapshot back.
    std::memcpy(m_savedCounters, reCameraMode::s_framesSinceLastTeleportArray, sizeof(m_savedCounters));
    // The factory may already be running when a test begins. Remembering who started it keeps
    // TearDown from shutting down a factory that this fixture did not start.
    m_startedFactory = !qlSceneNodeFactory::IsStarted();
    if (m_startedFactory) qlSceneNodeFactory::Startup();
  }
  void TearDown() override {
    std::memcpy(reCameraMode::s_framesSinceLastTeleportArray, m_savedCounters, sizeof(m_savedCounters));
    if (m_startedFactory) qlSceneNodeFactory::Shutdown();
  }
  // The serialiser lives in an inner scope so that it is gone before the text is read out. The
  // string is built from pointer and size, so its length does not depend on a terminator.
  static std::string WriteText(reCameraMode& m) {
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      m.Serialise(s);
    }
    return std::string(out.Text().c_str(), out.Text().size());
  }
  static std::string WriteBinary(reCameraMode& m) {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      m.Serialise(s);
    }
    return out.Bytes();
  }
  // The flag must match the form the bytes were written in, because it alone picks the stream
  // class. The file is read in place, with no copy made here.
  static void Read(reCameraMode& m, const std::string& file, bool text) {
    if (text) {
      bqTextMemoryInputStream in(file.data(), int(file.size()));
      bqSerialiser s(in);
      m.Serialise(s);
    } else {
      bqBinaryMemoryInputStream in(file.data(), int(file.size()));
      bqSerialiser s(in);
      m.Serialise(s);
    }
  }
  int m_savedCounters[reCameraMode::c_maxViews];
  bool m_startedFactory = false;
};

TEST_F(CameraModeTest, StartsAsTheBaseSays) {
  reCameraMode m;
  EXPECT_EQ(nullptr, m.GetSubjectCar());
  EXPECT_FALSE(m.IsActive());
  // A fresh mode belongs to player 1 but to no view: -1 is the id under which SetTeleported leaves
  // the counters alone.
  EXPECT_EQ(1, m.GetPlayerIndex());
  EXPECT_EQ(-1, m.GetViewID());
  EXPECT_FLOAT_EQ(90.0f, m.GetFieldOfView());
  float nearClip = 0, farClip = 0;
  m.GetClipRange(nearClip, farClip);
  EXPECT_FLOAT_EQ(1.0f, nearClip);
  EXPECT_FLOAT_EQ(10000.0f, farClip);
  EXPECT_FLOAT_EQ(g_reFullScreenEffect_LensProperties_Default.m_farDepthOfFieldEnd,
                  m.GetLensProperties().m_farDepthOfFieldEnd);
  // A plain mode has nothing to choose between, so it reports itself as the active one.
  EXPECT_EQ(&m, m.GetActiveMode());
}

// Both forms carry every common field; reading takes the trigger point from
// the coordinates, not from the stored value, and writing recomputes it.
TEST_F(CameraModeTest, CommonFieldsRoundTripWithTriggerPointFromCoordinates) {
  // The track is never passed to a mode, yet the trigger point is expected to be a lap distance
  // measured along it. It has to exist before the first write and outlive the last read.
  reTrackSectorManager track;
  FillStraight(track, 10);
  reCameraMode m;
  m.SetPosition(mlVector3D(12.0f, -30.0f, 6.5f));
  const mlQuaternion q = GetAccurateQuaternion(mlAxis_Z, 0.75f);
  m.SetOrientation(q);
  m.SetTriggerPointCoords(mlVector3D(37.0f, 1.0f, 0.0f));
  m.SetTriggerPoint(999.0f);  // stale: writing recomputes it
  m.GetLensProperties().m_farDepthOfFieldBegin = 42.0f;
  m.GetLensProperties().m_farDepthOfFieldLayerCount = 3;
  const std::string text = WriteText(m);
  EXPECT_NE(std::string::npos, text.find("TriggerPoint:")) << text;
  EXPECT_NE(std::string::npos, text.find("LensProperties")) << text;
  // The search covers the whole text and not just the trigger point, so no other field in this
  // test may take a value that prints with 999 in it.
  EXPECT_EQ(std::string::npos, text.find("999")) << text;
  const std::string bytes = WriteBinary(m);
  // One set of expectations serves both forms. Position, orientation and coordinates are compared
  // with EXPECT_EQ, while the trigger point gets a tolerance because it is calculated again from
  // the coordinates.
  for (bool asText : {true, false}) {
    SCOPED_TRACE(asText ? "text" : "binary");
    reCameraMode r;
    Read(r, asText ? text : bytes, asText);
    EXPECT_NEAR(37.0f, r.GetTriggerPoint(), 1e-3f);
    EXPECT_EQ(mlVector3D(12.0f, -30.0f, 6.5f), r.GetCameraPosition());
    EXPECT_EQ(q, r.GetCameraOrientation());
    EXPECT_EQ(mlVector3D(37.0f, 1.0f, 0.0f), r.GetTriggerPointCoords());
    EXPECT_FLOAT_EQ(42.0f, r.GetLensProperties().m_farDepthOfFieldBegin);
    EXPECT_EQ(3, r.GetLensProperties().m_farDepthOfFieldLayerCount);
  }
  // A file whose stored trigger point disagrees with its coordinates.
  std::string edited = text;
  // The colon is part of the search, so a longer field name that merely begins with TriggerPoint
  // would not match. The replacement stops before the newline and leaves the next field on its own
  // line.
  const size_t at = edited.find("TriggerPoint:");
  const size_t end = edited.find('\n', at);
  edited.replace(at, end - at, "TriggerPoint: 555.5");
  reCameraMode r;
  Read(r, edited, true);
  EXPECT_NEAR(37.0f, r.GetTriggerPoint(), 1e-3f);
}

// Every setter here moves a field off its starting value, so a field that the clone did not take
// over shows up as the default: player 1, view -1, no car and the default lens.
TEST_F(CameraModeTest, CloneKeepsTriggerPointOnly) {
  reCameraMode m;
  m.SetTriggerPoint(123.0f);
  m.SetTriggerPointCoords(mlVector3D(1.0f, 2.0f, 3.0f));
  m.SetPlayerIndex(3);
  m.SetViewID(2);
  m.SetSubjectCar(reinterpret_cast<reCar*>(&m));  // never dereferenced
  m.GetLensProperties().m_farDepthOfFieldBegin = 77.0f;
  qlSceneNode* n = m.Clone();
  reCameraMode* c = dynamic_cast<reCameraMode*>(n);
  ASSERT_NE(nullptr, c);
  EXPECT_FLOAT_EQ(123.0f, c->GetTriggerPoint());
  EXPECT_EQ(mlVector3D(1.0f, 2.0f, 3.0f), c->GetTriggerPointCoords());
  EXPECT_EQ(nullptr, c->GetSubjectCar());
  EXPECT_EQ(1, c->GetPlayerIndex());
  EXPECT_EQ(-1, c->GetViewID());
  EXPECT_FLOAT_EQ(g_reFullScreenEffect_LensProperties_Default.m_farDepthOfFieldBegin,
                  c->GetLensProperties().m_farDepthOfFieldBegin);
  delete n;
}

// Checks both directions of the table: the name creates an object of exactly that class, and the
// class gives back the same name. Both matter, since a name that is written to a file has to
// create the same class on reading.
TEST_F(CameraModeTest, FactoryCreatesByFileClassName) {
  struct Case {
    const char* name;
    const std::type_info& type;
  } cases[] = {{"CameraMode", typeid(reCameraMode)},
               {"CameraModeTrackCar", typeid(reCameraModeTrackCar)},
               {"CameraModeFixed", typeid(reCameraModeFixed)},
               {"CameraModeCameraMan", typeid(reCameraModeCameraMan)},
               {"CameraModeOrbitCar", typeid(reCameraModeOrbitCar)},
               {"CameraModeLinearMovement", typeid(reCameraModeLinearMovement)},
               {"CameraModeOrbitCam", typeid(reCameraModeOrbitCam)},
               {"CameraModeContainer", typeid(reCameraModeContainer)},
               {"CameraModeHelicopter", typeid(reCameraModeHelicopter)},
               {"TracksideCameraManager", typeid(reTrackSideCameraManager)}};
  for (const Case& c : cases) {
    qlSceneNode* n = qlSceneNodeFactory::CreateInstance(c.name);
    ASSERT_NE(nullptr, n) << c.name;
    // typeid looks at the object's real class, so a derived class would fail here where
    // dynamic_cast would let it through. The null check above must come first, because typeid of a
    // dereferenced null pointer throws.
    EXPECT_TRUE(typeid(*n) == c.type) << c.name;
    EXPECT_EQ(c.name, qlSceneNodeFactory::FindTypeClassName(c.type));
    delete n;
  }
  // Built in code only.
  EXPECT_EQ("", qlSceneNodeFactory::FindTypeClassName(typeid(reCameraModeManager)));
  EXPECT_EQ("", qlSceneNodeFactory::FindTypeClassName(typeid(reTrackIntroCameraManager)));
  EXPECT_EQ("", qlSceneNodeFactory::FindTypeClassName(typeid(reCameraModeInPit)));
}

// The tree is root over group, with group holding plain and leaf, and deep sitting under plain.
// Setting the id at the root must therefore travel through a node that has no view id of its own.
TEST_F(CameraModeTest, ViewIdReachesEveryModeBelowAndCutsResetItsCounter) {
  reCameraModeContainer root;
  reCameraModeContainer* group = new reCameraModeContainer;
  qlSceneNode* plain = new qlSceneNode;  // not a mode: passed through
  reCameraMode* deep = new reCameraMode;
  reCameraMode* leaf = new reCameraMode;
  root.AddMode(group);
  plain->SetParent(group, c_qlSceneNodeInsertTail);
  deep->SetParent(plain, c_qlSceneNodeInsertTail);
  group->AddMode(leaf);
  root.SetViewID(5);
  for (reCameraMode* m : {static_cast<reCameraMode*>(&root), static_cast<reCameraMode*>(group), deep, leaf})
    EXPECT_EQ(5, m->GetViewID());
  EXPECT_EQ(&root, deep->GetRootMode());

  // The table is shared and may hold a count from earlier use, so the slot is cleared first. Three
  // increments then give exactly 3.
  reCameraMode::s_framesSinceLastTeleportArray[5] = 0;
  for (int i = 0; i < 3; ++i) reCameraMode::IncrementFramesSinceLastTeleport(5);
  EXPECT_EQ(3, reCameraMode::GetFramesSinceLastTeleport(5));
  // The leaf was never given an id directly. It clears slot 5 because the root's SetViewID reached
  // it.
  leaf->SetTeleported();
  EXPECT_EQ(0, reCameraMode::GetFramesSinceLastTeleport(5));

  // View -1 touches no counter.
  int before[reCameraMode::c_maxViews];
  // The whole table is compared, so a stray write to another view's slot would be noticed as well.
  std::memcpy(before, reCameraMode::s_framesSinceLastTeleportArray, sizeof(before));
  reCameraMode loose;
  loose.SetTeleported();
  EXPECT_EQ(0, std::memcmp(before, reCameraMode::s_framesSinceLastTeleportArray, sizeof(before)));
}

// 16 is too high and -1 too low. -1 is also the id of a mode without a view: SetTeleported accepts
// such a mode quietly, but asking for the counter of -1 directly is fatal.
TEST_F(CameraModeTest, ViewIdOutsideTheTableIsFatal) {
  EXPECT_FATAL(reCameraMode::IncrementFramesSinceLastTeleport(16), "IncrementFramesSinceLastTeleport.*16");
  EXPECT_FATAL(reCameraMode::GetFramesSinceLastTeleport(-1), "GetFramesSinceLastTeleport.*-1");
}

// ------------------------------------------------------------------- maths

float QuatAngle(const mlQuaternion& a, const mlQuaternion& b) {
  // q and -q are the same rotation, hence the absolute value. Rounding can push the dot product
  // just above 1, where acos would return NaN, hence the clamp. The factor 2 turns quaternion arc
  // into turn: a 1 radian turn against identity has a dot product of cos 0.5 and gives 1.
  const float d = std::fabs(mlQuaternionDotProduct(a, b));
  return 2.0f * std::acos(d > 1.0f ? 1.0f : d);
}

TEST(CameraMaths, OrientationLooksAlongTheDirectionWithUpAbove) {
  // The directions are deliberately not all unit length: (-3, 4, 0) has length 5. None is parallel
  // to the up vector, so each leaves a definite upward side for the view.
  const mlVector3D dirs[] = {{1, 0, 0}, {0, 1, 0}, {-3, 4, 0}, {1, 1, -1}};
  for (const mlVector3D& d : dirs) {
    const mlQuaternion q = CalcCameraOrientation(d, mlVector3D(0, 0, 1));
    mlVector3D f = d;
    f.Normalise();
    const mlVector3D x = q.TransformVector(mlVector3D(1, 0, 0));
    const mlVector3D z = q.TransformVector(mlVector3D(0, 0, 1));
    EXPECT_NEAR(0.0f, (x - f).Magnitude(), 1e-4f);
    EXPECT_GT(z.z, 0.0f);                   // the view's up is above
    EXPECT_NEAR(0.0f, z * f, 1e-4f);        // and square to the view
  }
}

TEST(CameraMaths, EulerIgnoresRollAndComposesYawAfterPitch) {
  for (float roll : {0.3f, -2.0f, 3.1f}) {
    mlEulerAngles e(roll, 0.0f, 0.0f);
    EXPECT_NEAR(0.0f, QuatAngle(mlQuaternionIdentity, CalcAccurateCameraOrientationEuler(e)), 1e-5f);
  }
  // The angles go in as roll, pitch, yaw. The view ends near (0.318, 0.818, -0.479). Yawing first
  // and then pitching about the fixed Y axis would leave y at sin 1.2 = 0.932, so the y check
  // tells the two orders apart.
  mlEulerAngles e(0.0f, 0.5f, 1.2f);
  const mlQuaternion q = CalcAccurateCameraOrientationEuler(e);
  const mlVector3D x = q.TransformVector(mlVector3D(1, 0, 0));
  // Pitch about Y by 0.5 tips the view down, then yaw 1.2 about Z.
  EXPECT_NEAR(std::cos(0.5f) * std::cos(1.2f), x.x, 1e-5f);
  EXPECT_NEAR(std::cos(0.5f) * std::sin(1.2f), x.y, 1e-5f);
  EXPECT_NEAR(-std::sin(0.5f), x.z, 1e-5f);
  // A quaternion stores half the angle, so a turn of 1 has w = cos 0.5 and z = sin 0.5. The
  // tolerance of 1e-7 is less than two float steps at this size, which leaves no room for a coarse
  // sine or cosine.
  const mlQuaternion h = GetAccurateQuaternion(mlAxis_Z, 1.0f);
  EXPECT_NEAR(std::cos(0.5f), h.w, 1e-7f);
  EXPECT_NEAR(std::sin(0.5f), h.z, 1e-7f);
}

TEST(CameraMaths, InterpolateTickTurnsAtMostTheGivenAngle) {
  const mlQuaternion from = mlQuaternionIdentity;
  const mlQuaternion to = GetAccurateQuaternion(mlAxis_Z, 1.0f);  // half-angle 0.5 between them
  const mlQuaternion step = mlQuaternionInterpolateTick(0.1f, from, to);
  EXPECT_NEAR(0.2f, QuatAngle(from, step), 2e-3f);  // 0.1 of quaternion arc is 0.2 of turn
  EXPECT_NEAR(0.8f, QuatAngle(step, to), 2e-3f);
  EXPECT_EQ(to, mlQuaternionInterpolateTick(0.6f, from, to));  // within reach: lands
  // Opposed or square quaternions go straight to the target.
  const mlQuaternion square(0.0f, 1.0f, 0.0f, 0.0f);
  // The dot product with identity is 0, a half turn apart, and even a step limit of 0.01 is
  // ignored.
  EXPECT_EQ(square, mlQuaternionInterpolateTick(0.01f, from, square));
  // This function measures quaternion arc, the same unit as the step limit above, so a turn of 1
  // reads as 0.5.
  EXPECT_NEAR(0.5f, mlQuaternionRadian(from, to), 1e-5f);
  EXPECT_FLOAT_EQ(0.0f, mlQuaternionRadian(to, to));
}

TEST(CameraMaths, SpringStepAndHeadingOnlyPlacement) {
  mlVector3D target(10, 0, 0), position(0, 0, 0), velocity(0, 0, 0);
  // The pull is 10 m * 20 * 0.1 s = 20, and the damping factor is 1 - 2 * 0.1 = 0.8. The position
  // moves by the new velocity, 16 * 0.1 = 1.6; using the old velocity of 0 would leave it at 0.
  SpringTickPoint(target, position, velocity, 0.1f, 20.0f, 2.0f);
  // v = 10 * 2 = 20, damped by 0.8 -> 16; x = 1.6
  EXPECT_NEAR(16.0f, velocity.x, 1e-5f);
  EXPECT_NEAR(1.6f, position.x, 1e-5f);

  mlMatrix3x4 in, out;
  // Rows 0 to 2 are the axes and row 3 is the position. Dropping the height of the forward axis
  // leaves (0.6, 0, 0), which must be stretched back to unit length to give (1, 0, 0).
  in.row[0] = mlVector3D(0.6f, 0.0f, 0.8f);  // nose up
  in.row[1] = mlVector3D(0.0f, 1.0f, 0.0f);
  in.row[2] = mlVector3D(-0.8f, 0.0f, 0.6f);
  in.row[3] = mlVector3D(5.0f, 6.0f, 7.0f);
  GetTransformAlignZAxis(out, in);
  EXPECT_NEAR(0.0f, (out.row[0] - mlVector3D(1, 0, 0)).Magnitude(), 1e-6f);
  EXPECT_NEAR(0.0f, (out.row[1] - mlVector3D(0, 1, 0)).Magnitude(), 1e-6f);
  EXPECT_EQ(mlVector3D(0, 0, 1), out.row[2]);
  EXPECT_EQ(mlVector3D(5, 6, 7), out.row[3]);
}

}  // namespace
