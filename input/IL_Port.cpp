/*
 * Manages the open controller ports and passes requests on to the peripherals plugged into them.
 * Open looks up a creator by ID, builds the port and records it; UpdateAll then lets the recorded
 * ports refresh their device data before their peripherals sample it. AddPeripheral applies a
 * default configuration and chooses the primary peripheral. Creators and default configurations
 * are held as plain pointers, so they must outlive their entries here.
 */
#include "input/IL_Port.h"

#include "foundation/ZOR_Debug.h"
#include "graphics/ps2/QL_PerformanceManager.h"
#include "input/IL_PeripheralConfig.h"
#include "input/IL_PortPlaystation2.h"
#include "input/IL_PortUSBPlaystation2.h"

bool g_haskUpdateCalledThisFrame = false;

std::map<ilPortID, ilPort*> ilPort::m_Ports;
std::map<ilPortID, ilPortCreatorBase*> ilPort::m_Factory;
std::map<ilPeripheralType, ilPeripheralConfig*> ilPort::m_DefaultConfig;

namespace {
ilPortCreator<ilPortPlaystation2> Port1Creator("Controller Port 1");
ilPortCreator<ilPortPlaystation2> Port2Creator("Controller Port 2");
ilPortCreator<ilPortUSBPlaystation2> USBPort1Creator("USB Controller Port 1");
ilPortCreator<ilPortUSBPlaystation2> USBPort2Creator("USB Controller Port 2");

// The display refresh count (vertical blanks).
constexpr qlPerformanceCounter c_refreshCounter = qlPerformanceCounter(6);
}  // namespace

bool CalledOnlyOncePerVBlank() {
  // Shared by all callers: the first call in a refresh returns true and uses it up. The start
  // value of -1 lets the very first call count as a change.
  static double s_lastSeen = -1.0;
  const double count = qlPerformanceManager::GetCounter(c_refreshCounter);
  const bool changed = count != s_lastSeen;
  s_lastSeen = count;
  return changed;
}

ilPort::ilPort(ilPortID id, const zorString& name, ilPeripheralType preferred)
    : ilNamedObject(name), m_id(id), m_primary(nullptr), m_preferred(preferred) {
  m_peripherals.reserve(4);
}

ilPort::~ilPort() {
  // In this destructor a derived override of DeletePeripheralInternal is no longer reached, and
  // peripherals still listed are deleted. A port that manages their lifetime itself must empty the
  // list in its own destructor.
  RemoveAllPeripherals();
  const auto open = m_Ports.find(m_id);
  // Another port may be recorded under this ID if this one was not made through Open; its entry
  // must stay.
  if (open != m_Ports.end() && open->second == this) m_Ports.erase(open);
}

ilPort* ilPort::Open(ilPortID id, ilPeripheralType preferred) {
  zorPerformanceManagerWarning("ilPort::Open() should not be called ingame\n");
  const auto open = m_Ports.find(id);
  if (open != m_Ports.end())
    zorFATAL("ilPort::Open: Port named '%s' is already open\n", open->second->Name().c_str());
  // The built-in creators are added just when the table is empty. Registering a custom creator
  // before the first Open therefore calls for an explicit RegisterBuiltInPortCreators.
  if (m_Factory.empty()) RegisterBuiltInPortCreators();
  const auto creator = m_Factory.find(id);
  if (creator == m_Factory.end() || !creator->second) return nullptr;
  ilPort* port = creator->second->Create(id, preferred);
  if (!port) return nullptr;
  // Recorded after construction, so OpenPort does not find the port while its constructor runs.
  m_Ports[id] = port;
  if (!port->m_primary && !port->m_peripherals.empty()) port->m_primary = port->m_peripherals.front();
  return port;
}

ilPort* ilPort::OpenPort(ilPortID id) {
  const auto open = m_Ports.find(id);
  return open != m_Ports.end() ? open->second : nullptr;
}

void ilPort::RegisterCreator(ilPortID id, ilPortCreatorBase* creator) { m_Factory[id] = creator; }

