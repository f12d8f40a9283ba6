#pragma once
// tjDictionary: the object types of one dictionary file (".tmd" text or
// ".bmd" binary), each a template tjObject whose items carry the fields'
// kinds, defaults, static flags and hints, and whose parent is the template
// of its base type. tjDictionaryManager loads each file once and answers
// across all loaded dictionaries which template declares a type.
// Dictionaries are only read: the writing direction produces the header
// blocks with no content (z8tool db-build writes the binary form).
#include <map>
#include <vector>

#include "foundation/ZOR_String.h"

class bqSerialiser;
class tjObject;

class tjDictionary {
 public:
  static const unsigned int c_version = 3522;

  tjDictionary();
  ~tjDictionary();  // detaches each template from its base, then destroys it

  bool Read(const zorString& name);
  bool SerialiseData(bqSerialiser& s);

  tjObject* GetObject(const zorString& type) const;
  const zorString& GetFileName() const { return m_fileName; }
  const zorString& GetDirectory() const { return m_directory; }
  bool IsBinary() const { return m_binary; }
  const std::map<zorString, tjObject*>& GetTypes() const { return m_types; }
  // The names of the last read's "IncludedFiles" block, in order (tools).
  const std::vector<zorString>& GetIncludedFiles() const { return m_includedFiles; }
  // For dictionaries read through SerialiseData directly (tools, tests).
  void SetFileName(const zorString& name) { m_fileName = name; }

 private:
  tjDictionary(const tjDictionary&) = delete;
  tjDictionary& operator=(const tjDictionary&) = delete;

  zorString m_directory;
  zorString m_fileName;
  bool m_binary;
  std::map<zorString, tjObject*> m_types;
  // Templates replaced by a later type of the same name: other templates may
  // still derive from them, so they live as long as the dictionary.
  std::vector<tjObject*> m_replaced;
  std::vector<zorString> m_includedFiles;
};

class tjDictionaryManager {
 public:
  static tjDictionary* LoadDictionary(const zorString& name);
  static tjDictionary* GetDictionary(const zorString& name);
  static void AddDictionary(tjDictionary* dictionary);
  static void RemoveDictionary(tjDictionary* dictionary);
  static void RemoveAllDictionaries();
  static tjDictionary* FindDictionary(tjObject* object);
  static tjObject* GetObject(const zorString& type);
  static tjDictionary* GetFirstDictionary();
  static tjDictionary* GetNextDictionary(tjDictionary* dictionary);

  // The base name a dictionary is known by: after the last "/", cut at the last ".".
  static zorString BaseName(const zorString& name);

  static std::vector<tjDictionary*> s_dictionaries;  // owned, each once, in load order

 private:
  tjDictionaryManager() = delete;
};
