#pragma once
// tjObject: a typed, named object of the data dictionary: type name, id,
// parent (the object it derives from) and named items. An instance owns its
// parent chain and its items; a dictionary's templates share parents that
// they do not own. GetData looks a label up in the object, then its parents.
#include <map>

#include "datadict/TJ_Database.h"
#include "foundation/ZOR_String.h"

class bqSerialiser;
class tjData;
class tjDictionary;

class tjObject {
 public:
  // Clone flags.
  enum : unsigned int {
    c_cloneFlatten = 1,           // copy every ancestor's items in, no parent
    c_cloneNoParent = 2,          // no parent, no ancestor items
    c_cloneDictionaryInfo = 4,    // copy static flags and hints as well
  };
  static const int c_maxParentChain = 100;

  tjObject();
  ~tjObject();  // destroys the parent chain and the items

  const zorString& GetTypeName() const { return m_typeName; }
  void SetTypeName(const zorString& name) { m_typeName = name; }
  const unsigned short& GetId() const { return m_id; }
  void SetId(const unsigned short& id) { m_id = id; }
  tjObject* GetParent() { return m_parent; }
  const tjObject* GetParent() const { return m_parent; }
  // Refuses, without a message, a parent whose chain holds this object or is
  // longer than 100 objects.
  void SetParent(tjObject* parent);
  // Sets the parent without the checks (dictionaries set a type's base so).
  void SetParentUnchecked(tjObject* parent) { m_parent = parent; }

  tjData* GetData(const zorString& label) const;
  // Stores the item under its label, releasing one it replaces; null is ignored.
  void SetData(tjData* data);
  tjData* GetFirstData();
  tjData* GetNextData();
  const std::map<zorString, tjData*>& GetItems() const { return m_items; }

  tjObject* Clone(unsigned int flags);
  void Resolve(const tjDatabase& database);

  void SerialiseDatabaseData(bqSerialiser& s, tjDatabase::FileDictionaryObject* entry, bool asBlock, bool flatten);
  void SerialiseDictionaryData(bqSerialiser& s, tjDictionary* dictionary);

 private:
  tjObject(const tjObject&) = delete;
  tjObject& operator=(const tjObject&) = delete;

  tjObject* m_parent;
  zorString m_typeName;
  unsigned short m_id;
  std::map<zorString, tjData*> m_items;
  std::map<zorString, tjData*>::iterator m_cursor;
};
