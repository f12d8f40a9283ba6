/*
 * Picks one flag from the car's race status, holds it for a set time and draws it. Update tests
 * the conditions one after another, and a later match replaces an earlier one through Choose,
 * which also restarts the timer. Render draws the choice for as long as IsShowing holds. A lasting
 * condition keeps its flag up by being chosen again, as its display time is just dt; Render
 * therefore clears m_updated to let the next Update choose anew.
 */
#include "view/GX_HudFlags.h"

#include "car/RE_Car.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "race/CO_CarRaceStatus.h"
#include "racerender/RE_TextureArchive.h"
#include "view/GX_HeadsUpDisplay.h"
#include "view/GX_HeadsUpDisplayConsole.h"

const qlColor gxHudComponent_Flags::c_blue(0.31f, 0.38f, 0.88f, 1.0f);
const qlColor gxHudComponent_Flags::c_yellow(1.0f, 1.0f, 0.0f, 1.0f);
const qlColor gxHudComponent_Flags::c_disqualified(0.33f, 0.33f, 0.33f, 1.0f);

gxHudComponent_Flags::gxHudComponent_Flags()
    : m_whiteFlag(nullptr),
      m_chequeredFlag(nullptr),
      m_stopGo(nullptr),
      m_colour(1.0f, 1.0f, 1.0f, 1.0f),
      m_current(nullptr),
      m_updated(false),
      m_yellowShown(false) {
  // Without an archive the pictures stay null. Choose may still store one of them, but IsShowing
  // then returns false, so Render does not read a null texture.
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    archive->SetClassForNewTextures(reTextureArchive::TextureClass(6));
    m_whiteFlag = archive->GetTexture("hud/white_flag");
    m_chequeredFlag = archive->GetTexture("hud/chequered_flag");
    m_stopGo = archive->GetTexture("hud/stop_go");
  }
}

void gxHudComponent_Flags::Initialise() {
  m_current = nullptr;
  m_timer.Stop(0.0f);
  m_displayTime = reTime();
  m_updated = false;
  m_colour = qlColor(1.0f, 1.0f, 1.0f, 1.0f);
  m_yellowShown = false;
}

// A null tint leaves m_colour as it was; the stop-go picture can do without one because Render
// draws it in two fixed colours.
void gxHudComponent_Flags::Choose(qlTexture* flag, const qlColor* tint, float seconds) {
  m_current = flag;
  if (tint) m_colour = *tint;
  m_displayTime = reTime(seconds);
  m_timer.Stop(0.0f);
  m_timer.Start(0.0f);
}

void gxHudComponent_Flags::Update(float dt) {
  // Further calls before the next Render end here, and their dt is not added up.
  if (m_updated) return;
  m_updated = true;
  reCar* car = GetCar();
  coCarRaceStatus* s = coGetCarRaceStatus(car);
  if (!s) return;
  gxHeadsUpDisplayConsole* console = m_owner->GetConsole(0);
  const bool rules = g_hudRaceLinks.showRaceRules && g_hudRaceLinks.showRaceRules(car);
  const float period = g_hudRaceLinks.framePeriod ? g_hudRaceLinks.framePeriod() : 0.02f;
  const int entrants = gxHudEntrantCount();
  typedef gxHeadsUpDisplayConsole Con;
  if (s->m_blueFlagState == 2) {
    Choose(m_whiteFlag, &c_blue, dt);
    if (console && rules) {
      Con::Message m(0.01f + period, Con::Priority_Always, false);
      m.AddLine(Con::Line(gxHudString("KEY_HUD_BLUEFLAG"), Con::Color_White, nullptr, Con::Format_Centred, 0.0f));
      m.AddLine(Con::Line(gxHudString("KEY_HUD_EASE"), Con::Color_White, nullptr, Con::Format_Centred, 0.0f));
      console->Print(m);
    }
  }
  if (s->GetStopGoCount() > 0) {
    Choose(m_stopGo, nullptr, dt);
    if (console && !s->m_finishedRace && rules)
      console->Print(gxHudString("KEY_HUD_DRIVETHRU"), period, Con::Color_White, nullptr, Con::Format_Centred,
                     Con::Priority_Always, false, 5.0f);
  }
  if (s->m_yellowFlagShown && entrants >= 3) {
    m_yellowShown = true;
    Choose(m_whiteFlag, &c_yellow, dt);
    if (console && rules)
      console->Print(gxHudString("KEY_NO_OVERTAKE"), period, Con::Color_White, nullptr, Con::Format_Centred,
                     Con::Priority_Always, false, 5.0f);
  }
  // Green is chosen once, on the change from shown to not shown, so its timer can run for the
  // whole 3 seconds unless another choice replaces it. Since m_yellowShown needs at least three
  // entrants, smaller fields get no green either.
  if (!s->m_yellowFlagShown && m_yellowShown) {
    m_yellowShown = false;
    const qlColor green = Con::GetColor(Con::Color_Green);
    Choose(m_whiteFlag, &green, c_greenSeconds);
  }
  if (s->IsDisqualified()) Choose(m_whiteFlag, &c_disqualified, dt);
  if (s->m_finishedRace && !s->IsDisqualified() && !s->HasRetired()) {
    const int session = g_hudRaceLinks.sessionId ? g_hudRaceLinks.sessionId() : 0;
    if (session == 20) {
      const qlColor white(1.0f, 1.0f, 1.0f, 1.0f);
      Choose(m_chequeredFlag, &white, dt);
    } else {
      // Outside session 20 a finished car shows no flag, so this drops whatever was chosen earlier
      // in the same call.
      m_current = nullptr;
    }
  }
}

// With a display time of 20 ms the flag is still on at 18 ms (19 < 20) and off at 19 ms.
bool gxHudComponent_Flags::IsShowing() const {
  // Times are whole milliseconds, cut from float seconds: within one of the
  // display time counts as run out, so that a flag chosen for one frame
  // does not stay on for a second one.
  return m_current && m_timer.GetState() != reTimer::State_Stopped &&
         m_timer.GetTime(0.0f).TotalMilliseconds() + 1 < m_displayTime.TotalMilliseconds();
}

void gxHudComponent_Flags::Render() {
  m_updated = false;
  if (!IsShowing()) return;
  gxHudRenderStates states;
  qlImmediate::SetTexture(m_current);
  const float w = float(m_current->GetWidth()), h = float(m_current->GetHeight());
  const mlVector2D pos = m_position;
  if (m_current == m_stopGo) {
    // Upwards from their places, each picture's first row at the top.
    gxHudRenderRect(pos.x - 93.0f, pos.y - 6.0f - h, pos.x - 93.0f + w, pos.y - 6.0f, 0xFFE53F3Fu);
    gxHudRenderRect(pos.x + 93.0f, pos.y - 6.0f - h, pos.x + 93.0f + w, pos.y - 6.0f, 0xFF3FDD3Fu);
  } else {
    // Drawn at four fifths of its size with the bottom edge at pos.y + 17: a 100 by 50 picture
    // spans -42 to 38 in x and -23 to 17 in y around pos.
    gxHudRenderRect(pos.x - 42.0f, pos.y + 17.0f - 0.8f * h, pos.x - 42.0f + 0.8f * w, pos.y + 17.0f,
                    gxHudPack(m_colour));
  }
}
