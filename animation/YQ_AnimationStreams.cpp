/*
 * Stores, copies and plays a set of animation channels. A stream owns its channels, keeps the
 * greatest channel length and holds the default settings; a controller made from it copies those
 * settings and creates an instance of each channel for its actor. Update passes the frame time to
 * the base controller, Apply samples the bound channels at the current time and weight, and Reset
 * undoes that only after an Apply, which m_applied records. Bound entries point at the stream's
 * own channels, so the stream must keep them while a controller uses them.
 */
#include "animation/YQ_AnimationStreams.h"

#include "animation/YQ_AnimationActor.h"
#include "animation/YQ_AnimationSerialise.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/scene/QL_SceneNodeLoader.h"

const zorString yqAnimationSource_StreamName("yqAnimationStream");

// Objects in one source file are constructed in the order of their definition, so the name passed
// here has to stay defined above.
yqAnimationSourceFactoryOf<yqAnimationStream> yqAnimationStreamFactoryInstance(yqAnimationSource_StreamName);

namespace {

// Below this squared weight a stream is not worth applying.
constexpr float c_minimumWeightSquared = 1.0e-6f;
// Apply does nothing below this value; 0.5 itself still passes.
constexpr float c_minimumLOD = 0.5f;
constexpr int c_setupLabelWidth = 20;

template <typename T>
void Labelled(bqSerialiser& s, const char* label, T& v) {
  s.TextLabel(label);
  s.Serialise(v);
  s.TextNewLine();
}

}  // namespace

// ---------------------------------------------------------------- setup

yqAnimationControllerSetup::yqAnimationControllerSetup()
    : playing(false),
      paused(false),
      disabled(false),
      time(0.0f),
      speed(1.0f),
      weight(1.0f),
      reverse(false),
      playbackType(yqAnimationPlayback_Once),
      priority(0.5f),
      lod(1.0f) {}

// The same calls read and write, so their order is the stored layout.
void yqAnimationControllerSetup::SerialiseData(bqSerialiser& s) {
  s.BeginBlock("DefaultControllerParameters");
  int version = 1;  // read, not checked
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  // The serialiser is shared with the caller, so its label width is put back at the end.
  const int width = s.LabelWidth();
  s.SetLabelWidth(c_setupLabelWidth);
  // The enum travels as an int: loaded here for writing, cast back below after reading.
  int type = playbackType;
  Labelled(s, "playing:", playing);
  Labelled(s, "paused:", paused);
  Labelled(s, "time:", time);
  Labelled(s, "speed:", speed);
  Labelled(s, "weight:", weight);
  Labelled(s, "reverse:", reverse);
  Labelled(s, "playbackType:", type);
  Labelled(s, "priority:", priority);
  Labelled(s, "LOD:", lod);
  playbackType = yqAnimationPlaybackType(type);
  s.SetLabelWidth(width);
  s.EndBlock("DefaultControllerParameters");
}

// ---------------------------------------------------------------- stream

yqAnimationStream::yqAnimationStream() : m_length(0.0f) {}

yqAnimationStream::~yqAnimationStream() { DeleteChannels(); }

void yqAnimationStream::DeleteChannels() {
  for (yqAnimationChannel* c : m_channels) delete c;
  m_channels.clear();
}

// The first channel sets the length whatever its sign, and later ones only raise it: 2, 5, 3 gives
// 5, while -2, -1 gives -1 rather than 0. Without channels it is 0.
void yqAnimationStream::UpdateLength() {
  m_length = 0.0f;
  bool any = false;
  for (const yqAnimationChannel* c : m_channels) {
    if (!c) continue;
    const float length = c->GetLength();
    if (!any || length > m_length) m_length = length;
    any = true;
  }
}

void yqAnimationStream::AddChannel(yqAnimationChannel* channel) {
  m_channels.push_back(channel);
  UpdateLength();
}

void yqAnimationStream::TransformCoordinates(const mlTransform& t) {
  for (yqAnimationChannel* c : m_channels)
    if (c) c->TransformCoordinates(t);
}

int yqAnimationStream::GetMemorySize() const {
  int size = yqAnimationSource::GetMemorySize() + 48 + 4 * GetChannelCount();
  for (const yqAnimationChannel* c : m_channels)
    if (c) size += c->GetMemorySize();
  return size;
}

yqAnimationSource* yqAnimationStream::Clone() const {
  yqAnimationStream* clone = new yqAnimationStream;
  clone->SetName(GetName());
  clone->m_length = m_length;
  clone->m_setup = m_setup;
  // Null entries are copied as null, so channel indices match those of the source.
  for (const yqAnimationChannel* c : m_channels) clone->m_channels.push_back(c ? c->Clone() : nullptr);
  return clone;
}

const zorString& yqAnimationStream::GetAnimatedNodeName(int index) const {
  const yqAnimationChannel* c = m_channels[index];
  return c ? c->GetName() : zorEmptyString;
}

yqAnimationController* yqAnimationStream::GetController(yqAnimationActor* actor) {
  return new yqAnimationControllerStream(actor, this);
}

