#include "graphics/ps2/QL_RenderScheme.h"

#include <cstdio>

#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_VideoMemory.h"

int qlRenderScheme::s_schemeCount = 0;

qlRenderScheme::qlRenderScheme()
    : m_partition(nullptr), m_displayMode(0), m_frameCount(0), m_displayFieldType(2), m_refreshCount(0), m_rendering(false) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  m_partition = new qlVideoMemoryPartition(device ? device->GetVideoPartition() : nullptr);
  if (device) m_displayMode = device->GetDisplayMode();
  char name[32];
  std::snprintf(name, sizeof(name), "RenderScheme #%d", ++s_schemeCount);
  SetName(name);
}

qlRenderScheme::~qlRenderScheme() {
  delete m_partition;
  m_partition = nullptr;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (device && device->GetRenderScheme() == this) device->SetRenderScheme(nullptr);
}

void qlRenderScheme::SetName(const zorString& name) {
  m_name = name;
  m_partition->SetName(name);
}

void qlRenderScheme::BeginFrame() {
  m_rendering = true;
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) {
    const qlFramePipelineStatus status = device->GetFramePipelineStatus();
    m_displayFieldType = static_cast<int>(status.fieldType);
    m_refreshCount = static_cast<int>(status.refreshCount);
  }
  ++m_frameCount;
}

void qlRenderScheme::EndFrame() { m_rendering = false; }
