// z8tool physics-build, physics-cti, physics-dump and race-collision: the
// car physics files made from one keyed source (data/src/physics/vehicle.def)
// through each class's own serialise routine, a track's surface kinds file
// from its scene's materials, and both read back as the game reads them.
// The build-data step "physics" puts them on the disc.
#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "car/PH_CollisionManager.h"
#include "car/PH_Debris.h"
#include "car/RE_CarModelGeometry.h"
#include "car/RE_CarPhysicsWorkshop.h"
#include "car/RE_CarStaticData.h"
#include "car/RE_CarStaticPhysicsDatabase.h"
#include "car/RE_CollisionManager.h"
#include "car/RE_TrackPhysicsData.h"
#include "collision/PL_CollisionManager.h"
#include "collision/PL_CollisionMaterial.h"
#include "collision/PL_CollisionScene.h"
#include "collision/PL_CollisionSceneEdges.h"
#include "collision/PL_CollisionSceneFaces.h"
#include "collision/PL_CollisionSceneHeightMap.h"
#include "collision/PL_PhysicsKinematicParticle.h"
#include "foundation/BQ_Directory.h"
#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "foundation/BQ_ZipArchive.h"
#include "foundation/ZOR_PlatformSupport.h"
#include "foundation/ZOR_PlatformSupport_Playstation2.h"
#include "platform/ee/ee_kernel.h"
#include "game/RE_GlobalSettings.h"
#include "platform/host/pf_options.h"
#include "shell/SH_GameConfig.h"
#include "tools/circuit/CI_Circuit.h"
#include "tools/circuit/CI_CircuitCollision.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_physics.h"
#include "tools/z8tool/z8tool.h"

namespace {

// ---------------------------------------------------------------------------
// The source: "[section]" headers, "key value" lines, "#" comments.

struct SourceEntry {
  std::string key;
  // Points at the blank straight after the key, not at the value's first character: "mass 600" at
  // the start of the text gives key "mass" and offset 4. Readers must skip blanks themselves. It
  // also fits the file as read, because comments are blanked in place.
  int offset;  // of the value in the text
  int line;
  // Set by the serialiser only on the entry it takes, so a default hidden by a record's own
  // section stays false. AllUsed reads it for sections that belong to one record.
  bool used;
};

// Holds one parsed source and what has been read from it so far. Parse must run once, before Find
// or AllUsed; it does not clear old sections, so a second run would meet its own headers as
// duplicates. When Parse or AllUsed returns false, the reason is in error.
struct Source {
  std::string path;
  std::string text;  // comments blanked, so offsets stay
  std::vector<std::string> order;  // sections as they appear
  std::map<std::string, std::vector<SourceEntry>> sections;
  std::string error;
  // Filled on each lookup, whether or not a section has the key, and with any block prefix
  // included. It lets a default count as known even when every record gives its own value for it.
  std::set<std::string> asked;  // every key a record read

  // Walks the text line by line and stops at the first bad line, with "path:line:" in error.
  // Values are not checked here; only their offsets are kept, and they are judged when a record
  // reads them.
  bool Parse(const std::string& file, const std::string& bytes) {
    path = file;
    text = bytes;
    std::string section;
    size_t at = 0;
    int lineNumber = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      ++lineNumber;
      bool quoted = false;
      // A "#" inside quotes is part of the value: in name "a#b" # note, only the text from the
      // second "#" is blanked. The quote state starts afresh on each line, so an unclosed quote
      // cannot reach into the next one.
      for (size_t i = at; i < end; ++i) {
        if (text[i] == '"') quoted = !quoted;
        if (text[i] == '#' && !quoted) {
          for (size_t j = i; j < end; ++j) text[j] = ' ';
          break;
        }
      }
      // Skipping "\r" as well makes an empty line of a file with CRLF endings count as blank. A
      // line that held only a comment is all spaces by now and is passed over the same way.
      size_t b = at;
      while (b < end && (text[b] == ' ' || text[b] == '\t' || text[b] == '\r')) ++b;
      if (b < end) {
        if (text[b] == '[') {
          // The search is not bounded by the line, so a "]" found further down the text has to be
          // refused by comparing it with end.
          const size_t close = text.find(']', b);
          if (close == std::string::npos || close > end) {
            error = path + ":" + std::to_string(lineNumber) + ": a section header needs its \"]\"";
            return false;
          }
          section = text.substr(b + 1, close - b - 1);
          if (sections.count(section)) {
            error = path + ":" + std::to_string(lineNumber) + ": section [" + section + "] given twice";
            return false;
          }
          // Indexing the map creates the section even when no keys follow, so an empty section
          // still counts as present and a second header of that name is still caught.
          sections[section];
          order.push_back(section);
        } else {
          if (section.empty()) {
            error = path + ":" + std::to_string(lineNumber) + ": a value before the first section";
            return false;
          }
          size_t k = b;
          while (k < end && text[k] != ' ' && text[k] != '\t') ++k;
          SourceEntry e{text.substr(b, k - b), int(k), lineNumber, false};
          // Duplicates are refused within one section only. The same key in a record's section and
          // in its defaults section is the normal way to override a value.
          for (const SourceEntry& other : sections[section])
            if (other.key == e.key) {
              error = path + ":" + std::to_string(lineNumber) + ": \"" + e.key + "\" given twice in [" + section + "]";
              return false;
            }
          sections[section].push_back(e);
        }
      }
      at = end + 1;
    }
    // Where a missing key reads from: zero values, then an empty string (a
    // string is read from its opening quote on, a number must be whole).
    text += "\n";
    // Taken after the added newline, so it is the start of a line of its own: a text of 100
    // characters grows to 101 and missingValue is 101. The line is added after the parsing loop,
    // so it never becomes an entry.
    missingValue = int(text.size());
    text += "0 0 0 \"\"\n";
    return true;
  }

