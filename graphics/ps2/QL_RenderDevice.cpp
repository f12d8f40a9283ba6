/*
 * Implements the state that the base device itself remembers, the start-up and frame brackets
 * around it, and the helpers that reach the current device. Constructing a device makes it
 * current; Startup, frames, Shutdown and deletion then follow in that order. Calls into the
 * renderer's managers pass through a table of optional hooks, and the surface creators reduce
 * their format codes to bits per pixel before sharing one virtual call.
 */
#include "graphics/ps2/QL_RenderDevice.h"

#include <cstring>
#include <typeinfo>

#include "graphics/ps2/QL_PS2Diagnostics.h"
#include "graphics/scene/QL_CameraSpaceFrustum.h"
#include "graphics/scene/QL_System.h"

// The constructor overwrites this and the destructor clears it unconditionally. Delete the old
// device before constructing the next, or the new one stops being current when the old one dies.
qlRenderDeviceBase* qlRenderDeviceBase::s_instance = nullptr;
// Constant-initialised, so the table is ready before static constructors in other files run. The
// profiler's installer writes its entry that early and relies on it not being reset afterwards.
qlRenderDeviceBaseHooks g_qlRenderDeviceBaseHooks = {nullptr, nullptr, nullptr, nullptr, nullptr};

// The texture, target and partition pointers are borrowed: nothing here deletes them, so their
// owners must keep them alive while they are set.
struct qlRenderDeviceBase::State {
  const qlTexture* texture[2] = {nullptr, nullptr};
  bool running = false;
  bool rendering = false;
  qlRenderSurface* renderTarget = nullptr;
  qlFrameBuffer* displayTarget = nullptr;
  int displayMode = 0;
  qlVideoMemoryPartition* videoPartition = nullptr;
  // Whether Startup connected the library (only a device of exactly this
  // class does); Shutdown disconnects exactly what Startup connected.
  bool connected = false;
};

namespace {

// The scene graph's frustums size themselves by the current device's mode.
void QueryCurrentDisplayMode(qlFrustumDisplayMode* out) {
  // Without a device the output is left as the caller filled it. A plain base device ignores the
  // -1 and reports 0 by 0 with pixel aspect 1.
  if (!qlRenderDeviceBase::s_instance) return;
  const qlDisplayModeInfo info = qlRenderDeviceBase::s_instance->GetDisplayModeInfo(-1);
  out->width = info.width;
  out->height = info.height;
  out->pixelAspect = info.pixelAspect;
}

// Only a function address is stored here; the device is looked up on each query, so none has to
// exist yet.
struct InstallDisplayModeQuery {
  InstallDisplayModeQuery() { g_qlFrustumDisplayModeQuery = &QueryCurrentDisplayMode; }
} s_installDisplayModeQuery;

}  // namespace

bool qlRenderDeviceExtension::CompareExtensionID(const char* a, const char* b) {
  // Two nulls match and one null matches nothing, which keeps null away from strcmp. The
  // comparison is case-sensitive.
  if (!a || !b) return a == b;
  return std::strcmp(a, b) == 0;
}

qlRenderDeviceBase::qlRenderDeviceBase() : m_state(new State) { s_instance = this; }

qlRenderDeviceBase::~qlRenderDeviceBase() {
  // By now the derived part of the object is gone, so only the base Shutdown can run. A derived
  // device needs its own Shutdown called before deletion, as DeleteDevice does.
  if (m_state->running) qlRenderDeviceBase::Shutdown();
  delete m_state;
  m_state = nullptr;
  s_instance = nullptr;
}

void qlRenderDeviceBase::Startup() {
  m_state->running = true;
  // Compares the exact dynamic type, so a derived device calling this is marked running but not
  // connected, and can call ConnectDevice at a point of its own choosing.
  if (typeid(*this) == typeid(qlRenderDeviceBase)) {
    m_state->connected = true;
    ConnectDevice();
  }
}

