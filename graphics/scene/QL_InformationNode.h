#pragma once
// qlInformationNode: named values from the modelling tool (name to integer,
// to string and to boolean). It draws nothing; the model archive finds these
// nodes in loaded models and reads their dictionaries.
#include <map>

#include "foundation/ZOR_String.h"
#include "graphics/scene/QL_SceneNode.h"

class qlInformationNode : public qlSceneNode {
 public:
  typedef std::map<zorString, int> IntegerDictionary;
  typedef std::map<zorString, zorString> StringDictionary;
  typedef std::map<zorString, bool> BooleanDictionary;

  qlInformationNode();
  ~qlInformationNode() override;

  void SerialiseData(bqSerialiser& s) override;
  void CloneData(qlSceneNode& clone) const override;

  IntegerDictionary& GetIntegerDictionary() { return m_data->integers; }
  StringDictionary& GetStringDictionary() { return m_data->strings; }
  BooleanDictionary& GetBooleanDictionary() { return m_data->booleans; }
  const IntegerDictionary& GetIntegerDictionary() const { return m_data->integers; }
  const StringDictionary& GetStringDictionary() const { return m_data->strings; }
  const BooleanDictionary& GetBooleanDictionary() const { return m_data->booleans; }

  // Iteration cursors, one per dictionary, at the start after creation or
  // cloning.
  IntegerDictionary::const_iterator& IntegerCursor() { return m_data->integerCursor; }
  StringDictionary::const_iterator& StringCursor() { return m_data->stringCursor; }
  BooleanDictionary::const_iterator& BooleanCursor() { return m_data->booleanCursor; }
  void ResetCursors();

 private:
  struct Data {
    IntegerDictionary integers;
    StringDictionary strings;
    BooleanDictionary booleans;
    IntegerDictionary::const_iterator integerCursor;
    StringDictionary::const_iterator stringCursor;
    BooleanDictionary::const_iterator booleanCursor;
  };
  Data* m_data;
};
