/*
 * Runs the show after a car has finished: a headline with the place, a change of camera, then an
 * event that tells the race to move on. Render does all of it, working out the phase from the time
 * since its timer started and comparing it with the phase of the previous draw, so that one-time
 * steps happen only on a change. Initialise has to run before a new show to reset that phase.
 */
#include "view/GX_HudPostRaceShow.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "car/RE_Car.h"
#include "race/CO_CarRaceStatus.h"
#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HudPlace.h"

namespace {

void PostRaceEvent(reCar* car) {
  if (g_hudRaceLinks.carEvent) g_hudRaceLinks.carEvent(gxHudComponent_PostRaceShow::c_postRaceShowEvent, car);
}

}  // namespace

void gxHudComponent_PostRaceShow_GrandPrixRace::Initialise() {
  gxHudComponent_PostRaceShow::Initialise();
  // Starting from Phase_Over makes the first draw in Phase_Result count as a change of phase,
  // which the camera step in Render waits for.
  m_phase = Phase_Over;
}

void gxHudComponent_PostRaceShow_GrandPrixRace::Render() {
  reCar* car = GetCar();
  coCarRaceStatus* s = coGetCarRaceStatus(car);
  if (!s || !s->m_finishedRace) return;
  if (m_timer.GetState() == reTimer::State_Stopped) m_timer.Start(0.0f);
  const bool inPitBay = g_hudRaceLinks.inPitBay && g_hudRaceLinks.inPitBay(car);
  const bool inPits = s->m_inPitLane || inPitBay;
  const bool uiActive = g_hudRaceLinks.isUiActive && g_hudRaceLinks.isUiActive();
  // In the pits with no menu up and nobody watching, the show is skipped; the event goes out on
  // each such draw and m_phase is left alone.
  if (inPits && !uiActive && m_owner->GetMode() != gxHeadsUpDisplay::Mode_Watching) {
    PostRaceEvent(car);
    return;
  }
  const bool retired = s->HasRetired();
  // d ends the result and e extends it as held. A retired car outside the pits has its result
  // until 3 s, held until 30 s, then waits until 50 s. Otherwise e is 0, so a lone player goes
  // from the result straight to waiting at 4.9 s.
  const float d = inPits ? 0.0f : retired ? 3.0f : g_hudSettings.playerEntrants >= 2 ? 8.0f : 4.9f;
  const float e = retired ? 27.0f : 0.0f;

  mgRaceStandings* standings = g_hudRaceLinks.standings ? g_hudRaceLinks.standings() : nullptr;
  const reEntrant* entrant = gxHudEntrantOfCar(car);
  const int p = standings && entrant ? standings->GetPlace(entrant) : -1;
  const int session = g_hudRaceLinks.sessionId ? g_hudRaceLinks.sessionId() : 0;
  const char* headline = "KEY_NULL";
  // With no headline chosen, KEY_NULL's text draws white.
  qlColor headlineColour(1.0f, 1.0f, 1.0f, 1.0f);
  char number[16] = "";
  std::string suffix;
  if (entrant && entrant->GetType() == reEntrant::Type_Player) {
    if (s->IsDisqualified()) {
      headline = "KEY_HUD_DISQUALIFIED";
    } else if (retired) {
      headline = "KEY_RETIRED";
    } else if (gxHudCompetitorCount() >= 2 && s->m_timePenalty == reTime() && session == 20 && p >= 0) {
      // The loop runs up to and including this car. One stop-go still counted against it or a car
      // ahead withholds both the winner headline and the place number.
      bool clean = true;
      for (int i = 0; i <= p && standings; ++i) {
        const reEntrant* ahead = standings->GetEntrant(i);
        const coCarRaceStatus* as = ahead ? coGetCarRaceStatus(ahead->GetCar()) : nullptr;
        if (as && as->GetStopGoCount() > 0) clean = false;
      }
      if (clean && p == 0) {
        headline = "KEY_HUD_WINNER";
        headlineColour = c_hudYellow;
      }
      if (clean && p < 6) {
        std::snprintf(number, sizeof number, "%d", p + 1);
        char key[16];
        std::snprintf(key, sizeof key, "KEY_POS_%d", p + 1);
        const char* text = gxHudString(key);
        // The suffix is the text after its first character, taken only if it begins with a letter:
        // "2nd" gives "nd". The cast is needed because isalpha is undefined for negative char
        // values.
        if (std::strlen(text) >= 2 && std::isalpha(static_cast<unsigned char>(text[1]))) suffix = text + 1;
      }
    }
  }
  const float t = m_timer.GetTime(0.0f).ConvertToSeconds();
  const int phase = t < d ? Phase_Result : t < d + e ? Phase_ResultHeld : t < 50.0f ? Phase_Waiting : Phase_Over;
  const bool replaying = g_hudRaceLinks.isReplaying && g_hudRaceLinks.isReplaying();
  if (phase == Phase_Result && m_phase != Phase_Result && !replaying && !retired) {
    int players = 0;
    for (int k = 0; standings && k < standings->GetCount(); ++k)
      if (standings->GetEntrant(k) && standings->GetEntrant(k)->GetType() == reEntrant::Type_Player) ++players;
    // Input ports count from 1 and views from 0, so port 1 gives view 0. With no player entrants
    // view 0 is used; a car without an entrant among players gets -1 and no camera change.
    const int i = players > 0 ? (entrant ? entrant->GetInputPortID() - 1 : -1) : 0;
    if (i >= 0 && !inPitBay && g_hudRaceLinks.hasView && g_hudRaceLinks.hasView(i)) {
      if (p == 0 && !s->IsDisqualified() && !inPits) {
        if (g_hudRaceLinks.setFinishRaceMode) g_hudRaceLinks.setFinishRaceMode(i);
      } else if (g_hudRaceLinks.setReplayCamera) {
        g_hudRaceLinks.setReplayCamera(i);
      }
    }
  }
  // Sent once, on entering the phase. The comparisons below need the phase values to stay in order
  // of time.
  if (phase == Phase_Waiting && m_phase != Phase_Waiting) PostRaceEvent(car);
  if (phase < Phase_Waiting) {
    gxText2DAdaptor& title = gxHudFont(3);
    const char* text = gxHudString(headline);
    title.SetColor(headlineColour);
    const float l = title.GetLength(text);
    title.Render(text, m_position + mlVector2D(20.0f - l * 0.5f, -80.0f), 1.0f);
    const float w = float(int(gxHudFont(2).GetLength(number)));
    gxText2DAdaptor& big = gxHudFont(1);
    big.SetColor(c_hudYellow);
    big.Render(number, m_position + mlVector2D(-5.0f - w * 0.5f, -45.0f), 1.0f);
    title.SetColor(c_hudYellow);
    title.Render(suffix.c_str(), m_position + mlVector2D(22.0f + w * 0.5f, -26.0f), 1.0f);
  }
  if (phase >= Phase_ResultHeld && g_hudRaceLinks.skipPressed && g_hudRaceLinks.skipPressed()) PostRaceEvent(car);
  // Stored last, because the tests for a change of phase above need the value from the previous
  // draw.
  m_phase = phase;
}
