/*
 * Draws the player's aid names with optional physics read-outs, and a braking sign that fades in.
 * Both components fetch the car through GetCar() on each draw and return early when the data they
 * need is absent. The aid labels are looked up once, on construction, while states and readings
 * come from the car's physics and its workshop at draw time. For the sign, g_hudReadCar gives the
 * car's speed and the replaceable s_referenceSpeed the two reference speeds, which Opacity turns
 * into the rectangle's alpha.
 */
#include "view/GX_HudDrivingAids.h"

#include <algorithm>

#include "car/RE_Car.h"
#include "car/RE_CarPhysics.h"
#include "car/RE_CarPhysicsManager.h"
#include "car/RE_CarPhysicsWheel.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"
#include "graphics/assets/QL_Texture.h"
#include "graphics/ps2/QL_ImmediateMode.h"
#include "metagame/MG_CarTransforms.h"
#include "metagame/MG_Race.h"
#include "metagame/MG_Track.h"
#include "metagame/MG_Utilities.h"
#include "race/RE_Entrant.h"
#include "racerender/RE_TextureArchive.h"
#include "view/GX_HeadsUpDisplay.h"

namespace {
const qlColor c_aidActive(0.95f, 0.1f, 0.0f, 1.0f);
}

bool gxHudComponent_DrivingAids::s_showPhysicsInfo = false;

// The texts are copied once, so g_hudRaceLinks.text has to be set before construction; without it
// gxHudString hands back the key, which would then stay on screen as the label.
gxHudComponent_DrivingAids::gxHudComponent_DrivingAids() {
  m_tc[0] = gxHudString("KEY_HUD_TC0");
  m_tc[1] = gxHudString("KEY_HUD_TC1");
  m_tc[2] = gxHudString("KEY_HUD_TC2");
  m_ibs = gxHudString("KEY_HUD_IBS");
}

void gxHudComponent_DrivingAids::Render() {
  reCar* car = GetCar();
  const reEntrant* entrant = gxHudEntrantOfCar(car);
  // Only a car known to belong to an AI entrant is left out; one with no entrant in the standings,
  // for which the lookup returns null, still gets its labels.
  if (entrant && entrant->GetType() == reEntrant::Type_AI) return;
  const reCarPhysics* physics = car ? car->GetPhysics() : nullptr;
  const reCarPhysicsWorkshop* setup = physics ? physics->m_workshop : nullptr;
  if (!setup) return;
  const mlVector2D pos = TransformPosition(m_position);
  gxText2DAdaptor& font = gxHudFont(2);
  font.SetSizeScale(1.0f);

  const int level = setup->m_tractionControl;
  const std::string& tc = m_tc[level == 0 ? 0 : level == 1 ? 1 : 2];
  font.SetColor(physics->m_tractionControlActive ? c_aidActive : level == 0 ? qlColorGrey : qlColorWhite);
  const float l = font.GetLength(tc.c_str());
  // Right-aligned to end 132 units from pos: a text 30 wide starts at 102, and the braking label
  // then starts at 62.
  font.Render(tc.c_str(), pos + mlVector2D(132.0f - l, 1.7f), 0.0f);
  if (setup->m_abs) {
    // Set off by the traction-control text's width, so the pair keeps its gap.
    font.SetColor(physics->m_absActive ? c_aidActive : qlColorWhite);
    font.Render(m_ibs.c_str(), pos + mlVector2D(92.0f - l, 1.7f), 0.0f);
  }

  if (!s_showPhysicsInfo) return;
  static const char* const c_compounds[4] = {"SOFT", "HARD", "WET", "INTER"};
  const int compound = int(setup->m_tyreType);
  const reCarPhysicsManager* manager = reCarPhysicsManager::GetInstance();
  float grip[4];
  for (int i = 0; i < 4; ++i) {
    const reCarWheelState* w = physics->GetWheel(i);
    // Without a wheel state or static data the read-out shows 0.00. Indices 0 to 3 are labelled
    // FL, FR, RL and RR below.
    grip[i] = w && setup->m_staticData ? setup->GetGripMultiplier(w->m_wear) : 0.0f;
  }
  const zorString lines[7] = {
      zorFormatString("TWARP: %.3f", double(physics->m_currentTimeWarp)),
      zorFormatString("FUEL: %.2f", double(setup->m_fuel.value)),
      zorFormatString("TRACK WET: %.2f", double(manager ? manager->GetWetness() : 0.0f)),
      zorString("TYRE: ") + (compound >= 0 && compound < 4 ? c_compounds[compound] : "UNKNOWN"),
      zorFormatString("RL%.2f RR%.2f", double(grip[2]), double(grip[3])),
      zorFormatString("FL%.2f FR%.2f", double(grip[0]), double(grip[1])),
      zorString("TYRE GRIP"),
  };
  font.SetColor(qlColorWhite);
  for (int i = 0; i < 7; ++i) font.Render(lines[i].c_str(), pos + mlVector2D(0.0f, 21.7f + 20.0f * float(i)), 0.0f);
}

