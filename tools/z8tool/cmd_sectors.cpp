// z8tool sectors-build and sectors-dump: a circuit's track sectors as the
// race loads them ("sectors.bin", or "sectors.txt"), and such a file read
// back as the race reads it; build-data writes every circuit's file.
#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/BQ_MemoryStream.h"
#include "foundation/BQ_Serialiser.h"
#include "race/RE_TrackSector.h"
#include "tools/cardrive/CD_CarDrive.h"
#include "tools/circuit/CI_CircuitSectors.h"
#include "tools/trackbuild/TB_TrackSectors.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8_sectors.h"
#include "tools/z8tool/z8tool.h"

// Written and read back: the manager holds what the race reads from the file.
bool z8MakeTrackSectors(const ciCircuit& circuit, reTrackSectorManager* manager, std::string* error) {
  return tbMakeTrackSectors(circuit, manager, error);
}

namespace {

// The circuit's sectors as the race's manager holds them, fully lit.
bool MakeSectorFile(const std::string& path, bool text, std::string* bytes, std::string* name, std::string* error) {
  // The outputs bytes and name are set only on success; a failure leaves them as they were and
  // reports through error.
  ciCircuit circuit;
  if (!circuit.Load(path, error)) return false;
  const std::vector<ciSectorQuad> quads = ciMakeSectors(circuit);
  // An empty string means the quads passed. The check comes before the manager is filled, so a
  // layout with a fault never reaches a file.
  const std::string fault = ciCheckSectors(quads, circuit.Length());
  if (!fault.empty()) {
    *error = path + ": " + fault;
    return false;
  }
  reTrackSectorManager manager;
  tbFillSectors(quads, &manager);
  if (text) {
    bqTextStringOutputStream out;
    {
      // The inner scope ends the serialiser before the stream's contents are taken, while the
      // stream itself lives on. The binary branch does the same.
      bqSerialiser s(out);
      manager.Serialise(s);
    }
    bytes->assign(out.Text().c_str(), out.Text().size());
  } else {
    bqBinaryGrowingOutputStream out;
    {
      bqSerialiser s(out);
      manager.Serialise(s);
    }
    *bytes = out.Bytes();
  }
  *name = circuit.m_name;
  return true;
}

// --text may stand anywhere among the arguments. Any other argument starting with '-' is refused,
// so neither the circuit nor the output can be named that way.
int SectorsBuild(int argc, char** argv) {
  std::vector<std::string> rest;
  bool text = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--text") == 0)
      text = true;
    else if (argv[i][0] == '-')
      return z8ToolUsage("sectors-build");
    else
      rest.push_back(argv[i]);
  }
  if (rest.size() != 2) return z8ToolUsage("sectors-build");
  std::string path, error, bytes, name;
  // The second call runs only if the first found a path, so error holds the message of whichever
  // step failed.
  if (!cdFindCircuit(rest[0], &path, &error) || !MakeSectorFile(path, text, &bytes, &name, &error)) {
    std::fprintf(stderr, "sectors-build: %s\n", error.c_str());
    return 1;
  }
  if (!z8WriteHostFile(rest[1].c_str(), bytes)) {
    std::fprintf(stderr, "sectors-build: cannot write %s\n", rest[1].c_str());
    return 1;
  }
  std::printf("sectors-build: %s: %s, %zu bytes\n", rest[1].c_str(), name.c_str(), bytes.size());
  return 0;
}

