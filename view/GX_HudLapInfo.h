#pragma once
// The lap counter with its timing rows stacked above it (record or pole,
// best, last, the running lap), and the development list of every
// entrant's best lap.
#include <string>

#include "view/GX_HudComponent.h"

class gxHudComponent_DMC1_LapInfo : public gxHeadsUpDisplayComponent {
 public:
  gxHudComponent_DMC1_LapInfo() : m_shownLap(-1) {}
  ~gxHudComponent_DMC1_LapInfo() override {}
  void Initialise() override;
  void Render() override;

 private:
  void Row(int slot, const std::string& label, const char* value, const qlColor& colour, const mlVector2D& pos);

  int m_shownLap;
  char m_lastLap[64];
  char m_bestLap[64];
  char m_lap[64];
  char m_record[64];
  std::string m_labels[5];  // LAP, LAST, BEST, REC, POLE
  reTime m_textLast, m_textBest;  // the times the texts were made from
  float m_lapLabelWidth = 0.0f;
  float m_labelColumnWidth = 0.0f;
};

class gxHudComponent_AllLapTimes : public gxHeadsUpDisplayComponent {
 public:
  void Render() override;
};
