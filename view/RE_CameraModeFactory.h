/*
 * Declares one maker per creatable camera class, each with a creation function and a static
 * registration that refers to it. The makers hold no per-object state and are not meant to be
 * instantiated.
 */
#pragma once
// The makers that let camera files create camera modes by file class name.
// Each holds the registration made at start-up; the factory registers them
// in construction order (this file's).
#include "graphics/scene/QL_SceneNodeFactory.h"

// A further camera mode needs a maker here and both definitions in the source file. The order of
// these declarations has no effect; the order of the definitions there does.
class reCameraModeMaker {
 public:
  static qlSceneNode* CreateInstance();
  // Static, so it needs exactly one definition; its constructor does the work at start-up.
  static qlSceneNodeClassRegistration s_registration;
};

class reCameraModeContainerMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};

class reTrackSideCameraManagerMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};

class reCameraModeFixedMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};

class reCameraModeLinearMovementMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};

class reCameraModeOrbitCarMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};

class reCameraModeOrbitCamMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};

class reCameraModeHelicopterMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};

class reCameraModeTrackCarMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};

class reCameraModeCameraManMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};
