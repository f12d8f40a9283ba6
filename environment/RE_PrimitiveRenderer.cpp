/*
 * Sends vertex arrays directly to the render device, with an optional state block applied first.
 * The stream templates of the header reach the device through reImmediateStreamWrite. The
 * reflected rectangle finds where its corners appear mirrored in a plane and draws them as a plain
 * quad or as a finer strip. That finer strip lives in one static array, which
 * CreateTessalationVertices has to build beforehand.
 */
#include "environment/RE_PrimitiveRenderer.h"

#include "racerender/RE_RenderingInfo.h"

// The header declares these four instantiations extern, so their member code is emitted here. Code
// using one of them would fail to link without its line.
template class reImmediateStream<66>;
template class reImmediateStream<130>;
template class reImmediateStreamRetained<66>;
template class reImmediateStreamRetained<130>;

namespace {
const qlRenderPrimitiveType c_rePrimitiveStrip = static_cast<qlRenderPrimitiveType>(4);
const qlRenderOption c_reStreamOption = static_cast<qlRenderOption>(4);

qlPrimitiveVertex reVertex(const mlVector3D& p, uint32_t colour, float u, float v) {
  qlPrimitiveVertex out;
  out.x = p.x;
  out.y = p.y;
  out.z = p.z;
  out.colour = colour;
  out.u = u;
  out.v = v;
  return out;
}
}  // namespace

rePrimitiveRenderer::rePrimitiveRenderer() : m_unused(false) {}

rePrimitiveRenderer::rePrimitiveRenderer(const reRenderStateBlock* block) : m_unused(false) {
  if (block) block->Apply();
}

void rePrimitiveRenderer::operator()(qlRenderPrimitiveType type, const qlPrimitiveVertex* vertices, int count) const {
  if (qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance) device->RenderPrimitive(type, vertices, count);
}

void reImmediateStreamWrite(const reRenderStateBlock* block, const qlPrimitiveVertex* vertices, int count) {
  qlRenderDeviceBase* device = qlRenderDeviceBase::s_instance;
  if (!device) return;
  // The option is switched off before the block is applied and ends up on whatever it was before,
  // so a caller that wants it off has to set it again.
  device->SetRenderOption(c_reStreamOption, false);
  rePrimitiveRenderer draw(block);
  draw(c_rePrimitiveStrip, vertices, count);
  device->SetRenderOption(c_reStreamOption, true);
}

// ------------------------------------------------------------ reflected rectangle

qlPrimitiveVertex* reReflectedRectangle::s_tesselationVertices = nullptr;

reReflectedRectangle::reReflectedRectangle(const mlVector3D& c0, const mlVector3D& c1, const mlVector3D& c2,
                                           const mlVector3D& c3, const mlVector4D& plane,
                                           const mlVector3D& viewpoint)
    : m_plane(plane), m_corners{c0, c1, c2, c3}, m_viewpoint(viewpoint) {}

