#pragma once
// Runs compiled VU1 packets through the host's DMA, VIF1, VU1 routines and
// GS into a small square picture: the picture of z8tool vu1-packet --draw
// and of the programs' golden tests. The frame is size x size pixels centred
// on the screen centre (2048, 2048), with a depth buffer (greater is nearer),
// alpha blending, and a 16x16 checker texture in drawing context 1 and a
// striped one in context 2. The camera looks down +z with the field of view
// and clip distances of the device's camera globals, which the preview sets
// for the picture and puts back afterwards. Main thread only; one preview at
// a time.
#include <cstdint>
#include <vector>

#include "foundation/ML_Matrix.h"

class qlMicrocodeClient;
class qlPS2_DMAMemAllocator;

class qlVU1Preview {
 public:
  // Resets the GS, DMA, VIF1 and VU1 and starts the micro manager; memory
  // manager start-up is the caller's.
  explicit qlVU1Preview(int size, uint32_t clearColour = 0xFF302010u);
  ~qlVU1Preview();

  // The chain, by standard names ("DefaultTransformClip" last for ordinary
  // geometry); the shader contexts are uploaded from the sources' current
  // values and the model-to-camera matrix given (and the second display
  // field's, the same when null). Fatal for an unknown name or more than
  // four stages.
  void SetChain(const std::vector<const char*>& names, bool clip, const mlMatrix4x4& modelToCamera,
                int debugMode = 0, const mlMatrix4x4* model2ToCamera2 = nullptr);
  // Appends a call of the client's packet; compile it while the preview
  // lives (it sets the clients' DMA memory).
  void Draw(qlMicrocodeClient& client);
  // Runs everything appended so far and returns the picture (RGBA words).
  std::vector<uint32_t> Finish();

  int Size() const { return m_size; }

 private:
  qlVU1Preview(const qlVU1Preview&) = delete;
  qlVU1Preview& operator=(const qlVU1Preview&) = delete;
  void Run();

  int m_size;
  uint32_t* m_list;
  qlPS2_DMAMemAllocator* m_memory;
  qlPS2_DMAMemAllocator* m_oldMemory;
  void* m_group;
  static constexpr int c_cameraValues = 11;
  float m_saved[c_cameraValues];
  mlMatrix4x4 m_savedModel[2];
};
