// Databases and dictionaries read from their text and binary files.
#include <cstring>

#include "datadict/TJ_ArrayData.h"
#include "datadict/TJ_Data.h"
#include "datadict/TJ_Hint.h"
#include "datadict_fixture.h"

namespace {

// A minimal dictionary and database of the given versions.
std::string MiniDictionary(const char* version, const char* body = "") {
  // Puts body inside the ~Mini block, right after the m_A line, so callers pass whole lines that
  // start with two tabs and end with a newline. An empty body leaves a type with the single
  // Integer m_A, whose default is 4.
  return std::string(version) + "\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~Mini\n\t{\n\t\tInteger\t\"False\"\t\"m_A\"\t4\t\"\"\n" +
         body + "\t}\n}\n";
}
// The file lists its field labels first and the instance then gives its values by position, so
// value becomes the line read for m_A of object 3. A test that adds a label under ~FileDictionary
// must add a value line at the same position in the instance.
std::string MiniDatabase(const char* version, const char* value = "NotDefault 5") {
  return std::string(version) + "\n~IncludedFiles\n{\n\t\"mini.tmd\"\n}\n~FileDictionary\n{\n\t~Mini\n\t{\n\t\t\"m_A\"\n\t}\n}\n" +
         "~Instances\n{\n\t~Mini\n\t{\n\t\tObjectId:       3\n\t\t" + value + "\n\t}\n}\n";
}

// Both helpers end with no dictionaries held. The manager hands back a dictionary it already holds
// instead of reading the file again, so a leftover would hide the files that a test means to read
// next.
class LoadTest : public DataDictTest {
 protected:
  // The binary forms of the three fixtures, as z8tool db-build writes them.
  void PutBinaryFixtures(const std::string& prefix = "") {
    std::string bytes;
    zorString message;
    for (const char* name : {"base.tmd", "game.tmd", "level.tdb"}) {
      // The true argument asks for the binary form. A failed ASSERT returns from this helper
      // alone, and the calling test then carries on with whatever files were put before the
      // failure.
      ASSERT_TRUE(tjWriter::Build(zorString(prefix.c_str()) + name, true, &bytes, &message)) << message;
      std::string out = name;
      // The third character from the end is the first letter of the extension: in "base.tmd" index
      // 8 - 3 = 5 is the 't', which gives "base.bmd", and "level.tdb" becomes "level.bdb" in the
      // same way.
      out[out.size() - 3] = 'b';
      Put(prefix + out, bytes);
      // Lookup ignores the extension, so without this the text dictionary from one build would
      // also answer for the binary file of the same name later on.
      tjDictionaryManager::RemoveAllDictionaries();
    }
  }

