#pragma once
// Vertices pushed straight to the render device outside the compiled scene
// geometry: a scope that applies a render-state record and draws primitive
// arrays, fixed-size triangle-strip streams (the retained kind keeps its
// strip to draw it again every frame), and a rectangle seen mirrored in a
// plane (a brake light in the wet track). Nothing allocates per draw.
// Main thread only.
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "graphics/assets/QL_PrimitiveVertex.h"
#include "graphics/ps2/QL_RenderDevice.h"

class reRenderStateBlock;

class rePrimitiveRenderer {
 public:
  rePrimitiveRenderer();
  // Applies the block at once when it is not null.
  explicit rePrimitiveRenderer(const reRenderStateBlock* block);
  void operator()(qlRenderPrimitiveType type, const qlPrimitiveVertex* vertices, int count) const;

 private:
  bool m_unused;
};

// Render option 4 off while a stream draws.
void reImmediateStreamWrite(const reRenderStateBlock* block, const qlPrimitiveVertex* vertices, int count);

template <int N>
class reImmediateStream {
 public:
  explicit reImmediateStream(const reRenderStateBlock* block) : m_write(m_vertices), m_block(block) {}
  virtual ~reImmediateStream() {}

  // Flushes a full buffer and carries the strip on with its last two vertices.
  virtual void Dump() { DumpHeld(); }
  // Draws a strip of three or more and empties the buffer.
  virtual void EndStrip() {
    if (GetCount() >= 3) Write();
    m_write = m_vertices;
  }
  // Draws what is held.
  virtual void Write() { reImmediateStreamWrite(m_block, m_vertices, GetCount()); }

  // Dumps first when N vertices are already held.
  void AddVertex(const qlPrimitiveVertex& v) {
    if (GetCount() >= N) Dump();
    *m_write++ = v;
  }
  int GetCount() const { return static_cast<int>(m_write - m_vertices); }
  const qlPrimitiveVertex* GetVertices() const { return m_vertices; }
  qlPrimitiveVertex*& WritePosition() { return m_write; }

 protected:
  void DumpHeld() {
    const int count = GetCount();
    if (count < 3) {
      m_write = m_vertices;
      return;
    }
    Write();
    m_vertices[0] = m_vertices[count - 2];
    m_vertices[1] = m_vertices[count - 1];
    m_write = m_vertices + 2;
  }

  qlPrimitiveVertex m_vertices[N + 1];
  qlPrimitiveVertex* m_write;
  const reRenderStateBlock* m_block;
};

template <int N>
class reImmediateStreamRetained : public reImmediateStream<N> {
 public:
  explicit reImmediateStreamRetained(const reRenderStateBlock* block) : reImmediateStream<N>(block) {}
  ~reImmediateStreamRetained() override {}
  void Dump() override { this->DumpHeld(); }
  // The strip stays, to be drawn again by every later Write.
  void EndStrip() override {}
};

extern template class reImmediateStream<66>;
extern template class reImmediateStream<130>;
extern template class reImmediateStreamRetained<66>;
extern template class reImmediateStreamRetained<130>;

class reReflectedRectangle {
 public:
  static constexpr int c_tessellationVertexCount = 15;

  // Plane: unit normal (x, y, z) and distance d, normal . p = d.
  reReflectedRectangle(const mlVector3D& c0, const mlVector3D& c1, const mlVector3D& c2, const mlVector3D& c3,
                       const mlVector4D& plane, const mlVector3D& viewpoint);

  static void CreateTessalationVertices();
  static void DeleteTessalationVertices();

  // Where the point's mirror image in the plane is seen from the viewpoint.
  mlVector3D FindReflectionOf(const mlVector3D& q) const;
  void Render(const reRenderStateBlock* block, uint32_t colour, const mlTransform* transform, bool tessellate) const;
  // The rectangle itself; without a transform nothing is drawn.
  void RenderNotReflected(uint32_t colour, const mlTransform* transform) const;

  static qlPrimitiveVertex* s_tesselationVertices;

 private:
  mlVector4D m_plane;
  mlVector3D m_corners[4];
  mlVector3D m_viewpoint;
};
