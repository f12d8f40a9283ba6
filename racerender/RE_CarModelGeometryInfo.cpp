/*
 * Moves car geometry records between a stream and memory, and answers size and detail questions
 * from them. The same Serialise code serves both directions: values go by reference, so input
 * fills them and output writes them, and IsInput picks the few places where the two differ. The
 * database runs through its entries, and each record through its wheels, levels and nulls, on one
 * shared bqSerialiser, so the order of fields and blocks is the file layout. Lookups ask the clone
 * map first and then search the entries by name.
 */
#include "racerender/RE_CarModelGeometryInfo.h"

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/ZOR_Debug.h"
#include "graphics/scene/QL_SceneNodeLoader.h"
#include "racerender/RE_ModelCloneMap.h"

reCarModelGeometryInfoDatabase* reCarModelGeometryInfoDatabase::s_instance = nullptr;
int32_t reCarModelGeometryInfo::s_svCountWheel = 767;
int32_t reCarModelGeometryInfo::s_triCountWheel = 693;
// Share of the level 0 budget left at each level. Scaled indexes it directly, so it must reject a
// level of 7 or more first.
const float reCarModelGeometryInfo::c_levelScale[c_maxLevelCount] = {1.0f, 0.75f, 0.52f, 0.325f, 0.13f, 0.05f, 0.025f};

namespace {

constexpr int c_geometryLabelWidth = 18;
// Part of the record layout: each level holds this many integers between the brackets, in both
// directions.
constexpr int c_stripDistributionCount = 6;

void OpenGeometryBlock(bqSerialiser& s, const char* type) {
  s.BeginBlock(type);
  s.SetLabelWidth(c_geometryLabelWidth);
}

void SerialiseBox(bqSerialiser& s, qlBoundingBox& box) {
  qlSerialise(s, box.minimum, "Min");
  qlSerialise(s, box.maximum, "Max");
}

// Centre and radius travel through locals. Only input builds a new volume from them, so writing
// leaves the caller's sphere untouched.
void SerialiseVolume(bqSerialiser& s, qlBoundingVolume& volume) {
  mlVector3D centre = volume.GetSphereCentre();
  float radius = volume.GetSphereRadius();
  qlSerialise(s, centre, "Centre");
  qlSerialise(s, radius, "Radius");
  if (s.IsInput()) volume = qlBoundingVolume(centre, radius);
}

// Bounds a count before it drives a loop. An entry takes at least one byte, so with a size of 1000
// and the position at 900, a count of 100 passes and 101 is damaged. When the size comes back
// negative, only the sign of the count is tested.
bool GeometryCountIsDamaged(bqSerialiser& s, int count) {
  if (count < 0) return true;
  const int size = s.Stream().Size();
  return size >= 0 && count > size - s.Tell();
}

// Cuts a level 0 budget down to the level, rounding towards zero. The wheel's 767 strip vertices
// and 693 triangles at level 1 give 575.25 and 519.75, stored as 575 and 519.
void Scaled(qlGeometryDescription* d, int level, int levelCount, int32_t strips, int32_t triangles) {
  *d = qlGeometryDescription();
  // The second limit is the model's own, the third protects the scale table whatever level count
  // is passed in. The description was already reset, so a rejected level leaves the reset values.
  if (level < 0 || level >= levelCount || level >= reCarModelGeometryInfo::c_maxLevelCount) return;
  d->vertexCount = int32_t(float(strips) * reCarModelGeometryInfo::c_levelScale[level]);
  d->triangleCount = int32_t(float(triangles) * reCarModelGeometryInfo::c_levelScale[level]);
}

}  // namespace

void reCarNullDefinition::Serialise(bqSerialiser& s) {
  OpenGeometryBlock(s, "");
  mlVector3D position = m_transform.GetTranslation();
  mlQuaternion rotation = m_transform.GetRotation();
  float scale = m_transform.GetScale();
  qlSerialise(s, m_name, "Name");
  qlSerialise(s, position, "Position");
  qlSerialise(s, rotation, "Rotation");
  qlSerialise(s, scale, "Scale");
  // Position, rotation and scale were taken apart for the stream. They are joined again only on
  // input.
  if (s.IsInput()) m_transform = mlTransform(rotation, position, scale);
  s.EndBlock();
}