  // Gives one string that covers the database and the dictionaries held after opening it, so two
  // ways of loading can be compared with a single equality. It uses EXPECT because the ASSERT
  // macros return without a value, which a function returning a string cannot do.
  zorString Listing(const char* database, bool flatten) {
    tjDatabase db;
    EXPECT_TRUE(db.Open(database, flatten)) << database << " error " << g_lastTrumelErrorType;
    zorString out = tjWriter::ListDatabase(db);
    for (tjDictionary* d = tjDictionaryManager::GetFirstDictionary(); d; d = tjDictionaryManager::GetNextDictionary(d))
      out += tjWriter::ListDictionary(*d);
    // The database is still open here and is destroyed on return, after the dictionaries. Its
    // objects therefore have to get by without the dictionaries' templates when they are released.
    tjDictionaryManager::RemoveAllDictionaries();
    return out;
  }
};

// Gives the object ids in the order the spline stores its records. The cast is unchecked, so d
// must be a spline item. A record without an object yields -1, which keeps the result as long as
// the spline.
std::vector<int> SplineKeyIds(tjData* d) {
  tjSplineData* s = static_cast<tjSplineData*>(d);
  int n = 0;
  s->GetDataCount(n);
  std::vector<int> ids;
  for (int i = 0; i < n; ++i) {
    float key;
    tjObject* o;
    s->GetDataN(i, key, &o);
    ids.push_back(o ? o->GetId() : -1);
  }
  return ids;
}

TEST_F(LoadTest, TextDatabaseResolvesWhatReadersAskFor) {
  tjDatabase db;
  ASSERT_TRUE(db.Open("level.tdb", false));
  EXPECT_EQ(0, g_lastTrumelErrorType);
  EXPECT_EQ(db.GetFirstObject()->GetId(), 2);  // lowest id first, whatever the file order
  EXPECT_EQ(db.GetNextObject()->GetId(), 5);

  tjObject* w = db.GetObject(9);
  tjObject* next = db.GetObject(12);
  tjObject* start = db.GetObject(2);
  // These are asserted, not expected, because each of the three pointers is dereferenced below and
  // a null would end the whole run.
  ASSERT_TRUE(w && next && start);
  EXPECT_EQ(w->GetTypeName(), "Waypoint");
  ASSERT_NE(w->GetParent(), nullptr);  // a private copy of the type chain
  EXPECT_EQ(w->GetParent()->GetTypeName(), "Placed");
  EXPECT_EQ(w->GetParent()->GetParent()->GetTypeName(), "Named");

  EXPECT_EQ(w->GetData("m_Name")->GetDataString(), "First bend");
  EXPECT_EQ(w->GetData("m_Order")->GetDataLong(), 9);  // the parent's item hides the grandparent's
  EXPECT_EQ(w->GetData("m_Mode")->GetDataEnum(), 2);
  // Flags are a bit mask, so 6 means the two bits 4 + 2, while an enumeration such as m_Mode holds
  // a single number.
  EXPECT_EQ(w->GetData("m_Flags")->GetDataFlag(), 6u);
  EXPECT_FALSE(w->GetData("m_Visible")->IsDefault());  // "notdefault" is not "Default"
  // The value is false and still not default: the flag and the value are kept apart, so neither
  // can be worked out from the other.
  EXPECT_FALSE(w->GetData("m_Visible")->GetDataBool());
  EXPECT_EQ(w->GetData("m_Position")->GetDataVector(), mlVector3D(10, 20, 30));
  EXPECT_EQ(w->GetData("m_Rotation")->GetDataQuaternion(), mlQuaternion(0.70710677f, 0, 0, 0.70710677f));
  EXPECT_EQ(w->GetData("m_Tint")->GetDataColor(), qlColor(0.1f, 0.2f, 0.3f, 0.4f));
  EXPECT_EQ(w->GetData("m_Scale")->GetDataFloat(), 3.5f);
  // Without flattening, each level of the chain keeps its own item. The object's 3.5 hides the
  // 0.25 in its copy of the parent, and both came from this instance, since the dictionary's
  // default for Placed is 1.5.
  EXPECT_EQ(w->GetParent()->GetData("m_Scale")->GetDataFloat(), 0.25f);
  EXPECT_EQ(w->GetData("m_Removed"), nullptr);  // listed by the file, its line passed over
  EXPECT_TRUE(w->GetData("m_Zero")->IsDefault());

  // Links resolve forwards and backwards; an id naming no object holds null.
  EXPECT_EQ(w->GetData("m_Next")->GetDataLink(), next);
  EXPECT_EQ(start->GetData("m_Target")->GetDataLink(), w);
  EXPECT_EQ(next->GetData("m_Next")->GetDataLink(), nullptr);
  // A null link alone does not mean that the file said nothing. The cleared flag tells an id that
  // named no object apart from a field left at Default.
  EXPECT_FALSE(next->GetData("m_Next")->IsDefault());
  tjData* n = w->GetData("m_Neighbours");
  // The count is asserted first because an index outside the array is a fatal error. The id that
  // names no object still takes up its element, so the entries after such a gap would keep their
  // positions.
  ASSERT_EQ(n->GetDataCountN(), 3);
  EXPECT_EQ(n->GetDataLinkN(0), start);
  EXPECT_EQ(n->GetDataLinkN(1), next);
  EXPECT_EQ(n->GetDataLinkN(2), nullptr);

  tjData* speeds = w->GetData("m_Speeds");
  ASSERT_EQ(speeds->GetDataCountN(), 2);
  EXPECT_EQ(speeds->GetDataFloatN(1), -1.25f);
  EXPECT_EQ(w->GetData("m_Lanes")->GetDataCountN(), 3);
  EXPECT_TRUE(w->GetData("m_Lanes")->GetDataBoolN(2));
  EXPECT_EQ(w->GetData("m_Offsets")->GetDataVectorN(0), mlVector3D(4, 5, 6));
  EXPECT_EQ(next->GetData("m_Speeds")->GetDataCountN(), 0);  // count 0: empty but not default
  EXPECT_FALSE(next->GetData("m_Speeds")->IsDefault());
  EXPECT_TRUE(next->GetData("m_Lanes")->IsDefault());

  tjSplineData* path = static_cast<tjSplineData*>(w->GetData("m_Path"));
  // The ids run 12, 9, 2, the order of the records in the spline and not that of the ids.
  EXPECT_EQ(SplineKeyIds(path), (std::vector<int>{12, 9, 2}));
  EXPECT_EQ(path->GetSceneNodeName(), "path01");
  EXPECT_EQ(path->GetExtraValues(), (std::vector<float>{0.5f, 0.75f}));

  // Fields the file marks Default keep the dictionary's values.
  EXPECT_EQ(next->GetData("m_Position")->GetDataVector(), mlVector3D(1, 2, 3));
  // The 8 is Placed's default, found before Named's 7 because the search starts at the nearest
  // ancestor. The flattened load further down gives 7 for this same field.
  EXPECT_EQ(next->GetData("m_Order")->GetDataLong(), 8);
  EXPECT_EQ(next->GetData("m_Mode")->GetDataEnum(), 1);        // "Mid"
  // Two names set two bits: 5 is 4 + 1.
  EXPECT_EQ(next->GetData("m_Flags")->GetDataFlag(), 5u);      // "Low,High"
  // The kind is checked before the next line casts to the spline type, as the cast itself would
  // not notice a wrong one.
  EXPECT_EQ(next->GetData("m_Path")->GetKind(), tjDataKind_Spline);
  EXPECT_EQ(static_cast<tjSplineData*>(next->GetData("m_Path"))->GetSceneNodeName(), "node");
}

TEST_F(LoadTest, TextDictionariesCarryDefaultsHintsAndBases) {
  tjDictionary* game = tjDictionaryManager::LoadDictionary("game.tmd");
  ASSERT_NE(game, nullptr);
  EXPECT_FALSE(game->IsBinary());
  EXPECT_EQ(game->GetFileName(), "game");
  EXPECT_EQ(game->GetDirectory(), "/");
  // Lookup drops the extension and ignores case, so "BASE.bmd" finds the dictionary that was read
  // from base.tmd.
  tjDictionary* base = tjDictionaryManager::GetDictionary("BASE.bmd");  // loaded through "IncludedFiles"
  ASSERT_NE(base, nullptr);
  // Between dictionaries the parent is the other dictionary's own template, compared here by
  // address. Database objects differ in that they get a private copy of the chain.
  EXPECT_EQ(game->GetObject("Waypoint")->GetParent(), base->GetObject("Placed"));
  EXPECT_EQ(tjDictionaryManager::FindDictionary(game->GetObject("Checkpoint")), game);

  tjObject* named = base->GetObject("Named");
  tjData* order = named->GetData("m_Order");
  EXPECT_TRUE(order->GetStatic());
  ASSERT_NE(order->GetHints(), nullptr);
  EXPECT_TRUE(order->GetHints()->IsSlider());
  EXPECT_EQ(order->GetHints()->GetMaximum(), 10.0f);
  EXPECT_TRUE(named->GetData("m_Flags")->GetHints()->IsRadius());
  EXPECT_EQ(named->GetData("m_Name")->GetDataString(), "unnamed");
  // An unknown kind word and the words after it are passed over.
  tjObject* waypoint = game->GetObject("Waypoint");
  EXPECT_EQ(waypoint->GetData("m_Unknown"), nullptr);
  // GetFirstData and GetNextData walk the type's own items and leave out those of its bases. The
  // position is kept in the object, so two walks over one object cannot be interleaved. The count
  // of 8 shows that the unknown line left no item behind.
  int items = 0;
  for (tjData* d = waypoint->GetFirstData(); d; d = waypoint->GetNextData()) ++items;
  EXPECT_EQ(items, 8);
}

TEST_F(LoadTest, FlattenedInstancesHoldEveryField) {
  tjDatabase db;
  ASSERT_TRUE(db.Open("level.tdb", true));
  tjObject* w = db.GetObject(9);
  tjObject* next = db.GetObject(12);
  // Flattening folds the whole type chain into one object, so no parent is left and every field
  // below has to be found on the object itself.
  EXPECT_EQ(w->GetParent(), nullptr);
  EXPECT_EQ(w->GetData("m_Name")->GetDataString(), "First bend");
  // The base fields are read before the type's own ones into the one item.
  EXPECT_EQ(w->GetData("m_Order")->GetDataLong(), 9);
  // Placed's 0.25 is read into this item first and Waypoint's own 3.5 then overwrites it. Reading
  // the levels in the opposite order would leave 0.25.
  EXPECT_EQ(w->GetData("m_Scale")->GetDataFloat(), 3.5f);
  EXPECT_EQ(w->GetData("m_Next")->GetDataLink(), next);
  // Flattening lets the farther ancestor win: Named's 7 over Placed's 8.
  EXPECT_EQ(next->GetData("m_Order")->GetDataLong(), 7);
}

TEST_F(LoadTest, BinaryPairsLoadTheSameObjects) {
  // The text listings serve as the reference and are taken before any binary file exists in the
  // test's file system. Both ways of loading are listed because they build differently shaped
  // objects.
  const zorString text = Listing("level.tdb", false);
  const zorString textFlat = Listing("level.tdb", true);
  PutBinaryFixtures();
  EXPECT_EQ(Listing("level.bdb", false), text);
  EXPECT_EQ(Listing("level.bdb", true), textFlat);

  // The committed binary fixtures are exactly what the writer produces.
  for (const char* name : {"base.bmd", "game.bmd", "level.bdb"})
    EXPECT_EQ(Get(name), ReadHostFile(std::string(Z8_TEST_DIR) + "/fixtures/" + name)) << name;

  // Opened once more because Listing has dropped its dictionaries, and the check below needs them
  // still held.
  tjDatabase db;
  ASSERT_TRUE(db.Open("level.bdb", false));
  // Both game.tmd and game.bmd exist at this point, and opening a binary database picks the binary
  // one.
  EXPECT_TRUE(tjDictionaryManager::GetDictionary("game")->IsBinary());
}

TEST_F(LoadTest, SplinesKeepTheOrderReadAndAreWrittenSorted) {
  Put("mini.tmd", MiniDictionary("3522", "\t\tSpline\t\"False\"\t\"m_S\"\t\"\"\t\"\"\n"));
  std::string db = MiniDatabase("3506");
  // The 8 is the length of the m_A line: two tabs, five characters of quoted label and the
  // newline. The line is put back with m_S after it, so the instance needs a second value line.
  db.replace(db.find("\t\t\"m_A\"\n"), 8, "\t\t\"m_A\"\n\t\t\"m_S\"\n");
  // Goes in just before the instance's closing brace. It reads as 3 records, key 2 to object 3,
  // key 1 to object 4 and key 1 to object 5, followed by the node name "n" and 0 extra values.
  db.insert(db.rfind("\t}\n}"), "\t\tNotDefault 3 2 3 1 4 1 5 \"n\" 0\n");
  // The last closing brace ends ~Instances, so objects 4 and 5 are added inside it. Without them
  // two of the keys would name no object and the helper would report -1 for each.
  db.insert(db.rfind("}\n"), "\t~Mini\n\t{\n\t\tObjectId:       4\n\t\tDefault\n\t\tDefault\n\t}\n"
                              "\t~Mini\n\t{\n\t\tObjectId:       5\n\t\tDefault\n\t\tDefault\n\t}\n");
  Put("mini.tdb", db);
  {
    tjDatabase text;
    ASSERT_TRUE(text.Open("mini.tdb", false));
    EXPECT_EQ(SplineKeyIds(text.GetObject(3)->GetData("m_S")), (std::vector<int>{3, 4, 5}));
  }
  std::string bytes;
  zorString message;
  ASSERT_TRUE(tjWriter::Build("mini.tdb", true, &bytes, &message)) << message;
  Put("mini.bdb", bytes);
  tjDatabase binary;
  // No mini.bmd is put, so the binary database relies on the dictionary that was read from
  // mini.tmd.
  ASSERT_TRUE(binary.Open("mini.bdb", false));
  // Ascending keys, the two equal keys in their read order.
  EXPECT_EQ(SplineKeyIds(binary.GetObject(3)->GetData("m_S")), (std::vector<int>{4, 5, 3}));
}

TEST_F(LoadTest, DumpOfBuiltFilesMatchesTheTextOriginals) {
  zorString text, binary, rebuiltText;
  ASSERT_TRUE(tjWriter::Dump("game.tmd", "level.tdb", false, &text)) << text;
  // Dropped so that the next Dump reads game.bmd and does not get the text dictionary of the same
  // name.
  tjDictionaryManager::RemoveAllDictionaries();
  PutBinaryFixtures();
  ASSERT_TRUE(tjWriter::Dump("game.bmd", "level.bdb", false, &binary)) << binary;
  tjDictionaryManager::RemoveAllDictionaries();
  EXPECT_EQ(binary, text);
  EXPECT_NE(text.find("object 9 \"Waypoint\""), zorString::npos);

  // The text writer gives files that read back the same as well (from the
  // text originals: binary dictionaries carry no hints to name enumerations).
  std::string bytes;
  zorString message;
  for (const char* name : {"base.tmd", "game.tmd", "level.tdb"}) {
    // With false, Build writes the text form. The results go to their own folder so that the
    // originals stay in place for the builds that follow.
    ASSERT_TRUE(tjWriter::Build(name, false, &bytes, &message)) << message;
    Put(std::string("text/") + name, bytes);
    tjDictionaryManager::RemoveAllDictionaries();
  }
  ASSERT_TRUE(tjWriter::Dump("text/game.tmd", "text/level.tdb", false, &rebuiltText)) << rebuiltText;
  EXPECT_EQ(rebuiltText, text);
  tjDictionaryManager::RemoveAllDictionaries();
  // Loaded by itself to look at a hint directly: the slider on m_Order has to survive being
  // written out as text and read back.
  tjDictionary* rebuilt = tjDictionaryManager::LoadDictionary("text/base.tmd");
  ASSERT_NE(rebuilt, nullptr);
  EXPECT_TRUE(rebuilt->GetObject("Named")->GetData("m_Order")->GetHints()->IsSlider());

  // An extension that Build does not know and a file that does not exist both come back as false
  // and do not stop the program.
  EXPECT_FALSE(tjWriter::Build("level.txt", true, &bytes, &message));
  EXPECT_FALSE(tjWriter::Build("absent.tdb", true, &bytes, &message));
}

// A type declared again replaces the earlier one, but a type read between the
// two keeps the earlier one as its base: the built files must keep that, in
// both forms, and read back as the text did.
TEST_F(LoadTest, RedeclaredTypeRoundTripsThroughBothForms) {
  // Square is declared between the two Shapes, so its base is the first one, with m_Sides, while
  // the name Shape ends up meaning the second one, with m_Label.
  Put("redecl.tmd",
      "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n"
      "\t~Shape\n\t{\n\t\tInteger\t\"False\"\t\"m_Sides\"\t3\t\"\"\n\t}\n"
      "\t~Square\n\t{\n\t\t:Shape\n\t\tFloat\t\"False\"\t\"m_Side\"\t1\t\"\"\n\t}\n"
      "\t~Shape\n\t{\n\t\tString\t\"False\"\t\"m_Label\"\t\"none\"\t\"\"\n\t}\n}\n");
  // The ":Shape" entry stands for the first Shape's fields, so Square's values 4 and 2.5 go to
  // m_Sides and m_Side. If the later Shape were used here, the 4 would be matched with m_Label.
  Put("redecl.tdb",
      "3506\n~IncludedFiles\n{\n\t\"redecl.tmd\"\n}\n~FileDictionary\n{\n"
      "\t~Shape\n\t{\n\t\t\"m_Sides\"\n\t}\n"
      "\t~Square\n\t{\n\t\t\":Shape\"\n\t\t\"m_Side\"\n\t}\n"
      "\t~Shape\n\t{\n\t\t\"m_Label\"\n\t}\n}\n"
      "~Instances\n{\n"
      "\t~Square\n\t{\n\t\tObjectId:       1\n\t\tNotDefault 4\n\t\tNotDefault 2.5\n\t}\n"
      "\t~Shape\n\t{\n\t\tObjectId:       2\n\t\tNotDefault \"round\"\n\t}\n}\n");
  zorString original;
  ASSERT_TRUE(tjWriter::Dump("redecl.tmd", "redecl.tdb", false, &original)) << original;
  tjDictionaryManager::RemoveAllDictionaries();
  // Checks the reference dump itself before anything is compared with it. Two equal dumps would
  // prove little if both had lost the value of the earlier Shape.
  EXPECT_NE(original.find("\"m_Sides\" NotDefault = 4"), zorString::npos) << original;
  EXPECT_NE(original.find("\"m_Label\" NotDefault = \"round\""), zorString::npos) << original;
  for (const bool binary : {true, false}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string folder = binary ? "bin/" : "txt/";
    std::string bytes;
    zorString message;
    for (const char* name : {"redecl.tmd", "redecl.tdb"}) {
      // Each build starts from the text files in the root. The outputs of the two rounds stay
      // apart under bin/ and txt/, so the second round does not build on the first.
      ASSERT_TRUE(tjWriter::Build(name, binary, &bytes, &message)) << message;
      std::string out = name;
      if (binary) out[out.size() - 3] = 'b';
      Put(folder + out, bytes);
      tjDictionaryManager::RemoveAllDictionaries();
    }
    const std::string ext = binary ? ".b" : ".t";
    zorString rebuilt;
    // The joined names are temporaries that live until Dump returns, which is long enough for the
    // pointers taken from them.
    ASSERT_TRUE(tjWriter::Dump((folder + "redecl" + ext + "md").c_str(), (folder + "redecl" + ext + "db").c_str(),
                               false, &rebuilt))
        << rebuilt;
    tjDictionaryManager::RemoveAllDictionaries();
    EXPECT_EQ(original, rebuilt);
  }
}

// The cases sit on the edges of the accepted ranges: 1 to 3522 for dictionaries and 1 to 3506 for
// databases. A bad database version gives error 3. A bad dictionary version gives error 6 and also
// fails the database that includes it.
TEST_F(LoadTest, VersionBounds) {
  struct Case {
    const char* dictionary;
    const char* database;
    bool ok;
    int error;
  } cases[] = {
      {"1", "1", true, 0},           {"3522", "3506", true, 0}, {"3522", "3507", false, 3},
      {"3522", "0", false, 3},       {"3523", "3506", false, 6}, {"0", "3506", false, 6},
  };
  for (const Case& c : cases) {
    Put("mini.tmd", MiniDictionary(c.dictionary));
    Put("mini.tdb", MiniDatabase(c.database));
    tjDatabase db;
    EXPECT_EQ(db.Open("mini.tdb", false), c.ok) << c.dictionary << " " << c.database;
    // A successful Open has to leave 0 here. The error is a global, so a code left by an earlier
    // case would otherwise show up in a later one.
    EXPECT_EQ(g_lastTrumelErrorType, c.error) << c.dictionary << " " << c.database;
    if (c.ok) EXPECT_EQ(db.GetObject(3)->GetData("m_A")->GetDataLong(), 5);
    EXPECT_EQ(db.GetObjectCount(), c.ok ? 1u : 0u);
    // Each case rewrites mini.tmd under the same name, and a dictionary still held from the last
    // case would be used in place of the new file.
    tjDictionaryManager::RemoveAllDictionaries();
  }
  Put("bad.tmd", MiniDictionary("3523"));
  EXPECT_EQ(tjDictionaryManager::LoadDictionary("bad.tmd"), nullptr);
  EXPECT_EQ(g_lastTrumelErrorType, 6);
  // A rejected dictionary must not stay in the manager, where a later lookup by name could find it
  // half read.
  EXPECT_EQ(tjDictionaryManager::GetFirstDictionary(), nullptr);
}

TEST_F(LoadTest, NamesExtensionsAndDirectories) {
  for (const char* f : {"base.tmd", "game.tmd", "level.tdb"}) PutFixture(f, std::string("Data/") + f);
  tjDatabase db;
  ASSERT_TRUE(db.Open("Data/Level.TDB", false));  // text, whatever the case
  // Open works in the database's own folder and has to return to the root afterwards. A depth of 1
  // means that no directory was left on the stack.
  EXPECT_EQ(bqDirectory::Get(), "/");
  EXPECT_EQ(bqDirectory::Depth(), 1u);
  // The dictionary was found next to the database, in Data, and keeps that folder as a full path
  // with a closing slash.
  EXPECT_EQ(tjDictionaryManager::GetDictionary("game")->GetDirectory(), "/Data/");

  struct Case {
    const char* name;
    int error;
  } cases[] = {{"level.txt", 1}, {"Data/level", 1}, {"absent.tdb", 2}, {"Data/absent.bdb", 2}};
  for (const Case& c : cases) {
    tjDatabase other;
    EXPECT_FALSE(other.Open(c.name, false)) << c.name;
    EXPECT_EQ(g_lastTrumelErrorType, c.error) << c.name;
    // The failing paths have to restore the directory too, or relative names in the next case
    // would be looked up from the wrong folder.
    EXPECT_EQ(bqDirectory::Depth(), 1u) << c.name;
  }
  tjDictionary d;
  // Dictionaries have their own pair of codes: 4 for an extension that is not a dictionary's and 5
  // for a file that cannot be read, next to 1 and 2 for databases.
  EXPECT_FALSE(d.Read("ui/ingame.txt"));
  EXPECT_EQ(g_lastTrumelErrorType, 4);
  EXPECT_FALSE(d.Read("ui/absent.tmd"));
  EXPECT_EQ(g_lastTrumelErrorType, 5);
  EXPECT_EQ(bqDirectory::Depth(), 1u);
}

TEST_F(LoadTest, DictionaryManagerLoadsEachFileOnce) {
  Put("ui/ingame.tmd", MiniDictionary("3522"));
  tjDictionary* d = tjDictionaryManager::LoadDictionary("ui/ingame.tmd");
  ASSERT_NE(d, nullptr);
  Put("ui/ingame.tmd", "garbage");  // not read again
  EXPECT_EQ(tjDictionaryManager::LoadDictionary("ui/ingame.tmd"), d);
  // The base name alone decides: folder, case and extension all differ from the first request, and
  // the same dictionary comes back.
  EXPECT_EQ(tjDictionaryManager::LoadDictionary("INGAME.bmd"), d);
  EXPECT_EQ(tjDictionaryManager::GetNextDictionary(d), nullptr);

  // Backslashes do not separate: the whole name is the file, and the
  // dictionary keeps that name.
  Put("ui/menu.tmd", MiniDictionary("3522"));
  tjDictionary* menu = tjDictionaryManager::LoadDictionary("ui\\menu.tmd");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->GetFileName(), "ui\\menu");
  // It is held as "ui\\menu", so a lookup spelt with a slash does not reach it.
  EXPECT_EQ(tjDictionaryManager::GetDictionary("ui/menu.tmd"), nullptr);

