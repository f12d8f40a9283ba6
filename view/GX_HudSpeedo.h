#pragma once
// The speedometer: three speed digits, the gear, a blue light bar up to the
// gear's change-up point and a red one from there to the red line, the fuel
// gauge when fuel is on, and in the one-player layout the transmission and
// unit labels. Everything happens at the draw.
#include <string>
#include <vector>

#include "view/GX_HudComponent.h"

class qlTexture;

class gxHudComponent_DMC1_Speedo : public gxHeadsUpDisplayComponent {
 public:
  static const float c_changeUp[8];
  static constexpr uint32_t c_firstDecay = 0x00AE422Cu;
  static constexpr uint32_t c_secondDecay = 0x0017C2BFu;

  gxHudComponent_DMC1_Speedo(const mlVector2D& a, const mlVector2D& b, const mlVector2D& c, const mlVector2D& d,
                             float unused, float gearX, bool full);
  ~gxHudComponent_DMC1_Speedo() override {}
  void Render() override;

  // One draw's decay and lighting of a bar towards count lit lights.
  static void StepBar(std::vector<uint32_t>& bar, int* litCount, int count, uint32_t decay);
  // The change-up point of a gear; reverse reads entry 0.
  static float ChangeUpPoint(int gear, float maxRPM, float changeUp5);
  // Lights lit of the second bar; with no span above the change-up point,
  // full from the red line on, else none.
  static int SecondBarCount(int lights, float rpm, float changeUp, float redLine);
  static uint32_t FuelColour(float fuel);

  void SetArrowTexture(qlTexture* t) { m_arrow = t; }
  const std::vector<uint32_t>& GetFirstBar() const { return m_first; }
  const std::vector<uint32_t>& GetSecondBar() const { return m_second; }

 private:
  qlTexture* m_arrow;
  std::vector<uint32_t> m_first, m_second;
  int m_firstLit, m_secondLit;
  mlVector2D m_a, m_b, m_c, m_d;
  float m_gearX;
  bool m_full;
  std::string m_at, m_kph, m_mt, m_mph;
};