// These values matter after reading too: a version 1 record has no spheres or wheel scales, so it
// keeps radius 0 and scale 1.
reCarModelGeometryInfo::reCarModelGeometryInfo()
    : m_version(c_version),
      m_modelBox{},
      m_wheelBoxes{},
      m_frontWingBox{},
      m_rearWingBox{},
      m_modelVolume(mlVector3D(0.0f, 0.0f, 0.0f), 0.0f),
      m_wheelScales{1.0f, 1.0f, 1.0f, 1.0f},
      m_driverPosition(0.0f, 0.0f, 0.0f),
      m_driverOrientation(1.0f, 0.0f, 0.0f, 0.0f),
      m_levelCount(0) {
  for (qlBoundingVolume& v : m_wheelVolumes) v = qlBoundingVolume(mlVector3D(0.0f, 0.0f, 0.0f), 0.0f);
  for (mlVector3D& c : m_wheelCentres) c = mlVector3D(0.0f, 0.0f, 0.0f);
}

// Version 1 holds the boxes, wheel centres, driver, levels and nulls; 2 adds the spheres, 3 the
// wheel scales and 4 the wing boxes. Output follows m_version as well, so a record read as version
// 2 is written back without wheel scales.
void reCarModelGeometryInfo::Serialise(bqSerialiser& s, const char* source, const char* entry) {
  const bool reading = s.IsInput();
  OpenGeometryBlock(s, "reCarPhysicsGeometryInfo");
  qlSerialise(s, m_version, "Version");
  // Taken after the line above, so on input it is the stream's version and not the constructor's.
  const int version = m_version;
  if (version > 0) {
    SerialiseBox(s, m_modelBox);
    if (version >= 2) SerialiseVolume(s, m_modelVolume);
    for (int i = 0; i < c_wheelCount; ++i) {
      OpenGeometryBlock(s, zorFormatString("reWheel_%d", i).c_str());
      SerialiseBox(s, m_wheelBoxes[i]);
      if (version >= 2) SerialiseVolume(s, m_wheelVolumes[i]);
      qlSerialise(s, m_wheelCentres[i], "Position");
      if (version >= 3) qlSerialise(s, m_wheelScales[i], "WheelScale");
      s.EndBlock();
    }
    if (version >= 4) {
      OpenGeometryBlock(s, "FrontRearWingBox");
      SerialiseBox(s, m_frontWingBox);
      SerialiseBox(s, m_rearWingBox);
      s.EndBlock();
    }
    OpenGeometryBlock(s, "reDriver");
    qlSerialise(s, m_driverPosition, "Position");
    qlSerialise(s, m_driverOrientation, "Orientation");
    s.EndBlock();

    int levelCount = m_levelCount;
    qlSerialise(s, levelCount, "LODCount");
    // The stream is tested before the range, so a failed read is reported as damage and not as an
    // odd level count. Both tests come before the count indexes m_levels.
    if (reading && !s.Good()) zorFATAL("%s: entry %s is damaged\n", source, entry);
    if (reading && (levelCount < 0 || levelCount > c_maxLevelCount))
      zorFATAL("%s: entry %s: the level count %d is not one of 0-7\n", source, entry, levelCount);
    m_levelCount = levelCount;
    for (int level = 0; level < levelCount; ++level) {
      OpenGeometryBlock(s, "qlGeometryDescription");
      // Only strips and triangles are kept. The other numbers are read to keep the stream in step
      // and then dropped, and are written as 0.
      int strips = m_levels[level].vertexCount, shared = 0, triangles = m_levels[level].triangleCount;
      int stripCount = 0, elements = 0, nodes = 0, memory = 0;
      qlSerialise(s, strips, "StripVertCount");
      qlSerialise(s, shared, "SharedVertCount");
      qlSerialise(s, triangles, "TriangleCount");
      qlSerialise(s, stripCount, "StripCount");
      qlSerialise(s, elements, "ElementCount");
      qlSerialise(s, nodes, "SceneNodeCount");
      qlSerialise(s, memory, "MemorySize");
      s.TextLabel("StripDistribution");
      s.TextFormatting("( ");
      for (int i = 0; i < c_stripDistributionCount; ++i) {
        int unused = 0;
        s.Serialise(unused);
      }
      s.TextFormatting(s.IsOutput() ? " )\n" : ")\n");
      s.EndBlock();
      m_levels[level].vertexCount = strips;
      m_levels[level].triangleCount = triangles;
    }

    OpenGeometryBlock(s, "NullSet");
    if (reading) {
      // Reading replaces the nulls, so reading into a used record does not pile them up.
      m_nulls.clear();
      m_nulls.reserve(8);
      // The stream holds no null count; the end of the block ends the list.
      while (s.Good() && !s.Eof() && !s.BlockEnded()) {
        const int at = s.Tell();
        reCarNullDefinition null;
        null.Serialise(s);
        // A null that moves the position no further would repeat forever, so lack of progress
        // counts as damage.
        if (!s.Good() || s.Tell() <= at)
          zorFATAL("%s: entry %s: null %d is damaged\n", source, entry, int(m_nulls.size()));
        m_nulls.push_back(null);
      }
    } else {
      for (reCarNullDefinition& null : m_nulls) null.Serialise(s);
    }
    s.EndBlock();
  }
  s.EndBlock();
  // For a version of 0 or less, which skips the whole body, this is the record's only stream test.
  if (reading && !s.Good()) zorFATAL("%s: entry %s is damaged\n", source, entry);
}

