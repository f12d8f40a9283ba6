/*
 * Holds car places that are either computed by a fixed formula or read from and written to a
 * stream. UseDefaults and a reading Serialise both size the list through SetCount before filling
 * it, and the indexed accessors check their index against that size.
 */
#include "ai/RE_CarPositioner.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

reCarPositioner::Place reCarPositioner::DefaultPlace(int i, float sign) {
  Place p;
  // Two places share each row, and rows are 8 apart. Place 5 with sign -1 gives x = -(5 + 8 * 2) =
  // -21 and y = 2.5.
  p.position = mlVector3D((5.0f + 8.0f * static_cast<float>(i / 2)) * sign, i % 2 == 0 ? -2.5f : 2.5f, 10.0f);
  // The half turn for a positive sign makes cars on either side face the origin.
  p.orientation = mlQuaternion(mlAxis_Z, sign <= 0.0f ? 0.0f : 3.1415927f);
  return p;
}

void reCarPositioner::UseDefaults(int count) {
  m_comment = zorString("HARD-CODED CAR POSITIONS. Later positions have more ") + "NEGATIVE" + " x-coordinates.";
  SetCount(count);
  for (int i = 0; i < GetCount(); ++i) m_places[size_t(i)] = DefaultPlace(i, -1.0f);
}

// A negative count empties the list. Places that remain after a resize keep their values.
void reCarPositioner::SetCount(int count) { m_places.resize(count > 0 ? size_t(count) : 0); }

// The same calls read and write, so their order is the file format; changing it needs a new
// c_version, since a different version is refused.
int reCarPositioner::Serialise(bqSerialiser& s) {
  s.BeginBlock("reCarPositioner");
  s.TextLabel("Version");
  int version = c_version;
  s.Serialise(version);
  if (s.IsInput() && version != c_version)
    zorFATAL("reCarPositioner::Serialise -- version mismatch. Expected %d, found %d.\n", c_version, version);
  s.TextNewLine();
  s.TextLabel("Comment");
  s.StringData(m_comment);
  s.TextNewLine();
  s.TextLabel("placeCount");
  int count = GetCount();
  s.Serialise(count);
  if (s.IsInput()) {
    // Every place takes more than one byte, in either form.
    const int size = s.Stream().Size();
    // Checked before the resize, so a damaged count cannot ask for a huge list: 5000 places in a
    // 300-byte file is fatal. A negative size switches off the comparison with the size.
    if (count < 0 || (size >= 0 && count > size))
      zorFATAL("reCarPositioner::Serialise -- placeCount %d in %s of %d bytes\n", count, s.FileName().c_str(), size);
    // After a failed read, count is unreliable and the list keeps its old length.
    if (s.Good()) SetCount(count);
  }
  s.TextNewLine();
  for (Place& p : m_places) {
    qlSerialise(s, p.position, "Position");
    qlSerialise(s, p.orientation, "Orientation");
  }
  s.EndBlock();
  return 1;
}

void reCarPositioner::CheckIndex(int index) const {
  // The vector's own index operator does not check its range.
  if (index < 0 || index >= GetCount())
    zorFATAL("reCarPositioner -- place %d of %d places\n", index, GetCount());
}

void reCarPositioner::SetPosition(int index, const mlVector3D& position, const mlQuaternion& orientation) {
  CheckIndex(index);
  m_places[size_t(index)].position = position;
  m_places[size_t(index)].orientation = orientation;
}

mlVector3D reCarPositioner::GetPosition(int index) const {
  CheckIndex(index);
  return m_places[size_t(index)].position;
}

mlQuaternion reCarPositioner::GetOrientation(int index) const {
  CheckIndex(index);
  return m_places[size_t(index)].orientation;
}
