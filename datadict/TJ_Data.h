#pragma once
// tjData: one named, typed value of a data-dictionary object, and its ten
// single-value kinds. Items are read and written by field name through the
// accessor of their kind; using an item as another kind is a programming
// error (a fatal error), never a conversion. Arrays and splines are in
// TJ_ArrayData.h.
#include <cstdint>

#include "foundation/ML_Quaternion.h"
#include "foundation/ML_Vector.h"
#include "foundation/ZOR_String.h"
#include "graphics/assets/QL_Color.h"

class bqSerialiser;
class tjDatabase;
class tjHint;
class tjObject;

// Kind codes.
enum tjDataKind : int32_t {
  tjDataKind_Enum = 0,
  tjDataKind_Long = 1,
  tjDataKind_Flag = 2,
  tjDataKind_Float = 3,
  tjDataKind_Bool = 4,
  tjDataKind_String = 5,
  tjDataKind_Vector = 6,
  tjDataKind_Quaternion = 7,
  tjDataKind_Link = 8,
  tjDataKind_Spline = 9,
  tjDataKind_FloatArray = 10,
  tjDataKind_LinkArray = 11,
  tjDataKind_BoolArray = 12,
  tjDataKind_VectorArray = 13,
  tjDataKind_Color = 14,
  tjDataKind_Base = 15,
};

// What only dictionary files carry: the static flag and the editing hint.
class tjDictionaryInfo {
 public:
  tjDictionaryInfo();
  ~tjDictionaryInfo();
  // Creates an empty hint when there is none, then the hint's Serialise.
  void Serialise(bqSerialiser& s);

  bool m_static;
  tjHint* m_hint;  // owned

 private:
  tjDictionaryInfo(const tjDictionaryInfo&) = delete;
  tjDictionaryInfo& operator=(const tjDictionaryInfo&) = delete;
};

class tjData {
 public:
  tjData();
  virtual ~tjData();
  virtual tjData* Clone(bool copyDictionaryInformation) = 0;

  virtual void SetDataEnum(const int& v);
  virtual void SetDataLong(const int& v);
  virtual void SetDataFlag(const unsigned int& v);
  virtual void SetDataFloat(const float& v);
  virtual void SetDataBool(const bool& v);
  virtual void SetDataString(const zorString& v);
  virtual void SetDataVector(const mlVector3D& v);
  virtual void SetDataQuaternion(const mlQuaternion& v);
  virtual void SetDataLink(const tjObject* v);
  virtual void SetDataColor(const qlColor& v);
  virtual int& GetDataEnum();
  virtual int& GetDataLong();
  virtual unsigned int& GetDataFlag();
  virtual float& GetDataFloat();
  virtual bool& GetDataBool();
  virtual zorString& GetDataString();
  virtual mlVector3D& GetDataVector();
  virtual mlQuaternion& GetDataQuaternion();
  virtual tjObject* GetDataLink();
  virtual qlColor& GetDataColor();
  virtual void SetDataN(int index, tjObject* object);
  virtual void GetDataN(int index, tjObject** out);
  virtual void GetDataCount(int& out);
  virtual void SetDataFloatN(int index, const float& v);
  virtual float GetDataFloatN(int index);
  virtual void InsertDataFloatN(int index, const float& v);
  virtual void SetDataLinkN(int index, tjObject* object);
  virtual tjObject* GetDataLinkN(int index);
  virtual void InsertDataLinkN(int index, tjObject* object);
  virtual void SetDataBoolN(int index, const bool& v);
  virtual bool GetDataBoolN(int index);
  virtual void InsertDataBoolN(int index, const bool& v);
  virtual void SetDataVectorN(int index, const mlVector3D& v);
  virtual mlVector3D GetDataVectorN(int index);
  virtual void InsertDataVectorN(int index, const mlVector3D& v);
  virtual int GetDataCountN();
  virtual void RemoveDataN(int index);
  // The shared parts: static flag and label (dictionary), default marker (database).
  virtual void SerialiseDictionaryData(bqSerialiser& s);
  virtual void SerialiseDatabaseData(bqSerialiser& s);
  virtual void Resolve(const tjDatabase& database);
  // Label and default flag; with copyDictionaryInformation also the static
  // flag and a copy of the hint.
  virtual void CloneData(tjData& target, bool copyDictionaryInformation);