  // Lives on the stack and is never added, so the manager must neither delete it nor find a
  // successor for it.
  tjDictionary own;
  tjDictionaryManager::AddDictionary(d);  // already held: no second entry
  tjDictionaryManager::RemoveDictionary(&own);  // not held: nothing happens
  EXPECT_EQ(tjDictionaryManager::GetFirstDictionary(), d);
  EXPECT_EQ(tjDictionaryManager::GetNextDictionary(d), menu);
  EXPECT_EQ(tjDictionaryManager::GetNextDictionary(&own), nullptr);
  tjDictionaryManager::RemoveDictionary(d);
  EXPECT_EQ(tjDictionaryManager::GetFirstDictionary(), menu);
}

TEST_F(LoadTest, IncludesAndBases) {
  // A missing include is passed over; bases are looked up when a type is read.
  Put("late.tmd",
      "3522\n~IncludedFiles\n{\n\t\"missing.tmd\"\n}\n~Dictionary\n{\n"
      "\t~Derived\n\t{\n\t\t:Base\n\t\tInteger\t\"False\"\t\"m_B\"\t1\t\"\"\n\t}\n"
      "\t~Base\n\t{\n\t}\n"
      "\t~Second\n\t{\n\t\t:Base\n\t}\n}\n");
  // Base is declared between Derived and Second, which shows that a base has to be known by the
  // time the type naming it is read. The reader does not go back to fill in Derived's parent.
  tjDictionary* late = tjDictionaryManager::LoadDictionary("late.tmd");
  ASSERT_NE(late, nullptr);
  EXPECT_EQ(tjDictionaryManager::GetDictionary("missing"), nullptr);
  EXPECT_EQ(late->GetObject("Derived")->GetParent(), nullptr);  // declared later: no base
  EXPECT_EQ(late->GetObject("Second")->GetParent(), late->GetObject("Base"));
  EXPECT_EQ(late->GetObject("Base")->GetFirstData(), nullptr);  // an empty type block

  // Destroying a dictionary leaves another's templates that it derives from.
  tjDictionary* game = tjDictionaryManager::LoadDictionary("game.tmd");
  ASSERT_NE(game, nullptr);
  // Placed belongs to base, which came in through game's include. The manager searches the
  // dictionaries it holds, so the type is found without naming either of them.
  tjObject* placed = tjDictionaryManager::GetObject("Placed");
  // An object destroys its parent chain, and Waypoint's parent is base's own Placed. Removing game
  // has to let go of that link first, or the templates checked below would be destroyed with it.
  tjDictionaryManager::RemoveDictionary(game);
  ASSERT_EQ(tjDictionaryManager::GetObject("Placed"), placed);
  EXPECT_EQ(placed->GetData("m_Scale")->GetDataFloat(), 1.5f);
  EXPECT_EQ(placed->GetParent(), tjDictionaryManager::GetObject("Named"));
}

