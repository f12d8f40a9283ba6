// z8tool scn-dump: a scenario text file as the game reads it, and written
// back in the writer's form.
#include <cstdio>
#include <cstring>

#include "foundation/BQ_FileStream.h"
#include "foundation/BQ_Serialiser.h"
#include "metagame/UT_Configuration.h"
#include "tools/z8tool/z8_files.h"
#include "tools/z8tool/z8tool.h"

namespace {

// Walks the tree parents first: an object's name and ordinal, its fields two blanks further in,
// then its children one depth down. Everything is appended to one string, so nothing is printed
// until the walk is over.
void List(const utObject& o, int depth, zorString* out) {
  const zorString indent(static_cast<size_t>(depth) * 2, ' ');
  *out += indent + zorFormatString("%s #%d\n", o.GetName().c_str(), static_cast<int>(o.GetOrdinal()));
  for (const utField* f : o.GetFields()) {
    *out += indent + "  " + f->GetName() + " = " + f->FormatValue() + (f->IsDefault() ? " (default)\n" : "\n");
  }
  for (const utObject* c : o.GetChildren()) List(*c, depth + 1, out);
}

int ScnDump(int argc, char** argv) {
  const char* out = nullptr;
  // argc counts the command word, so 2 is the plain listing and 4 adds --write OUT; out staying
  // null means no file is written.
  if (argc == 4 && std::strcmp(argv[2], "--write") == 0) {
    out = argv[3];
  } else if (argc != 2) {
    return z8ToolUsage("scn-dump");
  }
  zorString name;
  if (!z8FilesUseHostFile(argv[1], &name)) return 1;
  bqTextFileInputStream stream(name);
  if (!stream.Good()) {
    std::fprintf(stderr, "z8tool scn-dump: cannot read %s\n", argv[1]);
    return 1;
  }
  utConfigurationScenario config;
  bool whole;
  {
    bqSerialiser s(stream);
    whole = config.Serialise(s);
  }
  stream.Close();
  zorString listing;
  // The listing is made even when the read was cut short, so what did arrive can be seen; the exit
  // status still becomes 1.
  for (const utObject* o : config.GetObjects()) List(*o, 0, &listing);
  std::fputs(listing.c_str(), stdout);
  if (!whole) std::fprintf(stderr, "z8tool scn-dump: a token of 128 characters or more ended the read of %s\n", argv[1]);
  if (out) {
    zorString text, error;
    if (!utConfigurationWriter::Write(config, &text, &error)) {
      std::fprintf(stderr, "z8tool scn-dump: cannot write %s: %s\n", out, error.c_str());
      return 1;
    }
    FILE* f = std::fopen(out, "wb");
    if (!f || std::fwrite(text.data(), 1, text.size(), f) != text.size()) {
      std::fprintf(stderr, "z8tool scn-dump: cannot write %s\n", out);
      if (f) std::fclose(f);
      return 1;
    }
    // Buffered bytes may reach the disk only when the file is closed, so a failing close counts as
    // a failed write even after fwrite took everything.
    if (std::fclose(f) != 0) return 1;
  }
  return whole ? 0 : 1;
}

z8ToolCommand s_scnDump("scn-dump", "scn-dump FILE [--write OUT]",
                        "list a scenario text file's objects (ordinal, fields, children) as the game reads them; "
                        "with --write, write it back with only the fields that differ from their defaults",
                        ScnDump);

}  // namespace
