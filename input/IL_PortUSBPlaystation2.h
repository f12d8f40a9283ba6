#pragma once
// Steering wheels on the console's USB ports over the wheel library
// (platform/lgdev/lgdev.h). The two USB ports share one enumeration state:
// while no wheel is open they ask the library each frame whether the device
// list changed; an open wheel is read asynchronously every frame, so its
// inputs see the position of the frame before. Wheels queue force requests
// and apply them once per frame; connecting one runs a calibration sweep that
// blocks for about 1.4 seconds (of the field clock). Main thread only.
#include <cstdint>

#include "input/IL_PortPlaystation2.h"
#include "platform/lgdev/lgdev.h"

class ilUSBWheelPlaystation2 : public ilPeripheralPlaystation2 {
 public:
  static constexpr int c_queueSize = 5;
  struct Request {
    int kind;
    lgDevForceEffect effect;
  };

  ~ilUSBWheelPlaystation2() override {}
  // Kinds 0-2 set and start the effect of that slot (an effect is needed),
  // 3 switches the device's own centring off, 4 on again; others are ignored.
  // Requests beyond five are dropped.
  void ApplyForceFeedback(int kind, const void* effect) override;
  // Queues kind -1: stop the effects of slots 1 and 2.
  void StopForceFeedback() override;
  void ApplyForceFeedbackNow() override;
  void UpdateInternal() override {}

  void SetHandle(int handle) { m_handle = handle; }
  int Handle() const { return m_handle; }
  void Connect();
  void ApplyCalibrationForces();

  int QueuedCount() const { return m_queued; }
  int EffectID(int slot) const { return slot >= 0 && slot < 3 ? m_effectID[slot] : -1; }
  bool CentringOn() const { return m_centring; }

 protected:
  ilUSBWheelPlaystation2(ilPeripheralType type, const char* name, uint8_t* buffer);
  void AddWheelAndPedals();

 private:
  int m_handle;
  int m_effectID[3];
  bool m_centring;
  Request m_queue[c_queueSize];
  int m_queued;
};

class ilLogitechUSBWheelAPlaystation2 : public ilUSBWheelPlaystation2 {
 public:
  explicit ilLogitechUSBWheelAPlaystation2(uint8_t* buffer);
};

class ilLogitechUSBWheelBPlaystation2 : public ilUSBWheelPlaystation2 {
 public:
  explicit ilLogitechUSBWheelBPlaystation2(uint8_t* buffer);
};

class ilPortUSBPlaystation2 : public ilPort {
 public:
  static constexpr int c_bufferSize = 9;

  ilPortUSBPlaystation2(ilPortID id, const zorString& name, ilPeripheralType preferred);
  ~ilPortUSBPlaystation2() override;
  void UpdateInternal(bool first) override;
  void DeletePeripheralInternal(ilPeripheral* peripheral) override {}

  void EnumeratePeripherals();
  void ReadPeripheral();
  void InitialisePeripherals();
  void ShutdownPeripherals();
  ilPeripheral* CreatePeripheral(ilPeripheralType type);
  // The record's fields as the wheels' inputs read them.
  static void LogitechPositionToBuffer(const lgDevPosition& position, uint8_t* buffer);
  void LogitechPositionToBuffer(const lgDevPosition& position) { LogitechPositionToBuffer(position, m_buffer); }

  int UsbPortNumber() const { return m_usbPort; }
  int Handle() const { return m_handle; }
  const uint8_t* WheelBuffer() const { return m_buffer; }

  static int NumDevices() { return s_numDevs; }
  static int EnumHint() { return s_enumHint; }

 private:
  void ResetPosition();

  lgDevDeviceDesc m_device;
  lgDevPosition m_position;
  int m_usbPort;
  ilLogitechUSBWheelAPlaystation2* m_wheelA;
  ilLogitechUSBWheelBPlaystation2* m_wheelB;
  uint8_t m_buffer[c_bufferSize];
  int m_handle;

  static int s_NumRefs;
  static int s_numDevs;
  static int s_enumHint;
  static bool s_port1Checked;
  static bool s_port2Checked;
  static bool s_waitingOnEnum;
};
