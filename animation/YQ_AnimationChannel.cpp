/*
 * Ties a named animation channel to a node of an actor, and copies, reads and writes channels of
 * whatever concrete type GetChannelType names. CreateInstance finds the node and GetInstanceData
 * fills a separate instance with the actor's record and effects, so the channel's own name and
 * minimum size stay independent of the actor. Clone and Serialise do the common part and leave the
 * rest to CloneData and SerialiseData.
 */
#include "animation/YQ_AnimationChannel.h"

#include "animation/YQ_AnimationActor.h"
#include "foundation/BQ_Serialiser.h"
#include "graphics/ps2/QLX_EffectGroup.h"

yqAnimationChannel::yqAnimationChannel() : m_name(""), m_minimumScreenSize(0.0f) {}

yqAnimationChannel::~yqAnimationChannel() {}

int yqAnimationChannel::GetMemorySize() const { return 12 + int(m_name.size()); }

void yqAnimationChannel::CloneData(yqAnimationChannel& target) const {
  target.m_name = m_name;
  target.m_minimumScreenSize = m_minimumScreenSize;
}

yqAnimationChannel::InstanceData* yqAnimationChannel::GetInstanceData(yqAnimationActorNodeData* record,
                                                                      InstanceData* existing) {
  InstanceData* instance = existing ? existing : new InstanceData;
  instance->effects.clear();
  instance->prototypeEffects.clear();
  instance->effectCount = 0;
  if (record) {
    record->flags |= yqAnimationNodeFlag_Channel;
    const qlxEffectGroup* group = dynamic_cast<const qlxEffectGroup*>(record->node);
    const qlxEffectGroup* prototypeGroup = dynamic_cast<const qlxEffectGroup*>(record->prototypeNode);
    if (group && prototypeGroup) {
      instance->effectCount = group->GetEffectCount();
      // The two lists run in parallel, entry i of each coming from index i of the copy and of the
      // prototype, so the prototype's group needs at least as many effects as the copy's.
      for (int i = 0; i < instance->effectCount; ++i) {
        instance->effects.push_back(group->GetEffect(i));
        instance->prototypeEffects.push_back(prototypeGroup->GetEffect(i));
      }
    }
  }
  instance->nodeData = record;
  instance->keyIndexCache = 0;
  return instance;
}

yqAnimationChannel* yqAnimationChannel::Clone() const {
  yqAnimationChannel* clone = GetNewChannel(GetChannelType());
  if (clone) CloneData(*clone);
  return clone;
}

yqAnimationChannel::InstanceData* yqAnimationChannel::CreateInstance(yqAnimationActor* actor) {
  // A channel that accepts a null record needs no node and gets an instance without one. Otherwise
  // a node with the right name that VerifyNode refuses is passed over and the search goes on.
  if (VerifyNode(nullptr)) return GetInstanceData(nullptr, nullptr);
  for (int i = 0; i < actor->GetNodeCount(); ++i) {
    yqAnimationActorNodeData* record = actor->GetNodeData(i);
    if (m_name == record->node->GetName() && VerifyNode(record)) return GetInstanceData(record, nullptr);
  }
  return nullptr;
}

void yqAnimationChannel::Serialise(bqSerialiser& s) {
  s.BeginBlock(GetChannelType(), &m_name);
  int version = GetCodeVersion();
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  // With code version 3 and oldest version 2, data of version 2 or 3 is read, while 1 or 4 is
  // reported and skipped; EndBlock runs in either case.
  if (s.IsInput() && s.Good() && (version > GetCodeVersion() || version < GetOldestSupportedVersion())) {
    yqAnimationManager::FileLoadError(zorFormatString("Version mismatch in yqAnimationChannel: %s (data == %i, code == %i)",
                                                      m_name.c_str(), version, GetCodeVersion()));
    s.SeekBlockEnd();
  } else if (s.Good()) {
    SerialiseData(s, version);
  }
  s.EndBlock(c_defaultComment);
}

yqAnimationChannel* yqAnimationChannel::GetNewChannel(const zorString& typeName) {
  return yqAnimationChannelFactory::CreateChannel(typeName);
}

void yqAnimationChannel::RegisterChannel(yqAnimationChannelFactory* factory) {
  yqAnimationChannelFactory::Register(factory);
}