TEST_F(LoadTest, DictionariesThatIncludeEachOtherLoadOnce) {
  Put("a.tmd", "3522\n~IncludedFiles\n{\n\t\"b.tmd\"\n}\n~Dictionary\n{\n\t~A\n\t{\n\t}\n}\n");
  Put("b.tmd", "3522\n~IncludedFiles\n{\n\t\"A.TMD\"\n}\n~Dictionary\n{\n\t~B\n\t{\n\t\t:A\n\t}\n}\n");
  // Reading a starts reading b, which asks for a again in capitals. That request has to be
  // recognised as the dictionary already being read, or the two would include each other without
  // end.
  tjDictionary* a = tjDictionaryManager::LoadDictionary("a.tmd");
  ASSERT_NE(a, nullptr);
  tjDictionary* b = tjDictionaryManager::GetDictionary("b");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->GetObject("B")->GetParent(), nullptr);  // A was still being read
  // b is complete while a is still working through its includes, so it comes first in the
  // manager's list.
  EXPECT_EQ(tjDictionaryManager::GetFirstDictionary(), b);
  EXPECT_EQ(tjDictionaryManager::GetNextDictionary(b), a);
  EXPECT_EQ(tjDictionaryManager::GetNextDictionary(a), nullptr);
}

// A type chain deeper than an object's parent chain may be (each type's base
// chain at most 100 long) is damage, not data: read recursively, a long enough
// one would overflow the stack.
TEST_F(LoadTest, BaseChainsLongerThanAParentChainFailTheRead) {
  // The limit is tried from both sides. E0 has no base and each Ei has i of them, so E100 has
  // exactly 100 and loads, while E101 has 101 and makes the whole read fail.
  for (int bases : {100, 101}) {
    std::string dict = "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~E0\n\t{\n\t\tInteger\t\"False\"\t\"m_A\"\t4\t\"\"\n\t}\n";
    for (int i = 1; i <= bases; ++i)
      dict += "\t~E" + std::to_string(i) + "\n\t{\n\t\t:E" + std::to_string(i - 1) + "\n\t}\n";
    Put("chain.tmd", dict + "}\n");
    tjDictionary* d = tjDictionaryManager::LoadDictionary("chain.tmd");
    if (bases == 100) {
      ASSERT_NE(d, nullptr);
      // E0 alone declares m_A, so finding the 4 from E100 walks the full length of the chain.
      EXPECT_EQ(d->GetObject("E100")->GetData("m_A")->GetDataLong(), 4);
    } else {
      EXPECT_EQ(d, nullptr);
      EXPECT_EQ(g_lastTrumelErrorType, 5);
    }
    tjDictionaryManager::RemoveAllDictionaries();

    // The same depth in a database's own record of the types.
    std::string db = "3506\n~IncludedFiles\n{\n\t\"mini.tmd\"\n}\n~FileDictionary\n{\n\t~E0\n\t{\n\t}\n";
    // Here the loop stops one type earlier because Mini is the last link. With 100 bases the
    // record holds E0 to E99 and Mini derives from E99, which again makes 100.
    for (int i = 1; i < bases; ++i)
      db += "\t~E" + std::to_string(i) + "\n\t{\n\t\t\":E" + std::to_string(i - 1) + "\"\n\t}\n";
    db += "\t~Mini\n\t{\n\t\t\":E" + std::to_string(bases - 1) + "\"\n\t\t\"m_A\"\n\t}\n}\n";
    db += "~Instances\n{\n\t~Mini\n\t{\n\t\tObjectId:       3\n\t\tNotDefault 5\n\t}\n}\n";
    Put("mini.tmd", MiniDictionary("3522"));
    Put("chain.tdb", db);
    tjDatabase database;
    // The E types exist only in the database's record, as mini.tmd declares Mini without a base.
    // The limit therefore has to be checked on the record itself and not just on the dictionary's
    // types.
    EXPECT_EQ(database.Open("chain.tdb", true), bases == 100) << bases;
    if (bases == 100) {
      EXPECT_EQ(database.GetObject(3)->GetData("m_A")->GetDataLong(), 5);
    } else {
      EXPECT_EQ(g_lastTrumelErrorType, 2);
      EXPECT_EQ(database.GetObjectCount(), 0u);
    }
    tjDictionaryManager::RemoveAllDictionaries();
  }
}

