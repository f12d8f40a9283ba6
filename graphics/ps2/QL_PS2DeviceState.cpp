/*
 * Defines the shared device state and its starting values, with no logic of its own. The matrices
 * given a value here start as identity, and the viewport numbers fit a 640 x 448 picture centred
 * at 2048 until the device's operations overwrite them.
 */
#include "graphics/ps2/QL_PS2DeviceState.h"

namespace {
// Constant-initialised, so no other file's start-up order matters.
constexpr mlMatrix4x4 c_identity(mlVector4D(1, 0, 0, 0), mlVector4D(0, 1, 0, 0), mlVector4D(0, 0, 1, 0),
                                 mlVector4D(0, 0, 0, 1));
constexpr mlMatrix3x4 c_identity3x4(mlVector3D(1, 0, 0), mlVector3D(0, 1, 0), mlVector3D(0, 0, 1),
                                    mlVector3D(0, 0, 0, 1));
}  // namespace

mlMatrix4x4 g_ps2TransformState[6];
mlMatrix4x4 g_worldToCamera = c_identity;
mlMatrix4x4 g_modelToCamera = c_identity;
mlMatrix4x4 g_model2ToCamera2 = c_identity;
mlMatrix4x4 g_modelToDeviceClipSpace;
mlMatrix4x4 g_modelToDeviceClipSpaceViaCamera2;
bool g_modelToDeviceClipSpaceValid = false;
qlTransformClipShaderState g_clipStatus = 0;

// Filled by position, so the values must follow the member order of the struct.
qlPS2Internal_LightState g_lightState = {mlVector4D(), mlVector4D(), mlVector4D(), qlColor(), qlColor(),
                                         0.5f, 0.5f, {0.0f, 0.0f}};
qlColor g_materialState(1.0f, 1.0f, 1.0f, 1.0f);
mlMatrix3x4 g_textureTransform = c_identity3x4;

float g_ps2CurrentTanHalfFOV = 1.0f;
float g_ps2CurrentAspectRatio = 1.0f;
float g_ps2CurrentTanHalfFOV_camera1camera2ratio = 1.0f;
float g_ps2CurrentNearClip = 1.0f;
float g_ps2CurrentFarClip = 1000.0f;

// Scale and offset take -1..1 to device units: x = -1 gives 2048 - 320 = 1728, the same left edge
// as ScreenToDevice_OffsetX.
float g_ps2ProjectionToDevice_ScaleX = 320.0f;
float g_ps2ProjectionToDevice_ScaleY = 224.0f;
float g_ps2ProjectionToDevice_OffsetX = 2048.0f;
float g_ps2ProjectionToDevice_OffsetY = 2048.0f;
float g_ps2ScreenToDevice_OffsetX = 2048.0f - 320.0f;
float g_ps2ScreenToDevice_OffsetY = 2048.0f - 224.0f;

float c_hardwareDepthMin = 257.0f;
// This is 2^24 - 257, so the range keeps the same distance from 0 and from 2^24.
float c_hardwareDepthMax = 16776959.0f;
