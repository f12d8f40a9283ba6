/*
 * Shows the car's place among the competitors and captions the driver being watched. Update keeps
 * the caption on the console while watching or replaying, and Render draws the two numbers on
 * their own panel. Both find the car's entrant by searching the standings through
 * gxHudEntrantOfCar.
 */
#include "view/GX_HudPlace.h"

#include "race/MG_RaceStandings.h"
#include "race/RE_Entrant.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HeadsUpDisplayConsole.h"

// Ghosts are counted by the type link when it is set, otherwise by walking the standings; 22
// entrants with 2 ghosts give 20.
int gxHudCompetitorCount() {
  mgRaceStandings* s = g_hudRaceLinks.standings ? g_hudRaceLinks.standings() : nullptr;
  const int all = gxHudEntrantCount();
  int ghosts = 0;
  if (g_hudRaceLinks.entrantCountOfType) {
    ghosts = g_hudRaceLinks.entrantCountOfType(reEntrant::Type_Ghost);
  } else if (s) {
    for (int i = 0; i < s->GetCount(); ++i)
      if (s->GetEntrant(i) && s->GetEntrant(i)->GetType() == reEntrant::Type_Ghost) ++ghosts;
  }
  return all - ghosts;
}

void gxHudComponent_DMC1_Place::Initialise() {
  m_watchingText.clear();
  m_watchedEntrant = -1;
}

// Copied by hand rather than through printf, so a stray "%" in a translated text does no harm: "On
// %s 50%" with "ABC" gives "On ABC 50%". A second "%s" is copied unchanged.
std::string gxHudComponent_DMC1_Place::FormatWatching(const char* format, const char* name) {
  std::string out;
  bool nameUsed = false;
  for (const char* p = format; *p; ++p) {
    if (p[0] == '%' && p[1] == 's' && !nameUsed) {
      out += name;
      nameUsed = true;
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

void gxHudComponent_DMC1_Place::Update(float) {
  reCar* car = GetCar();
  if (!car) return;
  const bool replaying = g_hudRaceLinks.isReplaying && g_hudRaceLinks.isReplaying();
  if (m_owner->GetMode() != gxHeadsUpDisplay::Mode_Watching && !replaying) return;
  const reEntrant* e = gxHudEntrantOfCar(car);
  const int id = e ? e->GetID() : -1;
  // The text is remade only when the entrant's ID changes, but printed on each Update, because a
  // print lasts just one frame period. -1 stands for no entrant.
  if (m_watchedEntrant != id) {
    const char* name = e && g_hudRaceLinks.shortName ? g_hudRaceLinks.shortName(e) : "";
    m_watchingText = FormatWatching(gxHudString("KEY_WATCHING"), name);
    m_watchedEntrant = id;
  }
  if (gxHeadsUpDisplayConsole* console = m_owner->GetConsole(0)) {
    const float period = g_hudRaceLinks.framePeriod ? g_hudRaceLinks.framePeriod() : 0.02f;
    console->Print(m_watchingText.c_str(), period, gxHeadsUpDisplayConsole::Color_White, nullptr,
                   gxHeadsUpDisplayConsole::Format_Centred, gxHeadsUpDisplayConsole::Priority_3, false, 0.0f);
  }
}

void gxHudComponent_DMC1_Place::Render() {
  const int competitors = gxHudCompetitorCount();
  if (competitors < 2) return;
  const mlVector2D pos = m_position;
  RenderFeather(pos, pos + mlVector2D(137.0f, 25.0f), c_hudLightPanelPacked, 0.0f, 0.0f, false, false);
  mgRaceStandings* s = g_hudRaceLinks.standings ? g_hudRaceLinks.standings() : nullptr;
  const reEntrant* e = gxHudEntrantOfCar(GetCar());
  // Places count from 0, so -1 for an unknown place is printed as 0.
  const int place = s && e ? s->GetPlace(e) : -1;
  char text[8];
  PrintIntegerFast(text, place + 1, 2);
  gxText2DAdaptor& big = gxHudFont(1);
  big.SetColor(c_hudYellow);
  big.Render(text, pos + mlVector2D(20.0f, -6.6f), 0.0f);
  PrintIntegerFast(text, competitors, 3);
  // Three digits are printed so that the slash can replace the leading zero: 22 becomes "022",
  // then "/22". This holds for counts below 100.
  text[0] = '/';
  gxText2DAdaptor& small = gxHudFont(4);
  small.SetColor(c_hudYellow);
  small.Render(text, pos + mlVector2D(77.0f, 1.9f), 1.0f);
}
