#pragma once
// The meta-game's indented text format of typed objects: a configuration is
// read against a dictionary of object types whose templates carry defaults.
#include <cstdint>
#include <vector>

#include "foundation/ZOR_String.h"

class bqSerialiser;

class utField {
 public:
  explicit utField(const zorString& name);
  virtual ~utField();
  virtual void GetValue(bool& out) const;
  virtual void GetValue(int32_t& out) const;
  virtual void GetValue(float& out) const;
  virtual void GetValue(zorString& out) const;
  virtual void GetDefault(bool& out) const;
  virtual void GetDefault(int32_t& out) const;
  virtual void GetDefault(float& out) const;
  virtual void GetDefault(zorString& out) const;
  virtual void SetValue(const zorString& text);
  virtual bool IsDefault() const;
  virtual utField* Clone() const;
  // The value as the writer puts it in a file.
  virtual zorString FormatValue() const;

  const zorString& GetName() const { return m_name; }

 private:
  zorString m_name;
};

template <class T>
class utFieldImpl : public utField {
 public:
  using utField::GetDefault;
  using utField::GetValue;
  utFieldImpl(const zorString& name, const T& def) : utField(name), m_value(def), m_default(def) {}
  void GetValue(T& out) const override { out = m_value; }
  void GetDefault(T& out) const override { out = m_default; }
  void SetValue(const zorString& text) override;
  bool IsDefault() const override { return m_value == m_default; }
  utField* Clone() const override {
    utFieldImpl* f = new utFieldImpl(GetName(), m_default);
    f->m_value = m_value;
    return f;
  }
  zorString FormatValue() const override;
  void Set(const T& v) { m_value = v; }

 private:
  T m_value;
  T m_default;
};

typedef utFieldImpl<bool> utFieldBool;
typedef utFieldImpl<int32_t> utFieldInt;
typedef utFieldImpl<float> utFieldFloat;
typedef utFieldImpl<zorString> utFieldString;

class utObject {
 public:
  explicit utObject(const zorString& typeName);
  virtual ~utObject();

  zorString GetName() const { return m_typeName; }
  utField* GetField(const zorString& name) const;
  void AddField(utField* field);
  utObject* Clone() const;

  const std::vector<utField*>& GetFields() const { return m_fields; }
  const std::vector<utObject*>& GetChildren() const { return m_children; }
  void AddChild(utObject* child) { m_children.push_back(child); }
  int32_t GetOrdinal() const { return m_ordinal; }
  void SetOrdinal(int32_t ordinal) { m_ordinal = ordinal; }

 protected:
  // Type constructors: fields with their defaults.
  void AddBool(const char* name, bool def);
  void AddInt(const char* name, int32_t def);
  void AddFloat(const char* name, float def);
  void AddString(const char* name, const char* def);

 private:
  utObject(const utObject&) = delete;
  utObject& operator=(const utObject&) = delete;

  zorString m_typeName;
  std::vector<utField*> m_fields;  // sorted by name
  std::vector<utObject*> m_children;
  int32_t m_ordinal;
};

class utDictionary {
 public:
  utDictionary() {}
  virtual ~utDictionary();
  void Add(utObject* type) { m_types.push_back(type); }
  std::vector<utObject*>::const_iterator Find(const zorString& name) const;
  bool Contains(const zorString& name) const { return Find(name) != m_types.end(); }
  utObject* NewObject(const zorString& name) const;
  const std::vector<utObject*>& GetTypes() const { return m_types; }

 private:
  utDictionary(const utDictionary&) = delete;
  utDictionary& operator=(const utDictionary&) = delete;
  std::vector<utObject*> m_types;
};

class utConfiguration {
 public:
  static const int c_maxToken = 127;
  static const int c_levels = 8;

  explicit utConfiguration(utDictionary* dictionary);  // owns it
  virtual ~utConfiguration();

  // Reads a text file; false when an over-long token ended the read.
  bool Serialise(bqSerialiser& s);
  void Add(utObject* object) { m_objects.push_back(object); }
  const std::vector<utObject*>& GetObjects() const { return m_objects; }
  const utDictionary& GetDictionary() const { return *m_dictionary; }

 private:
  utConfiguration(const utConfiguration&) = delete;
  utConfiguration& operator=(const utConfiguration&) = delete;
  std::vector<utObject*> m_objects;
  utDictionary* m_dictionary;
};

// The scenario files' eight object types.
class utObjectGeneral : public utObject { public: utObjectGeneral(); };
class utObjectEntrant : public utObject { public: utObjectEntrant(); };
class utObjectRace : public utObject { public: utObjectRace(); };
class utObjectCreateGame : public utObject { public: utObjectCreateGame(); };
class utObjectChallenge : public utObject { public: utObjectChallenge(); };
class utObjectRewardKey : public utObject { public: utObjectRewardKey(); };
class utObjectRewardCondition : public utObject { public: utObjectRewardCondition(); };
class utObjectGameRestrictions : public utObject { public: utObjectGameRestrictions(); };

class utDictionaryScenario : public utDictionary {
 public:
  utDictionaryScenario();
};

class utConfigurationScenario : public utConfiguration {
 public:
  utConfigurationScenario() : utConfiguration(new utDictionaryScenario()) {}
};

namespace utConfigurationWriter {

// One entry a line, a tab a level, fields that differ from their defaults;
// values with white space are quoted. Refuses a value holding a double quote
// or a token the reader would cut (128 characters or more).
bool Write(const utConfiguration& configuration, zorString* text, zorString* error);

}  // namespace utConfigurationWriter
