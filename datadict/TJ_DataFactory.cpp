#include "datadict/TJ_DataFactory.h"

#include "datadict/TJ_ArrayData.h"

template <class T>
std::map<zorString, tjDataFactory<T>*>* tjDataFactory<T>::s_pRegistry = nullptr;
template <class T>
int tjDataFactory<T>::s_refs = 0;

template <class T>
tjDataFactory<T>::tjDataFactory(const zorString& name) : m_name(name) {
  if (s_refs++ == 0) s_pRegistry = new std::map<zorString, tjDataFactory<T>*>;
  s_pRegistry->emplace(name, this);  // the first registration stays
}

template <class T>
tjDataFactory<T>::~tjDataFactory() {
  const auto it = s_pRegistry->find(m_name);
  if (it != s_pRegistry->end() && it->second == this) s_pRegistry->erase(it);
  if (--s_refs == 0) {
    delete s_pRegistry;
    s_pRegistry = nullptr;
  }
}

template <class T>
T* tjDataFactory<T>::MakeObject() const {
  return nullptr;
}

template <class T>
tjDataFactory<T>* tjDataFactory<T>::Find(const zorString& name) {
  if (!s_pRegistry) return nullptr;
  const auto it = s_pRegistry->find(name);
  return it == s_pRegistry->end() ? nullptr : it->second;
}

template <class T>
T* tjDataFactory<T>::Create(const zorString& name) {
  tjDataFactory<T>* factory = Find(name);
  return factory ? factory->MakeObject() : nullptr;
}

template class tjDataFactory<tjData>;

// The kind names first: the factories below are registered under them, and
// static objects of one file are built in order.
const zorString tjEnumData::s_EnumString("Enum");
const zorString tjLongData::s_LongString("Integer");
const zorString tjFlagData::s_FlagString("Flag");
const zorString tjFloatData::s_FloatString("Float");
const zorString tjBoolData::s_BoolString("Bool");
const zorString tjStringData::s_StringString("String");
const zorString tjVectorData::s_VectorString("Point");
const zorString tjQuaternionData::s_QuaternionString("Quaternion");
const zorString tjLinkData::s_LinkString("Link");
const zorString tjFloatArrayData::s_FloatArrayString("FloatArray");
const zorString tjLinkArrayData::s_LinkArrayString("LinkArray");
const zorString tjBoolArrayData::s_BoolArrayString("BoolArray");
const zorString tjVectorArrayData::s_VectorArrayString("VectorArray");
const zorString tjSplineData::s_SplineString("Spline");
const zorString tjColorData::s_ColorString("Color");

#define TJ_DEFINE_DATA_FACTORY(Factory, Data, name)              \
  tjData* Factory::MakeObject() const { return new Data; }       \
  Factory Factory::s_registerMe(name);

TJ_DEFINE_DATA_FACTORY(tjEnumDataFactory, tjEnumData, tjEnumData::s_EnumString)
TJ_DEFINE_DATA_FACTORY(tjLongDataFactory, tjLongData, tjLongData::s_LongString)
TJ_DEFINE_DATA_FACTORY(tjFlagDataFactory, tjFlagData, tjFlagData::s_FlagString)
TJ_DEFINE_DATA_FACTORY(tjFloatDataFactory, tjFloatData, tjFloatData::s_FloatString)
TJ_DEFINE_DATA_FACTORY(tjBoolDataFactory, tjBoolData, tjBoolData::s_BoolString)
TJ_DEFINE_DATA_FACTORY(tjStringDataFactory, tjStringData, tjStringData::s_StringString)
TJ_DEFINE_DATA_FACTORY(tjVectorDataFactory, tjVectorData, tjVectorData::s_VectorString)
TJ_DEFINE_DATA_FACTORY(tjQuaternionDataFactory, tjQuaternionData, tjQuaternionData::s_QuaternionString)
TJ_DEFINE_DATA_FACTORY(tjLinkDataFactory, tjLinkData, tjLinkData::s_LinkString)
TJ_DEFINE_DATA_FACTORY(tjFloatArrayDataFactory, tjFloatArrayData, tjFloatArrayData::s_FloatArrayString)
TJ_DEFINE_DATA_FACTORY(tjLinkArrayDataFactory, tjLinkArrayData, tjLinkArrayData::s_LinkArrayString)
TJ_DEFINE_DATA_FACTORY(tjBoolArrayDataFactory, tjBoolArrayData, tjBoolArrayData::s_BoolArrayString)
TJ_DEFINE_DATA_FACTORY(tjVectorArrayDataFactory, tjVectorArrayData, tjVectorArrayData::s_VectorArrayString)
TJ_DEFINE_DATA_FACTORY(tjSplineDataFactory, tjSplineData, tjSplineData::s_SplineString)
TJ_DEFINE_DATA_FACTORY(tjColorDataFactory, tjColorData, tjColorData::s_ColorString)

#undef TJ_DEFINE_DATA_FACTORY
