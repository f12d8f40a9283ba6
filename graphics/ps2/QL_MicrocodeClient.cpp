#include "graphics/ps2/QL_MicrocodeClient.h"

#include <cstring>

#include "foundation/ML_Matrix.h"
#include "graphics/ps2/QL_MicroManager.h"
#include "graphics/ps2/QL_PS2DeviceState.h"
#include "graphics/ps2/QL_PS2DisplayList.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_Shader_DualTransform.h"

namespace {

constexpr uint32_t c_tagCnt = 0x10000000u;
constexpr uint32_t c_stcycl44 = 0x01000404u;
constexpr uint32_t c_itop0 = 0x04000000u;
constexpr uint32_t c_flushe = 0x10000000u;
constexpr uint32_t UnpackV4_32(int quadwords, int address) {
  return 0x6C000000u | uint32_t(quadwords & 0xFF) << 16 | uint32_t(address & 0x3FF);
}

void CopyMatrix(uint32_t* out, const mlMatrix4x4& m) { std::memcpy(out, &m, sizeof(m)); }

// a followed by b (row vectors: a * b).
mlMatrix4x4 Then(const mlMatrix4x4& a, const mlMatrix4x4& b) {
  mlMatrix4x4 out;
  mlMatrixMultiply(out, b, a);
  return out;
}

}  // namespace

uint32_t* qlPS2Internal_SetupContextTransferPacket(int bytes, int address) {
  const int quadwords = DivideBySizeOfInt128RoundUp(bytes);
  // Tag quadword and a second quadword of codes (three NOPs, then the UNPACK).
  uint32_t* q = qlPS2Internal_AppendToDisplayList(2 + quadwords);
  q[0] = c_tagCnt | uint32_t(quadwords + 1);
  q[1] = 0;
  q[2] = c_stcycl44;
  q[3] = c_itop0;
  q[4] = 0;
  q[5] = 0;
  q[6] = 0;
  q[7] = UnpackV4_32(quadwords, address);
  std::memset(q + 8, 0, size_t(quadwords) * 16);
  return q + 8;
}

void qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary() {
  if (g_modelToDeviceClipSpaceValid) return;
  g_modelToDeviceClipSpace = Then(g_modelToCamera, g_ps2TransformState[1]);
  g_modelToDeviceClipSpaceViaCamera2 = Then(g_model2ToCamera2, g_ps2TransformState[4]);
  g_modelToDeviceClipSpaceValid = true;
}

void UpdateModelToClip() { g_ps2TransformState[5] = Then(g_modelToCamera, g_ps2TransformState[1]); }

void LoadClipContext() {
  qlPS2Internal_UpdateModelToDeviceClipSpaceIfNecessary();
  CopyMatrix(qlPS2Internal_SetupContextTransferPacket(64, clipShaderContextAddress), g_modelToDeviceClipSpace);
}

void LoadMicrocodeContext() {
  qlShader_DualTransform::SetTransformModelToScreen(Then(g_model2ToCamera2, g_ps2TransformState[3]));
  uint32_t* q = qlPS2Internal_AppendToDisplayList(7);
  q[0] = c_tagCnt | 6u;
  q[1] = 0;
  q[2] = c_stcycl44;
  q[3] = c_itop0;
  q[4] = 0;
  q[5] = 0;
  q[6] = 0;
  q[7] = UnpackV4_32(4, 0);
  CopyMatrix(q + 8, Then(g_modelToCamera, g_ps2TransformState[0]));
  q[24] = contextLoadMicrocodeCall;
  q[25] = c_flushe;
  q[26] = 0;
  q[27] = 0;
}

uint32_t* TransferEmptyGifTagToVU(uint32_t* out, int address) {
  out[0] = UnpackV4_32(1, address);
  out[1] = 0x8000u;
  out[2] = 0x20000000u;
  out[3] = 0x41u;
  out[4] = 0;
  return out + 5;
}

namespace {

// The camera's matrices; `cameraRatio` 1 for camera 1.
void BuildCamera(float cameraRatio, mlMatrix4x4* viewToScreen, mlMatrix4x4* viewToClip, mlMatrix4x4* clipToScreen) {
  const float tan1 = g_ps2CurrentTanHalfFOV;
  const float ax = g_ps2ProjectionToDevice_ScaleX / tan1 * cameraRatio;
  const float ay = -g_ps2ProjectionToDevice_ScaleY / (tan1 * g_ps2CurrentAspectRatio) * cameraRatio;
  const float tanX = tan1 / cameraRatio;
  const float tanY = tanX * g_ps2CurrentAspectRatio;
  const float cx = g_ps2ProjectionToDevice_OffsetX + g_ps2Internal_screenSpaceOffsetX;
  const float cy = g_ps2ProjectionToDevice_OffsetY + g_ps2Internal_screenSpaceOffsetY;
  const float zmin = c_hardwareDepthMin, zmax = c_hardwareDepthMax;
  const float n = g_ps2CurrentNearClip, f = g_ps2CurrentFarClip;
  const float az = f * n * (zmax - zmin) / (f - n);
  const float cz = (zmin * f - zmax * n) / (f - n);
  // The swap (z' = w, w' = z) followed by the scale-offset matrix.
  *viewToScreen = mlMatrix4x4(mlVector4D(ax, 0, 0, 0), mlVector4D(0, ay, 0, 0), mlVector4D(cx, cy, cz, 1),
                              mlVector4D(0, 0, az, 0));
  *viewToClip = mlMatrix4x4(mlVector4D(1 / tanX, 0, 0, 0), mlVector4D(0, 1 / tanY, 0, 0),
                            mlVector4D(0, 0, (f + n) / (f - n), 1), mlVector4D(0, 0, -2 * f * n / (f - n), 0));
  *clipToScreen = mlMatrix4x4(mlVector4D(ax * tanX, 0, 0, 0), mlVector4D(0, ay * tanY, 0, 0),
                              mlVector4D(0, 0, (zmin - zmax) / 2, 0), mlVector4D(cx, cy, (zmax + zmin) / 2, 1));
}

}  // namespace

void SetViewScreenClipMatrix() {
  BuildCamera(1.0f, &g_ps2TransformState[0], &g_ps2TransformState[1], &g_ps2TransformState[2]);
  mlMatrix4x4 clipToScreen2;
  BuildCamera(g_ps2CurrentTanHalfFOV_camera1camera2ratio, &g_ps2TransformState[3], &g_ps2TransformState[4],
              &clipToScreen2);
}

void SetupSonyCameraContext() {
  SetViewScreenClipMatrix();
  g_modelToDeviceClipSpaceValid = false;
  if (!currentVU1Task) return;
  // The empty tag's UNPACK may be the first code after a VIF reset.
  uint32_t* q = qlPS2Internal_AppendToDisplayList(8);
  q[0] = c_tagCnt | 7u;
  q[1] = 0;
  q[2] = 0;
  uint32_t* w = TransferEmptyGifTagToVU(q + 3, 1023);
  w[0] = c_stcycl44;
  w[1] = c_itop0;
  w[2] = 0;
  w[3] = 0;
  w[4] = UnpackV4_32(4, clipShaderContextAddress + 4);
  CopyMatrix(w + 5, g_ps2TransformState[2]);
  for (uint32_t* pad = w + 21; pad < q + 32; ++pad) *pad = 0;
}
