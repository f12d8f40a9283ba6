/*
 * Turns device calls into numbered, formatted text lines in one log, so a test can check what was
 * done and in which order by comparing strings. Render states and options are also kept in maps
 * that the getters read back, so code that saves, changes and restores a setting sees its own
 * writes. The object is its own primitive renderer, which puts sprite calls in the same log as
 * state changes. Triangle strip calls are accepted but leave no trace.
 */
#pragma once
// A render device double for the effects tests: remembers render states and
// options, numbers its state blocks, records primitives and sprites drawn.
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_MicrocodeClient.h"
#include "graphics/ps2/QL_RenderDevice.h"

class EffectsDeviceDouble : public qlRenderDeviceBase, public qlRenderDevicePrimitive {
 public:
  ~EffectsDeviceDouble() override {
    // Blocks are freed only here. DeleteStateBlock just logs, so a deleted handle stays readable
    // and its number is not used again.
    for (int* b : blocks) delete b;
  }
  void* CreateStateBlock() override {
    // Numbers start at 1, which leaves 0 to mean a null handle in the delete and set lines.
    int* b = new int(static_cast<int>(blocks.size()) + 1);
    blocks.push_back(b);
    Log("create block %d", *b);
    return b;
  }
  void DeleteStateBlock(void* b) override { Log("delete block %d", b ? *static_cast<int*>(b) : 0); }
  // The handle is read without a null check, so it must come from CreateStateBlock.
  void GetStateBlock(void* b) override { Log("store block %d", *static_cast<int*>(b)); }
  void SetStateBlock(void* b) override { Log("set block %d", b ? *static_cast<int*>(b) : 0); }
  void SetTexture(int stage, const qlTexture* t) override {
    qlRenderDeviceBase::SetTexture(stage, t);
    Log("texture %d %s", stage, t ? t->GetName().c_str() : "none");
  }
  void SetRenderState(qlRenderState s, int v) override {
    states[int(s)] = v;
    Log("state %d %d", int(s), v);
  }
  // A state that was never set reads as 0, and reading it adds an entry to the map.
  int GetRenderState(qlRenderState s) override { return states[int(s)]; }
  void SetRenderOption(qlRenderOption o, bool on) override {
    options[int(o)] = on;
    Log("option %d %d", int(o), on ? 1 : 0);
  }
  bool GetRenderOption(qlRenderOption o) override { return options[int(o)]; }
  void RenderPrimitive(qlRenderPrimitiveType type, const qlPrimitiveVertex* v, int count) override {
    Log("primitive %d %d", int(type), count);
    // Copied, so the vertices can be checked after the caller has reused its array.
    drawn.push_back(std::vector<qlPrimitiveVertex>(v, v + count));
  }
  qlRenderDevicePrimitive* GetPrimitiveRenderer() override { return this; }

  void PrimitiveStartSpriteSet() override { Log("sprites begin"); }
  void PrimitiveEndSpriteSet() override { Log("sprites end"); }
  void PrimitiveAddSpriteVertex(const mlVector3D& p, uint32_t colour, float size) override {
    PrimitiveAddSpriteVertex(p.x, p.y, p.z, colour, size);
  }
  void PrimitiveAddSpriteVertex(float x, float y, float z, uint32_t colour, float size) override {
    Log("sprite %g %g %g %08x %g", x, y, z, colour, size);
  }
  void PrimitiveStartTriStripSet() override {}
  void PrimitiveStartTriStrip() override {}
  void PrimitiveEndTriStripSet() override {}
  void PrimitiveAddTriStripVertex(const mlVector3D&, uint32_t, float, float) override {}
  void PrimitiveAddTriStripVertex(float, float, float, uint32_t, float, float) override {}

  // The implicit object counts as argument 1, so the format is 2 and its values start at 3.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char line[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    log.push_back(line);
  }
  // Looks for the prefix at position 0 only. End it with a space where numbers could run on:
  // "state 2" also matches "state 23 1".
  std::vector<std::string> Lines(const char* prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  std::map<int, int> states;
  std::map<int, bool> options;
  std::vector<int*> blocks;
  std::vector<std::vector<qlPrimitiveVertex>> drawn;
  std::vector<std::string> log;
};