TEST_F(LoadTest, FieldsTheTypeNoLongerDeclares) {
  // The text form passes the line over (level.tdb's m_Removed); the binary
  // form cannot know how long the value is and stops.
  Put("mini.tmd", MiniDictionary("3522", "\t\tFloat\t\"False\"\t\"m_Gone\"\t1\t\"\"\n"));
  Put("mini.tdb",
      "3506\n~IncludedFiles\n{\n\t\"mini.tmd\"\n}\n~FileDictionary\n{\n\t~Mini\n\t{\n\t\t\"m_A\"\n\t\t\"m_Gone\"\n\t}\n}\n"
      "~Instances\n{\n\t~Mini\n\t{\n\t\tObjectId:       3\n\t\tNotDefault 5\n\t\tNotDefault 2.5\n\t}\n}\n");
  // Built while m_Gone is still declared, so the binary database really holds a value for it. The
  // dictionary is changed and built again only after that.
  std::string bytes;
  zorString message;
  ASSERT_TRUE(tjWriter::Build("mini.tdb", true, &bytes, &message)) << message;
  Put("mini.bdb", bytes);
  tjDictionaryManager::RemoveAllDictionaries();
  Put("mini.tmd", MiniDictionary("3522"));  // m_Gone removed
  ASSERT_TRUE(tjWriter::Build("mini.tmd", true, &bytes, &message)) << message;
  Put("mini.bmd", bytes);
  tjDictionaryManager::RemoveAllDictionaries();
  {
    tjDatabase db;
    ASSERT_TRUE(db.Open("mini.tdb", false));
    EXPECT_EQ(db.GetObject(3)->GetData("m_A")->GetDataLong(), 5);
  }
  tjDictionaryManager::RemoveAllDictionaries();
  EXPECT_FATAL(
      {
        tjDatabase db;
        db.Open("mini.bdb", false);
      },
      "Unable to recover from data m_Gone not existing in dictionary for object Mini in binary format");

  // A gained field reads as its default.
  Put("mini.tmd", MiniDictionary("3522", "\t\tFloat\t\"False\"\t\"m_New\"\t7.5\t\"\"\n"));
  tjDatabase db;
  // The database still lists m_A and m_Gone and knows nothing of m_New. The first is read, the
  // second passed over, and the third takes its 7.5 from the dictionary.
  ASSERT_TRUE(db.Open("mini.tdb", false));
  EXPECT_EQ(db.GetObject(3)->GetData("m_New")->GetDataFloat(), 7.5f);
  EXPECT_TRUE(db.GetObject(3)->GetData("m_New")->IsDefault());
}

