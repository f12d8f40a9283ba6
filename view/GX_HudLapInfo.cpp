/*
 * Draws the lap counter with a stack of labelled times above it, and a plain list of best laps.
 * Initialise loads the labels and empties the cached texts, so it has to run before the first
 * Render. Render remakes the last, best and record texts only when the lap shown or one of this
 * car's times changes, while the running lap is formatted on each draw. Row places a line by its
 * slot number, which Render advances as it works up the stack.
 */
#include "view/GX_HudLapInfo.h"

#include <algorithm>
#include <cstring>

#include "car/RE_Car.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "race/CO_CarRaceStatus.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HeadsUpDisplayConsole.h"

namespace {

// Takes 0.25 off the alpha without clamping, so an opaque colour comes out at 0.75, the same as
// the white rows.
qlColor LapInfoDimmed(const qlColor& c) { return qlColor(c.r, c.g, c.b, c.a - 0.25f); }

bool LapInfoPositive(const reTime& t) { return t > reTime(); }

}  // namespace

void gxHudComponent_DMC1_LapInfo::Initialise() {
  static const char* const c_keys[5] = {"KEY_HUD_LAP", "KEY_HUD_LAST", "KEY_HUD_BEST", "KEY_HUD_REC",
                                        "KEY_HUD_POLE"};
  for (int i = 0; i < 5; ++i) m_labels[i] = gxHudString(c_keys[i]);
  // Zero widths mean not measured yet, and Render measures them when it finds them so. A shown lap
  // of -1 cannot match a real one, which is at least 1, so the first Render remakes the texts.
  m_lapLabelWidth = m_labelColumnWidth = 0.0f;
  m_shownLap = -1;
  m_textLast = m_textBest = reTime();
  m_lastLap[0] = m_bestLap[0] = m_lap[0] = m_record[0] = '\0';
}

// Slots rise by 16 units: slot 2 puts the text at y = -23 and slot 3 at -39. Labels start at 49
// minus the widest label's width, which gives them a common left edge, and values start at 55.
void gxHudComponent_DMC1_LapInfo::Row(int slot, const std::string& label, const char* value, const qlColor& colour,
                                      const mlVector2D& pos) {
  gxText2DAdaptor& text = gxHudFont(2);
  text.SetColor(colour);
  const float y = 9.0f - 16.0f * float(slot);
  text.Render(label.c_str(), pos + mlVector2D(49.0f - m_labelColumnWidth, y), 0.0f);
  text.Render(value, pos + mlVector2D(55.0f, y), 0.0f);
}

