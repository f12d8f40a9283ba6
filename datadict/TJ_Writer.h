#pragma once
// Tools' side of the data dictionary. The game only reads dictionaries and
// databases (its own writers produce the headers without content); these
// write the full content, in whichever form the serialiser has, exactly as
// the readers expect it, and list what a load produced.
#include <string>
#include <vector>

#include "foundation/ZOR_String.h"

class bqSerialiser;
class tjDatabase;
class tjDictionary;
class tjObject;

namespace tjWriter {

// The dictionary's types, each base declared before the types derived from
// it, with includedFiles as its "IncludedFiles" block.
void WriteDictionary(const tjDictionary& dictionary, const std::vector<zorString>& includedFiles, bqSerialiser& s);

// The database's objects with a "FileDictionary" built from their types'
// templates in the loaded dictionaries. flatten tells how the objects were
// read (Open's flag), so that base fields are found where they are held.
void WriteDatabase(tjDatabase& database, const std::vector<zorString>& includedFiles, bool flatten, bqSerialiser& s);

// A listing of the types of a dictionary: base, and per field its kind,
// label, static flag and default value (hints are left out: binary files
// carry none).
zorString ListDictionary(const tjDictionary& dictionary);
// A listing of the objects of a database as readers see them: id, type,
// parent chain, and every field the object answers for (its own and its
// parents'), with kind, default flag and value.
zorString ListDatabase(tjDatabase& database);
// One object's part of ListDatabase.
zorString ListObject(const tjObject& object);

}  // namespace tjWriter

namespace tjWriter {

// z8tool db-build: loads the dictionary (".tmd"/".bmd") or database
// (".tdb"/".bdb") of the game file name in and writes it in the binary form
// (or the text form when binary is false) into *bytes. Included dictionary
// names ending in the other form's extension are renamed to this form's, so a
// converted set of files refers to itself. False, with *message, when the
// file does not load.
bool Build(const zorString& in, bool binary, std::string* bytes, zorString* message);

// z8tool db-dump: loads the dictionary, then the database (flatten as Open
// takes it), and lists every held dictionary and the database's objects.
bool Dump(const zorString& dictionary, const zorString& database, bool flatten, zorString* listing);

}  // namespace tjWriter
