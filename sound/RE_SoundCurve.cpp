#include "sound/RE_SoundCurve.h"

#include <cmath>

namespace {
constexpr double c_sqrtTwoPi = 2.5066282746310002;
}

reGaussianCurve::reGaussianCurve(double mean, double standardDeviation, int tableSize)
    : m_mean(mean),
      m_standardDeviation(standardDeviation),
      m_tableSize(tableSize > 1 ? tableSize : 2),
      m_table(new float[size_t(m_tableSize)]),
      m_one(1.0f),
      m_last(float(m_tableSize - 1)) {
  const double atMean = Density(mean);
  for (int i = 0; i < m_tableSize; ++i) m_table[i] = float(Density(double(i) / double(m_last)) / atMean);
}

reGaussianCurve::~reGaussianCurve() { delete[] m_table; }

double reGaussianCurve::Density(double x) const {
  const double d = m_standardDeviation, u = x - m_mean;
  return std::exp(-(u * u) / (2.0 * d * d)) / (d * c_sqrtTwoPi);
}

reSoundCurve::reSoundCurve(float peak, float centre, float riseWidth, float fallWidth, float plateauWidth,
                           float floorBefore, float floorAfter, float range, int size, float widthScale)
    : m_peak(peak),
      m_centre(centre),
      m_riseWidth(riseWidth * widthScale),
      m_fallWidth(fallWidth * widthScale),
      m_widthScale(widthScale),
      m_plateauWidth(plateauWidth),
      m_floorBefore(floorBefore),
      m_floorAfter(floorAfter),
      m_range(range),
      m_tableSize(size > 1 ? size : 2),
      m_table(new float[size_t(m_tableSize)]),
      m_last(float(m_tableSize - 1)) {
  const double step = double(range) / double(m_last);
  const double start = double(centre) - double(plateauWidth) / 2.0;
  const double end = double(centre) + double(plateauWidth) / 2.0;
  auto index = [&](double at) {
    const int i = int(at * double(m_last) / double(range));
    return i < 0 ? 0 : (i > m_tableSize ? m_tableSize : i);
  };
  const int plateauFrom = index(start), plateauTo = plateauFrom > index(end) ? plateauFrom : index(end);
  const reGaussianCurve rise(start, m_riseWidth, 256);
  const reGaussianCurve fall(end, m_fallWidth, 256);
  const double riseTop = rise.Density(start), fallTop = fall.Density(end);
  for (int i = 0; i < m_tableSize; ++i) {
    const double at = double(i) * step;
    float v;
    if (i < plateauFrom) {
      v = float(double(peak) * rise.Density(at) / riseTop);
      if (v < floorBefore) v = floorBefore;
    } else if (i < plateauTo) {
      v = peak;
    } else {
      v = float(double(peak) * fall.Density(at) / fallTop);
      if (v < floorAfter) v = floorAfter;
    }
    m_table[i] = v;
  }
}

reSoundCurve::~reSoundCurve() { delete[] m_table; }

float reSoundCurve::evaluate(float t) const {
  if (!(t > 0.0f)) return m_table[0];
  if (t >= 1.0f) return m_table[m_tableSize - 1];
  const float u = t * m_last;
  const int i = int(u);
  if (i >= m_tableSize - 1) return m_table[m_tableSize - 1];
  const float f = u - float(i);
  return m_table[i] + f * (m_table[i + 1] - m_table[i]);
}
