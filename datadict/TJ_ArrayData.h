#pragma once
// The data kinds that hold several values: four arrays of one element type
// each, and the spline (keyed links, a scene-node name and extra floats).
// A dictionary never declares elements: every array copied from a template
// starts empty. Indices outside the elements are a fatal error.
#include <vector>

#include "datadict/TJ_Data.h"

class tjFloatArrayData : public tjData {
 public:
  tjFloatArrayData();
  ~tjFloatArrayData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataFloatN(int index, const float& v) override;
  float GetDataFloatN(int index) override;
  void InsertDataFloatN(int index, const float& v) override;
  int GetDataCountN() override;
  void RemoveDataN(int index) override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_FloatArrayString;

 private:
  std::vector<float> m_elements;
};

class tjLinkArrayData : public tjData {
 public:
  struct Element {
    tjObject* object;
    unsigned short id;
  };

  tjLinkArrayData();
  ~tjLinkArrayData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataLinkN(int index, tjObject* object) override;
  tjObject* GetDataLinkN(int index) override;
  void InsertDataLinkN(int index, tjObject* object) override;
  int GetDataCountN() override;
  void RemoveDataN(int index) override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  // Every element, whatever the default flag says.
  void Resolve(const tjDatabase& database) override;
  unsigned short GetLinkIdN(int index) const;
  static const zorString s_LinkArrayString;

 private:
  std::vector<Element> m_elements;
};

class tjBoolArrayData : public tjData {
 public:
  tjBoolArrayData();
  ~tjBoolArrayData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataBoolN(int index, const bool& v) override;
  bool GetDataBoolN(int index) override;
  void InsertDataBoolN(int index, const bool& v) override;
  int GetDataCountN() override;
  void RemoveDataN(int index) override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_BoolArrayString;

 private:
  std::vector<bool> m_elements;  // one bit each
};

class tjVectorArrayData : public tjData {
 public:
  tjVectorArrayData();
  ~tjVectorArrayData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataVectorN(int index, const mlVector3D& v) override;
  mlVector3D GetDataVectorN(int index) override;
  void InsertDataVectorN(int index, const mlVector3D& v) override;
  int GetDataCountN() override;
  void RemoveDataN(int index) override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_VectorArrayString;

 private:
  std::vector<mlVector3D> m_elements;
};

class tjSplineData : public tjData {
 public:
  struct Key {
    float key;
    tjObject* object;
    unsigned short id;
  };

  tjSplineData();
  ~tjSplineData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataN(int index, tjObject* object) override;
  void GetDataN(int index, tjObject** out) override;
  void GetDataCount(int& out) override;
  void RemoveDataN(int index) override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  void Resolve(const tjDatabase& database) override;
  virtual void GetDataN(int index, float& key, tjObject** object);
  virtual void AddData(float key, tjObject* object);
  virtual void RemoveData(float key);
  virtual void RemoveData(tjObject* object);

  void SetSceneNodeName(zorString& name);
  const zorString& GetSceneNodeName() const { return m_sceneNodeName; }
  unsigned short GetKeyId(int index) const;
  int GetExtraValueCount() const { return m_extraCount; }
  const std::vector<float>& GetExtraValues() const { return m_extra; }
  static const zorString s_SplineString;

 private:
  void CheckIndex(int index, const char* operation) const;

  std::vector<Key> m_keys;  // in the order added or read
  zorString m_sceneNodeName;
  int m_extraCount;
  std::vector<float> m_extra;
};
