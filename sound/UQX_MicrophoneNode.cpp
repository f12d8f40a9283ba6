/*
 * Passes the node's world axes, position and velocity to a device microphone on each Update.
 * Velocity comes from the change in position between two updates, so the first update, and the one
 * after SetTeleported, only records a position.
 */
#include "sound/UQX_MicrophoneNode.h"

#include "foundation/ML_Transform.h"
#include "foundation/ZOR_Debug.h"
#include "sound/UQ_AudioDevice.h"
#include "sound/UQ_Voice3D.h"

float uqxUtility::s_frameRate = 60.0f;

uqxMicrophoneNode::uqxMicrophoneNode() : m_microphone(nullptr), m_teleported(true) {
  if (!uqAudioDeviceBase::s_instance) zorFATAL("uqxMicrophoneNode: no audio device");
  m_microphone = uqAudioDeviceBase::s_instance->CreateMicrophone3D(60);
}

uqxMicrophoneNode::~uqxMicrophoneNode() {
  if (uqAudioDeviceBase::s_instance && m_microphone) uqAudioDeviceBase::s_instance->DeleteMicrophone3D(m_microphone);
}

void uqxMicrophoneNode::Update() {
  qlSceneNode::Update();
  mlTransform world;
  qlSceneUtil::BuildLocalToWorldTransform(world, this);
  const mlMatrix3x4& m = world.GetMatrix();
  m_microphone->SetOrientation(m.row[0], m.row[2]);
  const mlVector3D position = world.GetTranslation();
  m_microphone->SetPosition(position);
  const float rate = uqxUtility::GetFrameRate();
  // At a rate of 0 no velocity is worked out, and a pending teleport stays pending.
  if (rate != 0.0f) {
    if (m_teleported) {
      m_teleported = false;
    } else {
      // Distance per frame times frames per second: 0.5 units at 60 gives 30 per second, squared
      // 900, well under the limit.
      const mlVector3D v = (position - m_lastPosition) * rate;
      // A jump this fast is a cut, not motion: the last velocity stays.
      if (v.MagnitudeSquared() < c_maxSpeedSquared) {
        m_velocity = v;
        m_microphone->SetVelocity(v);
      }
    }
  }
  m_lastPosition = position;
}
