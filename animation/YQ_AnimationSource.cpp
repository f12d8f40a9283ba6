/*
 * Reads, writes, copies and frees animation sources and the scene nodes that own them. Loading a
 * set empties it, reads a version and a count, then peeks at each entry's block type, has the
 * source factories build an object for it and lets that object read its own block. Saving runs
 * through the same functions, with the serialiser's direction choosing the branches. A set joins
 * the manager's registry when constructed and leaves it when destroyed.
 */
#include "animation/YQ_AnimationSource.h"

#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNodeFactory.h"

namespace {

qlSceneNodeClassRegistration s_sourceSetRegistration("yqAnimationSourceSet", typeid(yqAnimationSourceSet),
                                                     &qlSceneNodeMakerTemplate<yqAnimationSourceSet>::CreateInstance);

// Optimiser bits that would bake a transform into the set's data.
constexpr uint32_t c_bakeBits = 0x4u | 0x400000u | 0x800000u;

}  // namespace

// ---------------------------------------------------------------- source

yqAnimationSource::yqAnimationSource() : m_name(""), m_minimumScreenSize(0.0f) {}

yqAnimationSource::yqAnimationSource(const yqAnimationSource& o) : m_name(o.m_name), m_minimumScreenSize(0.0f) {}

yqAnimationSource::~yqAnimationSource() {}

int yqAnimationSource::GetMemorySize() const { return 12 + int(m_name.size()); }

void yqAnimationSource::Serialise(bqSerialiser& s) {
  s.BeginBlock(GetSourceType(), &m_name);
  int version = GetCodeVersion();
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  // Stored before the data is read, so a derived SerialiseData can tell which layout it faces. A
  // version about to be rejected is stored too.
  if (s.IsInput()) g_animationSourceBaseDataVersion = version;
  if (s.IsInput() && s.Good() && (version < GetOldestSupportedVersion() || version > GetCodeVersion())) {
    yqAnimationManager::FileLoadError(zorFormatString("Version mismatch in yqAnimationSource: %s (data == %i, code == %i)",
                                                      m_name.c_str(), version, GetCodeVersion()));
    s.SeekBlockEnd();
  } else if (s.Good()) {
    SerialiseData(s);
  }
  s.EndBlock(c_defaultComment);
}

yqAnimationSource* yqAnimationSource::GetNewSource(const zorString& typeName) {
  return yqAnimationSourceFactory::CreateSource(typeName);
}

void yqAnimationSource::RegisterSource(yqAnimationSourceFactory* factory) {
  yqAnimationSourceFactory::Register(factory);
}

// ---------------------------------------------------------------- source set

yqAnimationSourceSet::yqAnimationSourceSet() {
  AddAttributes(qlSceneNodeAttribute_KeepName);
  yqAnimationManager::AddSourceSet(this);
}

yqAnimationSourceSet::~yqAnimationSourceSet() {
  // The check comes first: controllers hold bare pointers to the sources, which DeleteSources is
  // about to free.
  if (yqAnimationManager::IsSourceSetInUse(this))
    zorFATAL("yqAnimationSourceSet %s destroyed while an actor still plays its sources\n", GetName());
  yqAnimationManager::RemoveSourceSet(this);
  DeleteSources();
}

void yqAnimationSourceSet::DeleteSources() {
  for (yqAnimationSource* source : m_sources) delete source;
  m_sources.clear();
}

void yqAnimationSourceSet::AddAnimationSource(yqAnimationSource* source) { m_sources.push_back(source); }

void yqAnimationSourceSet::TransformCoordinates(const mlTransform& t) {
  for (yqAnimationSource* source : m_sources)
    if (source) source->TransformCoordinates(t);
}

void yqAnimationSourceSet::Optimise(qlSceneOptimiserInfo& info) {
  // Working on a copy leaves the caller's flags as they were. With 0x4 set, 0x400005 becomes 0x1;
  // without it, 0x400000 passes unchanged. Only the description is handed back.
  qlSceneOptimiserInfo copy = info;
  if (copy.flags & 0x4u) copy.flags &= ~c_bakeBits;
  qlSceneNode::Optimise(copy);
  info.description = copy.description;
}

void yqAnimationSourceSet::SerialiseData(bqSerialiser& s) {
  if (s.IsInput()) DeleteSources();
  int version = 1;
  s.TextFormatting("Version\t");
  s.Serialise(version);
  s.TextNewLine();
  if (s.IsInput() && s.Good() && version != 1) {
    yqAnimationManager::FileLoadError(zorFormatString("Version mismatch in yqAnimationSourceSet %s (data == %i, code == %i)",
                                                      GetName(), version, 1));
    s.SeekBlockEnd();
    return;
  }
  // Null entries are neither counted nor written: a set holding a source, a null and a source
  // saves 2, and the last one moves from index 2 to 1 on reloading. When reading, the list is
  // empty here and the count comes from the file.
  int count = 0;
  for (yqAnimationSource* source : m_sources)
    if (source) ++count;
  s.TextFormatting("sourceCount\t");
  s.Serialise(count);
  s.TextNewLine();
  if (!s.Good()) return;
  s.BeginBlock("StreamArray");
  if (s.IsInput()) {
    // Entries come one block at a time, so a damaged count cannot allocate
    // more than the file holds.
    for (int i = 0; i < count && s.Good() && !s.BlockEnded(); ++i) {
      const int at = s.Tell();
      const zorString type = s.PeekBlockType();
      if (!s.Good()) break;
      yqAnimationSource* source = yqAnimationSource::GetNewSource(type);
      if (!source) {
        yqAnimationManager::FileLoadError(
            zorFormatString("Unrecognised sourceType: %s in sourceSet: %s", type.c_str(), GetName()));
        s.SkipBlock();
      } else {
        source->Serialise(s);
      }
      // An unknown type still takes a place, so the entries after it keep their file index.
      m_sources.push_back(source);
      // An entry that did not advance the stream would be read again on the next pass, so it ends
      // the load.
      if (s.Tell() <= at) s.SetGood(false);
    }
  } else {
    for (yqAnimationSource* source : m_sources)
      if (source) source->Serialise(s);
  }
  s.EndBlock(c_defaultComment);
}

void yqAnimationSourceSet::CloneData(qlSceneNode& clone) const {
  qlSceneNode::CloneData(clone);
  yqAnimationSourceSet* target = dynamic_cast<yqAnimationSourceSet*>(&clone);
  if (!target) return;
  target->DeleteSources();
  for (const yqAnimationSource* source : m_sources) target->m_sources.push_back(source ? source->Clone() : nullptr);
  if (qlSceneNode::GetDefaultCloneOptions() & 0x4u) {
    // The bit is saved and put back around the rename, so the clone keeps its own setting whatever
    // SetName does to it.
    const uint32_t keepName = target->GetAttributes() & qlSceneNodeAttribute_KeepName;
    target->SetName((zorString(GetName()) + "_copy").c_str());
    target->SetAttributes((target->GetAttributes() & ~uint32_t(qlSceneNodeAttribute_KeepName)) | keepName);
  }
}