  int missingValue = 0;

  // Returns null for an unknown section as well as an unknown key, and uses find so that asking
  // does not create the section. The pointer goes into the section's vector and holds while no
  // entry is added, which only Parse does.
  SourceEntry* Find(const std::string& section, const std::string& key) {
    auto s = sections.find(section);
    if (s == sections.end()) return nullptr;
    for (SourceEntry& e : s->second)
      if (e.key == key) return &e;
    return nullptr;
  }

  // Every key of the section was taken; of a section of defaults, every key
  // was one some record reads.
  bool AllUsed(const std::string& section, bool defaults = false) {
    // Two tests share this loop. For a record's own section an entry must have been taken; for
    // defaults it is enough that its key was asked for. With "mass" in [car] and in every handling
    // section, the [car] entry is never used, yet it is valid.
    for (const SourceEntry& e : sections[section])
      if (defaults ? !asked.count(e.key) : !e.used) {
        error = path + ":" + std::to_string(e.line) + ": unknown key \"" + e.key + "\" in [" + section + "]";
        return false;
      }
    return true;
  }
};

// A reading serialiser whose key texts are looked up in the source: the
// record's own routine decides the keys and their order.
class KeyedSourceSerialiser : public bqSerialiser {
 public:
  // The stream must run over source.text itself, since entry offsets are positions in that text.
  // The source and the stream are held by reference and must outlive this object. The chain is
  // searched from its front, so the most specific section goes first.
  KeyedSourceSerialiser(Source& source, bqTextMemoryInputStream& stream, std::vector<std::string> chain,
                        int codeVersion)
      : bqSerialiser(stream),
        m_stream(stream),
        m_source(source),
        m_chain(std::move(chain)),
        m_codeVersion(codeVersion) {}

  // The record's routine hands over each key's text before it reads the value, so this is where
  // the stream is moved to that value. Blanks round the text are layout: "\n mass " looks up
  // "mass", or "wheel.mass" inside a block named "wheel". Text that is only layout moves nothing.
  void TextFormatting(const char* text) override {
    std::string key = text;
    while (!key.empty() && (key.back() == ' ' || key.back() == '\n' || key.back() == '\t')) key.pop_back();
    size_t from = 0;
    while (from < key.size() && (key[from] == ' ' || key[from] == '\n' || key[from] == '\t')) ++from;
    key = key.substr(from);
    if (key.empty()) return;
    key = m_prefix + key;
    // Holds only outside blocks; inside one the same word is an ordinary key. A version key is
    // neither looked up nor added to asked, so a source that gives one at that level gets the
    // unknown key error.
    if (m_prefix.empty() && (key == "physicsVersion" || key == "version")) {
      // Versioned files carry the code's version: a tiny text of its own.
      m_version = std::to_string(m_codeVersion) + "\n";
      m_versionStream.reset(new bqTextMemoryInputStream(m_version.data(), int(m_version.size())));
      m_useVersion = true;
      return;
    }
    // Drops a version still waiting to be read, so that it cannot be handed to the next key's
    // integer.
    m_useVersion = false;
    m_key = key;
    m_source.asked.insert(key);
    // The first section that has the key wins. With the chain {own section, "car"}, a value in the
    // record's own section hides the one in [car], and only the entry chosen is marked used.
    for (const std::string& section : m_chain) {
      if (SourceEntry* e = m_source.Find(section, key)) {
        e->used = true;
        Seek(e->offset);
        return;
      }
    }
    // Named once the record is read; the reading goes on over zeros.
    if (m_missing.empty()) m_missing = key;
    Seek(m_source.missingValue);
  }
  // Blocks nest by adding to the prefix: block "a" and then block "b" give "a.b.", so key "c" is
  // looked up as "a.b.c". The info string is left as it was.
  void BeginBlock(const char* name, zorString* info) override { m_prefix += std::string(name ? name : "") + "."; }
  // Cuts the last name off the prefix: "a.b." loses its final dot, the dot at index 1 is found,
  // and "a." stays; "a." becomes empty. This needs block names without dots of their own. An end
  // without a begin does nothing.
  void EndBlock(const char*) override {
    if (m_prefix.empty()) return;
    m_prefix.pop_back();
    const size_t dot = m_prefix.rfind('.');
    m_prefix = dot == std::string::npos ? std::string() : m_prefix.substr(0, dot + 1);
  }
  // After a version key the first integer read gets the code's number and the stream is not
  // touched. The flag is cleared at once, so the next integer comes from the source again.
  void Serialise(int& v) override {
    if (m_useVersion) {
      v = m_codeVersion;
      m_useVersion = false;
      return;
    }
    bqSerialiser::Serialise(v);
  }

  // Only a read that turns a good stream bad is put down to the current key. If the stream had
  // failed earlier, it is left failed, and FillFromSource reports it through Good().
  void Serialise(float& v) override {
    const bool wasGood = Good();
    bqSerialiser::Serialise(v);
    // The stream refuses what is not a finite number: the key is named once
    // the record is read, and the reading goes on over a zero.
    if (wasGood && !Good()) {
      if (m_notFinite.empty()) m_notFinite = m_key;
      m_stream.SetGood(true);
      v = 0.0f;
      return;
    }
    // A second guard, for a value the stream accepted although it is infinite or not a number.
    if (std::isfinite(v)) return;
    // Named once the record is read, as a missing key is.
    if (m_notFinite.empty()) m_notFinite = m_key;
    v = 0.0f;
  }