bool (*gxHudComponent_BrakingSuggestion::s_referenceSpeed)(float, float*) =
    gxHudComponent_BrakingSuggestion::MetaGameReferenceSpeed;

bool gxHudComponent_BrakingSuggestion::MetaGameReferenceSpeed(float position, float* speed) {
  const mgTrack* track = mgRace::s_instance ? mgRace::s_instance->GetTrack() : nullptr;
  const mgCarTransforms* t = track ? track->GetCarTransforms() : nullptr;
  // Without a reference lap there is nothing to compare with.
  if (!t || t->GetTransforms().empty()) return false;
  mlVector3D at;
  mlQuaternion orientation;
  mgUtilities::ExtrapolatePlacementFromNormalisedPosition(position, &at, &orientation, speed, nullptr);
  return true;
}

gxHudComponent_BrakingSuggestion::gxHudComponent_BrakingSuggestion() : m_texture(nullptr) {
  if (reTextureArchive* archive = reTextureArchive::s_instance) {
    reTextureArchiveDirectoryContext directory("");
    archive->SetClassForNewTextures(reTextureArchive::TextureClass(6));
    m_texture = archive->GetTexture("hud/stopsign");
  }
}

// The sign is invisible up to 1 m/s above r1 and solid from 21 m/s above it. With v = 50, r0 = 45
// and r1 = 40 the result is (50 - 40 - 1) / 20 = 0.45. Equal reference speeds still count as a
// braking zone.
float gxHudComponent_BrakingSuggestion::Opacity(float v, float r0, float r1) {
  if (r0 < r1) return 0.0f;  // the reference speeds up ahead: no braking zone
  return std::min(1.0f, std::max(0.0f, (v - r1 - 1.0f) / 20.0f));
}

void gxHudComponent_BrakingSuggestion::Render() {
  reCar* car = GetCar();
  const reCarPhysics* physics = car ? car->GetPhysics() : nullptr;
  if (!physics || physics->m_assistActive || !m_texture) return;
  gxHudRenderStates states;
  // The point looked at lies 0.003 of normalised position ahead of the car, and r0 is read 0.0001
  // before it, so the pair tells whether the reference lap slows there. If either lookup fails, a
  // stays 0 and the sign is drawn fully transparent.
  const float n = mgUtilities::GetNormalisedPosition(car) + 0.003f;
  float r0 = 0.0f, r1 = 0.0f, a = 0.0f;
  if (s_referenceSpeed && s_referenceSpeed(n, &r1) && s_referenceSpeed(n - 0.0001f, &r0))
    a = Opacity(g_hudReadCar(car).speed, r0, r1);
  qlImmediate::SetTexture(m_texture);
  const uint32_t alpha = uint32_t(a * 255.0f);
  qlImmediate::SetBlendMode(qlImmediate::BlendMode_Transparent);
  // Up from its position, the picture's first row at the top.
  gxHudRenderRect(m_position.x, m_position.y - float(m_texture->GetHeight()),
                  m_position.x + float(m_texture->GetWidth()), m_position.y, (alpha << 24) | 0x00FFFFFFu);
  qlImmediate::SetTexture(nullptr);
}
