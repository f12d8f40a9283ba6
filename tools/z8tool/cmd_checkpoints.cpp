// z8tool checkpoints-build and checkpoints-dump: a circuit's checkpoint lines
// in the database form ("checkpnt.tdb" with its dictionary "Checkpnt.tmd")
// or the text form ("<NAME>_checkpoints.qtxt"), and either read back as the
// race reads it; build-data writes the dictionary and every circuit's
// database.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "datadict/TJ_Data.h"
#include "datadict/TJ_Database.h"
#include "datadict/TJ_Dictionary.h"
#include "datadict/TJ_Object.h"
#include "datadict/TJ_Writer.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_CheckpointManager.h"
#include "race/RE_TrackSector.h"
#include "tools/cardrive/CD_CarDrive.h"
#include "tools/circuit/CI_CircuitCheckpoints.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// The name serves three times: as the dictionary file written, as the entry by which a written
// database refers to its dictionary, and as the file checkpoints-dump looks for beside a database.
// All three have to stay the same.
const char* const c_cpDictionaryName = "Checkpnt.tmd";
const char* const c_cpDatabaseName = "checkpnt.tdb";
// The dictionary text, the link loop in CpWrittenDatabase and the limit in CpLines all take their
// size from this number, so raising it widens all three together.
const int c_cpLinkFields = 4;

// Each row gives a field's type, a flag, its name, its default value and a last string. The names
// must match those CpWrittenDatabase passes to GetData letter for letter, as the fields are found
// by name alone.
std::string CpDictionaryText() {
  std::string out = "3522\n~IncludedFiles\n{\n}\n~Dictionary\n{\n\t~Checkpoint\n\t{\n";
  out += "\t\tInteger\t\"False\"\t\"CheckpointVersion\"\t4\t\"\"\n";
  out += "\t\tPoint\t\"False\"\t\"CheckpointStartPosition\"\t0 0 0\t\"\"\n";
  out += "\t\tPoint\t\"False\"\t\"CheckpointEndPosition\"\t0 0 0\t\"\"\n";
  out += "\t\tInteger\t\"False\"\t\"CheckpointObserverID\"\t0\t\"\"\n";
  out += "\t\tInteger\t\"False\"\t\"CheckpointNumberOfLinks\"\t0\t\"\"\n";
  // Makes CheckpointLink0 to CheckpointLink3, each with the default -1. Zero would not do as a
  // mark for an unused link, because 0 is the id of the first line.
  for (int i = 0; i < c_cpLinkFields; ++i)
    out += "\t\tInteger\t\"False\"\t\"CheckpointLink" + std::to_string(i) + "\"\t-1\t\"\"\n";
  return out + "\t}\n}\n";
}

// The dictionary, held by the manager while the database is written.
tjDictionary* CpMakeDictionary() {
  // The dictionary is made by parsing the text above through the ordinary reader, so a mistake in
  // that text shows up here as a null result.
  const std::string text = CpDictionaryText();
  bqTextMemoryInputStream in(text.data(), int(text.size()));
  tjDictionary* d = new tjDictionary();
  bool ok;
  {
    bqSerialiser s(in);
    ok = d->SerialiseData(s) && s.Good();
  }
  // The manager has not been told of the dictionary yet, so on a failed parse it is still ours to
  // delete.
  if (!ok) {
    delete d;
    return nullptr;
  }
  d->SetFileName(zorString("Checkpnt"));
  // From here on objects can be fetched by class name through the manager. Whoever gets the
  // pointer must hand it to RemoveDictionary when done, and does not delete it.
  tjDictionaryManager::AddDictionary(d);
  return d;
}

// Parses the dictionary and lets the writer put it out again, so the file has the writer's layout
// and not that of the string above. An empty result means failure, and both callers test for it.
std::string CpWrittenDictionary() {
  tjDictionary* d = CpMakeDictionary();
  if (!d) return std::string();
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    tjWriter::WriteDictionary(*d, {}, s);
  }
  tjDictionaryManager::RemoveDictionary(d);
  return std::string(out.Text().c_str(), out.Text().size());
}

