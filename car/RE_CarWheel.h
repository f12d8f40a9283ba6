#pragma once
// reCarWheel: one drawn wheel's pose from its physics state. The front
// wheels turn with the smoothed steering, every wheel spins by its angular
// velocity, rides its suspension and wobbles when damaged, and drives the
// glow of its brake disc. The drawn car it belongs to sits above this
// library and is reached through reCarWheelModel; the disc lives in the
// effects and is made through reCarWheelBrakeDiscHooks. Main thread only.
#include <cstdint>

#include "foundation/ML_Random.h"
#include "foundation/ML_Vector.h"

class qlMeshSurface;
class qlSceneNode;
class qlTextureGroup;
class reBrakeDisc;
class reCar;
class reCarWheelState;

enum CarWheel : int32_t { CarWheel_FL = 0, CarWheel_FR = 1, CarWheel_RL = 2, CarWheel_RR = 3 };

class reCarWheel;

// One burst of carbon fibre from a contact, as the effects' debris emitter
// takes it: it emits for remainingTime seconds, moving by displacement a
// step, and its chips bounce off the plane groundNormal . p = groundDistance.
struct reCarDamageSparks {
  mlVector3D position;
  mlVector3D displacement;
  float remainingTime = 0.0f;
  int particlesPerStep = 0;
  float ageSpread = 0.0f;
  mlVector3D baseVelocity;
  float speedSpread = 0.0f;
  uint32_t colour = 0xFF808080u;  // 0xAARRGGBB
  mlVector3D groundNormal;
  float groundDistance = 0.0f;
};

// What a wheel, and the car's damage, need of the drawn car that owns it.
// Wings are 0 front and 1 rear. A model without a part answers null (or
// zero) and ignores the calls about it.
class reCarWheelModel {
 public:
  virtual ~reCarWheelModel() {}
  // The simulated car shown, or null while the model is not started.
  virtual reCar* GetWheelCar() const = 0;
  // Set each frame by the drawn car: near cars update their wheels.
  virtual bool GetWheelUpdateFlag() const = 0;

  // The model's own node; detached parts fly under its parent.
  virtual qlSceneNode* GetDamageModelNode() { return nullptr; }
  // Where the parts hang on the car.
  virtual qlSceneNode* GetDamageMotionParent() { return nullptr; }
  virtual qlSceneNode* GetWingNode(int wing) const { return nullptr; }
  virtual reCarWheel* GetDamageWheel(int wheel) const { return nullptr; }
  // The wing's box and the wheel centres in the car, from the model's
  // geometry; zero without it.
  virtual void GetWingBox(int wing, mlVector3D* minimum, mlVector3D* maximum) const {
    *minimum = *maximum = mlVector3D(0.0f, 0.0f, 0.0f);
  }
  virtual void GetDamageWheelCentres(mlVector3D centres[4]) const {
    for (int i = 0; i < 4; ++i) centres[i] = mlVector3D(0.0f, 0.0f, 0.0f);
  }
  // A knocked wing is drawn displaced by offset; a broken one at a fixed
  // level of detail until repaired.
  virtual void SetWingOffset(int wing, const mlVector3D& offset) {}
  virtual void SetWingAttached(int wing, bool attached) {}
  // The node a detached part flies under (the renderer's motion
  // interpolator, made once and reused), and its restart before a flight:
  // history cleared, enabled, carrying its own transform.
  virtual qlSceneNode* CreatePartInterpolator();
  virtual void RestartPartInterpolator(qlSceneNode* interpolator) {}
  // Carbon fibre where a part was struck.
  virtual void EmitCarbonFibre(const reCarDamageSparks& sparks) {}
};

// The brake disc of the effects; every hook may be null (no disc).
struct reCarWheelBrakeDiscHooks {
  // The disc of a wheel surface, or null when it has none.
  static reBrakeDisc* (*s_create)(qlMeshSurface* wheelSurface);
  // The disc of the car's wheel this frame; a null car puts it back to cold.
  static void (*s_update)(reBrakeDisc* disc, const reCar* car, int wheel);
  static void (*s_destroy)(reBrakeDisc* disc);
};

class reCarWheel {
 public:
  // A little below 2 pi / 3: faster than this the spin reads as a blur.
  static const float s_spinThreshold;

  reCarWheel(qlSceneNode* wheelNode, reCarWheelModel* carModel, CarWheel wheel);
  virtual ~reCarWheel();

  virtual void Startup();
  virtual void Shutdown();
  virtual void Reset();
  virtual void Update();
  virtual void Render() {}
  virtual void SetAttachedToCar(bool attached) { m_attached = attached; }
  virtual void SetRepairing(bool repairing) { m_repairing = repairing; }
  virtual void AddExtraTextures(qlTextureGroup* group) {}
  virtual void CompileExtraStateBlocks() {}
  virtual bool GetRenderAsGhost() const { return false; }

  reCarWheelModel* GetCarModel() const { return m_carModel; }
  qlSceneNode* GetWheelNode() const { return m_wheelNode; }
  qlMeshSurface* GetSpinningMesh() const { return m_spinningMesh; }
  CarWheel GetWheel() const { return m_wheel; }
  bool IsAttached() const { return m_attached; }
  bool IsRepairing() const { return m_repairing; }
  float GetRestHeight() const { return m_restHeight; }
  float GetSpinPerFrame() const { return m_spinPerFrame; }
  int GetTyreType() const { return m_tyreType; }
  reBrakeDisc* GetBrakeDisc() const { return m_brakeDisc; }
  // The physics state of this wheel, or null without a started car.
  reCarWheelState* GetWheelState() const;
  // Written by the damage model.
  void SetWobbleAngle(float a) { m_wobbleAngle = a; }
  float GetWobbleAngle() const { return m_wobbleAngle; }

  // The spin of a blurred wheel draws from this, never from the shared
  // generators, so a replay's random sequence is left alone.
  static mlRandomGeneratorRange s_spinRandom;

 protected:
  reCarWheelModel* m_carModel;
  qlSceneNode* m_wheelNode;
  qlMeshSurface* m_spinningMesh;
  CarWheel m_wheel;
  bool m_attached;
  bool m_repairing;
  float m_restHeight;
  float m_wobbleAngle;
  float m_spinPerFrame;
  int m_tyreType;
  reBrakeDisc* m_brakeDisc;

 private:
  reCarWheel(const reCarWheel&) = delete;
  reCarWheel& operator=(const reCarWheel&) = delete;
};
