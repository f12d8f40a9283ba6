// The camera-man mode: its lens read from a file drives the internal
// camera's lazy zoom, its own target offset is not what it aims at, and
// activation snaps the aim onto the car.
#include <gtest/gtest.h>

#include <string>

#include "car/RE_Car.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "view/RE_CameraModeCameraMan.h"
#include "z8_fatal.h"

namespace {

std::string WriteText(reCameraModeCameraMan& m) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    m.Serialise(s);
  }
  return std::string(out.Text().c_str(), out.Text().size());
}

void ReadText(reCameraModeCameraMan& m, const std::string& text) {
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  bqSerialiser s(in);
  m.Serialise(s);
}

mlVector3D ManViewAxis(const reCameraMode& m) { return m.GetCameraOrientation().TransformVector(mlVector3D(1, 0, 0)); }

TEST(CameraMan, FileLensZoomsWithTheCarsDistance) {
  reCameraModeCameraMan made;
  made.qlSceneNode::SetPosition(mlVector3D(0, 0, 0));
  made.SetLens(5.0f, 50.0f, 100.0f);
  const std::string text = WriteText(made);
  EXPECT_NE(std::string::npos, text.find("CameraManVersion:")) << text;
  reCameraModeCameraMan man;
  ReadText(man, text);
  EXPECT_FLOAT_EQ(5.0f, man.GetMinFOV());
  EXPECT_FLOAT_EQ(50.0f, man.GetMaxFOV());
  EXPECT_FLOAT_EQ(100.0f, man.GetZoomDistance());
  reCar car;
  man.SetSubjectCar(&car);
  // The internal camera aims at 0.8 m above the car: put the car 0.8 below
  // the distance line so that the distances are exact.
  struct Case {
    float distance, fov;
  } cases[] = {{0.0f, 50.0f}, {50.0f, 27.5f}, {100.0f, 5.0f}, {250.0f, 5.0f}};
  for (const Case& c : cases) {
    car.m_position = car.m_visualPosition = mlVector3D(c.distance, 0.0f, -0.8f);
    man.doUpdate(0.02f);
    EXPECT_NEAR(c.fov, man.GetFieldOfView(), 1e-3f) << c.distance;
  }
  std::string bad = text;
  const size_t at = bad.find("CameraManVersion:");
  bad[bad.find('1', at)] = '2';
  EXPECT_FATAL(
      {
        reCameraModeCameraMan r;
        ReadText(r, bad);
      },
      "Error serialising camera man mode. Incorrect version. Found v2, required v1");
}

TEST(CameraMan, ActivationSnapsOntoTheCarWhateverItsOwnTargetOffset) {
  reCar car;
  car.m_position = car.m_visualPosition = mlVector3D(40.0f, 30.0f, -0.8f);
  for (float offsetZ : {0.55f, 25.0f}) {
    reCameraModeCameraMan man;
    man.SetTargetOffset(mlVector3D(0.5f, 0.0f, offsetZ));
    man.ConfigureInternalCamera();
    man.SetSubjectCar(&car);
    man.SetActive(true);
    man.doUpdate(0.0f);
    mlVector3D to = mlVector3D(40.0f, 30.0f, 0.0f) - man.GetCameraPosition();
    to.Normalise();
    EXPECT_GT(ManViewAxis(man) * to, 0.999f) << offsetZ;
  }
  reCameraModeCameraMan idle;
  idle.qlSceneNode::SetPosition(mlVector3D(1, 2, 3));
  idle.doUpdate(0.1f);
  EXPECT_EQ(mlVector3D(1, 2, 3), idle.GetCameraPosition());
}

}  // namespace
