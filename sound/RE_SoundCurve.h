#pragma once
// Bell-shaped loudness curves over the engine speed, tabulated once: a
// Gaussian rise to a plateau at the peak, a Gaussian fall after it, each
// side held above its floor. Evaluated by linear interpolation over 0..1.

// The normal density with its own table over 0..1, normalised to 1 at the mean.
class reGaussianCurve {
 public:
  reGaussianCurve(double mean, double standardDeviation, int tableSize);
  ~reGaussianCurve();

  // e^(-(x - mean)^2 / (2 sd^2)) / (sd sqrt(2 pi)).
  double Density(double x) const;
  float GetTableEntry(int i) const { return m_table[i]; }
  int GetTableSize() const { return m_tableSize; }

 private:
  reGaussianCurve(const reGaussianCurve&) = delete;
  reGaussianCurve& operator=(const reGaussianCurve&) = delete;

  double m_mean;
  double m_standardDeviation;
  int m_tableSize;
  float* m_table;
  float m_one;
  float m_last;  // table size - 1
};

class reSoundCurve {
 public:
  static constexpr int tableSize = 512;

  // The widths are scaled by widthScale into the sides' standard deviations;
  // range is the engine speed the last entry stands for.
  reSoundCurve(float peak, float centre, float riseWidth, float fallWidth, float plateauWidth, float floorBefore,
               float floorAfter, float range, int size, float widthScale);
  ~reSoundCurve();

  // t in 0..1 (clamped); the last entry at 1.
  float evaluate(float t) const;
  float GetTableEntry(int i) const { return m_table[i]; }
  int GetTableSize() const { return m_tableSize; }
  float GetRange() const { return m_range; }

 private:
  reSoundCurve(const reSoundCurve&) = delete;
  reSoundCurve& operator=(const reSoundCurve&) = delete;

  float m_peak;
  float m_centre;
  float m_riseWidth;
  float m_fallWidth;
  float m_widthScale;
  float m_plateauWidth;
  float m_floorBefore;
  float m_floorAfter;
  float m_range;
  int m_tableSize;
  float* m_table;
  float m_last;  // table size - 1
};
