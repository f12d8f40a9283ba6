#pragma once
// reCameraMode: the base of every race and front-end camera. A camera node
// that places itself each frame in doUpdate; containers drive their modes
// through the virtual operations below. Holds the subject car (not owned),
// the player whose pads it reads, the trigger point along the lap at which a
// track-side camera takes over, the lens the full-screen effects use and
// the view it renders. Per view (ids 0-15) it counts the frames since the
// last camera cut. A camera looks along local +X with +Z up. Main thread only.
#include "foundation/ML_EulerAngles.h"
#include "foundation/ML_Matrix.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "graphics/scene/QL_Camera.h"
#include "racerender/RE_FullScreenEffectManager.h"

class bqSerialiser;
class reCar;

class reCameraMode : public qlCamera {
 public:
  static constexpr int c_maxViews = 16;

  reCameraMode();
  ~reCameraMode() override;

  // The common fields of a camera block: position, orientation, trigger
  // point (recomputed from its coordinates both ways), coordinates, lens.
  void SerialiseData(bqSerialiser& s) override;
  // Copies the trigger point and its coordinates; not the car, player,
  // view or lens.
  void CloneData(qlSceneNode& clone) const override;

  virtual void doUpdate(float dt);
  // True when the mode acted on the pads.
  virtual bool InputUpdate();
  // A camera cut for the mode's view.
  virtual void SetTeleported();
  virtual void SetPlayerIndex(int player) { m_playerIndex = player; }
  virtual void SetActive(bool active) { m_active = active; }
  virtual reCameraMode* GetActiveMode() { return this; }
  virtual void SetSubjectCar(reCar* car) { m_subjectCar = car; }
  virtual reCar* GetSubjectCar() { return m_subjectCar; }
  // Only a view's root manager keeps these.
  virtual mlVector3D GetPreviousCameraPosition();
  virtual mlQuaternion GetPreviousCameraOrientation();
  virtual void SetPreviousCameraPosition(const mlVector3D& position);
  virtual void SetPreviousCameraOrientation(const mlQuaternion& orientation);
  // Modes that appear in camera files wrap their data in a named block.
  virtual void Serialise(bqSerialiser& s);

  bool IsActive() const { return m_active; }
  int GetPlayerIndex() const { return m_playerIndex; }
  int GetViewID() const { return m_viewId; }
  // This mode and, depth first, every node below it.
  void SetViewID(int id);
  // The topmost ancestor (a view's camera manager).
  reCameraMode* GetRootMode();

  float GetTriggerPoint() const { return m_triggerPoint; }
  void SetTriggerPoint(float d) { m_triggerPoint = d; }
  const mlVector3D& GetTriggerPointCoords() const { return m_triggerPointCoords; }
  void SetTriggerPointCoords(const mlVector3D& p) { m_triggerPointCoords = p; }
  // From the coordinates, by the track-sector manager (kept without one).
  void RecomputeTriggerPoint();
  reFullScreenEffect_LensProperties& GetLensProperties() { return m_lensProperties; }
  const reFullScreenEffect_LensProperties& GetLensProperties() const { return m_lensProperties; }

  // The placement with a missing transform counted as zero and identity.
  mlVector3D GetCameraPosition() const;
  mlQuaternion GetCameraOrientation() const;

  // A view id outside 0-15 is fatal, naming the call.
  static void IncrementFramesSinceLastTeleport(int viewId);
  static int GetFramesSinceLastTeleport(int viewId);
  static int s_framesSinceLastTeleportArray[c_maxViews];

  // The car body's placement (row 0 forward, row 2 up): the car's physics,
  // or its position facing +x while it has none.
  static void (*s_carBodyPlacement)(const reCar* car, mlMatrix3x4& out);

 protected:
  reCar* m_subjectCar;
  bool m_active;
  int m_playerIndex;
  float m_triggerPoint;
  mlVector3D m_triggerPointCoords;
  reFullScreenEffect_LensProperties m_lensProperties;
  int m_viewId;
};

// Camera maths shared by the modes.
mlQuaternion CalcCameraOrientation(const mlVector3D& direction, const mlVector3D& up);
void GetTransformAlignZAxis(mlMatrix3x4& out, const mlMatrix3x4& in);
void SpringTickPoint(mlVector3D& target, mlVector3D& position, mlVector3D& velocity, float dt, float stiffness,
                     float damping);
mlQuaternion mlQuaternionInterpolateTick(float maximumAngle, const mlQuaternion& from, const mlQuaternion& to);
float mlQuaternionRadian(const mlQuaternion& a, const mlQuaternion& b);
mlQuaternion GetAccurateQuaternion(mlAxis axis, float angle);
mlQuaternion CalcAccurateCameraOrientationEuler(mlEulerAngles& angles);
