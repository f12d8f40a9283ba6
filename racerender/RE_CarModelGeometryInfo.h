#pragma once
// The car geometry database ("geomDB.gmb"): for every car model, what other
// parts need without looking at the model's tree: body and wing boxes, the
// wheels' boxes, spheres, centres and scales, the driver's place, each level
// of detail's polygon budget and the named reference points (nulls). Read
// once at start-up and only asked afterwards. Main thread only.
#include <cstdint>
#include <vector>

#include "car/RE_CarModelGeometry.h"
#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Transform.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_MeshSurface.h"
#include "graphics/scene/QL_BoundingVolume.h"
#include "graphics/scene/QL_HeapObject.h"

class bqSerialiser;

// A named reference point on the car (corona and contrail places ...).
class reCarNullDefinition {
 public:
  void Serialise(bqSerialiser& s);

  mlTransform m_transform;
  zorString m_name;
};

// Also what the car physics reads of it (wheel centres and boxes).
class reCarModelGeometryInfo : public reCarPhysicsGeometry {
 public:
  static constexpr int c_wheelCount = 4;
  static constexpr int c_maxLevelCount = 7;
  static constexpr int c_version = 4;
  // Budgets of what is drawn beside the body at level 0.
  static constexpr int32_t c_svCountDriver = 1430;
  static constexpr int32_t c_triCountDriver = 1008;
  // A wheel's: the car set-up may raise them.
  static int32_t s_svCountWheel;
  static int32_t s_triCountWheel;
  static const float c_levelScale[c_maxLevelCount];

  reCarModelGeometryInfo();

  // The record block; reading keeps the defaults of the parts its version
  // leaves out. A damaged record is a fatal error naming source and entry.
  void Serialise(bqSerialiser& s, const char* source = "", const char* entry = "");

  void GetModelBoundingBox(qlBoundingBox* box) const { *box = m_modelBox; }
  void GetFrontWingBoundingBox(qlBoundingBox* box) const { *box = m_frontWingBox; }
  void GetRearWingBoundingBox(qlBoundingBox* box) const { *box = m_rearWingBox; }
  void GetWheelBoundingBoxes(qlBoundingBox* boxes) const;
  void GetWheelCentres(mlVector3D* centres) const override;
  void GetModelBoundingBox(reBoundingBox* box) const override;
  void GetWheelBoundingBoxes(reBoundingBox* boxes) const override;
  void GetWheelScales(float* scales) const;
  // Zeros for a level at or past the level count.
  void GetGeometryDescription(qlGeometryDescription* description, int level) const;
  // The budgets scaled for the level, truncated; zeros past the level count.
  void GetDriverGeometryDescription(qlGeometryDescription* description, int level) const;
  void GetWheelGeometryDescription(qlGeometryDescription* description, int level) const;

  // The record's layout version: the one read, and the one written (4 for
  // a new record; older ones leave parts out).
  int32_t m_version;
  qlBoundingBox m_modelBox;
  qlBoundingBox m_wheelBoxes[c_wheelCount];
  qlBoundingBox m_frontWingBox;
  qlBoundingBox m_rearWingBox;
  qlBoundingVolume m_modelVolume;
  qlBoundingVolume m_wheelVolumes[c_wheelCount];
  float m_wheelScales[c_wheelCount];
  mlVector3D m_wheelCentres[c_wheelCount];
  mlVector3D m_driverPosition;
  mlQuaternion m_driverOrientation;
  int32_t m_levelCount;
  // vertexCount: strip vertices; triangleCount: triangles.
  qlGeometryDescription m_levels[c_maxLevelCount];
  std::vector<reCarNullDefinition> m_nulls;
};

// Installed, it is also the car physics's geometry lookup.
class reCarModelGeometryInfoDatabase : public reCarPhysicsGeometryDatabase {
 public:
  struct Entry {
    zorString name;
    reCarModelGeometryInfo* info;
  };

  reCarModelGeometryInfoDatabase();
  ~reCarModelGeometryInfoDatabase() override;

  // The one the game asks (s_instance), and the car physics with it; null
  // uninstalls.
  static void Install(reCarModelGeometryInfoDatabase* database);

  // Reads (appending entries) or writes the whole file. A damaged file (a
  // negative count or one larger than the bytes left, a level count above
  // 7, a stream gone bad) is a fatal error naming the file and the entry.
  void Serialise(bqSerialiser& s);

  // The entry of the model's clone-map source when the model is a clone,
  // else of the model; names compare ignoring case.
  reCarModelGeometryInfo* GetCarModelGeometryInfo(const char* modelName, const char* directory);
  const reCarPhysicsGeometry* GetCarModelGeometryInfo(const zorString& modelName, const zorString& directory) override;
  // The first entry of exactly that name (ignoring case), no clone map asked.
  reCarModelGeometryInfo* FindEntry(const char* name) const;

  // Takes the record over.
  void AddEntry(const zorString& name, reCarModelGeometryInfo* info);
  const std::vector<Entry>& GetEntries() const { return m_entries; }

  void SetSourceName(const char* name) { m_sourceName = name ? name : ""; }

  static reCarModelGeometryInfoDatabase* s_instance;

 private:
  reCarModelGeometryInfoDatabase(const reCarModelGeometryInfoDatabase&) = delete;
  reCarModelGeometryInfoDatabase& operator=(const reCarModelGeometryInfoDatabase&) = delete;

  std::vector<Entry> m_entries;
  zorString m_sourceName;
};

// The shell's start-up read: read only when the file opens; a missing file
// leaves the database empty.
void reReadCarModelGeometryInfoDatabase(reCarModelGeometryInfoDatabase& database, const char* fileName);