void qlRenderDeviceBase::Shutdown() {
  // A flag is tested instead of the type because inside the base destructor typeid reports the
  // base class for every device. Clearing it before disconnecting stops a repeated Shutdown from
  // disconnecting twice.
  if (m_state->connected) {
    m_state->connected = false;
    DisconnectDevice();
  }
  m_state->running = false;
}

void qlRenderDeviceBase::BeginFrame() {
  // Each frame starts without a render target, so one set before BeginFrame is lost.
  m_state->renderTarget = nullptr;
  m_state->rendering = true;
  if (g_qlRenderDeviceBaseHooks.beginSamplingPeriod) {
    g_qlRenderDeviceBaseHooks.beginSamplingPeriod(4);
    g_qlRenderDeviceBaseHooks.beginSamplingPeriod(5);
    g_qlRenderDeviceBaseHooks.beginSamplingPeriod(1);
  }
}

void qlRenderDeviceBase::EndFrame() {
  m_state->rendering = false;
  if (g_qlRenderDeviceBaseHooks.endProfilerSamplingPeriod) g_qlRenderDeviceBaseHooks.endProfilerSamplingPeriod();
}

void qlRenderDeviceBase::DeleteExtension(qlRenderDeviceExtension* extension) { delete extension; }

// Code 3 gives 24 bits and codes 0 to 2 give 16; everything else gives 32. The virtual
// CreateRenderSurface does the work, so on a plain base device the result is null.
qlRenderSurface* qlRenderDeviceBase::CreateTextureRenderSurface(int width, int height, qlTextureFormat format,
                                                                qlVideoObjectAllocationContext* context) {
  int bits = 32;
  switch (static_cast<int>(format)) {
    case 4: bits = 32; break;
    case 3: bits = 24; break;
    case 0: case 1: case 2: bits = 16; break;
    default: bits = 32; break;
  }
  return CreateRenderSurface(width, height, bits, qlRenderSurfaceType_Texture, context);
}

// These codes are numbered apart from the texture formats: 3 means 16 bits here but 24 in
// CreateTextureRenderSurface.
qlRenderSurface* qlRenderDeviceBase::CreateFrameBuffer(int width, int height, qlFrameBufferFormat format,
                                                       qlVideoObjectAllocationContext* context) {
  const int f = static_cast<int>(format);
  int bits = 32;
  if (f == 0 || f == 1 || f == 3)
    bits = 16;
  else if (f == 2 || f == 4)
    bits = 24;
  return CreateRenderSurface(width, height, bits, qlRenderSurfaceType_FrameBuffer, context);
}

qlRenderSurface* qlRenderDeviceBase::CreateDepthBuffer(int width, int height, qlDepthBufferFormat format,
                                                       qlVideoObjectAllocationContext* context) {
  // Format codes become bits per pixel; a caller already giving bits keeps them.
  int bits = static_cast<int>(format);
  // Code 2 becomes 32 bits here but 24 in CreateFrameBuffer, so a code is only valid with its own
  // function. A value such as 24 falls to the default and passes unchanged.
  switch (bits) {
    case 0: bits = 16; break;
    case 1:
    case 4: bits = 24; break;
    case 2: bits = 32; break;
    default: break;
  }
  return CreateRenderSurface(width, height, bits, qlRenderSurfaceType_DepthBuffer, context);
}

void qlRenderDeviceBase::SetTexture(int stage, const qlTexture* texture) {
  // Only stages 0 and 1 exist; any other is ignored here and reads back as null from GetTexture.
  if (stage >= 0 && stage < 2) m_state->texture[stage] = texture;
}

qlTexture* qlRenderDeviceBase::GetTexture(int stage) {
  if (stage < 0 || stage >= 2) return nullptr;
  return const_cast<qlTexture*>(m_state->texture[stage]);
}

void qlRenderDeviceBase::SetDisplayMode(int mode) { m_state->displayMode = mode; }
int qlRenderDeviceBase::GetDisplayMode() { return m_state->displayMode; }