void gxHudComponent_DMC1_LapInfo::Render() {
  const mlVector2D pos = m_position;
  reCar* car = GetCar();
  const coCarRaceStatus* status = coGetCarRaceStatus(car);
  if (!status) return;
  const std::string& lapLabel = m_labels[0];
  if (m_lapLabelWidth == 0.0f) {
    m_lapLabelWidth = gxHudFont(4).GetLength(lapLabel.c_str());
    m_labelColumnWidth = 0.0f;
    for (const std::string& l : m_labels) m_labelColumnWidth = std::max(m_labelColumnWidth, gxHudFont(2).GetLength(l.c_str()));
  }
  RenderFeather(pos + mlVector2D(43.5f - m_lapLabelWidth, 0.0f), pos + mlVector2D(137.0f, 25.0f),
                c_hudLightPanelPacked, 0.0f, 0.0f, false, false);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);

  const bool lapLimited = g_hudRaceLinks.isLapLimited && g_hudRaceLinks.isLapLimited();
  const int limit = lapLimited && g_hudRaceLinks.lapLimit ? g_hudRaceLinks.lapLimit() : 99999;
  // Held between 1 and the limit: a count of 0 shows as 1, and a count of 6 with a limit of 5
  // shows as 5.
  const int lap = std::max(1, std::min(int(status->m_lapCount), limit));
  const bool timeTrial = g_hudRaceLinks.metaGameType && g_hudRaceLinks.metaGameType() == 0;
  const reTime& best = timeTrial ? status->m_overallBestLap : status->m_bestLap;
  const int session = g_hudRaceLinks.sessionId ? g_hudRaceLinks.sessionId() : 0;
  const int players = g_hudSettings.playerEntrants;
  // The texts are remade when the lap shown changes, and also when a time
  // changes without it: the last lap of a race is completed at the lap
  // limit, where the lap shown stays the same.
  const bool lapChanged = lap != m_shownLap || status->m_lastLap != m_textLast || best != m_textBest;
  if (lapChanged) {
    TimeToString(status->m_lastLap, m_lastLap, reTime::Format_MinSecMilli, "");
    TimeToString(best, m_bestLap, reTime::Format_MinSecMilli, "");
    PrintIntegerFast(m_lap, lap, 2);
    m_shownLap = lap;
    m_textLast = status->m_lastLap;
    m_textBest = best;
  }
  // k is the slot of the next row. With fewer than two players slot 2 is kept for the pole or
  // record even when that row is not drawn, so best, last and running lap stay at 3, 4 and 5. With
  // more players best takes slot 2, and the running lap comes at 3, or at 4 in session 20 where
  // the last lap sits between them.
  int k = 2;
  if (players < 2) {
    mgRaceStandings* standings = g_hudRaceLinks.standings ? g_hudRaceLinks.standings() : nullptr;
    if (session == 10) {
      const reEntrant* leader = standings && standings->GetCount() > 0 ? standings->GetEntrant(0) : nullptr;
      const coCarRaceStatus* ls = leader ? coGetCarRaceStatus(leader->GetCar()) : nullptr;
      if (ls && LapInfoPositive(ls->m_bestLap)) {
        // Remade on each draw, since the first entrant or its best lap can change while this car's
        // lap and times stay the same.
        TimeToString(ls->m_bestLap, m_record, reTime::Format_MinSecMilli, "");
        Row(k, m_labels[4], m_record, LapInfoDimmed(gxHeadsUpDisplayConsole::GetColor(3)), pos);
      }
    } else {
      if (lapChanged) {
        // The starting value is meant to lie above real lap times, so the first valid one replaces
        // it; found records whether that happened.
        reTime bestPlayer(100, 0, 0, 0);
        bool found = false;
        for (int i = 0; standings && i < standings->GetCount(); ++i) {
          const reEntrant* e = standings->GetEntrant(i);
          const coCarRaceStatus* ps = e && e->GetType() == reEntrant::Type_Player ? coGetCarRaceStatus(e->GetCar()) : nullptr;
          if (ps && LapInfoPositive(ps->m_overallBestLap) && ps->m_overallBestLap < bestPlayer) {
            bestPlayer = ps->m_overallBestLap;
            found = true;
          }
        }
        const reTime record = g_hudRaceLinks.lapRecord ? g_hudRaceLinks.lapRecord() : reTime();
        const bool haveRecord = record != reTime();
        reTime shown;
        // The lower of the two times is shown: a record of 1:20.000 and a player's best of
        // 1:19.500 give 1:19.500. With neither, shown stays zero and the emptied text leaves the
        // row out below.
        if (haveRecord && found)
          shown = record < bestPlayer ? record : bestPlayer;
        else if (haveRecord)
          shown = record;
        else if (found)
          shown = bestPlayer;
        if (shown != reTime())
          TimeToString(shown, m_record, reTime::Format_MinSecMilli, "");
        else
          m_record[0] = '\0';
      }
      if (m_record[0]) Row(k, m_labels[3], m_record, LapInfoDimmed(c_hudYellow), pos);
    }
    k = 3;
  }
  if (LapInfoPositive(best)) Row(k, m_labels[2], m_bestLap, LapInfoDimmed(gxHeadsUpDisplayConsole::GetColor(2)), pos);
  ++k;
  const qlColor dimWhite(1.0f, 1.0f, 1.0f, 0.75f);
  if (players < 2 || session == 20) {
    if (LapInfoPositive(status->m_lastLap)) Row(k, m_labels[1], m_lastLap, dimWhite, pos);
    ++k;
  }
  char running[64];
  TimeToString(status->m_lapTimer.GetTime(0.0f), running, reTime::Format_MinSecMilli, "");
  Row(k, m_labels[0], running, dimWhite, pos);

  gxText2DAdaptor& counter = gxHudFont(4);
  counter.SetColor(c_hudYellow);
  counter.Render(lapLabel.c_str(), pos + mlVector2D(67.0f - m_lapLabelWidth, 4.2f), 0.8f);
  counter.Render(m_lap, pos + mlVector2D(67.0f, 4.2f), 0.8f);
  if (lapLimited) {
    char limitText[8];
    PrintIntegerFast(limitText, limit, 2);
    counter.Render("/", pos + mlVector2D(90.0f, 4.2f), 0.8f);
    counter.Render(limitText, pos + mlVector2D(100.0f, 4.2f), 0.8f);
  }
}

void gxHudComponent_AllLapTimes::Render() {
  gxText2DAdaptor& text = gxHudFont(5);
  text.SetColor(qlColor(1.0f, 1.0f, 1.0f, 1.0f));
  mgRaceStandings* standings = g_hudRaceLinks.standings ? g_hudRaceLinks.standings() : nullptr;
  if (!standings) return;
  const int count = gxHudEntrantCount();
  // Both bounds are needed: the count may come from its own link and differ from the number of
  // entries in the standings. An entrant without a status leaves its line empty, as the offset
  // follows i.
  for (int i = 0; i < count && i < standings->GetCount(); ++i) {
    const reEntrant* e = standings->GetEntrant(i);
    const coCarRaceStatus* s = e ? coGetCarRaceStatus(e->GetCar()) : nullptr;
    if (!s) continue;
    char line[96];
    const char* name = g_hudRaceLinks.shortName ? g_hudRaceLinks.shortName(e) : "";
    // strncpy adds no terminator when the name has three characters or more, so the next line sets
    // one; "ABCD" becomes "ABC" and then gets a space before the time.
    std::strncpy(line, name, 3);
    line[3] = '\0';
    const size_t n = std::strlen(line);
    // A short name shorter than three characters runs into the time.
    if (n == 3) {
      line[3] = ' ';
      line[4] = '\0';
    }
    TimeToString(s->m_bestLap, line + std::strlen(line), reTime::Format_MinSecMilli, "");
    text.Render(line, m_position + mlVector2D(0.0f, -12.0f * float(i)), 0.0f);
  }
}
