#pragma once
// qlRenderScheme: owns the surfaces of a frame and decides, at the start and
// end of each device frame, where drawing goes and which buffer is shown.
// This base keeps what every scheme shares: its own video partition (made
// inside the device's current partition), its name, the display mode it was
// made for, and the frame count, field type and refresh count of the
// device's frames; its buffers are null. Main thread only.
#include "foundation/ZOR_String.h"

class qlDepthBuffer;
class qlFrameBuffer;
class qlVideoMemoryPartition;

enum qlFrameBufferStatus : int {
  qlFrameBufferStatus_Front = 0,  // the one to display
  qlFrameBufferStatus_Back = 1,   // the one being drawn
};

class qlRenderScheme {
 public:
  // Named "RenderScheme #n", counted from 1 across all schemes.
  qlRenderScheme();
  // Deletes the partition (and the surfaces in it); a scheme that is the
  // device's current one leaves the device without a scheme.
  virtual ~qlRenderScheme();

  // Rendering on; the device's pipeline field type and refresh count kept.
  virtual void BeginFrame();
  virtual void EndFrame();
  virtual qlFrameBuffer* GetFrameBuffer(qlFrameBufferStatus status) { return nullptr; }
  virtual qlDepthBuffer* GetDepthBuffer() { return nullptr; }
  virtual void DownsampleToFrontBuffer() {}

  // Names the partition too.
  void SetName(const zorString& name);
  const zorString& GetName() const { return m_name; }
  qlVideoMemoryPartition* GetVideoPartition() const { return m_partition; }
  void SetDisplayMode(int mode) { m_displayMode = mode; }
  int GetDisplayMode() const { return m_displayMode; }
  int GetDisplayFieldType() const { return m_displayFieldType; }
  int GetFrameCount() const { return m_frameCount; }
  int GetRefreshCount() const { return m_refreshCount; }
  bool IsRendering() const { return m_rendering; }

 private:
  qlRenderScheme(const qlRenderScheme&) = delete;
  qlRenderScheme& operator=(const qlRenderScheme&) = delete;

  qlVideoMemoryPartition* m_partition;
  zorString m_name;
  int m_displayMode;
  int m_frameCount;
  int m_displayFieldType;
  int m_refreshCount;
  bool m_rendering;

  static int s_schemeCount;
};