qlPlaneEquation qlRenderDeviceBase::GetClipPlane(int index) {
  qlPlaneEquation p;
  p.c = 1.0f;
  return p;
}

qlShaderGroup* qlRenderDeviceBase::GetShaderGroup() {
  return g_qlRenderDeviceBaseHooks.currentShaderGroup ? g_qlRenderDeviceBaseHooks.currentShaderGroup() : nullptr;
}

qlTextureMemoryStatus qlRenderDeviceBase::GetTextureMemoryStatus() {
  qlTextureMemoryStatus s;
  s.words[0][1] = 0x20000000u;
  s.words[1][1] = 0x20000000u;
  return s;
}

void qlRenderDeviceBase::SetVideoPartition(qlVideoMemoryPartition* partition) {
  // Null asks for the user partition, so GetVideoPartition may return non-null after null was set.
  // Without the hook, null is stored.
  if (!partition && g_qlRenderDeviceBaseHooks.userPartition) partition = g_qlRenderDeviceBaseHooks.userPartition();
  m_state->videoPartition = partition;
}

qlVideoMemoryPartition* qlRenderDeviceBase::GetVideoPartition() { return m_state->videoPartition; }
void qlRenderDeviceBase::SetRenderTarget(qlRenderSurface* target) { m_state->renderTarget = target; }
qlRenderSurface* qlRenderDeviceBase::GetRenderTarget() { return m_state->renderTarget; }
void qlRenderDeviceBase::SetDisplayTarget(qlFrameBuffer* target) { m_state->displayTarget = target; }
qlFrameBuffer* qlRenderDeviceBase::GetDisplayTarget() { return m_state->displayTarget; }

qlDisplayModeInfo qlRenderDeviceBase::GetDisplayModeInfo(int mode) { return qlDisplayModeInfo(); }

qlFramePipelineStatus qlRenderDeviceBase::GetFramePipelineStatus() {
  qlFramePipelineStatus s;
  s.flag = true;
  return s;
}

bool qlRenderDeviceBase::IsRunning() const { return m_state->running; }
bool qlRenderDeviceBase::IsRendering() const { return m_state->rendering; }
void qlRenderDeviceBase::ConnectDevice() { qlSystem::ConnectRenderDevice(this); }
void qlRenderDeviceBase::DisconnectDevice() { qlSystem::DisconnectRenderDevice(this); }

qlRenderDeviceBase* qlRenderDeviceManager::CreateDevice() {
  if (g_qlRenderDeviceBaseHooks.createConsoleDevice) return g_qlRenderDeviceBaseHooks.createConsoleDevice();
  return new qlRenderDeviceBase;
}

void qlRenderDeviceManager::DeleteDevice(qlRenderDeviceBase* device) {
  // The virtual Shutdown runs while the derived object is still whole, which the destructor can no
  // longer arrange.
  if (device && device->IsRunning()) device->Shutdown();
  delete device;
}

void qlRenderDeviceUtility::SetTransparencyEnabled(bool on) {
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  if (!d) return;
  d->SetRenderState(static_cast<qlRenderState>(8), on ? 2 : 0);
  d->SetRenderState(static_cast<qlRenderState>(4), on ? 2 : 0);
}

void qlRenderDeviceUtility::RenderRect(const qlDeviceRect& rect, uint32_t colour) {
  qlRenderDeviceBase* d = qlRenderDeviceBase::s_instance;
  if (!d) return;
  qlScreenVertex a, b;
  // Texture coordinates run from 0 at the first corner to 1 at the second, and both corners carry
  // the same colour.
  a.x = rect.x0;
  a.y = rect.y0;
  a.colour = colour;
  a.u = 0.0f;
  a.v = 0.0f;
  b.x = rect.x1;
  b.y = rect.y1;
  b.colour = colour;
  b.u = 1.0f;
  b.v = 1.0f;
  d->RenderRect(a, b);
}

void qlInternal_RenderFatalErrorScreen(const char* message) { qlPS2_RenderFatalErrorScreen(message); }
