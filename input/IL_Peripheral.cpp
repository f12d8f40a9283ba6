/*
 * Turns the raw state of a controller's inputs into button masks and axis values. Configure offers
 * the inputs by name to a configuration, which fills in the button masks and the axis slot table.
 * Update then samples the buttons into the held mask, while AxisValue computes an axis on demand
 * through its slot, using the scale and offset that SetRange derived.
 */
#include "input/IL_Peripheral.h"

#include <cmath>

#include "input/IL_PeripheralConfig.h"

namespace {
// The position is the type number, so the order must match the ilPeripheralType values; both
// lookup directions rest on this table.
const char* const c_typeNames[] = {"Dual Shock(R)",      "Dual Shock 2(R)",      "Digital Controller",
                                   "Joystick",           "NeGcon(R)",            "Namco(R) Gun",
                                   "MemoryCard",         "Logitech USB Wheel A", "Logitech USB Wheel B",
                                   "SteeringWheel"};
constexpr int c_numTypeNames = int(sizeof(c_typeNames) / sizeof(c_typeNames[0]));

std::map<zorString, ilPeripheralType> BuildNameToType() {
  std::map<zorString, ilPeripheralType> m;
  for (int i = 0; i < c_numTypeNames; ++i) m[c_typeNames[i]] = i;
  return m;
}
}  // namespace

const std::map<zorString, ilPeripheralType> g_NameToType = BuildNameToType();

const char* ilPeripheralTypeName(ilPeripheralType type) {
  return type >= 0 && type < c_numTypeNames ? c_typeNames[type] : nullptr;
}

ilSymbolicMapping::const_iterator ilSymbolicMapping::find_by_value(unsigned value) const {
  for (const_iterator i = m_map.begin(); i != m_map.end(); ++i)
    if (i->second == value) return i;
  return m_map.end();
}

// ---------------------------------------------------------------------------
// Axes

float ilAxisInput::Value() { return m_offset + m_scale * float(RawValue()); }

void ilAxisInput::SetRange(float min, float max) {
  const int rawMin = RawMinValue();
  const int rawMax = RawMaxValue();
  // Raw 0 to 255 onto -1 to 1 gives scale 2/255 and offset -1, so raw 255 reads 1. Equal raw ends
  // would divide by zero; scale 0 makes the axis read min instead.
  m_scale = rawMax != rawMin ? (max - min) / float(rawMax - rawMin) : 0.0f;
  m_offset = min - m_scale * float(rawMin);
}

ilAxisWithDeadZoneInput::ilAxisWithDeadZoneInput(const zorString& name)
    : ilAxisInput(name),
      m_deadZone(0.3f),
      m_rangeMin(-1.0f),
      m_rangeMax(1.0f),
      m_centre(0.0f),
      m_lastValue(0.0f),
      m_previousValue(0.0f) {}

void ilAxisWithDeadZoneInput::SetRangeWithDeadZone(float min, float max, float deadZone) {
  SetRange(min, max);
  m_rangeMin = min;
  m_rangeMax = max;
  m_deadZone = deadZone;
  m_centre = (min + max) / 2.0f;
}

// A call shifts the reading history, so calling twice in a frame can make a moving stick look at
// rest.
float ilAxisWithDeadZoneInput::Value() {
  const float v = m_offset + m_scale * float(RawValue());
  float result;
  const bool atRest = m_lastValue == m_previousValue || m_lastValue == v || m_previousValue == v;
  // Inside the dead zone, a reading becomes the new centre once two of the last three agree. With
  // range -1 to 1, resting at 0.1 reads 0; a push to 0.55 then gives 0.45 / 0.9 = 0.5, and both
  // ends still reach full deflection.
  if (std::fabs(v) < m_deadZone && atRest) {
    m_centre = v;
    result = (m_rangeMin + m_rangeMax) / 2.0f;
  } else if (v <= m_centre) {
    const float span = m_centre - m_rangeMin;
    result = span != 0.0f ? m_rangeMin * (m_centre - v) / span : m_rangeMin;
  } else {
    const float span = m_rangeMax - m_centre;
    result = span != 0.0f ? m_rangeMax * (v - m_centre) / span : m_rangeMax;
  }
  m_previousValue = m_lastValue;
  m_lastValue = v;
  return result;
}

// ---------------------------------------------------------------------------
// Peripheral

ilPeripheral::ilPeripheral(ilPeripheralType type, const zorString& name)
    : ilNamedObject(name),
      m_type(type),
      m_attributes(0),
      m_configured(false),
      m_numAxes(0),
      m_held(0),
      m_previousHeld(0) {
  for (ilAxisInput*& slot : m_axisSlots) slot = nullptr;
}

ilPeripheral::~ilPeripheral() {
  // The peripheral owns the inputs added to it; m_axisSlots merely points at some of the same
  // axes.
  for (ilButtonInput* b : m_buttons) delete b;
  for (auto& a : m_axes) delete a.second;
}

bool ilPeripheral::AcceptsConfig(const ilPeripheralConfig* config) const {
  return config && config->Type() == m_type;
}

void ilPeripheral::Update(bool track) {
  // Saved before the mask is cleared, because ButtonDown is the held bits that are absent from it.
  m_previousHeld = m_held;
  m_held = 0;
  UpdateInternal();
  for (ilButtonInput* b : m_buttons)
    if (b->Mask() != 0 && b->IsDown()) m_held |= b->Mask();
}

float ilPeripheral::AxisValue(unsigned slot) {
  if (slot >= c_numAxisSlots || !m_axisSlots[slot]) return 0.0f;
  return m_axisSlots[slot]->Value();
}

bool ilPeripheral::Configure(const ilPeripheralConfig* config, bool keepExisting) {
  if (!AcceptsConfig(config)) return false;
  // Without keepExisting, inputs the configuration does not name lose their action; with it they
  // keep what an earlier one gave them.
  if (!keepExisting) {
    for (ilButtonInput* b : m_buttons) b->SetMask(0);
    for (ilAxisInput*& slot : m_axisSlots) slot = nullptr;
  }
  std::map<zorString, ilButtonInput*> buttons;
  for (ilButtonInput* b : m_buttons) buttons[b->Name()] = b;
  std::map<zorString, ilAxisInput*> axes;
  for (auto& a : m_axes) axes[a.second->Name()] = a.second;
  config->ApplyFlags(buttons, axes, m_axisSlots);
  m_configured = true;
  return true;
}