int SectorsDump(int argc, char** argv) {
  // Either the file alone (2 with the command name) or the file, --at and three coordinates (6).
  if (argc != 2 && argc != 6) return z8ToolUsage("sectors-dump");
  bool at = false;
  mlVector3D p;
  if (argc == 6) {
    if (std::strcmp(argv[2], "--at") != 0) return z8ToolUsage("sectors-dump");
    char* end = nullptr;
    float v[3];
    for (int k = 0; k < 3; ++k) {
      v[k] = std::strtof(argv[3 + k], &end);
      // end still at the start means no number was read, which covers empty text; a character left
      // at end means trailing text such as "1.5m". Negative coordinates pass.
      if (end == argv[3 + k] || *end) return z8ToolUsage("sectors-dump");
    }
    p = mlVector3D(v[0], v[1], v[2]);
    at = true;
  }
  std::string bytes;
  if (!z8ReadHostFile(argv[1], &bytes)) {
    std::fprintf(stderr, "sectors-dump: cannot read %s\n", argv[1]);
    return 1;
  }
  reTrackSectorManager manager;
  // The form is chosen by content, not by extension. A file shorter than four bytes compares
  // unequal and is read as text.
  const bool binary = bytes.compare(0, 4, "BREM") == 0;
  if (binary) {
    bqBinaryMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    manager.Serialise(s);
  } else {
    bqTextMemoryInputStream in(bytes.data(), int(bytes.size()));
    bqSerialiser s(in);
    manager.Serialise(s);
  }
  std::printf("%s: %s, version %d, %d sectors, track length %.3f m\n", argv[1], binary ? "binary" : "text",
              int(reTrackSectorManager::s_fileTrackSectorVersionNumber), manager.SectorCount(),
              double(manager.GetTrackLength()));
  if (at) {
    const int i = manager.GetTrackSectorForWorldPosition(p, reTrackSectorManager::c_end);
    const reTrackSector* s = manager.GetSector(i);
    // A point outside the sectors is a valid answer, so it is reported on stdout and the command
    // still returns 0.
    if (!s) {
      std::printf("at %.3f %.3f %.3f: no sector\n", double(p.x), double(p.y), double(p.z));
      return 0;
    }
    // The position within a sector is worked out in plan, from x and y only; the sector search and
    // the distance get the full point.
    const mlVector2D q(p.x, p.y);
    const mlVector2D sp = s->GetSectorPositionFromWorldSpacePosition(q);
    std::printf("at %.3f %.3f %.3f: sector %d, distance %.3f m, sector position %.4f %.4f, shade %.4f\n",
                double(p.x), double(p.y), double(p.z), i, double(manager.GetDistanceAroundTrack(p)), double(sp.x),
                double(sp.y), double(s->GetShadowIntensity(sp)));
    return 0;
  }
  for (const reTrackSector* s : manager.Sectors()) {
    std::printf("sector %d prior %.3f length %.3f", int(s->m_index), double(s->m_totalPriorSectorDistance),
                double(s->m_sectorDistance));
    // Corner heights are kept in an array apart from the 2D vertices, so index i must pair the
    // two.
    for (int i = 0; i < 4; ++i)
      std::printf("  %.3f,%.3f,%.3f", double(s->m_vertices[i].x), double(s->m_vertices[i].y), double(s->m_heights[i]));
    std::printf("\n");
  }
  return 0;
}

// Every circuit of data/src/circuits gets "Tracks/NAME/sectors.bin".
bool BuildSectorData(const char* sourceDir, z8BuildDataOutput& out) {
  const std::string folder = std::string(sourceDir) + "/src/circuits";
  const std::vector<std::string> files = z8CircuitSources(sourceDir);
  for (const std::string& file : files) {
    std::string bytes, name, error;
    // Data files are made in the binary form. The first circuit that fails ends the whole step,
    // though files added for earlier circuits have already been handed to out.
    if (!MakeSectorFile(folder + "/" + file, false, &bytes, &name, &error)) {
      std::fprintf(stderr, "build-data sectors: %s\n", error.c_str());
      return false;
    }
    // The folder comes from the name stored in the circuit, not from its file name: a circuit
    // named Foo goes to Tracks/Foo/sectors.bin whatever its source is called. Two circuits sharing
    // a name would therefore ask for the same path.
    if (!out.AddArchived("Tracks/" + name + "/sectors.bin", bytes)) return false;
  }
  return true;
}

z8ToolCommand s_sectorsBuild("sectors-build", "sectors-build CIRCUIT OUT [--text]",
                             "a circuit's track sectors (one quad about every 10 m from the start line), checked, "
                             "written as the race loads them",
                             SectorsBuild);
z8ToolCommand s_sectorsDump("sectors-dump", "sectors-dump FILE [--at X Y Z]",
                            "a track sector file read as the race reads it: its sectors, or the one holding a point",
                            SectorsDump);
// Ties BuildSectorData to the step name "sectors"; the function runs when that step is called, not
// when this object is constructed.
z8BuildDataStep s_sectorsStep("sectors", BuildSectorData);

}  // namespace