void ilPort::RegisterBuiltInPortCreators() {
  RegisterCreator(0, &Port1Creator);
  RegisterCreator(1, &Port2Creator);
  RegisterCreator(2, &USBPort1Creator);
  RegisterCreator(3, &USBPort2Creator);
}

void ilPort::SetDefaultConfig(ilPeripheralConfig* config) {
  // Takes effect for peripherals added later; those already plugged in keep their mapping.
  if (config) m_DefaultConfig[config->Type()] = config;
}

void ilPort::ClearDefaultConfigs() { m_DefaultConfig.clear(); }

ilPeripheralConfig* ilPort::DefaultConfig(ilPeripheralType type) {
  const auto c = m_DefaultConfig.find(type);
  return c != m_DefaultConfig.end() ? c->second : nullptr;
}

void ilPort::UpdateAll(bool track) {
  bool first = true;
  // A port may not open or close another while updating, so the map is stable.
  for (auto& open : m_Ports) {
    open.second->Update(first, track);
    first = false;
  }
  // Set after the loop, so ports that test the flag while updating see the result of the previous
  // UpdateAll.
  g_haskUpdateCalledThisFrame = !CalledOnlyOncePerVBlank();
}

void ilPort::Update(bool first, bool track) {
  // The port refreshes the raw data first; in the other order the peripherals would sample the
  // previous frame's bytes.
  UpdateInternal(first);
  for (ilPeripheral* p : m_peripherals) p->Update(track);
}

void ilPort::AddPeripheral(ilPeripheral* p) {
  if (!p) return;
  // With preferred type 1, a digital pad (2) added first becomes primary and a Dual Shock 2 (1)
  // added next replaces it; a second Dual Shock 2 does not.
  if (!m_primary || (p->Type() == m_preferred && m_primary->Type() != m_preferred)) m_primary = p;
  ilPeripheralConfig* own = DefaultConfig(p->Type());
  if (own) {
    p->Configure(own, true);
  } else {
    // No default for this exact type: the lowest-numbered one the peripheral accepts is used. A
    // digital pad with defaults for 0 and 1 takes 0.
    for (auto& c : m_DefaultConfig)
      if (p->Configure(c.second, true)) break;
  }
  m_peripherals.push_back(p);
}

void ilPort::RemoveAllPeripherals() {
  while (!m_peripherals.empty()) {
    ilPeripheral* p = m_peripherals.front();
    m_peripherals.erase(m_peripherals.begin());
    DeletePeripheralInternal(p);
  }
  // Null clears the primary but leaves m_preferred alone, so the preference survives unplugging.
  SetPrimaryPeripheral(nullptr);
}

void ilPort::SetPrimaryPeripheral(ilPeripheral* p) {
  m_primary = p;
  if (p) m_preferred = p->Type();
}

ilPeripheral* ilPort::WithAttribute(uint32_t attribute) const {
  if (m_primary && (m_primary->Attributes() & attribute)) return m_primary;
  for (ilPeripheral* p : m_peripherals)
    if (p->Attributes() & attribute) return p;
  return nullptr;
}

void ilPort::Vibrate(float gate, float strength, int unused) {
  if (ilPeripheral* p = WithAttribute(ilPeripheralAttribute_Vibration)) p->Vibrate(gate, strength, unused);
}

void ilPort::StopVibration() {
  if (ilPeripheral* p = WithAttribute(ilPeripheralAttribute_Vibration)) p->StopVibration();
}

void ilPort::ApplyForceFeedback(int effect, const void* data) {
  if (ilPeripheral* p = WithAttribute(ilPeripheralAttribute_ForceFeedback)) p->ApplyForceFeedback(effect, data);
}

void ilPort::StopForceFeedback() {
  if (ilPeripheral* p = WithAttribute(ilPeripheralAttribute_ForceFeedback)) p->StopForceFeedback();
}

void ilPort::ApplyForceFeedbackNow() {
  if (ilPeripheral* p = WithAttribute(ilPeripheralAttribute_ForceFeedback)) p->ApplyForceFeedbackNow();
}