  const zorString& GetLabel() const { return m_label; }
  void SetLabel(zorString label) { m_label = label; }
  bool IsDefault() const { return m_default; }
  void UseDefault(bool useDefault) { m_default = useDefault; }
  bool GetStatic() const;
  void SetStatic(bool isStatic);
  void SetHint(tjHint* hint);  // takes ownership
  // Null without dictionary information; otherwise the hint, made empty when missing.
  tjHint* GetHints();
  tjDictionaryInfo* GetDictionaryInfo() const { return m_dictionaryInfo; }
  int32_t GetKind() const { return m_kind; }

 protected:
  tjDictionaryInfo* DictionaryInfo();  // created when missing

  zorString m_label;
  bool m_default;
  tjDictionaryInfo* m_dictionaryInfo;  // owned
  int32_t m_kind;

 private:
  tjData(const tjData&) = delete;
  tjData& operator=(const tjData&) = delete;
};

class tjEnumData : public tjData {
 public:
  tjEnumData();
  ~tjEnumData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataEnum(const int& v) override;
  int& GetDataEnum() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_EnumString;

 private:
  int m_value;
};

class tjLongData : public tjData {
 public:
  tjLongData();
  ~tjLongData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataLong(const int& v) override;
  int& GetDataLong() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_LongString;

 private:
  int m_value;
};

class tjFlagData : public tjData {
 public:
  tjFlagData();
  ~tjFlagData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataFlag(const unsigned int& v) override;
  unsigned int& GetDataFlag() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_FlagString;

 private:
  unsigned int m_value;
};

class tjFloatData : public tjData {
 public:
  tjFloatData();
  ~tjFloatData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataFloat(const float& v) override;
  float& GetDataFloat() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_FloatString;

 private:
  float m_value;
};

class tjBoolData : public tjData {
 public:
  tjBoolData();
  ~tjBoolData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataBool(const bool& v) override;
  bool& GetDataBool() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_BoolString;

 private:
  bool m_value;
};

class tjStringData : public tjData {
 public:
  tjStringData();
  ~tjStringData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataString(const zorString& v) override;
  zorString& GetDataString() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_StringString;

 private:
  zorString m_value;
};

class tjVectorData : public tjData {
 public:
  tjVectorData();
  ~tjVectorData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataVector(const mlVector3D& v) override;
  mlVector3D& GetDataVector() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_VectorString;

 private:
  mlVector3D m_value;
};

class tjQuaternionData : public tjData {
 public:
  tjQuaternionData();
  ~tjQuaternionData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataQuaternion(const mlQuaternion& v) override;
  mlQuaternion& GetDataQuaternion() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_QuaternionString;

 private:
  mlQuaternion m_value;
};

class tjColorData : public tjData {
 public:
  tjColorData();
  ~tjColorData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataColor(const qlColor& v) override;
  qlColor& GetDataColor() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  static const zorString s_ColorString;

 private:
  qlColor m_value;
};

// A link to another object of the same database, stored as its id and found
// by Resolve once the whole database is read.
class tjLinkData : public tjData {
 public:
  tjLinkData();
  ~tjLinkData() override;
  tjData* Clone(bool copyDictionaryInformation) override;
  void SetDataLink(const tjObject* v) override;
  tjObject* GetDataLink() override;
  void SerialiseDictionaryData(bqSerialiser& s) override;
  void SerialiseDatabaseData(bqSerialiser& s) override;
  void Resolve(const tjDatabase& database) override;
  unsigned short GetLinkId() const { return m_id; }
  static const zorString s_LinkString;

 private:
  tjObject* m_object;
  unsigned short m_id;
};
