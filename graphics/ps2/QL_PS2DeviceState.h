#pragma once
// The device state that the shader contexts read: transforms, the camera's
// lens and projection-to-device mapping, the depth range, the light, the
// material and the texture matrix (scratchpad memory on the console). The
// device's transform, viewport, light and material operations write it; the
// shader stages only read it, except where a stage stores a value it derives
// (the model-space light direction, the second field's clip matrix).
// Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/assets/QL_Color.h"

// The light state as the lighting shaders read it, word by word: 0-3 world
// direction, 4-7 camera-space direction, 8-11 model-space direction, 12-15
// ambient, 16-19 light colour, 20 and 21 the floats of render values 5 and 6.
struct qlPS2Internal_LightState {
  mlVector4D worldDirection;
  mlVector4D cameraDirection;
  mlVector4D modelDirection;
  qlColor ambient;
  qlColor lightColour;
  float renderValue5;
  float renderValue6;
  float pad[2];
};
static_assert(sizeof(qlPS2Internal_LightState) == 96, "six quadwords");

// 1 when the geometry drawn next must be clipped.
typedef uint8_t qlTransformClipShaderState;

// [0] camera 1 view-to-screen, [1] camera 1 view-to-clip, [2] clip-to-screen,
// [3] camera 2 view-to-screen, [4] camera 2 view-to-clip, [5] model-to-clip.
extern mlMatrix4x4 g_ps2TransformState[6];
extern mlMatrix4x4 g_worldToCamera;
extern mlMatrix4x4 g_modelToCamera;
extern mlMatrix4x4 g_model2ToCamera2;
extern mlMatrix4x4 g_modelToDeviceClipSpace;
extern mlMatrix4x4 g_modelToDeviceClipSpaceViaCamera2;
extern bool g_modelToDeviceClipSpaceValid;
extern qlTransformClipShaderState g_clipStatus;

extern qlPS2Internal_LightState g_lightState;
extern qlColor g_materialState;  // material diffuse with opacity
extern mlMatrix3x4 g_textureTransform;

// Lens values kept from the current camera.
extern float g_ps2CurrentTanHalfFOV;
extern float g_ps2CurrentAspectRatio;
extern float g_ps2CurrentTanHalfFOV_camera1camera2ratio;
extern float g_ps2CurrentNearClip;
extern float g_ps2CurrentFarClip;

// Projection-to-device mapping of the viewport, and the screen's centre.
extern float g_ps2ProjectionToDevice_ScaleX;
extern float g_ps2ProjectionToDevice_ScaleY;
extern float g_ps2ProjectionToDevice_OffsetX;
extern float g_ps2ProjectionToDevice_OffsetY;
extern float g_ps2ScreenToDevice_OffsetX;
extern float g_ps2ScreenToDevice_OffsetY;

// The projected depth range (24-bit depth buffer: 257 to 16776959).
extern float c_hardwareDepthMin;
extern float c_hardwareDepthMax;