TEST_F(LoadTest, BaseFieldsListedAsTheTypesOwn) {
  // "Placed" lists Named's m_Name itself, with no ":Named" entry.
  Put("own.tdb",
      "3506\n~IncludedFiles\n{\n\t\"base.tmd\"\n}\n~FileDictionary\n{\n\t~Placed\n\t{\n\t\t\"m_Name\"\n\t\t\"m_Scale\"\n\t}\n}\n"
      "~Instances\n{\n\t~Placed\n\t{\n\t\tObjectId:       1\n\t\tNotDefault \"mine\"\n\t\tNotDefault 2\n\t}\n}\n");
  {
    tjDatabase flat;
    // In a flattened object m_Name is an item of the object itself, so the value finds its place
    // even though the file lists it under Placed.
    ASSERT_TRUE(flat.Open("own.tdb", true));
    EXPECT_EQ(flat.GetObject(1)->GetData("m_Name")->GetDataString(), "mine");
    EXPECT_EQ(flat.GetObject(1)->GetData("m_Scale")->GetDataFloat(), 2.0f);
  }
  tjDatabase chained;
  ASSERT_TRUE(chained.Open("own.tdb", false));
  // In a chained object the label is looked for among Placed's own items, and m_Name sits one
  // level up in Named. The value is dropped and the search through the parents gives the
  // dictionary's "unnamed".
  EXPECT_EQ(chained.GetObject(1)->GetData("m_Name")->GetDataString(), "unnamed");  // the line was passed over
  EXPECT_EQ(chained.GetObject(1)->GetData("m_Scale")->GetDataFloat(), 2.0f);
}

