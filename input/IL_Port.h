#pragma once
// Controller ports: where peripherals plug in. A port holds the peripherals
// found there, answers button, axis and actuator requests through its primary
// peripheral, and keeps three registries: the open ports by ID, the port
// creators by ID and the default configuration of each peripheral type
// (pointed at, owned by the input system). Open ports at start-up: it may
// load I/O-processor modules. Main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "input/IL_Peripheral.h"

class ilPeripheralConfig;

// 0 "Controller Port 1", 1 "Controller Port 2", 2 "USB Controller Port 1",
// 3 "USB Controller Port 2".
typedef int ilPortID;

// Set when the ports were updated a second time within one display refresh.
extern bool g_haskUpdateCalledThisFrame;

// True the first time it is called in each display refresh.
bool CalledOnlyOncePerVBlank();

class ilPort;

class ilPortCreatorBase {
 public:
  virtual ~ilPortCreatorBase() {}
  virtual ilPort* Create(ilPortID id, ilPeripheralType preferred) const = 0;
};

template <class T>
class ilPortCreator : public ilPortCreatorBase {
 public:
  explicit ilPortCreator(const char* name) : m_name(name) {}
  ilPort* Create(ilPortID id, ilPeripheralType preferred) const override {
    return new T(id, m_name, preferred);
  }

 private:
  zorString m_name;
};

class ilPort : public ilNamedObject {
 public:
  ilPort(ilPortID id, const zorString& name, ilPeripheralType preferred);
  virtual bool SoftResetIsPressed() { return false; }
  virtual ~ilPort();
  virtual void UpdateInternal(bool first) {}
  virtual void DeletePeripheralInternal(ilPeripheral* peripheral) { delete peripheral; }

  // Null when no creator is registered for the ID or it made none. Opening
  // an ID that is open is fatal.
  static ilPort* Open(ilPortID id, ilPeripheralType preferred);
  static void RegisterCreator(ilPortID id, ilPortCreatorBase* creator);
  static void RegisterBuiltInPortCreators();
  static void SetDefaultConfig(ilPeripheralConfig* config);
  // Forgets every default configuration (their owner is deleting them).
  static void ClearDefaultConfigs();
  static ilPeripheralConfig* DefaultConfig(ilPeripheralType type);
  static void UpdateAll(bool track);
  // Null when the ID is not open.
  static ilPort* OpenPort(ilPortID id);

  void Update(bool first, bool track);
  void AddPeripheral(ilPeripheral* peripheral);
  void RemoveAllPeripherals();
  void SetPrimaryPeripheral(ilPeripheral* peripheral);
  ilPeripheral* PrimaryPeripheral() const { return m_primary; }
  ilPortID GetID() const { return m_id; }
  ilPeripheralType PreferredType() const { return m_preferred; }
  const std::vector<ilPeripheral*>& Peripherals() const { return m_peripherals; }

  uint32_t ButtonDown() const { return m_primary ? m_primary->ButtonDown() : 0; }
  uint32_t ButtonCurrent() const { return m_primary ? m_primary->ButtonCurrent() : 0; }
  float AxisValue(unsigned slot) const { return m_primary ? m_primary->AxisValue(slot) : 0.0f; }

  // Sent to the primary peripheral when it has the attribute, else to the
  // first one that has it, else nowhere.
  void Vibrate(float gate, float strength, int unused);
  void StopVibration();
  void ApplyForceFeedback(int effect, const void* data);
  void StopForceFeedback();
  void ApplyForceFeedbackNow();

 private:
  ilPort(const ilPort&) = delete;
  ilPort& operator=(const ilPort&) = delete;
  ilPeripheral* WithAttribute(uint32_t attribute) const;

  ilPortID m_id;
  std::vector<ilPeripheral*> m_peripherals;
  ilPeripheral* m_primary;
  ilPeripheralType m_preferred;

  static std::map<ilPortID, ilPort*> m_Ports;
  static std::map<ilPortID, ilPortCreatorBase*> m_Factory;
  static std::map<ilPeripheralType, ilPeripheralConfig*> m_DefaultConfig;
};