// Turns each line into one Checkpoint object whose id is the line's index. The links in a line are
// indexes into the same list, so they can be stored unchanged as ids. Returns an empty string if
// the dictionary could not be made.
std::string CpWrittenDatabase(const std::vector<ciCheckpointLine>& lines) {
  tjDictionary* d = CpMakeDictionary();
  if (!d) return std::string();
  std::string bytes;
  {
    // The inner block ends the database's life before RemoveDictionary is called, since its
    // objects were cloned from that dictionary's entry.
    tjDatabase db;
    for (size_t i = 0; i < lines.size(); ++i) {
      const ciCheckpointLine& l = lines[i];
      // The dictionary's own Checkpoint object is the pattern; each line fills a clone of it, so
      // the pattern keeps its defaults for the next line.
      tjObject* o = tjDictionaryManager::GetObject(zorString("Checkpoint"))->Clone(0);
      // Ids are 16 bits wide, so an index has to stay within 65535 to be kept whole.
      o->SetId(static_cast<unsigned short>(i));
      o->GetData(zorString("CheckpointVersion"))->SetDataLong(reCheckpoint::c_version);
      o->GetData(zorString("CheckpointStartPosition"))->SetDataVector(l.start);
      o->GetData(zorString("CheckpointEndPosition"))->SetDataVector(l.end);
      o->GetData(zorString("CheckpointObserverID"))->SetDataLong(l.observerWord);
      // Stores the full link count, while the loop below stops at the fields there are. The two
      // agree because CpLines has already refused longer lists. A line with next {3, 7} gets count
      // 2, link 0 = 3 and link 1 = 7, and its last two link fields are not touched.
      o->GetData(zorString("CheckpointNumberOfLinks"))->SetDataLong(int(l.next.size()));
      for (size_t k = 0; k < l.next.size() && k < size_t(c_cpLinkFields); ++k)
        o->GetData(zorString(("CheckpointLink" + std::to_string(k)).c_str()))->SetDataLong(l.next[k]);
      db.AddObject(o);
    }
    bqTextStringOutputStream out;
    {
      bqSerialiser s(out);
      tjWriter::WriteDatabase(db, {zorString(c_cpDictionaryName)}, false, s);
    }
    bytes.assign(out.Text().c_str(), out.Text().size());
  }
  tjDictionaryManager::RemoveDictionary(d);
  return bytes;
}

// Builds real checkpoints in a manager and has it save itself, so the text form comes from the
// race's own code and needs no dictionary.
std::string CpWrittenText(const std::vector<ciCheckpointLine>& lines) {
  reCheckpointManager manager;
  for (const ciCheckpointLine& l : lines) {
    reCheckpoint* c = new reCheckpoint();
    c->m_start = l.start;
    c->m_end = l.end;
    c->m_observerWord = l.observerWord;
    manager.AddCheckpoint(c, 0);
  }
  // Linking needs a second pass because links are pointers: a line may lead to one further down
  // the list, which must exist first. The lookups count on the manager numbering checkpoints from
  // 0 in the order they were added.
  for (size_t i = 0; i < lines.size(); ++i)
    for (int k : lines[i].next) {
      reCheckpoint* a = manager.FindCheckpoint(int(i));
      reCheckpoint* b = manager.FindCheckpoint(k);
      a->AddNextLink(b);
      b->AddPreviousLink(a);
    }
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    manager.SaveGameObjects(s);
  }
  return std::string(out.Text().c_str(), out.Text().size());
}

// Shared by checkpoints-build and the build-data step, so both refuse the same circuits. The name
// is set only on success, while the list may already be filled when the result is false.
bool CpLines(const std::string& path, std::vector<ciCheckpointLine>* lines, std::string* name, std::string* error) {
  ciCircuit circuit;
  if (!circuit.Load(path, error)) return false;
  *lines = ciMakeCheckpoints(circuit, error);
  // An empty list is how ciMakeCheckpoints reports failure, with the reason in error; the path is
  // put in front so that a run over many circuits shows which one it was.
  if (lines->empty()) {
    *error = path + ": " + *error;
    return false;
  }
  for (const ciCheckpointLine& l : *lines)
    if (int(l.next.size()) > c_cpLinkFields) {
      *error = path + ": a line with more links than the dictionary holds";
      return false;
    }
  *name = circuit.m_name;
  return true;
}

