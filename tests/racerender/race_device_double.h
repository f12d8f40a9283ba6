/*
 * Overrides the device's virtual calls so a test can check what race rendering asked for. Texture,
 * state, option, frame, rectangle and surface calls each append one formatted line to a shared
 * log, while state-block calls leave no line and are kept in containers instead. The two flags are
 * read at each create call, so set them before the code under test runs.
 */
#pragma once
// A render device double for the race-rendering tests: numbered state
// blocks that remember the stage-0 texture they recorded, texture render
// surfaces with a texture of their own (or none, when refused), and a log of
// frames, states, options and rectangles.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderSurface.h"

class RaceTestSurface : public qlTextureRenderSurface {
 public:
  RaceTestSurface(int w, int h, int depth) : qlTextureRenderSurface(w, h, depth), m_texture("", "") {}
  qlTexture* GetTexture() override { return &m_texture; }
  // Held by value, so a pointer from GetTexture dies with the surface.
  qlTexture m_texture;
};

class RaceDeviceDouble : public qlRenderDeviceBase {
 public:
  ~RaceDeviceDouble() override {
    // Frees only blocks still outstanding; DeleteStateBlock has already erased the others from the
    // set.
    for (void* b : live) delete static_cast<int*>(b);
  }
  void* CreateStateBlock() override {
    if (!blocksAllowed) return nullptr;
    // The handle is a heap int holding its creation number, from 1. A refused call uses up no
    // number.
    int* b = new int(++made);
    live.insert(b);
    return b;
  }
  void DeleteStateBlock(void* b) override {
    if (!b) return;
    // The number must be read before the block is freed.
    deleted.push_back(*static_cast<int*>(b));
    live.erase(b);
    delete static_cast<int*>(b);
  }
  void SetTexture(int stage, const qlTexture* t) override {
    // GetStateBlock later reads stage 0 back through the base's GetTexture, so the base must be
    // told.
    qlRenderDeviceBase::SetTexture(stage, t);
    Log("texture %d %s", stage, t ? t->GetName().c_str() : "none");
  }
  void GetStateBlock(void* b) override { recorded[b] = GetTexture(0); }
  void ApplyGeometrySetToStateBlock(void* b, qlGeometrySet* set) override { geometry[b] = set; }
  void SetRenderState(qlRenderState s, int v) override { Log("state %d %d", int(s), v); }
  void SetRenderOption(qlRenderOption o, bool on) override { Log("option %d %d", int(o), on ? 1 : 0); }
  void BeginFrame() override {
    qlRenderDeviceBase::BeginFrame();
    Log("device begin");
  }
  void EndFrame() override {
    qlRenderDeviceBase::EndFrame();
    Log("device end");
  }
  void RenderRect(const qlScreenVertex& a, const qlScreenVertex& b) override {
    // Only the first corner's colour is logged: (0, 0) to (64, 32.5) in 0xFF112233 gives "rect 0 0
    // 64 32.5 ff112233".
    Log("rect %g %g %g %g %08x", a.x, a.y, b.x, b.y, a.colour);
  }
  qlRenderSurface* CreateRenderSurface(int w, int h, int bpp, qlRenderSurfaceType type,
                                       qlVideoObjectAllocationContext*) override {
    // Logged before the refusal, so a refused request still shows.
    Log("create surface %dx%d %d type %d", w, h, bpp, int(type));
    if (refuseSurfaces) return nullptr;
    return new RaceTestSurface(w, h, bpp);
  }
  qlRenderSurface* CreateDepthBuffer(int w, int h, qlDepthBufferFormat format,
                                     qlVideoObjectAllocationContext*) override {
    Log("create depth %dx%d %d", w, h, int(format));
    // Depth buffers ignore refuseSurfaces.
    return new qlDepthBuffer(w, h, 16);
  }
  void DeleteRenderSurface(qlRenderSurface* s) override {
    Log("delete %s", s ? s->GetName().c_str() : "null");
    delete s;
  }
  // The implicit this is argument 1, hence 2 and 3.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[160];
    va_list args;
    va_start(args, format);
    // Cuts a line to 159 characters plus the terminator.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log.push_back(line);
  }
  // The lines that start with the prefix, in order.
  std::vector<std::string> Lines(const char* prefix) const {
    std::vector<std::string> out;
    // Searching back from position 0 can match only at the start; an empty prefix returns every
    // line.
    for (const std::string& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  bool blocksAllowed = true;
  bool refuseSurfaces = false;
  int made = 0;
  std::set<void*> live;
  std::vector<int> deleted;
  std::map<void*, const qlTexture*> recorded;
  std::map<void*, qlGeometrySet*> geometry;
  std::vector<std::string> log;
};