void yqAnimationStream::SerialiseData(bqSerialiser& s) {
  const int version = s.IsInput() ? g_animationSourceBaseDataVersion : GetCodeVersion();
  if (s.IsInput()) {
    DeleteChannels();
    // Version 1 stores no settings and version 2 only the playback type and speed; the reset gives
    // the others their defaults instead of values from an earlier load.
    m_setup = yqAnimationControllerSetup();
  }
  if (version >= 3) {
    m_setup.SerialiseData(s);
    bqSkipTextWhiteSpace(s);
  } else if (version == 2) {
    int type = m_setup.playbackType;
    qlSerialise(s, type, "animationPlaybackType");
    m_setup.playbackType = yqAnimationPlaybackType(type);
    s.TextFormatting("defaultPlaybackSpeed:\t");
    s.Serialise(m_setup.speed);
    s.TextNewLine();
  }
  // Null entries are not written, so three entries with one null store a count of 2. When reading,
  // the list is already empty and the stored count replaces the 0.
  int count = 0;
  for (const yqAnimationChannel* c : m_channels)
    if (c) ++count;
  s.TextFormatting("channelCount\t");
  s.Serialise(count);
  s.TextNewLine();
  if (!s.Good()) return;
  s.BeginBlock("channelArray");
  if (s.IsInput()) {
    // One block at a time: a damaged count allocates no more than the file
    // holds.
    for (int i = 0; i < count && s.Good() && !s.BlockEnded(); ++i) {
      const int at = s.Tell();
      // Peeking leaves the block unread, so either Serialise or SkipBlock below can take it from
      // its start.
      const zorString type = s.PeekBlockType();
      if (!s.Good()) break;
      yqAnimationChannel* channel = yqAnimationChannel::GetNewChannel(type);
      if (!channel) {
        yqAnimationManager::FileLoadError(
            zorFormatString("Unrecognised channelType: %s in stream: %s", type.c_str(), GetName().c_str()));
        s.SkipBlock();
      } else {
        channel->Serialise(s);
      }
      // An unknown type is stored as null, which keeps later channels at their index in the file.
      m_channels.push_back(channel);
      // A pass that has not moved forward would repeat at the same place up to count times;
      // marking the serialiser bad ends the loop.
      if (s.Tell() <= at) s.SetGood(false);
    }
  } else {
    for (yqAnimationChannel* c : m_channels)
      if (c) c->Serialise(s);
  }
  s.EndBlock(c_defaultComment);
  UpdateLength();
}

// ---------------------------------------------------------------- stream controller

yqAnimationControllerStream::yqAnimationControllerStream(yqAnimationActor* actor, yqAnimationStream* stream)
    : yqAnimationController(stream, actor), m_applied(false) {
  // The settings are copied once, so a later change to the stream's defaults reaches only
  // controllers made afterwards.
  yqAnimationControllerSetup setup;
  stream->GetDefaultControllerSetup(setup);
  m_playing = setup.playing;
  m_paused = setup.paused;
  m_time = setup.time;
  m_speed = setup.speed;
  m_weight = setup.weight;
  m_reverse = setup.reverse;
  m_playbackType = setup.playbackType;
  m_priority = setup.priority;
  m_lod = setup.lod;
  for (int i = 0; i < stream->GetChannelCount(); ++i) {
    yqAnimationChannel* channel = stream->GetChannel(i);
    if (!channel) continue;
    // A channel that yields no instance is left out, so bound indices can differ from channel
    // indices.
    if (yqAnimationChannel::InstanceData* instance = channel->CreateInstance(actor))
      m_bound.push_back(BoundChannel{channel, instance, false});
  }
}

yqAnimationControllerStream::~yqAnimationControllerStream() {
  for (BoundChannel& b : m_bound) delete b.instance;
  m_bound.clear();
}

void yqAnimationControllerStream::Disable(const std::type_info& channelType, bool flag) {
  for (BoundChannel& b : m_bound)
    if (typeid(*b.channel) == channelType) b.disabled = flag;
}

void yqAnimationControllerStream::Update(float frameTime) {
  if (!m_disabled && m_playing) yqAnimationController::Update(frameTime);
}

void yqAnimationControllerStream::Apply() {
  if (m_disabled || !m_playing) return;
  const float screenSize = m_actor->GetScreenSize();
  if (m_source->GetMinimumScreenSize() > screenSize) return;
  if (m_lod < c_minimumLOD) return;
  // Squaring makes the test independent of sign: the limit is a magnitude of 0.001, so 0.0005 is
  // skipped and 0.002 is applied. A skipped controller still counts as applied.
  if (m_weight * m_weight < c_minimumWeightSquared) {
    m_applied = true;
    return;
  }
  for (BoundChannel& b : m_bound) {
    if (b.disabled || b.channel->GetMinimumScreenSize() > screenSize) continue;
    b.channel->ApplyToNode(b.instance, m_time, m_weight);
  }
  m_applied = true;
}

void yqAnimationControllerStream::Reset() {
  if (m_disabled || !m_applied) return;
  // This includes channels that Apply passed over for screen size or weight. Clearing the flag
  // afterwards makes a second Reset do nothing until the next Apply.
  for (BoundChannel& b : m_bound)
    if (!b.disabled) b.channel->ResetNode(b.instance);
  m_applied = false;
}
