#pragma once
// What the car physics needs of a car model's geometry: its bounding box and
// its four wheels (boxes and centres: front left, front right, rear left,
// rear right). The car model database sits above the car physics, so it
// reaches this through the abstract lookup below, which it installs.
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

struct reBoundingBox {
  mlVector3D min;
  mlVector3D max;
};

class reCarPhysicsGeometry {
 public:
  virtual ~reCarPhysicsGeometry() {}
  virtual void GetWheelCentres(mlVector3D centres[4]) const = 0;
  virtual void GetModelBoundingBox(reBoundingBox* box) const = 0;
  virtual void GetWheelBoundingBoxes(reBoundingBox boxes[4]) const = 0;
};

// The lookup by model name and model directory; null when the model is
// unknown. Installed by whoever owns the car models (none: every lookup
// fails).
class reCarPhysicsGeometryDatabase {
 public:
  virtual ~reCarPhysicsGeometryDatabase() {}
  virtual const reCarPhysicsGeometry* GetCarModelGeometryInfo(const zorString& modelName,
                                                                const zorString& directory) = 0;

  static reCarPhysicsGeometryDatabase* GetInstance() { return s_instance; }
  static void SetInstance(reCarPhysicsGeometryDatabase* database) { s_instance = database; }

 private:
  static reCarPhysicsGeometryDatabase* s_instance;
};

// A fixed geometry (tools and tests).
class reFixedCarModelGeometry : public reCarPhysicsGeometry {
 public:
  reFixedCarModelGeometry();
  void GetWheelCentres(mlVector3D centres[4]) const override;
  void GetModelBoundingBox(reBoundingBox* box) const override;
  void GetWheelBoundingBoxes(reBoundingBox boxes[4]) const override;

  mlVector3D m_centres[4];
  reBoundingBox m_box;
  reBoundingBox m_wheelBoxes[4];
};
