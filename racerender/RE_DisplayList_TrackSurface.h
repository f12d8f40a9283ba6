#pragma once
// reDisplayList_TrackSurface: draws the road surfaces in the way the track
// shader manager chose for the frame: dry (three passes per mesh), wet with
// the track reflection (an untextured pass under the list's own state block,
// then the surface blended over it), wet without reflection, or one state
// block per mesh. The bins are a hard limit: overrunning them stops the
// program. Main thread only.
#include <cstdint>

#include "foundation/ML_Matrix.h"
#include "graphics/scene/QL_DisplayList.h"

class qlSceneNode;

struct reTrackSurfaceState {
  enum Mode : int {
    Mode_Dry = 0,
    Mode_WetReflection = 1,
    Mode_WetNoReflection = 2,
    Mode_StateBlockPerNode = 3,  // and any other value
  };
  int mode;
};
extern const reTrackSurfaceState reTrackSurfaceState_Default;

// Bit 0: the wet road's first pass, bit 1 its second.
extern int g_reTrackSurfacePassesToDraw;

class reDisplayList_TrackSurface : public qlDisplayList {
 public:
  struct BinEntry {
    qlSceneNode* node;
    mlMatrix3x4 modelToCamera;
    uint32_t flags;
  };

  explicit reDisplayList_TrackSurface(int capacity);
  ~reDisplayList_TrackSurface() override;

  void SetTrackSurfaceState(const reTrackSurfaceState& state) { m_state = state; }
  const reTrackSurfaceState& GetTrackSurfaceState() const { return m_state; }
  void* GetStateBlock() const { return m_stateBlock; }

  void Clear() override { m_write = m_begin; }
  void Add(qlSceneNode& node, const mlMatrix3x4& modelToCamera, uint32_t flags) override;
  void Render() override;
  void Reserve(int count) override;
  void Release() override;
  int GetNodeCount() const override { return int(m_write - m_begin); }
  int GetCapacity() const { return int(m_end - m_begin); }

 private:
  reDisplayList_TrackSurface(const reDisplayList_TrackSurface&) = delete;
  reDisplayList_TrackSurface& operator=(const reDisplayList_TrackSurface&) = delete;
  void RenderWetReflection();
  void RenderDry();
  void RenderOneBlockPerNode();

  BinEntry* m_begin;
  BinEntry* m_write;
  BinEntry* m_end;
  void* m_stateBlock;
  reTrackSurfaceState m_state;
};
