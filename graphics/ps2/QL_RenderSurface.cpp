/*
 * Keeps a surface's frame and the device's render target in step. Each of the three kinds runs the
 * generic BeginFrame first, which marks the surface as rendering and hands its pixel scale to the
 * device, and then becomes the target; its EndFrame clears the flag and the target. A texture
 * surface may start inside another surface's frame: it ends that frame, remembers the surface and
 * begins it again once its own frame is over. Without a device the rendering flag still changes,
 * but no target is set.
 */
#include "graphics/ps2/QL_RenderSurface.h"

#include <cstdio>

#include "graphics/ps2/QL_RenderScheme.h"

namespace {

qlVideoMemoryPartition* CurrentPartition() {
  return qlRenderDeviceBase::s_instance ? qlRenderDeviceBase::s_instance->GetVideoPartition() : nullptr;
}

void SetTarget(qlRenderSurface* target) {
  if (qlRenderDeviceBase::s_instance) qlRenderDeviceBase::s_instance->SetRenderTarget(target);
}

}  // namespace

// ---------------------------------------------------------------- generic part

qlRenderSurface::qlRenderSurface(int width, int height, int depth)
    : qlVideoMemoryObject(CurrentPartition()),
      m_width(width),
      m_height(height),
      m_depth(depth),
      m_pixelScale(1.0f, 1.0f),
      m_pixelTextureScale(1.0f / float(width), 1.0f / float(height)),
      m_deviceRect(0.0f, 0.0f, float(width), float(height)),
      m_type(qlRenderSurfaceType_Texture),
      m_rendering(false) {}

qlRenderSurface::~qlRenderSurface() {
  // A target deleted mid-frame must not stay the device's target.
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (device && device->GetRenderTarget() == this) device->SetRenderTarget(nullptr);
}

void qlRenderSurface::Trace() const {
  if (!g_qlVideoMemoryTraceOutput) return;
  zorString line = GetTraceLine();
  // The base line may end in a newline; dropping it keeps the size on the same line, and the size
  // text brings its own.
  if (!line.empty() && line.back() == '\n') line.pop_back();
  char size[64];
  std::snprintf(size, sizeof(size), "  %dx%d %d-bit\n", m_width, m_height, m_depth);
  line += size;
  g_qlVideoMemoryTraceOutput(line.c_str());
}

void qlRenderSurface::BeginFrame() {
  // Set before the device check, so IsRendering() holds even when there is no device.
  m_rendering = true;
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  device->SetRenderOption(static_cast<qlRenderOption>(14), true);
  device->SetRenderValue(static_cast<qlRenderValue>(13), m_pixelScale.x);
  device->SetRenderValue(static_cast<qlRenderValue>(14), m_pixelScale.y);
}

void qlRenderSurface::EndFrame() { m_rendering = false; }

// ---------------------------------------------------------------- frame and depth buffers

qlFrameBuffer::qlFrameBuffer(int width, int height, int depth)
    : qlRenderSurface(width, height, depth),
      m_depthBuffer(nullptr),
      m_displayScale(1.0f, 1.0f),
      m_displayOffset(0.0f, 0.0f) {
  SetType(qlRenderSurfaceType_FrameBuffer);
}

void qlFrameBuffer::BeginFrame() {
  qlRenderSurface::BeginFrame();
  SetTarget(this);
}

void qlFrameBuffer::EndFrame() {
  qlRenderSurface::EndFrame();
  SetTarget(nullptr);
}

qlDepthBuffer::qlDepthBuffer(int width, int height, int depth) : qlRenderSurface(width, height, depth) {
  SetType(qlRenderSurfaceType_DepthBuffer);
}

void qlDepthBuffer::BeginFrame() {
  qlRenderSurface::BeginFrame();
  SetTarget(this);
}

void qlDepthBuffer::EndFrame() {
  qlRenderSurface::EndFrame();
  SetTarget(nullptr);
}

// ---------------------------------------------------------------- texture render surfaces

qlTextureRenderSurface::qlTextureRenderSurface(int width, int height, int depth)
    : qlRenderSurface(width, height, depth), m_depthBuffer(nullptr), m_suspendedTarget(nullptr), m_scheme(nullptr) {
  SetType(qlRenderSurfaceType_Texture);
}

qlDepthBuffer* qlTextureRenderSurface::GetDepthBuffer() {
  return m_scheme ? m_scheme->GetDepthBuffer() : m_depthBuffer;
}

void qlTextureRenderSurface::BeginFrame() {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  m_suspendedTarget = device ? device->GetRenderTarget() : nullptr;
  if (m_suspendedTarget == this) m_suspendedTarget = nullptr;  // begun twice: nothing to resume
  // Has to come before SetTarget(this): the EndFrame of a frame or depth buffer clears the
  // device's target, which would otherwise drop this surface.
  if (m_suspendedTarget) m_suspendedTarget->EndFrame();
  qlRenderSurface::BeginFrame();
  SetTarget(this);
}

void qlTextureRenderSurface::EndFrame() {
  qlRenderSurface::EndFrame();
  // Cleared before the resume, because a resumed texture surface looks up the device's target in
  // its BeginFrame and would otherwise find this surface there and suspend it.
  SetTarget(nullptr);
  qlRenderSurface* resume = m_suspendedTarget;
  m_suspendedTarget = nullptr;
  if (resume) resume->BeginFrame();
}

void qlTextureRenderSurface::SetDepthBuffer(qlDepthBuffer* depthBuffer) {
  m_depthBuffer = depthBuffer;
  // GetDepthBuffer() prefers the scheme, so one left set would hide the new buffer.
  m_scheme = nullptr;
}

void qlTextureRenderSurface::SetRenderScheme(qlRenderScheme* scheme) {
  m_scheme = scheme;
  m_depthBuffer = nullptr;
}
