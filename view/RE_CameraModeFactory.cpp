/*
 * Connects the class names used in camera files to functions that build the matching camera nodes.
 * Each maker's CreateInstance returns a default-constructed object as a qlSceneNode, and each
 * static registration ties a name and a type to that function. The registrations are built at
 * start-up in the order they are defined below, so moving one changes the order in which the
 * factory receives them.
 */
#include "view/RE_CameraModeFactory.h"

#include <typeinfo>

#include "view/RE_CameraMode.h"
#include "view/RE_CameraModeContainer.h"
#include "view/RE_CameraModeCameraMan.h"
#include "view/RE_CameraModeFixed.h"
#include "view/RE_CameraModeFollow.h"
#include "view/RE_CameraModeHelicopter.h"
#include "view/RE_CameraModeOrbit.h"
#include "view/RE_TrackSideCameraManager.h"

// These functions need a public default constructor in each class. The node is allocated with new,
// and nothing here keeps a pointer to it, so it belongs to the caller.
qlSceneNode* reCameraModeMaker::CreateInstance() { return new reCameraMode; }
qlSceneNode* reCameraModeContainerMaker::CreateInstance() { return new reCameraModeContainer; }
qlSceneNode* reCameraModeFixedMaker::CreateInstance() { return new reCameraModeFixed; }
// Starts as a one-second move from (0, 0, 0) to (1, 1, 1) until its data is loaded or set.
qlSceneNode* reCameraModeLinearMovementMaker::CreateInstance() { return new reCameraModeLinearMovement; }
qlSceneNode* reCameraModeOrbitCarMaker::CreateInstance() { return new reCameraModeOrbitCar; }
qlSceneNode* reCameraModeOrbitCamMaker::CreateInstance() { return new reCameraModeOrbitCam; }
qlSceneNode* reCameraModeHelicopterMaker::CreateInstance() { return new reCameraModeHelicopter; }
qlSceneNode* reCameraModeTrackCarMaker::CreateInstance() { return new reCameraModeTrackCar; }
// The constructor also allocates an internal fixed camera, so even an unloaded instance can be
// updated.
qlSceneNode* reCameraModeCameraManMaker::CreateInstance() { return new reCameraModeCameraMan; }
qlSceneNode* reTrackSideCameraManagerMaker::CreateInstance() { return new reTrackSideCameraManager; }

// One translation unit, so the start-up order is this file's.
qlSceneNodeClassRegistration reCameraModeMaker::s_registration("CameraMode", typeid(reCameraMode),
                                                               &reCameraModeMaker::CreateInstance);
// The typeid must name the same class that CreateInstance builds; the compiler does not check that
// the two agree.
qlSceneNodeClassRegistration reCameraModeTrackCarMaker::s_registration("CameraModeTrackCar",
                                                                       typeid(reCameraModeTrackCar),
                                                                       &reCameraModeTrackCarMaker::CreateInstance);
// This name is also the block name written by reCameraModeFixed::Serialise, so the two have to
// change together.
qlSceneNodeClassRegistration reCameraModeFixedMaker::s_registration("CameraModeFixed", typeid(reCameraModeFixed),
                                                                    &reCameraModeFixedMaker::CreateInstance);
// Matches the block name in reCameraModeCameraMan::Serialise.
qlSceneNodeClassRegistration reCameraModeCameraManMaker::s_registration("CameraModeCameraMan",
                                                                        typeid(reCameraModeCameraMan),
                                                                        &reCameraModeCameraManMaker::CreateInstance);
qlSceneNodeClassRegistration reCameraModeOrbitCarMaker::s_registration("CameraModeOrbitCar",
                                                                       typeid(reCameraModeOrbitCar),
                                                                       &reCameraModeOrbitCarMaker::CreateInstance);
// Matches the block name in reCameraModeLinearMovement::Serialise.
qlSceneNodeClassRegistration reCameraModeLinearMovementMaker::s_registration(
    "CameraModeLinearMovement", typeid(reCameraModeLinearMovement), &reCameraModeLinearMovementMaker::CreateInstance);
qlSceneNodeClassRegistration reCameraModeOrbitCamMaker::s_registration("CameraModeOrbitCam",
                                                                       typeid(reCameraModeOrbitCam),
                                                                       &reCameraModeOrbitCamMaker::CreateInstance);
qlSceneNodeClassRegistration reCameraModeContainerMaker::s_registration("CameraModeContainer",
                                                                        typeid(reCameraModeContainer),
                                                                        &reCameraModeContainerMaker::CreateInstance);
qlSceneNodeClassRegistration reCameraModeHelicopterMaker::s_registration("CameraModeHelicopter",
                                                                         typeid(reCameraModeHelicopter),
                                                                         &reCameraModeHelicopterMaker::CreateInstance);
// The file name is spelled with a small s in "Trackside", unlike the class. It is data and must
// not be corrected to match.
qlSceneNodeClassRegistration reTrackSideCameraManagerMaker::s_registration(
    "TracksideCameraManager", typeid(reTrackSideCameraManager), &reTrackSideCameraManagerMaker::CreateInstance);
