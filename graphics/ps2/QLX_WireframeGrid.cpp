/*
 * Draws a rectangular grid of lines at z 0 and supplies the maker that creates the node by its
 * registered class name. Setting the grid stores the limits and steps, then refreshes the bounding
 * sphere from them. Rendering walks each axis separately, and the limits, steps and colour are
 * serialised ahead of the base node's data.
 */
#include "graphics/ps2/QLX_WireframeGrid.h"

#include <cmath>

#include "foundation/BQ_Serialiser.h"
#include "graphics/ps2/QL_ImmediateMode3D.h"
#include "graphics/scene/QL_SceneNodeFactory.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

qlSceneNode* qlxWireframeGridMaker::CreateInstance() { return new qlxWireframeGrid; }

qlSceneNodeClassRegistration qlxWireframeGridMaker::s_registration("WireframeGrid", typeid(qlxWireframeGrid),
                                                                    &qlxWireframeGridMaker::CreateInstance);

qlxWireframeGrid::qlxWireframeGrid()
    : m_minX(0.0f), m_minY(0.0f), m_maxX(0.0f), m_maxY(0.0f), m_stepX(0.0f), m_stepY(0.0f) {
  SetUpNode();
}

qlxWireframeGrid::~qlxWireframeGrid() {}

void qlxWireframeGrid::SetUpNode() {
  AddAttributes(qlSceneNodeAttribute_Visible);
  const float dx = m_maxX - m_minX, dy = m_maxY - m_minY;
  // The sphere is centred on the rectangle with half its diagonal as radius: limits of 0 to 6 and
  // 0 to 8 give centre (3, 4) and radius 5.
  SetBoundingVolume(qlBoundingVolume(mlVector3D((m_minX + m_maxX) * 0.5f, (m_minY + m_maxY) * 0.5f, 0.0f),
                                     0.5f * std::sqrt(dx * dx + dy * dy)));
}

void qlxWireframeGrid::SetGrid(float minX, float minY, float maxX, float maxY, float stepX, float stepY,
                               const qlColor& colour) {
  m_minX = minX;
  m_minY = minY;
  m_maxX = maxX;
  m_maxY = maxY;
  m_stepX = stepX;
  m_stepY = stepY;
  m_colour = colour;
  // This must follow the assignments, since the sphere is computed from the members.
  SetUpNode();
}

namespace {

// Calls line(v) for v from lo while v <= hi; a step that is not positive or
// too small to move v draws nothing more.
template <typename Line>
void Steps(float lo, float hi, float step, Line line) {
  // Written as a negated test so that a NaN step is refused as well.
  if (!(step > 0.0f)) return;
  // The upper limit gets a line only if a step lands on it: 0 to 10 by 4 draws at 0, 4 and 8.
  for (float v = lo; v <= hi; v += step) {
    line(v);
    // Without this the loop would never end once rounding swallows the step, as when 0.5 is added
    // to 16777216 in single precision.
    if (v + step == v) break;
  }
}

}  // namespace

void qlxWireframeGrid::Render() {
  Steps(m_minX, m_maxX, m_stepX, [&](float x) {
    qlImmediate3D::RenderLine(mlVector3D(x, m_minY, 0.0f), mlVector3D(x, m_maxY, 0.0f), m_colour, m_colour);
  });
  Steps(m_minY, m_maxY, m_stepY, [&](float y) {
    qlImmediate3D::RenderLine(mlVector3D(m_minX, y, 0.0f), mlVector3D(m_maxX, y, 0.0f), m_colour, m_colour);
  });
}

void qlxWireframeGrid::SerialiseData(bqSerialiser& s) {
  // The node's own data carries its bounding volume: a read grid keeps it.
  s.Serialise(m_minX);
  s.Serialise(m_minY);
  s.Serialise(m_maxX);
  s.Serialise(m_maxY);
  s.Serialise(m_stepX);
  s.Serialise(m_stepY);
  s.TextNewLine();
  qlSerialise(s, m_colour, "color");
  qlSceneNode::SerialiseData(s);
}
