/*
 * Makes a square texture surface through the render device, enters its texture in the texture
 * archive and can fill it by drawing another texture across it. The device creates and deletes
 * both the surface and the depth buffer, while this object keeps the pointers and hands them back.
 * If creation fails, m_surface stays null and the methods here then do nothing or return zero or
 * null.
 */
#include "racerender/RE_TextureRenderSurface.h"

#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_RenderDevice.h"
#include "graphics/ps2/QL_RenderDevice_Playstation2.h"
#include "graphics/ps2/QL_RenderSurface.h"
#include "racerender/RE_TextureArchive.h"

namespace {
constexpr int c_renderStatePixelBlend = 8;
constexpr int c_renderOptionDepthTest = 6;
constexpr int c_renderOptionDepthWrite = 7;
}  // namespace

reTextureRenderSurface::reTextureRenderSurface(const char* name, int size, int bitsPerPixel,
                                               qlVideoObjectAllocationContext* context)
    : m_surface(nullptr), m_depthBuffer(nullptr) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  qlRenderSurface* made =
      device ? device->CreateRenderSurface(size, size, bitsPerPixel, qlRenderSurfaceType_Texture, context) : nullptr;
  // The device returns the base type. A surface of another kind is given back at once so that it
  // does not leak, and the object stays empty.
  m_surface = dynamic_cast<qlTextureRenderSurface*>(made);
  if (made && !m_surface) device->DeleteRenderSurface(made);
  if (!m_surface) return;
  const zorString surfaceName(name ? name : "");
  m_surface->SetName(surfaceName);
  if (qlTexture* texture = m_surface->GetTexture()) {
    // Upper case matches the names that reTextureArchive::CreateTexture gives, and it is set
    // before the archive receives the texture. No description is made, so unloading by class
    // passes this texture over.
    texture->SetName(zorStringToUppercase(surfaceName.c_str()));
    if (reTextureArchive::s_instance) reTextureArchive::s_instance->AddTexture(texture);
  }
}

reTextureRenderSurface::~reTextureRenderSurface() {
  if (!m_surface) return;
  // The texture is reached through the surface, so it must leave the archive before the surface is
  // deleted.
  if (qlTexture* texture = m_surface->GetTexture())
    if (reTextureArchive::s_instance) reTextureArchive::s_instance->RemoveTexture(texture);
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (m_depthBuffer) m_surface->SetDepthBuffer(nullptr);
  if (device) {
    device->DeleteRenderSurface(m_surface);
    if (m_depthBuffer) device->DeleteRenderSurface(m_depthBuffer);
  }
}

int reTextureRenderSurface::GetSize() const { return m_surface ? m_surface->GetWidth() : 0; }

qlTexture* reTextureRenderSurface::GetTexture() const { return m_surface ? m_surface->GetTexture() : nullptr; }

void reTextureRenderSurface::CreateDepthBuffer(int format, qlVideoObjectAllocationContext* context) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!m_surface || !device) return;
  if (m_depthBuffer) {
    // After UseRenderSchemeDepthBuffer the surface may be using the scheme's buffer, which must
    // not be detached here; only the own one is deleted.
    if (m_surface->GetDepthBuffer() == m_depthBuffer) m_surface->SetDepthBuffer(nullptr);
    device->DeleteRenderSurface(m_depthBuffer);
    m_depthBuffer = nullptr;
  }
  qlRenderSurface* made =
      device->CreateDepthBuffer(m_surface->GetWidth(), m_surface->GetHeight(), qlDepthBufferFormat(format), context);
  m_depthBuffer = dynamic_cast<qlDepthBuffer*>(made);
  if (made && !m_depthBuffer) device->DeleteRenderSurface(made);
  // On failure the earlier buffer is already gone, so the object is left without a depth buffer of
  // its own.
  if (!m_depthBuffer) return;
  m_depthBuffer->SetName(m_surface->GetName() + "DepthBuffer");
  m_surface->SetDepthBuffer(m_depthBuffer);
}

void reTextureRenderSurface::UseRenderSchemeDepthBuffer(qlRenderScheme* scheme) {
  if (!m_surface) return;
  // Setting a scheme takes the own depth buffer off the surface; it stays ours.
  m_surface->SetRenderScheme(scheme);
}

void reTextureRenderSurface::FillWithTexture(qlTexture* texture) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!m_surface || !device) return;
  // Both states are read before anything begins, so that only frames begun here are ended, the
  // surface's inside the device's.
  const bool beginDevice = !device->IsRendering();
  const bool beginSurface = !m_surface->IsRendering();
  if (beginDevice) device->BeginFrame();
  // The texture surface suspends the device's current target while it
  // renders and gives it its frame back when it ends.
  if (beginSurface) m_surface->BeginFrame();
  device->SetTexture(0, texture);
  device->SetRenderState(qlRenderState(c_renderStatePixelBlend), 0);
  if (qlRenderDevice_PlayStation2* console = dynamic_cast<qlRenderDevice_PlayStation2*>(device))
    console->ApplyDisplayOffsets();
  // With depth test and write off, the rectangle covers the surface whatever the depth buffer
  // holds and leaves its contents alone. Both options are on when the method returns.
  device->SetRenderOption(qlRenderOption(c_renderOptionDepthTest), false);
  device->SetRenderOption(qlRenderOption(c_renderOptionDepthWrite), false);
  qlRenderDeviceUtility::RenderRect(m_surface->GetDeviceRect(), 0xFFFFFFFFu);
  device->SetRenderOption(qlRenderOption(c_renderOptionDepthTest), true);
  device->SetRenderOption(qlRenderOption(c_renderOptionDepthWrite), true);
  if (beginSurface) m_surface->EndFrame();
  if (beginDevice) device->EndFrame();
}
