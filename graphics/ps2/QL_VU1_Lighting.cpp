// Lighting stages: one directional light over the transposed normals, and
// the quadric response of the normal per colour channel. Both write the
// colour slot, which the normals occupied.
#include "graphics/ps2/QL_VU1_Programs.h"

namespace {

uint32_t ColourWord(float f) { return uint32_t(qlVU1FloatToInt(f)); }

// Context: direction with the ambient term in w, light colour x 128, material colour.
uint32_t LightDiffuse(uint32_t) {
  const vu1Registers& r = vu1Regs();
  const uint32_t v0 = uint32_t(r.vi[c_qlVU1_VertexAddress]);
  const uint32_t n = uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF;
  const uint32_t ctx = uint32_t(r.vi[c_qlVU1_ContextAddress]);
  const qlVU1Vec l = qlVU1Load(ctx), lc = qlVU1Load(ctx + 1), mc = qlVU1Load(ctx + 2);
  const float cr = lc.x * mc.x, cg = lc.y * mc.y, cb = lc.z * mc.z, ca = lc.w * mc.w;
  for (uint32_t g = 0; g < n; g += 4) {
    // The group's four normal slots hold its x, y, z and w rows.
    const uint32_t slot = v0 + 3 * g + 1;
    const qlVU1Vec xs = qlVU1Load(slot), ys = qlVU1Load(slot + 3), zs = qlVU1Load(slot + 6), ws = qlVU1Load(slot + 9);
    const float x[4] = {xs.x, xs.y, xs.z, xs.w}, y[4] = {ys.x, ys.y, ys.z, ys.w}, z[4] = {zs.x, zs.y, zs.z, zs.w},
                w[4] = {ws.x, ws.y, ws.z, ws.w};
    for (uint32_t i = 0; i < 4 && g + i < n; ++i) {
      const float intensity = x[i] * l.x + y[i] * l.y + z[i] * l.z + w[i] * l.w;
      const uint32_t o = slot + 3 * i;
      vu1SetWord(o, 0, ColourWord(intensity * cr));
      vu1SetWord(o, 1, ColourWord(intensity * cg));
      vu1SetWord(o, 2, ColourWord(intensity * cb));
      vu1SetWord(o, 3, ColourWord(ca));
    }
  }
  return 0;
}

// Context: ten coefficient quadwords c0-c9, one channel per word. The
// normals are read in whole transposed groups of four, as the compiler
// writes them and the diffuse light reads them.
uint32_t LightQuadric(uint32_t) {
  const vu1Registers& r = vu1Regs();
  const uint32_t v0 = uint32_t(r.vi[c_qlVU1_VertexAddress]);
  const uint32_t n = uint32_t(r.vi[c_qlVU1_VertexCount]) & 0x7FFF;
  const uint32_t ctx = uint32_t(r.vi[c_qlVU1_ContextAddress]);
  float c[10][4];
  for (int k = 0; k < 10; ++k)
    for (int f = 0; f < 4; ++f) c[k][f] = vu1GetFloat(ctx + uint32_t(k), f);
  for (uint32_t g = 0; g < n; g += 4) {
    const uint32_t slot = v0 + 3 * g + 1;
    const qlVU1Vec xs = qlVU1Load(slot), ys = qlVU1Load(slot + 3), zs = qlVU1Load(slot + 6);
    const float xr[4] = {xs.x, xs.y, xs.z, xs.w}, yr[4] = {ys.x, ys.y, ys.z, ys.w}, zr[4] = {zs.x, zs.y, zs.z, zs.w};
    for (uint32_t i = 0; i < 4 && g + i < n; ++i) {
      const float x = xr[i], y = yr[i], z = zr[i];
      const uint32_t o = slot + 3 * i;
      for (int f = 0; f < 4; ++f) {
        const float value = c[0][f] + x * (c[1][f] + c[4][f] * x + c[7][f] * y + c[8][f] * z) +
                            y * (c[2][f] + c[5][f] * y + c[9][f] * z) + z * (c[3][f] + c[6][f] * z);
        vu1SetWord(o, f, ColourWord(value));
      }
    }
  }
  return 0;
}

vu1ProgramRegistration s_diffuse("qlShaderAssembly_LightDiffuse", LightDiffuse);
vu1ProgramRegistration s_quadric("qlShaderAssembly_LightQuadric", LightQuadric);

}  // namespace
