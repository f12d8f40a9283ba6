#include "view/RE_CameraModeFactory.h"

#include <typeinfo>

#include "view/RE_CameraMode.h"
#include "view/RE_CameraModeContainer.h"

qlSceneNode* reCameraModeMaker::CreateInstance() { return new reCameraMode; }
qlSceneNode* reCameraModeContainerMaker::CreateInstance() { return new reCameraModeContainer; }

// One translation unit, so the start-up order is this file's.
qlSceneNodeClassRegistration reCameraModeMaker::s_registration("CameraMode", typeid(reCameraMode),
                                                               &reCameraModeMaker::CreateInstance);
qlSceneNodeClassRegistration reCameraModeContainerMaker::s_registration("CameraModeContainer",
                                                                        typeid(reCameraModeContainer),
                                                                        &reCameraModeContainerMaker::CreateInstance);