// The option may stand before, between or after the two plain arguments. Anything else that starts
// with a dash leads to the usage text, so a folder with such a name has to be written as ./-name.
int CheckpointsBuild(int argc, char** argv) {
  std::vector<std::string> rest;
  bool text = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text") == 0)
      text = true;
    else if (argv[i][0] == '-')
      return z8ToolUsage("checkpoints-build");
    else
      rest.push_back(argv[i]);
  }
  if (rest.size() != 2) return z8ToolUsage("checkpoints-build");
  std::string path, error, name;
  std::vector<ciCheckpointLine> lines;
  // The calls are chained so that the second runs only with a path the first has found; whichever
  // fails leaves its message in error.
  if (!cdFindCircuit(rest[0], &path, &error) || !CpLines(path, &lines, &name, &error)) {
    std::fprintf(stderr, "checkpoints-build: %s\n", error.c_str());
    return 1;
  }
  if (!z8MakeHostFolders(rest[1])) {
    std::fprintf(stderr, "checkpoints-build: cannot make %s\n", rest[1].c_str());
    return 1;
  }
  // All contents are made before the first file is opened. The files are then written in list
  // order, and a failure at the second leaves the first on disk.
  std::vector<std::pair<std::string, std::string>> files;
  if (text)
    files.emplace_back(rest[1] + "/" + name + "_checkpoints.qtxt", CpWrittenText(lines));
  else
    files = {{rest[1] + "/" + c_cpDatabaseName, CpWrittenDatabase(lines)},
             {rest[1] + "/" + c_cpDictionaryName, CpWrittenDictionary()}};
  for (const auto& f : files) {
    // Empty contents mean the making failed, not that there was nothing to write, so no empty file
    // is left behind as if it were good.
    if (f.second.empty() || !z8WriteHostFile(f.first.c_str(), f.second)) {
      std::fprintf(stderr, "checkpoints-build: cannot write %s\n", f.first.c_str());
      return 1;
    }
    std::printf("checkpoints-build: %s: %s, %zu lines, %zu bytes\n", f.first.c_str(), name.c_str(), lines.size(),
                f.second.size());
  }
  return 0;
}

// Prints -1 where a checkpoint has no sector or is not seen by an observer; observer 0 is shown as
// race and 1 as pit.
void CpPrint(const reCheckpointManager& manager) {
  for (const auto& entry : manager.GetCheckpoints()) {
    const reCheckpoint* c = entry.second;
    std::printf("checkpoint %d start %.3f,%.3f,%.3f end %.3f,%.3f,%.3f sector %d observers %d race %d pit %d links",
                int(entry.first), double(c->m_start.x), double(c->m_start.y), double(c->m_start.z), double(c->m_end.x),
                double(c->m_end.y), double(c->m_end.z), c->GetTrackSector() ? int(c->GetTrackSector()->m_index) : -1,
                int(c->GetObserverWord()), c->SeenBy(0) ? int(c->GetObserverValue(0)) : -1,
                c->SeenBy(1) ? int(c->GetObserverValue(1)) : -1);
    // Checkpoints hold pointers to each other, so the manager is asked for the id behind each one.
    for (const reCheckpoint* n : c->GetNextLinks()) std::printf(" %d", int(manager.FindCheckpointID(n)));
    std::printf("\n");
  }
}