  const std::string& Missing() const { return m_missing; }
  const std::string& NotFinite() const { return m_notFinite; }

 private:
  // The same stream the base class reads from, kept here because its good flag has to be set again
  // after a refused float.
  bqTextMemoryInputStream& m_stream;
  // The key looked up last, with its block prefix, so that a refused float can be named;
  // m_notFinite keeps the first such key.
  std::string m_key, m_notFinite;
  Source& m_source;
  std::vector<std::string> m_chain;
  int m_codeVersion;
  std::string m_prefix;
  std::string m_missing;
  std::string m_version;
  std::unique_ptr<bqTextMemoryInputStream> m_versionStream;
  bool m_useVersion = false;
};

int CodeVersion() {
  reVersionManager versions;
  return versions.GetPhysicsVersionNumber();
}

// Runs a record's routine over the source; false (with the reason) when a
// key is missing or a value does not read.
template <typename Fill>
bool FillFromSource(Source& source, const std::vector<std::string>& chain, Fill fill) {
  // The stream covers the whole source and not one section, because a key may be taken from any
  // section of the chain. Every message names chain.front(), the record being read, even when the
  // faulty value stands in its defaults section.
  bqTextMemoryInputStream stream(source.text.data(), int(source.text.size()));
  KeyedSourceSerialiser s(source, stream, chain, CodeVersion());
  fill(s);
  // Asked first, because a missing key was read from the line of zeros and whatever followed from
  // that says less than the key's name. The general Good() test comes last, for failures that have
  // no key to name.
  if (!s.Missing().empty()) {
    source.error = source.path + ": [" + chain.front() + "] has no \"" + s.Missing() + "\"";
    return false;
  }
  if (!s.NotFinite().empty()) {
    source.error = source.path + ": [" + chain.front() + "] \"" + s.NotFinite() + "\" is not a finite number";
    return false;
  }
  if (!s.Good()) {
    source.error = source.path + ": a value of [" + chain.front() + "] does not read";
    return false;
  }
  return true;
}

// Runs a record's routine in the writing direction and returns its text. The inner block ends the
// serialiser's life before the stream's text is copied out.
template <typename Write>
std::string WriteText(Write write) {
  bqTextStringOutputStream out;
  {
    bqSerialiser s(out);
    write(s);
  }
  return std::string(out.Text().c_str(), out.Text().size());
}

