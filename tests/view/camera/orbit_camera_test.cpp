// Orbit cameras: the turning circle and its period, the pad-steered camera's
// dead zone, turn rate, reversal stop, zoom button and distance limits, and
// both file blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "view/RE_CameraModeOrbit.h"
#include "z8_fatal.h"

namespace {

TEST(OrbitCam, CirclesTheCarLookingAtItAndComesBackAfterEightSeconds) {
  reCar car;
  car.m_position = mlVector3D(100.0f, 50.0f, 2.0f);
  reCameraModeOrbitCam cam;
  EXPECT_FLOAT_EQ(40.0f, cam.GetFieldOfView());
  cam.SetSubjectCar(&car);
  // The reference place is taken after one update, since before it the camera has not yet been put
  // on its circle. The 64 updates that follow make 64 x 0.125 = 8 s, one full turn.
  cam.doUpdate(0.125f);
  const mlVector3D start = cam.GetCameraPosition();
  for (int i = 0; i < 64; ++i) {
    cam.doUpdate(0.125f);
    const mlVector3D p = cam.GetCameraPosition();
    const mlVector3D flat(p.x - 100.0f, p.y - 50.0f, 0.0f);
    // The default circle has a radius of 5 and lies 1.5 above the car's position, which gives a
    // height of 2 + 1.5 = 3.5.
    EXPECT_NEAR(5.0f, flat.Magnitude(), 1e-2f);
    EXPECT_FLOAT_EQ(3.5f, p.z);
    // The angle has to wrap within the lap, since the turn need not end where the count began.
    EXPECT_GE(cam.GetAngle(), 0.0f);
    EXPECT_LE(cam.GetAngle(), 360.0f);
    // Looks at the car's point 0.5 m up.
    mlVector3D to = car.m_position + mlVector3D(0, 0, 0.5f) - p;
    to.Normalise();
    const mlVector3D view = cam.GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0));
    EXPECT_NEAR(1.0f, view * to, 1e-3f);
  }
  EXPECT_NEAR(0.0f, (cam.GetCameraPosition() - start).Magnitude(), 1e-2f);
  reCameraModeOrbitCam idle;
  idle.doUpdate(1.0f);  // no car: stays put
  EXPECT_FLOAT_EQ(0.0f, idle.GetAngle());
}

TEST(OrbitCar, StickTurnsOutsideTheDeadZoneAndStopsOnReversal) {
  reCar car;
  car.m_position = mlVector3D(0.0f, 0.0f, 0.0f);
  reCameraModeOrbitCar cam;
  cam.SetSubjectCar(&car);
  // The first value is the stick that turns the heading, and the last is the zoom button. A
  // deflection of 0.25 is still inside the dead zone.
  cam.ApplyControls(0.25f, 0.0f, 0.0f, false);  // dead zone
  EXPECT_FLOAT_EQ(0.0f, cam.GetHeading());
  cam.ApplyControls(1.0f, 0.0f, 0.0f, false);
  EXPECT_FLOAT_EQ(0.125f, cam.GetHeading());
  // The first opposite stick only brings the turn rate to 0 and leaves the heading at 0.125. The
  // same stick again then turns it back by 0.125 to 0.
  cam.ApplyControls(-1.0f, 0.0f, 0.0f, false);  // against the turn: stops first
  EXPECT_FLOAT_EQ(0.125f, cam.GetHeading());
  EXPECT_FLOAT_EQ(0.0f, cam.GetDeltaHeading());
  cam.ApplyControls(-1.0f, 0.0f, 0.0f, false);
  EXPECT_FLOAT_EQ(0.0f, cam.GetHeading());
  // Behind the centre along the view, at the distance.
  const mlVector3D centre(0.0f, 0.0f, 0.35f);
  const mlVector3D back = centre - cam.GetCameraPosition();
  EXPECT_NEAR(6.0f, back.Magnitude(), 1e-4f);
  const mlVector3D view = cam.GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0));
  EXPECT_NEAR(6.0f, view * back, 1e-4f);
  // The zoom button turns the stick into a field of view change: 3 x the
  // scaled stick (0.4 against the last turn, 0.5 with it).
  const float fov = cam.GetFieldOfView();
  // The last turn was negative, so this stick counts as against it: 3 x 0.4 = 1.2. The next one is
  // with it and adds 3 x 0.5 = 1.5, making 2.7 in all, while the heading stays still.
  cam.ApplyControls(1.0f, 0.0f, 0.0f, true);
  EXPECT_FLOAT_EQ(0.0f, cam.GetHeading());
  EXPECT_FLOAT_EQ(fov + 1.2f, cam.GetFieldOfView());
  cam.ApplyControls(1.0f, 0.0f, 0.0f, true);
  EXPECT_FLOAT_EQ(fov + 2.7f, cam.GetFieldOfView());
  EXPECT_FLOAT_EQ(0.0f, cam.GetHeading());
}