TEST_F(LoadTest, ImpossibleCountsFailTheRead) {
  // Covers a negative array count, a count far beyond the two values that follow it, a negative
  // number of spline records and too many extra spline values. Each has to be refused before it is
  // used as a size.
  struct Case {
    const char* field;
    const char* value;
  } cases[] = {{"FloatArray", "NotDefault -1"},
               {"LinkArray", "NotDefault 2000000000 1 2"},
               {"Spline", "NotDefault -4 \"n\" 0"},
               {"Spline", "NotDefault 0 \"n\" 900000"}};
  for (const Case& c : cases) {
    Put("mini.tmd", MiniDictionary("3522"));
    std::string dict = MiniDictionary("3522");
    // Swaps the declaration of m_A for the kind under test. A spline's default is an empty node
    // name and an array's is a count of 0, so the rest of the line depends on the kind.
    dict.replace(dict.find("Integer\t\"False\"\t\"m_A\"\t4"), std::strlen("Integer\t\"False\"\t\"m_A\"\t4"),
                 std::string(c.field) + "\t\"False\"\t\"m_A\"\t" + (std::string(c.field) == "Spline" ? "\"\"" : "0"));
    Put("mini.tmd", dict);
    Put("mini.tdb", MiniDatabase("3506", c.value));
    tjDatabase db;
    EXPECT_FALSE(db.Open("mini.tdb", false)) << c.field << " " << c.value;
    EXPECT_EQ(g_lastTrumelErrorType, 2);
    EXPECT_EQ(db.GetObjectCount(), 0u);
    tjDictionaryManager::RemoveAllDictionaries();
  }
  // The binary form: a count patched to -1 stops the read.
  std::string floats = MiniDictionary("3522");
  floats.replace(floats.find("Integer\t\"False\"\t\"m_A\"\t4"), std::strlen("Integer\t\"False\"\t\"m_A\"\t4"),
                 "FloatArray\t\"False\"\t\"m_A\"\t0");
  Put("mini.tmd", floats);
  Put("mini.tdb", MiniDatabase("3506", "NotDefault 1 2.5"));
  std::string bytes;
  zorString message;
  ASSERT_TRUE(tjWriter::Build("mini.tmd", true, &bytes, &message)) << message;
  Put("mini.bmd", bytes);
  ASSERT_TRUE(tjWriter::Build("mini.tdb", true, &bytes, &message)) << message;
  tjDictionaryManager::RemoveAllDictionaries();
  // The length is passed because the bytes contain zeros, at which a plain C string would end. Low
  // byte first, 01 00 00 00 is the count and 00 00 20 40 is 2.5f.
  const std::string one("\x01\0\0\0\0\0\x20\x40", 8);  // count 1, then 2.5f
  const size_t at = bytes.find(one);
  ASSERT_NE(at, std::string::npos);
  // Four bytes of FF are -1 as a signed 32-bit number. The float behind the count stays, so the
  // count alone is wrong.
  bytes.replace(at, 4, "\xFF\xFF\xFF\xFF");
  Put("mini.bdb", bytes);
  {
    tjDatabase db;
    EXPECT_FALSE(db.Open("mini.bdb", false));
    EXPECT_EQ(g_lastTrumelErrorType, 2);
  }
  tjDictionaryManager::RemoveAllDictionaries();

  // A spline with no extra values, or a negative extra count, reads no floats.
  std::string dict = MiniDictionary("3522");
  dict.replace(dict.find("Integer\t\"False\"\t\"m_A\"\t4"), std::strlen("Integer\t\"False\"\t\"m_A\"\t4"),
               "Spline\t\"False\"\t\"m_A\"\t\"\"");
  Put("mini.tmd", dict);
  // One record, key 2.5 to object 3 itself, then the node name and an extra count of -2.
  Put("mini.tdb", MiniDatabase("3506", "NotDefault 1 2.5 3 \"node\" -2"));
  tjDatabase db;
  ASSERT_TRUE(db.Open("mini.tdb", false));
  tjSplineData* s = static_cast<tjSplineData*>(db.GetObject(3)->GetData("m_A"));
  // The count is kept as read even though no values are stored, so loops over the extra values
  // should take their length from GetExtraValues.
  EXPECT_EQ(s->GetExtraValueCount(), -2);
  EXPECT_TRUE(s->GetExtraValues().empty());
  EXPECT_EQ(s->GetSceneNodeName(), "node");
}

