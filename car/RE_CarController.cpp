/*
 * Packs and unpacks the analogue fields of a controller's input word, counts the cars holding the
 * controller, and writes or skips the link message used when there are no inputs to send. Setters
 * replace just their own bits, so they can be called in any order.
 */
#include "car/RE_CarController.h"

#include "foundation/ZOR_Debug.h"

reCarControllerLinkChannel* reCarControllerLinkChannel::s_instance = nullptr;

// The scale is 1/127: a byte of 0 gives -1, 127 gives 0 and 254 gives 1, while 255 lands just
// above 1.
float PackedToAnalog(unsigned packed, int shift) {
  return float(int((packed >> shift) & 255u) - 127) * 0.007874016f;
}

// The cast cuts towards zero, so 0.5 becomes 63 + 127 = 190.
unsigned AnalogToPacked(unsigned packed, float value, int shift, int mask) {
  int f = int(value * 127.0f) + 127;
  if (f < 0) f = 0;
  if (f > 255) f = 255;
  return (packed & ~unsigned(mask)) | (unsigned(f) << shift);
}

namespace {

// Cuts rather than rounds: 0.99 gives 14, and 15 needs a full 1.0.
unsigned Field15(float v) {
  int f = int(15.0f * v);
  if (f < 0) f = 0;
  if (f > 15) f = 15;
  return unsigned(f);
}

}  // namespace

reCarController::reCarController()
    : m_automaticGears(true), m_steeringWheel(0), m_packed(0), m_inUse(false), m_pitch(0.0f), m_references(0) {}

void reCarController::SetSteeringAnalog(float v) {
  m_packed = AnalogToPacked(m_packed, v, reCarInput_SteerShift, int(reCarInput_SteerMask));
}

void reCarController::SetAccelerationAnalog(float v) {
  m_packed = (m_packed & ~0x00000F00u) | (Field15(v) << reCarInput_AccelShift);
}

void reCarController::SetBrakeAnalog(float v) {
  m_packed = (m_packed & ~0x0000F000u) | (Field15(v) << reCarInput_BrakeShift);
}

void reCarController::SetSteeringDigital(bool left, bool right) {
  if (left)
    m_packed |= reCarInput_SteerLeft;
  else if (right)
    m_packed |= reCarInput_SteerRight;
}

void reCarController::SetPitchAnalog(float v) { m_pitch = v < -1.0f ? -1.0f : (v > 1.0f ? 1.0f : v); }

void reCarController::AddReference() {
  ++m_references;
  m_inUse = true;
}

// The count stops at 0, and with the last reference gone the inputs read as 0.
void reCarController::RemoveReference() {
  --m_references;
  if (m_references <= 0) {
    m_references = 0;
    m_inUse = false;
  }
}

void reCarController::PutNoInputMessage(unsigned char carIndex) {
  reCarControllerLinkChannel* c = reCarControllerLinkChannel::s_instance;
  if (!c) zorFATAL("reCarController -- no link channel\n");
  c->PutMessage(8);
  c->PutByte(carIndex);
  c->PutMessage(3);
}

void reCarController::SkipLinkMessageByte() {
  reCarControllerLinkChannel* c = reCarControllerLinkChannel::s_instance;
  if (!c) zorFATAL("reCarController -- no link channel\n");
  c->GetByte();
}
