/*
 * Stores and restores a reference lap through one routine that serves both directions: version,
 * interval, lap time, sample count, then the samples. Because reading and writing share the same
 * calls, any change of order or field changes the file format as well. GetLapTime falls back on
 * the samples when no lap time was stored.
 */
#include "metagame/MG_CarTransforms.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"

mgCarTransforms::mgCarTransforms(int32_t reserve, const reTime& interval) : m_interval(interval) {
  if (reserve > 0) m_transforms.reserve(static_cast<size_t>(reserve));
}

namespace {

void Labelled(bqSerialiser& s, const char* label, float* values, int count) {
  s.TextLabel(label);
  for (int i = 0; i < count; ++i) s.Serialise(values[i]);
  s.TextNewLine();
}

}  // namespace

bool mgCarTransforms::Serialise(bqSerialiser& s) {
  s.BeginBlock("CarTransforms");
  s.TextLabel("Version");
  int version = 2;
  s.Serialise(version);
  s.TextNewLine();
  m_interval.Serialise(s);
  s.TextNewLine();
  if (version == 2) {
    m_lapTime.Serialise(s);
    s.TextNewLine();
  } else {
    m_lapTime = reTime();
  }
  s.TextLabel("ArraySize");
  int count = static_cast<int>(m_transforms.size());
  s.Serialise(count);
  s.TextNewLine();
  if (s.IsInput()) {
    // Each sample takes more than one byte, in either form.
    const int size = s.Stream().Size();
    // Checked before the resize, where a count of -1 would turn into an enormous size_t. A
    // negative stream size skips the upper bound.
    if (count < 0 || (size >= 0 && count > size)) {
      zorFATAL("mgCarTransforms::Serialise -- bad ArraySize %d in %s\n", count, s.FileName().c_str());
    }
    if (!s.Good()) return false;
    m_transforms.resize(static_cast<size_t>(count));
  }
  for (Transform& t : m_transforms) {
    Labelled(s, "Sector", &t.sector, 1);
    Labelled(s, "Speed", &t.speed, 1);
    float q[4] = {t.orientation.w, t.orientation.x, t.orientation.y, t.orientation.z};
    Labelled(s, "Ori", q, 4);
    float p[3] = {t.position.x, t.position.y, t.position.z};
    Labelled(s, "Pos", p, 3);
    if (s.IsInput()) {
      // The arrays are copies, so values read must be put back, w first.
      t.orientation = mlQuaternion(q[0], q[1], q[2], q[3]);
      t.position = mlVector3D(p[0], p[1], p[2]);
    }
  }
  s.EndBlock();
  return s.Good();
}

reTime mgCarTransforms::GetLapTime() const {
  // A default time means none was stored: 600 samples at 0.1 s then give 60 s.
  if (m_lapTime != reTime()) return m_lapTime;
  return m_interval * static_cast<float>(m_transforms.size());
}
