#pragma once
// The factory registry that turns the kind words of dictionary files
// ("Float", "Link" ...) into new data items. The fifteen kind factories are
// static objects registered at start-up; the registry exists while any
// factory does. A second factory under a registered name stays unregistered.
#include <map>

#include "datadict/TJ_Data.h"
#include "foundation/ZOR_String.h"

template <class T>
class tjDataFactory {
 public:
  explicit tjDataFactory(const zorString& name);
  virtual ~tjDataFactory();
  // A new item of the factory's kind (initial value, empty label, default);
  // null in this base.
  virtual T* MakeObject() const;

  // The factory registered under name, or null.
  static tjDataFactory<T>* Find(const zorString& name);
  // An item made by the factory registered under name, or null.
  static T* Create(const zorString& name);

  static std::map<zorString, tjDataFactory<T>*>* s_pRegistry;
  static int s_refs;

 private:
  tjDataFactory(const tjDataFactory&) = delete;
  tjDataFactory& operator=(const tjDataFactory&) = delete;

  zorString m_name;
};

extern template class tjDataFactory<tjData>;

class tjDataObjectFactory : public tjDataFactory<tjData> {
 public:
  explicit tjDataObjectFactory(const zorString& name) : tjDataFactory<tjData>(name) {}
};

#define TJ_DECLARE_DATA_FACTORY(Factory)                    \
  class Factory : public tjDataObjectFactory {              \
   public:                                                  \
    explicit Factory(const zorString& name) : tjDataObjectFactory(name) {} \
    tjData* MakeObject() const override;                    \
    static Factory s_registerMe;                            \
  };

TJ_DECLARE_DATA_FACTORY(tjEnumDataFactory)
TJ_DECLARE_DATA_FACTORY(tjLongDataFactory)
TJ_DECLARE_DATA_FACTORY(tjFlagDataFactory)
TJ_DECLARE_DATA_FACTORY(tjFloatDataFactory)
TJ_DECLARE_DATA_FACTORY(tjBoolDataFactory)
TJ_DECLARE_DATA_FACTORY(tjStringDataFactory)
TJ_DECLARE_DATA_FACTORY(tjVectorDataFactory)
TJ_DECLARE_DATA_FACTORY(tjQuaternionDataFactory)
TJ_DECLARE_DATA_FACTORY(tjLinkDataFactory)
TJ_DECLARE_DATA_FACTORY(tjFloatArrayDataFactory)
TJ_DECLARE_DATA_FACTORY(tjLinkArrayDataFactory)
TJ_DECLARE_DATA_FACTORY(tjBoolArrayDataFactory)
TJ_DECLARE_DATA_FACTORY(tjVectorArrayDataFactory)
TJ_DECLARE_DATA_FACTORY(tjSplineDataFactory)
TJ_DECLARE_DATA_FACTORY(tjColorDataFactory)

#undef TJ_DECLARE_DATA_FACTORY
