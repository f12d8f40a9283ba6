#pragma once
// A numbered list of car places (position and orientation): a track's grid,
// pit places and parade-lap places, read from small text files in its data
// folder, or made up when a file is missing.
#include <vector>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;

class reCarPositioner {
 public:
  struct Place {
    mlVector3D position;
    mlQuaternion orientation;
  };

  static constexpr int c_version = 2;

  reCarPositioner() {}

  // Places in two columns behind the origin along negative x.
  void UseDefaults(int count);
  // Place i of the default layout for a sign (x grows with sign times i).
  static Place DefaultPlace(int i, float sign);
  int Serialise(bqSerialiser& s);

  // An index outside the list is a fatal error.
  void SetPosition(int index, const mlVector3D& position, const mlQuaternion& orientation);
  mlVector3D GetPosition(int index) const;
  mlQuaternion GetOrientation(int index) const;
  int GetCount() const { return static_cast<int>(m_places.size()); }
  void SetCount(int count);

  void SetComment(const zorString& text) { m_comment = text; }
  const zorString& GetComment() const { return m_comment; }

 private:
  void CheckIndex(int index) const;

  std::vector<Place> m_places;
  zorString m_comment;
};