// Fills in the texture coordinates, which last; Render writes positions and colour later. A second
// call does nothing while the array exists.
void reReflectedRectangle::CreateTessalationVertices() {
  if (s_tesselationVertices) return;
  // Down the left half of a 2 by 3 grid and back up the right half.
  static const float uv[c_tessellationVertexCount][2] = {
      {0.0f, 0.0f}, {0.5f, 0.0f}, {0.0f, 1.0f / 3.0f}, {0.5f, 1.0f / 3.0f}, {0.0f, 2.0f / 3.0f},
      {0.5f, 2.0f / 3.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {0.5f, 2.0f / 3.0f},
      {1.0f, 2.0f / 3.0f}, {0.5f, 1.0f / 3.0f}, {1.0f, 1.0f / 3.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}};
  s_tesselationVertices = new qlPrimitiveVertex[c_tessellationVertexCount];
  for (int i = 0; i < c_tessellationVertexCount; ++i)
    s_tesselationVertices[i] = reVertex(mlVector3D(), 0u, uv[i][0], uv[i][1]);
}

void reReflectedRectangle::DeleteTessalationVertices() {
  delete[] s_tesselationVertices;
  s_tesselationVertices = nullptr;
}

// Uses similar triangles: the mirrored sight line meets the plane at he / (he + hq) of the way
// from the foot of the eye to the foot of the point. Eye (0, 0, 2), point (3, 0, 1) and the plane
// z = 0 give 2/3, hence (2, 0, 0). Both heights should be positive, since their sum is the
// divisor.
mlVector3D reReflectedRectangle::FindReflectionOf(const mlVector3D& q) const {
  const mlVector3D n(m_plane.x, m_plane.y, m_plane.z);
  const float d = m_plane.w;
  const mlVector3D& e = m_viewpoint;
  // A nearly level plane is treated as exactly level at height d, which spares the vector
  // projection.
  if (n.z > 0.99f) {
    const float s = (e.z - d) / (q.z - d + e.z - d);
    return mlVector3D(e.x - s * (e.x - q.x), e.y - s * (e.y - q.y), d);
  }
  const float he = e * n - d;
  const float hq = q * n - d;
  const mlVector3D foot = e - n * he;
  const mlVector3D eq = e - q;
  const mlVector3D along = eq - n * (eq * n);
  return foot - along * (he / (hq + he));
}

void reReflectedRectangle::Render(const reRenderStateBlock* block, uint32_t colour, const mlTransform* transform,
                                  bool tessellate) const {
  mlVector3D r0 = FindReflectionOf(m_corners[0]);
  mlVector3D r1 = FindReflectionOf(m_corners[1]);
  mlVector3D r3 = FindReflectionOf(m_corners[3]);
  mlVector3D r2 = FindReflectionOf(m_corners[2]);
  // The transform comes after the reflection, so plane, corners and viewpoint must share the space
  // that exists before it.
  if (transform) {
    r0 = transform->TransformPoint(r0);
    r1 = transform->TransformPoint(r1);
    r3 = transform->TransformPoint(r3);
    r2 = transform->TransformPoint(r2);
  }
  rePrimitiveRenderer draw(block);
  if (!tessellate || !s_tesselationVertices) {
    // The corners run round the rectangle, but a strip zigzags, hence the order 0, 1, 3, 2.
    const qlPrimitiveVertex quad[4] = {reVertex(r0, colour, 0.0f, 0.0f), reVertex(r1, colour, 1.0f, 0.0f),
                                       reVertex(r3, colour, 0.0f, 1.0f), reVertex(r2, colour, 1.0f, 1.0f)};
    draw(c_rePrimitiveStrip, quad, 4);
    return;
  }
  // Row 0 is the edge from r0 to r1 and row 3 the edge from r3 to r2. The rows between are blended
  // by thirds: row 1 is two parts top and one part bottom.
  mlVector3D grid[4][3];
  grid[0][0] = r0;
  grid[0][1] = (r0 + r1) * 0.5f;
  grid[0][2] = r1;
  grid[3][0] = r3;
  grid[3][1] = (r3 + r2) * 0.5f;
  grid[3][2] = r2;
  for (int k = 1; k <= 2; ++k)
    for (int c = 0; c < 3; ++c)
      grid[k][c] = (grid[0][c] * static_cast<float>(3 - k) + grid[3][c] * static_cast<float>(k)) * (1.0f / 3.0f);
  for (int i = 0; i < c_tessellationVertexCount; ++i) {
    qlPrimitiveVertex& v = s_tesselationVertices[i];
    // The fixed texture coordinates double as grid indices. Adding 0.5 rounds to the nearest, so a
    // v of 2/3 becomes 2.5 and then row 2, even if the product falls slightly short.
    const int column = static_cast<int>(v.u * 2.0f + 0.5f);
    const int row = static_cast<int>(v.v * 3.0f + 0.5f);
    const mlVector3D& p = grid[row][column];
    v.x = p.x;
    v.y = p.y;
    v.z = p.z;
    v.colour = colour;
  }
  draw(c_rePrimitiveStrip, s_tesselationVertices, c_tessellationVertexCount);
}

void reReflectedRectangle::RenderNotReflected(uint32_t colour, const mlTransform* transform) const {
  if (!transform) return;
  const qlPrimitiveVertex quad[4] = {
      reVertex(transform->TransformPoint(m_corners[0]), colour, 0.0f, 0.0f),
      reVertex(transform->TransformPoint(m_corners[1]), colour, 1.0f, 0.0f),
      reVertex(transform->TransformPoint(m_corners[3]), colour, 0.0f, 1.0f),
      reVertex(transform->TransformPoint(m_corners[2]), colour, 1.0f, 1.0f)};
  // No block is applied here, so the quad takes whatever render state is current.
  rePrimitiveRenderer draw;
  draw(c_rePrimitiveStrip, quad, 4);
}