void reCarModelGeometryInfo::GetWheelBoundingBoxes(qlBoundingBox* boxes) const {
  for (int i = 0; i < c_wheelCount; ++i) boxes[i] = m_wheelBoxes[i];
}

void reCarModelGeometryInfo::GetModelBoundingBox(reBoundingBox* box) const {
  box->min = m_modelBox.minimum;
  box->max = m_modelBox.maximum;
}

void reCarModelGeometryInfo::GetWheelBoundingBoxes(reBoundingBox* boxes) const {
  for (int i = 0; i < c_wheelCount; ++i) boxes[i] = reBoundingBox{m_wheelBoxes[i].minimum, m_wheelBoxes[i].maximum};
}

void reCarModelGeometryInfo::GetWheelCentres(mlVector3D* centres) const {
  for (int i = 0; i < c_wheelCount; ++i) centres[i] = m_wheelCentres[i];
}

void reCarModelGeometryInfo::GetWheelScales(float* scales) const {
  for (int i = 0; i < c_wheelCount; ++i) scales[i] = m_wheelScales[i];
}

void reCarModelGeometryInfo::GetGeometryDescription(qlGeometryDescription* description, int level) const {
  *description = qlGeometryDescription();
  if (level >= 0 && level < m_levelCount && level < c_maxLevelCount) *description = m_levels[level];
}

void reCarModelGeometryInfo::GetDriverGeometryDescription(qlGeometryDescription* description, int level) const {
  Scaled(description, level, m_levelCount, c_svCountDriver, c_triCountDriver);
}

void reCarModelGeometryInfo::GetWheelGeometryDescription(qlGeometryDescription* description, int level) const {
  Scaled(description, level, m_levelCount, s_svCountWheel, s_triCountWheel);
}

// ---------------------------------------------------------------- database

reCarModelGeometryInfoDatabase::reCarModelGeometryInfoDatabase() {}

// Deletes the records, so pointers handed out by the lookups end here. Each global pointer is
// cleared only if it names this database, so destroying another one does not uninstall the current
// one.
reCarModelGeometryInfoDatabase::~reCarModelGeometryInfoDatabase() {
  if (s_instance == this) s_instance = nullptr;
  if (reCarPhysicsGeometryDatabase::GetInstance() == this) reCarPhysicsGeometryDatabase::SetInstance(nullptr);
  for (Entry& e : m_entries) delete e.info;
  m_entries.clear();
}