TEST_F(LoadTest, ObjectsOutliveADatabaseThatForgotThem) {
  std::vector<tjObject*> kept;
  {
    tjDatabase db;
    ASSERT_TRUE(db.Open("level.tdb", false));
    for (tjObject* o = db.GetFirstObject(); o; o = db.GetNextObject()) kept.push_back(o);
    // Forgets the objects without destroying them. From here on they belong to whoever holds the
    // pointers, which is why the test deletes them itself.
    db.RemoveAllObjects();
    EXPECT_EQ(db.GetFirstObject(), nullptr);
  }
  ASSERT_EQ(kept.size(), 4u);
  EXPECT_EQ(kept[2]->GetData("m_Name")->GetDataString(), "First bend");  // id 9
  for (tjObject* o : kept) delete o;

  // Two instances of one id: the later stays.
  Put("mini.tmd", MiniDictionary("3522"));
  std::string twice = MiniDatabase("3506");
  // Splices in at the instance's closing brace: the new text closes the first object, opens a
  // second with the same id and ends on a tab, so that the old brace closes the second one.
  twice.insert(twice.rfind("}\n}"), "}\n\t~Mini\n\t{\n\t\tObjectId:       3\n\t\tNotDefault 6\n\t");
  Put("twice.tdb", twice);
  tjDatabase db;
  ASSERT_TRUE(db.Open("twice.tdb", false));
  EXPECT_EQ(db.GetObjectCount(), 1u);
  EXPECT_EQ(db.GetObject(3)->GetData("m_A")->GetDataLong(), 6);
}

TEST_F(LoadTest, EnumAndFlagNamesMustBeDefined) {
  // The default "Huge" is not among the names in the item's hint, so it cannot be turned into a
  // number. Reading stops there and does not pick some value.
  Put("e.tmd", MiniDictionary("3522", "\t\tEnum\t\"False\"\t\"m_E\"\t\"Huge\"\t\"[Low,High]\"\n"));
  EXPECT_FATAL(tjDictionaryManager::LoadDictionary("e.tmd"),
               "Enumeration string \"Huge\" not defined in \"m_E\"");
  Put("f.tmd", MiniDictionary("3522", "\t\tFlag\t\"False\"\t\"m_F\"\t\"X,Y\"\t\"[Low,High]\"\n"));
  EXPECT_FATAL(tjDictionaryManager::LoadDictionary("f.tmd"), "No Flag string \"X,Y\" defined for \"m_F\"");

  // Writing names needs a hint that has them.
  tjEnumData e;
  e.SetLabel("m_E");
  bqTextStringOutputStream text;
  EXPECT_FATAL(
      {
        bqSerialiser s(text);
        e.SerialiseDictionaryData(s);
      },
      "Cannot serialise enumeration \"m_E\" without hints");
  // Setting the static mark creates the dictionary information, and with it an empty hint on
  // demand. The failure thus moves on from having no hints to having no name for the value 3.
  e.SetStatic(false);
  e.SetDataEnum(3);
  EXPECT_FATAL(
      {
        bqSerialiser s(text);
        e.SerialiseDictionaryData(s);
      },
      "Enumeration value 3 has no valid matching string");
  tjFlagData f;
  f.SetLabel("m_F");
  EXPECT_FATAL(
      {
        bqSerialiser s(text);
        f.SerialiseDictionaryData(s);
      },
      "Cannot serialise a flag \"m_F\" without hints");
}

TEST_F(LoadTest, TheGamesWritersWriteHeadersOnly) {
  bqBinaryGrowingOutputStream dictOut, dbOut;
  {
    tjDictionary d;
    bqSerialiser s(dictOut);
    EXPECT_TRUE(d.SerialiseData(s));
    tjDatabase db;
    bqSerialiser t(dbOut);
    // The type record goes into the stream before the instances, on the same serialiser, because
    // the reader needs the field lists to make sense of the values.
    EXPECT_TRUE(db.SerialiseDictionaryInformation(t));
    db.SerialiseData(t, false);
  }
  Put("empty.bmd", dictOut.Bytes());
  Put("empty.bdb", dbOut.Bytes());
  tjDictionary* d = tjDictionaryManager::LoadDictionary("empty.bmd");
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->GetTypes().empty());
  tjDatabase db;
  ASSERT_TRUE(db.Open("empty.bdb", false));
  EXPECT_EQ(db.GetFirstObject(), nullptr);
}

}  // namespace

namespace {

class MalformedTest : public DataDictTest {};

TEST_F(MalformedTest, MalformedFilesAreFatal) {
  // A binary name over text content, and a text block that never closes.
  PutFixture("level.tdb", "text.bdb");
  EXPECT_FATAL(
      {
        tjDatabase db;
        db.Open("text.bdb", false);
      },
      "text.bdb is not a binary file");
  std::string open = ReadHostFile(std::string(Z8_TEST_DIR) + "/fixtures/game.tmd");
  // Cuts from the last closing brace to the end of the text, so the ~Dictionary block is left
  // open.
  open.erase(open.rfind('}'));
  Put("open.tmd", open);
  EXPECT_FATAL(tjDictionaryManager::LoadDictionary("open.tmd"), "EndBlock: '}' expected in");
}

}  // namespace
