/*
 * Stores draw calls in public vectors instead of drawing, so a test can run the code and then look
 * at what was asked. Calls are kept in order and nothing here clears them, so a test that wants
 * one frame's calls must empty the vectors itself. SetTexture and BeginFrame also pass on to the
 * base class. The scheme and display mode are plain fields that a test fills in and the code under
 * test reads back through the getters.
 */
#pragma once
// A render device that records what diagnostics and text ask of it:
// sprite lists, flat triangles, rectangles, render states and the texture
// of stage 0, with a scheme whose shown and drawn buffers have a set size.
#include <memory>
#include <string>
#include <vector>

#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderScheme.h"
#include "graphics/ps2/QL_RenderSurface.h"

struct PlainFrameBuffer : qlFrameBuffer {
  PlainFrameBuffer(int w, int h) : qlFrameBuffer(w, h, 32) {}
  qlTexture* GetTexture() override { return nullptr; }
};

struct SizedScheme : qlRenderScheme {
  SizedScheme(int w, int h) : buffer(w, h) {}
  // The status is ignored: one buffer, owned by the scheme, answers for them all.
  qlFrameBuffer* GetFrameBuffer(qlFrameBufferStatus) override { return &buffer; }
  PlainFrameBuffer buffer;
};

class RecordingDevice : public qlRenderDeviceBase {
 public:
  struct Triangle {
    qlScreenVertex v[3];
  };
  void RenderPrimitive(qlRenderPrimitiveType type, const qlPrimitiveVertex* v, int count) override {
    primitiveTypes.push_back(int(type));
    // Vertices of successive calls run together in one vector, while the type is stored once a
    // call, so the counts of single calls are not kept.
    vertices.insert(vertices.end(), v, v + count);
  }
  void RenderTriangle2D(const qlScreenVertex& a, const qlScreenVertex& b, const qlScreenVertex& c) override {
    triangles.push_back(Triangle{{a, b, c}});
  }
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
    rects.push_back(qlDeviceRect(a.x, a.y, b.x, b.y));
    // Pushed together with the rectangle, so both vectors share an index. Only the first corner's
    // colour is kept.
    rectColours.push_back(a.colour);
  }
  void SetRenderState(qlRenderState state, int value) override {
    // Stored as text, so state 7 set to 1 becomes "7=1". Repeats are kept.
    states.push_back(std::to_string(int(state)) + "=" + std::to_string(value));
  }
  void SetTexture(int stage, const qlTexture* t) override {
    if (stage == 0) texture = t;
    qlRenderDeviceBase::SetTexture(stage, t);
  }
  void SetRenderScheme(qlRenderScheme* s) override { scheme = s; }
  qlRenderScheme* GetRenderScheme() override { return scheme; }
  qlDisplayModeInfo GetDisplayModeInfo(int) override { return mode; }
  void BeginFrame() override {
    ++frames;
    qlRenderDeviceBase::BeginFrame();
  }

  std::vector<int> primitiveTypes;
  std::vector<qlPrimitiveVertex> vertices;
  std::vector<Triangle> triangles;
  std::vector<qlDeviceRect> rects;
  std::vector<uint32_t> rectColours;
  std::vector<std::string> states;
  const qlTexture* texture = nullptr;
  // Not owned: the test must keep the scheme alive while the device uses it.
  qlRenderScheme* scheme = nullptr;
  qlDisplayModeInfo mode;
  int frames = 0;
};