// Sets both lookups together so that they answer from the same records. The database installed
// before is not deleted.
void reCarModelGeometryInfoDatabase::Install(reCarModelGeometryInfoDatabase* database) {
  s_instance = database;
  reCarPhysicsGeometryDatabase::SetInstance(database);
}

const reCarPhysicsGeometry* reCarModelGeometryInfoDatabase::GetCarModelGeometryInfo(const zorString& modelName,
                                                                                    const zorString& directory) {
  return GetCarModelGeometryInfo(modelName.c_str(), directory.c_str());
}

// Duplicates are not refused. FindEntry returns the first match, so a later entry of the same name
// is kept and deleted with the rest but not found by name.
void reCarModelGeometryInfoDatabase::AddEntry(const zorString& name, reCarModelGeometryInfo* info) {
  m_entries.push_back(Entry{name, info});
}

reCarModelGeometryInfo* reCarModelGeometryInfoDatabase::FindEntry(const char* name) const {
  for (const Entry& e : m_entries)
    if (zorStringCompareNoCase(e.name.c_str(), name ? name : "") == 0) return e.info;
  return nullptr;
}

// Without a clone database or a matching clone map the model's own name is used. If a clone's
// source has no entry the result is null; the clone's own name is not tried.
reCarModelGeometryInfo* reCarModelGeometryInfoDatabase::GetCarModelGeometryInfo(const char* modelName,
                                                                                const char* directory) {
  const reModelCloneMapDatabase* clones = reModelCloneMapDatabase::s_instance;
  const reModelCloneMap* clone = clones ? clones->GetCloneMap(modelName, directory) : nullptr;
  return FindEntry(clone ? clone->m_sourceFilename.c_str() : modelName);
}

void reCarModelGeometryInfoDatabase::Serialise(bqSerialiser& s) {
  const bool reading = s.IsInput();
  // Used only in error messages: the name set beforehand, or else the stream's.
  const zorString source = m_sourceName.empty() ? s.FileName() : m_sourceName;
  OpenGeometryBlock(s, "");
  int version = 1;
  qlSerialise(s, version, "Version");
  int count = int(m_entries.size());
  qlSerialise(s, count, "GeometryInfoCount");
  if (reading && (!s.Good() || GeometryCountIsDamaged(s, count)))
    zorFATAL("%s: the entry count %d is damaged\n", source.c_str(), count);
  // New entries go at the end: a database holding 3 that reads 2 more puts them at 3 and 4. That
  // is why input works through info and uses m_entries[i] only when writing.
  for (int i = 0; i < count; ++i) {
    zorString name = reading ? zorString() : m_entries[size_t(i)].name;
    s.TextLabel("EntryName");
    s.Word(name);
    s.TextNewLine();
    if (reading && !s.Good()) zorFATAL("%s: the name of entry %d is damaged\n", source.c_str(), i);
    reCarModelGeometryInfo* info = reading ? new reCarModelGeometryInfo : m_entries[size_t(i)].info;
    // Added before its contents are read, so the database already owns the record while Serialise
    // runs.
    if (reading) AddEntry(name, info);
    OpenGeometryBlock(s, "");
    info->Serialise(s, source.c_str(), zorFormatString("%d (%s)", i, name.c_str()).c_str());
    s.EndBlock();
    if (reading && !s.Good()) zorFATAL("%s: entry %d (%s) is damaged\n", source.c_str(), i, name.c_str());
  }
  s.EndBlock();
  if (reading && !s.Good()) zorFATAL("%s: the geometry database is damaged at its end\n", source.c_str());
}

void reReadCarModelGeometryInfoDatabase(reCarModelGeometryInfoDatabase& database, const char* fileName) {
  bqBinaryFileInputStream stream{zorString(fileName)};
  if (!stream.Good()) return;
  bqSerialiser s(stream);
  // Set before Serialise, which puts this name into its error messages.
  database.SetSourceName(fileName);
  database.Serialise(s);
}