TEST(OrbitCar, DistanceStaysWithinItsLimits) {
  reCameraModeOrbitCar cam;
  // No car is needed here, as the angles and the distance are kept by the camera itself. Results
  // below 0.2 or above 5000 are held at those limits.
  cam.AddAngleAndDistance(0.0f, 0.0f, -10.0f);
  EXPECT_FLOAT_EQ(0.2f, cam.GetDistanceToCar());
  cam.AddAngleAndDistance(0.0f, 0.0f, 9000.0f);
  EXPECT_FLOAT_EQ(5000.0f, cam.GetDistanceToCar());
  cam.AddAngleAndDistance(7.0f, -7.0f, 0.0f);
  // Each angle wraps by one full turn and keeps its sign: 7 becomes about 0.717 and -7 becomes
  // about -0.717, not 5.566.
  EXPECT_NEAR(7.0f - 6.28318530718f, cam.GetHeading(), 1e-5f);
  EXPECT_NEAR(-7.0f + 6.28318530718f, cam.GetPitch(), 1e-5f);
}

template <typename T>
std::string WriteText(T& cam) {
  // Serialise both writes and reads, depending on the stream behind the serialiser, so the camera
  // cannot be const even here.
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    cam.Serialise(s);
  }
  return std::string(out.Text().c_str(), out.Text().size());
}

template <typename T>
void ReadText(T& cam, const std::string& text) {
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  cam.Serialise(s);
}

TEST(OrbitFiles, BothBlocksRoundTripAndTheVersionIsChecked) {
  // The offset and the field of view both differ from the defaults, so a read that changed nothing
  // would fail the checks.
  reCameraModeOrbitCam cam(mlVector3D(8.0f, 0.0f, 3.0f), 30.0f);
  cam.SetFieldOfView(55.0f);
  reCameraModeOrbitCam camBack;
  ReadText(camBack, WriteText(cam));
  EXPECT_EQ(mlVector3D(8.0f, 0.0f, 3.0f), camBack.GetSourceOffset());
  EXPECT_FLOAT_EQ(55.0f, camBack.GetFieldOfView());

  reCameraModeOrbitCar car;
  car.SetDistanceToCar(12.5f);
  car.AddAngleAndDistance(0.0f, 0.3f, 0.0f);
  car.SetFieldOfView(33.0f);
  const std::string text = WriteText(car);
  reCameraModeOrbitCar carBack;
  ReadText(carBack, text);
  EXPECT_FLOAT_EQ(12.5f, carBack.GetDistanceToCar());
  EXPECT_FLOAT_EQ(0.3f, carBack.GetPitch());
  EXPECT_FLOAT_EQ(33.0f, carBack.GetFieldOfView());
  std::string bad = text;
  const size_t at = bad.find("OrbitVersion:");
  ASSERT_NE(std::string::npos, at) << text;
  // Searching from the tag onwards finds the version's digit and not a 1 earlier in the text. Only
  // that digit changes, so the version alone makes the read fail.
  const size_t one = bad.find('1', at);
  bad[one] = '3';
  EXPECT_FATAL(
      {
        reCameraModeOrbitCar r;
        ReadText(r, bad);
      },
      "Error serialising orbit camera. Incorrect version. Found v3, required v1");
}

}  // namespace