// Splits the rest of one line into words, for rows that no record routine reads. An offset after
// the key in "KIND 0.2 0.9" gives {"0.2", "0.9"}, and a key with nothing after it gives an empty
// list. Quotes have no meaning here, so a quoted text with a space becomes two words.
std::vector<std::string> Words(const std::string& text, int offset) {
  std::vector<std::string> words;
  size_t at = size_t(offset);
  const size_t end = text.find('\n', at) == std::string::npos ? text.size() : text.find('\n', at);
  while (at < end) {
    while (at < end && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r')) ++at;
    size_t b = at;
    while (at < end && text[at] != ' ' && text[at] != '\t' && text[at] != '\r') ++at;
    if (at > b) words.push_back(text.substr(b, at - b));
  }
  return words;
}

// The nine files, by file name.
bool BuildPhysicsFiles(const std::string& sourcePath, std::map<std::string, std::string>* files, std::string* error) {
  std::string bytes;
  // One Source serves all the records below, because its used and asked marks build up as they are
  // read. On failure *files may already hold some of the files, so the caller must not write them.
  Source source;
  if (!z8ReadHostFile(sourcePath.c_str(), &bytes)) {
    *error = "cannot read " + sourcePath;
    return false;
  }
  if (!source.Parse(sourcePath, bytes)) {
    *error = source.error;
    return false;
  }
  // These must be present even if empty: a source whose handling sections give every value
  // themselves still needs its [car] header.
  for (const char* required : {"car", "team", "workshop", "track", "surfaces", "textures"})
    if (!source.sections.count(required)) {
      *error = sourcePath + ": no section [" + required + "]";
      return false;
    }
  // Nothing below would read a section with a misspelt name, so without this test its values would
  // be dropped in silence. Handling sections left out are caught in the next loop.
  for (const std::string& section : source.order) {
    // The space is part of the test: "team X" is one team's differences, while plain "team" holds
    // the defaults and is matched by the list of names.
    bool known = section.compare(0, 5, "team ") == 0;
    for (const char* name : {"car", "team", "workshop", "track", "surfaces", "textures"}) known = known || section == name;
    for (const char* name : c_z8HandlingNames) known = known || section == name;
    if (!known) {
      *error = sourcePath + ": unknown section [" + section + "]";
      return false;
    }
  }
  // Each handling record is read from its own section with [car] behind it, then written out by
  // the same Serialise routine. The output is therefore complete and no longer depends on the
  // defaults.
  for (const char* name : c_z8HandlingNames) {
    reCarStaticData record;
    if (!source.sections.count(name)) {
      *error = sourcePath + ": no section [" + name + "]";
      return false;
    }
    if (!FillFromSource(source, {name, "car"}, [&](bqSerialiser& s) { record.Serialise(s); })) {
      *error = source.error;
      return false;
    }
    // Must follow the fill, which is what marks the entries used. A key left unmarked is one the
    // record's routine never asked for, such as a misspelt one.
    if (!source.AllUsed(name)) {
      *error = source.error;
      return false;
    }
    (*files)[std::string(name) + ".txt"] = WriteText([&](bqSerialiser& s) { record.Serialise(s); });
  }
  // Has to wait until all the handling records are read, since a default counts as known once any
  // of them has asked for it.
  if (!source.AllUsed("car", true)) {
    *error = source.error;
    return false;
  }

  reCarStaticPhysicsDatabase::DifferenceMap teams;
  for (const std::string& section : source.order) {
    if (section.compare(0, 5, "team ") != 0) continue;
    // Drops the five characters of "team ", so section "team X" is stored under "X".
    const std::string team = section.substr(5);
    reCarStaticDataDifferences d;
    if (!FillFromSource(source, {section, "team"}, [&](bqSerialiser& s) { d.Serialise(s); }) ||
        !source.AllUsed(section)) {
      *error = source.error;
      return false;
    }
    teams[team.c_str()] = d;
  }
  // A source with only the [team] defaults fails here, since at least one named team is needed.
  // The defaults are checked after the loop for the same reason as those of [car].
  if (teams.empty() || !source.AllUsed("team", true)) {
    *error = teams.empty() ? sourcePath + ": no [team NAME] sections" : source.error;
    return false;
  }
  int32_t version = CodeVersion();
  (*files)["z8Team.txt"] =
      WriteText([&](bqSerialiser& s) { reCarStaticPhysicsDatabase::SerialiseDifferences(s, &version, &teams); });

  reCarPhysicsWorkshopData workshop;
  // The chain has one section and so no defaults: every key the workshop record asks for must
  // stand in [workshop] itself. The track record below is read the same way.
  if (!FillFromSource(source, {"workshop"}, [&](bqSerialiser& s) { workshop.Serialise(s); }) ||
      !source.AllUsed("workshop")) {
    *error = source.error;
    return false;
  }
  (*files)["workshopData.txt"] = WriteText([&](bqSerialiser& s) { workshop.Serialise(s); });

  reTrackPhysicsData track;
  if (!FillFromSource(source, {"track"}, [&](bqSerialiser& s) { track.Serialise(s); }) ||
      !source.AllUsed("track")) {
    *error = source.error;
    return false;
  }
  (*files)["trackPhysicsData.txt"] = WriteText([&](bqSerialiser& s) { track.Serialise(s); });

  // "surfaces.txt": one row per surface kind, in the table's order.
  std::vector<reSurfaceTypeProperties> rows(c_reSurfaceTypeCount);
  // Rows are filled by kind and not in source order, so the source may list them freely. This
  // notes which kinds had a row, because an unfilled one could not be told from its values.
  std::vector<bool> given(c_reSurfaceTypeCount, false);
  for (const SourceEntry& e : source.sections["surfaces"]) {
    int row = -1;
    for (int i = 0; i < c_reSurfaceTypeCount; ++i)
      if (e.key == surfaceTypePhysicsNames[i]) row = i;
    const std::vector<std::string> w = Words(source.text, e.offset);
    // Exactly two words must follow the kind, rebound first: "KIND 0.2 0.9" sets rebound 0.2 and
    // friction 0.9. A third word is refused, and so is a kind the table does not have.
    if (row < 0 || w.size() != 2) {
      *error = sourcePath + ":" + std::to_string(e.line) + ": a surface row is a surface kind, rebound and friction";
      return false;
    }
    rows[size_t(row)].name = e.key.c_str();
    rows[size_t(row)].rebound = float(std::atof(w[0].c_str()));
    rows[size_t(row)].friction = float(std::atof(w[1].c_str()));
    given[size_t(row)] = true;
  }
  // Together with Parse refusing a key given twice, this makes it exactly one row for each kind.
  for (int i = 0; i < c_reSurfaceTypeCount; ++i)
    if (!given[size_t(i)]) {
      *error = sourcePath + ": [surfaces] has no row for " + surfaceTypePhysicsNames[i];
      return false;
    }
  (*files)["surfaces.txt"] = WriteText([&](bqSerialiser& s) {
    for (reSurfaceTypeProperties& r : rows) reCollisionManager::SerialiseSurfaceType(s, r);
  });
  return true;
}

// The ".cti" of the started scene's materials, from [textures].
bool BuildCti(const std::string& sourcePath, const std::string& sceneName, std::string* cti, std::string* error) {
  // Works on whichever collision scene is loaded at the time, so the caller must have started and
  // filled it. sceneName only goes into the heading line and opens no file. *cti is set only on
  // success.
  std::string bytes;
  Source source;
  // A failed read skips Parse and leaves source.error empty, which is how the message below tells
  // an unreadable file from a bad line.
  if (!z8ReadHostFile(sourcePath.c_str(), &bytes) || !source.Parse(sourcePath, bytes)) {
    *error = source.error.empty() ? "cannot read " + sourcePath : source.error;
    return false;
  }
  // The texture materials: the databases' own materials carry no surface.
  std::set<const plCollisionMaterial*> databases;
  // Materials are told apart by address and not by name, so a texture material is kept even if it
  // shares its name with a database's material.
  for (plCollisionSceneDatabase* d = plCollisionScene::GetFirstDatabase(); d; d = plCollisionScene::GetNextDatabase(d))
    databases.insert(d->GetMaterial());
  std::vector<std::string> names;
  for (plCollisionMaterial* m = plCollisionScene::GetFirstSceneMaterial(); m; m = m->GetNext())
    if (!databases.count(m)) names.push_back(m->GetName().c_str());
  // Sorted so that the output depends only on the names and not on the order in which the scene
  // lists its materials.
  std::sort(names.begin(), names.end());
  std::string out = "// Surface kinds of the scene materials of " + sceneName + ", made by z8tool physics-cti.\n";
  for (const std::string& name : names) {
    SourceEntry* e = source.Find("textures", name);
    // A material without an entry and one with an empty row both give no kinds, and both are
    // refused. Every material of the scene must therefore be covered by [textures].
    const std::vector<std::string> kinds = e ? Words(source.text, e->offset) : std::vector<std::string>();
    if (kinds.empty()) {
      *error = sourcePath + ": [textures] gives no surface kinds for the scene material \"" + name + "\"";
      return false;
    }
    std::string line = "\"" + name + "\"";
    for (const std::string& k : kinds) {
      // A kind may also be TBALabel, which is not in the surface table and so needs its own test.
      bool known = k == TBALabel;
      for (int i = 0; i < c_reSurfaceTypeCount; ++i) known = known || k == surfaceTypePhysicsNames[i];
      if (!known) {
        *error = sourcePath + ":" + std::to_string(e->line) + ": \"" + k + "\" is no surface kind";
        return false;
      }
      // Name and kinds are each quoted: material "M" with the kinds A and B gives the line "M" "A"
      // "B".
      line += " \"" + k + "\"";
    }
    out += line + "\n";
  }
  *cti = out + "\"EOF\"\n";
  return true;
}

// Reads into the collision scene that is already started. After a failure the scene may be partly
// filled, so the caller has to shut it down either way.
bool LoadBinaryScene(const std::string& path, std::string* error) {
  std::string bytes;
  if (!z8ReadHostFile(path.c_str(), &bytes)) {
    *error = "cannot read " + path;
    return false;
  }
  bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
  bqSerialiser s(in);
  plCollisionScene::Serialise(s);
  if (!s.Good()) {
    *error = path + " is not a collision scene";
    return false;
  }
  return true;
}

int PhysicsBuild(int argc, char** argv) {
  if (argc != 3) return z8ToolUsage("physics-build");
  // All the files are built in memory before the folder is made, so an error in the source leaves
  // the output folder untouched. A failed write further on does leave the files written before it.
  std::map<std::string, std::string> files;
  std::string error;
  if (!BuildPhysicsFiles(argv[1], &files, &error)) {
    std::fprintf(stderr, "physics-build: %s\n", error.c_str());
    return 1;
  }
  if (!z8MakeHostFolders(argv[2])) {
    std::fprintf(stderr, "physics-build: cannot make %s\n", argv[2]);
    return 1;
  }
  for (const auto& f : files) {
    const std::string path = std::string(argv[2]) + "/" + f.first;
    if (!z8WriteHostFile(path.c_str(), f.second)) {
      std::fprintf(stderr, "physics-build: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

int PhysicsCti(int argc, char** argv) {
  if (argc != 4) return z8ToolUsage("physics-cti");
  // Shutting down first gives an empty scene whatever was loaded before; materials left over would
  // otherwise need rows in [textures] too.
  plCollisionScene::Shutdown();
  plCollisionScene::Startup();
  std::string error, cti;
  const bool ok = LoadBinaryScene(argv[2], &error) && BuildCti(argv[1], argv[2], &cti, &error);
  // Done on success and failure alike, and before either return. The text in cti is a copy and
  // does not need the scene any more.
  plCollisionScene::Shutdown();
  if (!ok) {
    std::fprintf(stderr, "physics-cti: %s\n", error.c_str());
    return 1;
  }
  if (!z8WriteHostFile(argv[3], cti)) {
    std::fprintf(stderr, "physics-cti: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Reading back as the game does

}  // namespace

// Host options (--data-root, --config-section ...) out of the way; the
// command's own arguments stay.
bool z8PhysicsParseHost(int argc, char** argv, const std::map<std::string, int>& ownValues, std::vector<std::string>* own,
               int* status) {
  // Splits the command line in two. ownValues gives the number of values each own option takes:
  // with {"--car", 2}, "--car M D X" sends "--car M D" to own, while X goes through the host
  // parser. argv[0] leads the host list as it does on a normal command line.
  std::vector<char*> host(1, argv[0]);
  for (int i = 1; i < argc; ++i) {
    const auto mine = ownValues.find(argv[i]);
    if (mine != ownValues.end()) {
      own->push_back(argv[i]);
      // Near the end of the line fewer values may be left than the option takes. Those present are
      // passed on, and the caller's own count check then ends in its usage text.
      for (int v = 0; v < mine->second && i + 1 < argc; ++v) own->push_back(argv[++i]);
      continue;
    }
    host.push_back(argv[i]);
  }
  const char* rest[8];
  int restCount = 0;
  // On false the caller returns *status as its exit status: 0 after a help request, 2 after an
  // error.
  switch (hostOptionsParse(int(host.size()), host.data(), rest, 8, &restCount)) {
    case HOST_OPTIONS_HELP: *status = 0; return false;
    case HOST_OPTIONS_ERROR: *status = 2; return false;
    case HOST_OPTIONS_OK: break;
  }
  // rest holds eight entries, so a larger count must be refused before the loop below reads past
  // the array.
  if (restCount > 8) {
    *status = 2;
    return false;
  }
  // Plain arguments come after all the own options here, whatever their order on the command line,
  // so callers must not rely on the original order.
  for (int i = 0; i < restCount; ++i) own->push_back(rest[i]);
  return true;
}

namespace {


void PrintVector(const char* name, const mlVector3D& v) {
  std::printf("%s %.9g %.9g %.9g\n", name, double(v.x), double(v.y), double(v.z));
}

// Prints what the record's own routine does not write out as text. PhysicsDump calls it only with
// --car, where the record was loaded on a car's geometry.
void PrintDerived(const reCarStaticData& r) {
  std::printf("# derived\n");
  PrintVector("centreOfMass", r.centreOfMass);
  PrintVector("unitInertia", r.unitInertia);
  PrintVector("collisionBoxMin", r.collisionBoxMin);
  PrintVector("collisionBoxMax", r.collisionBoxMax);
  for (int axle = 0; axle < 2; ++axle) {
    const carWheelPair& w = axle ? r.rearWheels : r.frontWheels;
    const char* n = axle ? "rearWheels" : "frontWheels";
    std::printf("%s.centre %.9g %.9g %.9g\n", n, double(w.centre.x), double(w.centre.y), double(w.centre.z));
    std::printf("%s.contactPoint %.9g %.9g %.9g\n", n, double(w.contactPoint.x), double(w.contactPoint.y),
                double(w.contactPoint.z));
    std::printf("%s.radius %.9g\n%s.width %.9g\n", n, double(w.radius), n, double(w.width));
    std::printf("%s.effectiveMass %.9g\n%s.springStiffness %.9g\n", n, double(w.effectiveMass), n,
                double(w.springStiffness));
    std::printf("%s.compressionDamping %.9g\n%s.reboundDamping %.9g\n", n, double(w.compressionDamping), n,
                double(w.reboundDamping));
    std::printf("%s.weightShare %.9g\n%s.staticLoad %.9g\n", n, double(w.weightShare), n, double(w.staticLoad));
    std::printf("%s.longitudinalLoadTransfer %.9g\n%s.lateralLoadTransfer %.9g\n", n,
                double(w.longitudinalLoadTransfer), n, double(w.lateralLoadTransfer));
  }
  for (int wing = 0; wing < 2; ++wing) {
    const float* t = wing ? r.rearWingTable : r.frontWingTable;
    // Finds where the table levels off: the first index whose value equals the last entry. A table
    // 0 1 2 3 3 3 gives n=3. The last entry equals itself, so n stays below the table size for
    // ordinary numbers.
    int n = 0;
    while (n < reCarStaticData::c_wingTableSize && t[n] != t[reCarStaticData::c_wingTableSize - 1]) ++n;
    std::printf("%sWingTable n=%d", wing ? "rear" : "front", n);
    for (int i = 0; i < reCarStaticData::c_wingTableSize; ++i) std::printf(" %.6g", double(t[i]));
    std::printf("\n");
  }
  std::printf("slipStreamWakeCosine %.9g\n", double(r.slipStreamWakeCosine));
  std::printf("wornGripCoefficients %.9g %.9g %.9g\n", double(r.wornGripCoefficients[0]),
              double(r.wornGripCoefficients[1]), double(r.wornGripCoefficients[2]));
}

int PhysicsDump(int argc, char** argv) {
  std::vector<std::string> own;
  int status = 2;
  if (!z8PhysicsParseHost(argc, argv, {{"--physics", 1}, {"--team", 1}, {"--car", 2}}, &own, &status)) return status;
  std::string name, physicsDir, team, model, modelDir;
  for (size_t i = 0; i < own.size(); ++i) {
    // An option without its full values fails this test and those after it, because the name may
    // not begin with "-", and so ends in the usage text.
    if (own[i] == "--physics" && i + 1 < own.size()) {
      physicsDir = own[++i];
    } else if (own[i] == "--team" && i + 1 < own.size()) {
      team = own[++i];
    } else if (own[i] == "--car" && i + 2 < own.size()) {
      model = own[++i];
      modelDir = own[++i];
    } else if (name.empty() && own[i][0] != '-') {
      name = own[i];
    } else {
      return z8ToolUsage("physics-dump");
    }
  }
  if (name.empty()) return z8ToolUsage("physics-dump");
  z8PhysicsPreload preload;
  if (!preload.Run(physicsDir)) return 1;
  // The database finds records by folder and name joined as plain text: folder "F/" and name "N"
  // give "F/N". The folder setting must therefore end in a slash.
  const std::string key = std::string(g_globalRaceEngineSettings.m_physicsDirectory.c_str()) + name;
  reCarStaticData record;
  if (!model.empty()) {
    z8CarModels models;
    // With --physics the models are measured; without it they are loaded from the disc. Either
    // must succeed before the record is loaded, as it is set on a car's geometry.
    if (!(physicsDir.empty() ? models.LoadFromDisc() : models.Measure())) return 1;
    std::printf("# car %s in %s, on the geometry of the %s record\n", model.c_str(), modelDir.c_str(),
                c_z8TestCarModel);
    // On this way the team is not applied through ApplyDifferences; it only has a part in the last
    // argument, which is true when neither a team nor a model folder is named.
    record.Load(name.c_str(), c_z8TestCarModel, modelDir.c_str(), true, team.empty() && modelDir.empty());
  } else {
    if (!preload.database->GetCarStaticData(key.c_str(), &record)) {
      std::fprintf(stderr, "physics-dump: no record %s\n", key.c_str());
      return 1;
    }
    // The differences go on top of the handling record, so the record must have been fetched
    // first. They change only this local one.
    if (!team.empty() && !preload.database->ApplyDifferences(team.c_str(), &record)) {
      std::fprintf(stderr, "physics-dump: no differences for team %s\n", team.c_str());
      return 1;
    }
  }
  std::printf("# %s (internal units)\n", record.physicsKey.c_str());
  // The same routine that writes the handling files prints here, so the keys and their order match
  // those files.
  std::fputs(WriteText([&](bqSerialiser& s) { record.Serialise(s); }).c_str(), stdout);
  if (!model.empty()) PrintDerived(record);
  return 0;
}

int RaceCollision(int argc, char** argv) {
  std::vector<std::string> own;
  int status = 2;
  if (!z8PhysicsParseHost(argc, argv, {{"--physics", 1}, {"--frames", 1}, {"--ground", 3}, {"--debris", 4}}, &own, &status))
    return status;
  std::string scene, physicsDir, debrisKind;
  std::vector<mlVector3D> grounds;
  mlVector3D debrisAt;
  long frames = 0;
  for (size_t i = 0; i < own.size(); ++i) {
    const bool three = i + 3 < own.size();
    if (own[i] == "--physics" && i + 1 < own.size()) {
      physicsDir = own[++i];
    } else if (own[i] == "--frames" && i + 1 < own.size()) {
      // Values outside 0 to 100000 are refused. Without --frames the count stays 0, and a debris
      // piece is then spawned but never stepped.
      if (!hostParseInt(own[++i].c_str(), 0, 100000, &frames)) return z8ToolUsage("race-collision");
    } else if (own[i] == "--ground" && three) {
      grounds.push_back(mlVector3D(float(std::atof(own[i + 1].c_str())), float(std::atof(own[i + 2].c_str())),
                                   float(std::atof(own[i + 3].c_str()))));
      i += 3;
    } else if (own[i] == "--debris" && i + 4 < own.size() && (own[i + 1] == "wing" || own[i + 1] == "wheel")) {
      debrisKind = own[i + 1];
      debrisAt = mlVector3D(float(std::atof(own[i + 2].c_str())), float(std::atof(own[i + 3].c_str())),
                            float(std::atof(own[i + 4].c_str())));
      i += 4;
    } else if (scene.empty() && own[i][0] != '-') {
      scene = own[i];
    } else {
      return z8ToolUsage("race-collision");
    }
  }
  if (scene.empty()) return z8ToolUsage("race-collision");
  // Both folders by their full paths under the host's root, so the scene,
  // its ".cti" and the physics folder's "surfaces.txt" are read as named.
  char full[PATH_MAX];
  if (!realpath(scene.c_str(), full)) {
    std::fprintf(stderr, "race-collision: no scene %s\n", scene.c_str());
    return 1;
  }
  // Copied at once, because full is used again for the physics folder below.
  const std::string sceneName = full;
  // Takes the place of whatever folder the settings held, so that without --physics no other
  // surface table is picked up by chance.
  std::string physicsFolder = "/nowhere/";
  if (!physicsDir.empty()) {
    if (!realpath(physicsDir.c_str(), full)) {
      std::fprintf(stderr, "race-collision: no folder %s\n", physicsDir.c_str());
      return 1;
    }
    // realpath gives no slash at the end of a folder, and the setting is joined to file names as
    // plain text.
    physicsFolder = std::string(full) + "/";
  }
  zorString rootName;
  z8FilesUseHostFile("/z8", &rootName);
  // Set before the manager starts and loads the scene, since the surface table is looked for in
  // this folder.
  g_globalRaceEngineSettings.m_physicsDirectory = physicsFolder.c_str();
  phCollisionManager manager;
  manager.Startup();
  manager.LoadCollisionScene(sceneName.c_str());

  std::printf("materials\n");
  for (plCollisionMaterial* m = plCollisionManager::GetFirstMaterialUsed(); m;
       m = plCollisionManager::GetNextMaterialUsed(m))
    std::printf("  %-18s type 0x%08X test 0x%08X react 0x%08X friction %g rebound %g\n", m->GetName().c_str(),
                unsigned(m->GetTypeAttributes()), unsigned(m->GetTestTypeMask()), unsigned(m->GetReactTypeMask()),
                double(m->GetFriction()), double(m->GetRebound()));
  std::printf("scene materials\n");
  for (plCollisionMaterial* m = plCollisionScene::GetFirstSceneMaterial(); m; m = m->GetNext())
    std::printf("  %-18s surface bits %d rebound %g friction %g\n", m->GetName().c_str(), m->m_surfaceType,
                double(m->GetRebound()), double(m->GetFriction()));
  std::printf("scene databases\n");
  for (plCollisionSceneDatabase* d = plCollisionScene::GetFirstDatabase(); d; d = plCollisionScene::GetNextDatabase(d))
    std::printf("  type 0x%08X rebound %g friction %g\n", unsigned(d->GetMaterial()->GetTypeAttributes()),
                double(d->GetMaterial()->GetRebound()), double(d->GetMaterial()->GetFriction()));
  for (const mlVector3D& p : grounds) {
    mlVector3D out;
    // The line is printed for a miss too; its last three numbers are then whatever the call left
    // in out and are no ground position.
    const bool hit = manager.CalculateGroundPosition(p, out);
    std::printf("ground %g %g %g: %s %g %g %g\n", double(p.x), double(p.y), double(p.z), hit ? "hit" : "miss",
                double(out.x), double(out.y), double(out.z));
  }
  if (!debrisKind.empty()) {
    // Lives inside the manager's lifetime: it starts once the scene is loaded and is shut down
    // before the manager. The piece must not be used after debris.Shutdown().
    phDebrisManager debris;
    debris.Startup(1, 1, nullptr);
    const phDebrisType kind = debrisKind == "wing" ? phDebrisType_Wing : phDebrisType_Wheel;
    phDebris* piece = debris.CreateDebris(kind);
    phDebrisSpawnData data;
    data.kind = kind;
    data.position = debrisAt;
    // Fixed starting values make two runs with the same arguments comparable. The box and the
    // wheel sizes are both filled in whichever kind is asked for; the box measures 0.6 by 1.0 by
    // 0.1.
    data.velocity = mlVector3D(2.0f, 0.0f, 3.0f);
    data.angularVelocity = mlVector3D(0.0f, 4.0f, 0.0f);
    data.boxMinimum = mlVector3D(-0.3f, -0.5f, -0.05f);
    data.boxMaximum = mlVector3D(0.3f, 0.5f, 0.05f);
    data.radius = 0.33f;
    data.height = 0.35f;
    data.axis = mlVector3D(0.0f, 1.0f, 0.0f);
    data.materialName = kind == phDebrisType_Wing ? reEntityNameString::CarDebrisWing : reEntityNameString::CarDebrisWheel;
    piece->Spawn(data);
    // A fixed step, so --frames sets the simulated time: 50 frames make 1.0.
    const float dt = 0.02f;
    // Starts at -1 so that a first state of 0 or above counts as a change and is printed.
    int lastState = -1;
    mlVector3D rest;
    for (long f = 0; f < frames; ++f) {
      // The debris is stepped before the collision manager, and the state is read after both, so a
      // printed line shows the result of the whole frame.
      debris.Update(dt);
      manager.Update(dt);
      if (piece->GetState() != lastState) {
        lastState = piece->GetState();
        const mlVector3D& p = piece->GetParticle()->GetPosition();
        std::printf("debris frame %ld state %d at %.4f %.4f %.4f\n", f, lastState, double(p.x), double(p.y),
                    double(p.z));
      }
      // Copied only while the piece has an entity, so the closing line can give the last place
      // seen even when the entity has gone by the end.
      if (piece->GetEntity()) rest = piece->GetParticle()->GetPosition();
    }
    std::printf("debris rest %.4f %.4f %.4f state %d\n", double(rest.x), double(rest.y), double(rest.z),
                piece->GetState());
    debris.Shutdown();
  }
  manager.Shutdown();
  return 0;
}

// ---------------------------------------------------------------------------

// The physics folder in the archive, and a ".cti" beside every circuit's
// scene.
bool BuildPhysicsStep(const char* sourceDir, z8BuildDataOutput& out) {
  // The handling files go in first; then each circuit's scene is built in memory from its source,
  // only to learn its materials. Any failure ends the step with false.
  const std::string source = std::string(sourceDir) + "/src/physics/vehicle.def";
  struct stat st;
  if (stat(source.c_str(), &st) != 0) return true;  // a content tree without car physics
  std::map<std::string, std::string> files;
  std::string error;
  if (!BuildPhysicsFiles(source, &files, &error)) {
    std::fprintf(stderr, "build-data: physics: %s\n", error.c_str());
    return false;
  }
  for (const auto& f : files)
    if (!out.AddArchived("Teams/Physics/" + f.first, f.second)) return false;

  const std::string circuits = std::string(sourceDir) + "/src/circuits";
  const std::vector<std::string> names = z8CircuitSources(sourceDir);
  for (const std::string& file : names) {
    ciCircuit circuit;
    if (!circuit.Load(circuits + "/" + file, &error)) {
      std::fprintf(stderr, "build-data: physics: %s\n", error.c_str());
      return false;
    }
    // Each circuit begins with an empty scene, or the materials of the circuit before it would
    // turn up in this one's file.
    plCollisionScene::Shutdown();
    plCollisionScene::Startup();
    std::string cti;
    // Circuit "C" is named as "Tracks/C/C.Col" in the heading and its kinds are stored as
    // "Tracks/C/C.cti". The scene must be built first, since BuildCti lists the materials of the
    // one now loaded.
    const bool ok = ciBuildCollisionScene(circuit, &error) &&
                    BuildCti(source, "Tracks/" + circuit.m_name + "/" + circuit.m_name + ".Col", &cti, &error);
    plCollisionScene::Shutdown();
    if (!ok) {
      std::fprintf(stderr, "build-data: physics: %s: %s\n", file.c_str(), error.c_str());
      return false;
    }
    if (!out.AddArchived("Tracks/" + circuit.m_name + "/" + circuit.m_name + ".cti", cti)) return false;
  }
  return true;
}

z8ToolCommand s_physicsBuild("physics-build", "physics-build SOURCE OUTDIR",
                             "writes the handling, team, workshop, track-surface and surface-table files from a "
                             "vehicle source",
                             PhysicsBuild);
z8ToolCommand s_physicsCti("physics-cti", "physics-cti SOURCE SCENE.Col OUT.cti",
                           "writes a track's surface kinds file from its scene's materials", PhysicsCti);
z8ToolCommand s_physicsDump("physics-dump", "physics-dump NAME [--physics DIR] [--team T] [--car MODEL DIR]",
                            "loads the physics files as the shell does and prints a handling record in internal "
                            "units",
                            PhysicsDump);
z8ToolCommand s_raceCollision("race-collision",
                              "race-collision SCENE.Col [--physics DIR] [--ground X Y Z]... "
                              "[--debris wing|wheel X Y Z --frames N]",
                              "starts the race's collision manager on a scene and its surface kinds and prints them",
                              RaceCollision);
z8BuildDataStep s_physicsStep("physics", BuildPhysicsStep);

}  // namespace
