#pragma once
// qlxWireframeGrid ("WireframeGrid"): a debugging node that draws a rectangle
// of grid lines in its node's XY plane with immediate 3D lines.
#include "graphics/assets/QL_Color.h"
#include "graphics/scene/QL_SceneNode.h"
#include "graphics/scene/QL_SceneNodeFactory.h"

class qlxWireframeGrid : public qlSceneNode {
 public:
  qlxWireframeGrid();
  ~qlxWireframeGrid() override;

  // Also gives the node its bounding sphere round the rectangle.
  void SetGrid(float minX, float minY, float maxX, float maxY, float stepX, float stepY, const qlColor& colour);

  // Lines across x from minX while x <= maxX, then across y; a direction
  // whose step is not positive draws none.
  void Render() override;
  void SerialiseData(bqSerialiser& s) override;

  float GetMinX() const { return m_minX; }
  float GetMinY() const { return m_minY; }
  float GetMaxX() const { return m_maxX; }
  float GetMaxY() const { return m_maxY; }
  float GetStepX() const { return m_stepX; }
  float GetStepY() const { return m_stepY; }
  const qlColor& GetColor() const { return m_colour; }

 private:
  void SetUpNode();

  float m_minX, m_minY, m_maxX, m_maxY;
  float m_stepX, m_stepY;
  qlColor m_colour;
};

class qlxWireframeGridMaker {
 public:
  static qlSceneNode* CreateInstance();
  static qlSceneNodeClassRegistration s_registration;
};
