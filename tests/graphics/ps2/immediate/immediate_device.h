/*
 * Drawing calls copy their vertices into typed lists and state calls leave their arguments as
 * text, while a short entry for each goes to the shared log. A test reads the order of calls from
 * the log and the values from the lists. Viewport and display mode calls leave no entry. Clear
 * empties the recordings but keeps textures, material, viewport and mode, so one test can record
 * several times under the same setup.
 */
#pragma once
// A render device that records what immediate drawing and text ask of it:
// 2D lines, triangles and rectangles as given, primitives with their
// vertices, render states and textures by stage, all in one call log; its
// display mode, viewport and material are what the test sets.
#include <string>
#include <vector>

#include "graphics/assets/QL_Material.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_RenderDevice.h"

class ImmediateDevice : public qlRenderDeviceBase {
 public:
  struct Primitive {
    int type;
    std::vector<qlPrimitiveVertex> v;
  };
  ImmediateDevice() {
    mode.width = 640;
    mode.height = 448;
  }

  void RenderLine2D(const qlScreenVertex& a, const qlScreenVertex& b) override {
    log.push_back("line2d");
    lines.push_back({a, b});
  }
  void RenderTriangle2D(const qlScreenVertex& a, const qlScreenVertex& b, const qlScreenVertex& c) override {
    log.push_back("triangle2d");
    triangles.push_back({a, b, c});
  }
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
    log.push_back("rect");
    rects.push_back({a, b});
  }
  // Copies count vertices, so the caller may reuse its array afterwards. Four vertices of type 7
  // log as "primitive 7 x4".
  void RenderPrimitive(qlRenderPrimitiveType type, const qlPrimitiveVertex* v, int count) override {
    log.push_back("primitive " + std::to_string(int(type)) + " x" + std::to_string(count));
    primitives.push_back({int(type), std::vector<qlPrimitiveVertex>(v, v + count)});
  }
  // State 8 set to 2 becomes "8=2", in the log and again in states, where no other kinds of call
  // stand between.
  void SetRenderState(qlRenderState state, int value) override {
    log.push_back(std::to_string(int(state)) + "=" + std::to_string(value));
    states.push_back(log.back());
  }
  void SetTexture(int stage, const qlTexture* t) override {
    log.push_back("texture" + std::to_string(stage) + (t ? "" : "=null"));
    // Other stages are logged but not kept.
    if (stage >= 0 && stage < 2) texture[stage] = t;
  }
  void SetMaterial(const qlMaterial& m) override {
    log.push_back("material");
    material = m;
  }
  // Null until a test sets keepsMaterial, even when SetMaterial has already stored one.
  qlMaterial* GetMaterial() override { return keepsMaterial ? &material : nullptr; }
  void SetViewport(const qlDeviceViewport& vp) override { viewport = vp; }
  void GetViewport(qlDeviceViewport& vp) override { vp = viewport; }
  qlDisplayModeInfo GetDisplayModeInfo(int) override { return mode; }

  void Clear() {
    log.clear();
    lines.clear();
    triangles.clear();
    rects.clear();
    primitives.clear();
    states.clear();
  }

  std::vector<std::string> log;
  std::vector<std::vector<qlScreenVertex>> lines, triangles, rects;
  std::vector<Primitive> primitives;
  std::vector<std::string> states;
  const qlTexture* texture[2] = {nullptr, nullptr};
  qlMaterial material;
  bool keepsMaterial = false;
  qlDeviceViewport viewport;
  qlDisplayModeInfo mode;
};

inline qlScreenVertex ScreenVertex(float x, float y, uint32_t colour = 0xFF808080u, float u = 0.0f, float v = 0.0f) {
  qlScreenVertex s;
  s.x = x;
  s.y = y;
  s.colour = colour;
  s.u = u;
  s.v = v;
  return s;
}