// checkpoints-dump FILE [--sectors SECTORS]: a database is read with the
// dictionary beside it, as the race reads it; lines get sectors from a
// sector file when one is given (the text form never has them).
int CheckpointsDump(int argc, char** argv) {
  if (argc != 2 && argc != 4) return z8ToolUsage("checkpoints-dump");
  if (argc == 4 && std::strcmp(argv[2], "--sectors") != 0) return z8ToolUsage("checkpoints-dump");
  zorString file;
  // The loads below take the name this call puts in file; argv[1] is kept for messages.
  if (!z8FilesUseHostFile(argv[1], &file)) {
    std::fprintf(stderr, "checkpoints-dump: cannot read %s\n", argv[1]);
    return 1;
  }
  // Declared outside the branch and before the checkpoint manager so that it outlives it: CpPrint
  // still follows sector pointers after loading.
  reTrackSectorManager sectors;
  if (argc == 4) {
    std::string bytes;
    if (!z8ReadHostFile(argv[3], &bytes)) {
      std::fprintf(stderr, "checkpoints-dump: cannot read %s\n", argv[3]);
      return 1;
    }
    // A file that starts with these four bytes is read as binary, everything else as text. A file
    // shorter than four bytes compares unequal and so goes to the text reader.
    if (bytes.compare(0, 4, "BREM") == 0) {
      bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      sectors.Serialise(s);
    } else {
      bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
      bqSerialiser s(in);
      sectors.Serialise(s);
    }
  }
  const std::string name = file.c_str();
  // The ending alone picks the form, and only all lower or all upper case counts: a name ending in
  // ".Tdb" is read as text.
  const bool database = z8EndsWith(name, ".tdb") || z8EndsWith(name, ".bdb") || z8EndsWith(name, ".TDB") ||
                        z8EndsWith(name, ".BDB");
  reCheckpointManager manager;
  bool ok;
  if (database) {
    // Keeps the slash: "a/b/checkpnt.tdb" gives "a/b/". Without a slash rfind returns npos, which
    // wraps to 0 when 1 is added, and the folder is empty.
    const std::string folder = name.substr(0, name.rfind('/') + 1);
    // The dictionary has to be loaded first, because the database's objects are described by it.
    if (!manager.LoadTrumelDictionary(zorString((folder + c_cpDictionaryName).c_str()))) {
      std::fprintf(stderr, "checkpoints-dump: no dictionary %s%s beside the database\n", folder.c_str(),
                   c_cpDictionaryName);
      return 1;
    }
    ok = manager.LoadAndInitialiseFromTrumelDB(file);
  } else {
    ok = manager.Load(file);
  }
  if (!ok) {
    std::fprintf(stderr, "checkpoints-dump: %s is no checkpoint file\n", argv[1]);
    return 1;
  }
  std::printf("%s: %s form, %d lines\n", argv[1], database ? "database" : "text", manager.GetCheckpointCount());
  CpPrint(manager);
  tjDictionaryManager::RemoveAllDictionaries();
  return 0;
}

// The dictionary at the root and every circuit's database in its folder.
bool BuildCheckpointData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string folder = std::string(sourceDir) + "/src/circuits";
  const std::vector<std::string> circuits = z8CircuitSources(sourceDir);
  if (circuits.empty()) return true;  // no tracks, no lines to read
  // One dictionary at the root serves all circuits, so it is made and added once, ahead of the
  // databases.
  const std::string dictionary = CpWrittenDictionary();
  if (dictionary.empty() || !out.AddArchived(c_cpDictionaryName, dictionary)) return false;
  for (const std::string& file : circuits) {
    std::string name, error;
    std::vector<ciCheckpointLine> lines;
    // The first circuit that fails ends the whole step with false; the circuits after it are not
    // tried.
    if (!CpLines(folder + "/" + file, &lines, &name, &error)) {
      std::fprintf(stderr, "build-data checkpoints: %s\n", error.c_str());
      return false;
    }
    const std::string bytes = CpWrittenDatabase(lines);
    if (bytes.empty() || !out.AddArchived("Tracks/" + name + "/" + c_cpDatabaseName, bytes)) return false;
  }
  return true;
}

// The argument form shown to the user is repeated by hand in CheckpointsBuild's parsing, so the
// two must be changed together.
z8ToolCommand s_checkpointsBuild("checkpoints-build", "checkpoints-build CIRCUIT DIR [--text]",
                                 "a circuit's checkpoint lines (start line, two splits, pit entry and exit, "
                                 "barrier to barrier, linked in driving order) into DIR as checkpnt.tdb and its "
                                 "dictionary Checkpnt.tmd, or with --text as NAME_checkpoints.qtxt",
                                 CheckpointsBuild);
z8ToolCommand s_checkpointsDump("checkpoints-dump", "checkpoints-dump FILE [--sectors SECTORS]",
                                "checkpoint lines read as the race reads them (a database with the dictionary "
                                "beside it, or the text form): id, ends, sector, observer values, links",
                                CheckpointsDump);
z8BuildDataStep s_checkpointsStep("checkpoints", BuildCheckpointData);

}  // namespace
