#pragma once
// z8tool subcommands register themselves with a static z8ToolCommand beside
// their code. A command returns the process exit status: 0 done, 1 the data
// was refused, 2 the command line was wrong.

#include <string>

class qlSceneNode;

typedef int (*z8ToolMain)(int argc, char** argv);  // argv[0] is the command name

class z8ToolCommand {
 public:
  z8ToolCommand(const char* name, const char* usage, const char* help, z8ToolMain run);

  const char* m_name;
  const char* m_usage;
  const char* m_help;
  z8ToolMain m_run;
  z8ToolCommand* m_next;

  static z8ToolCommand* s_first;
};

// Prints "usage: z8tool <usage>" of the named command to stderr; returns 2.
int z8ToolUsage(const char* name);

// A host file's whole contents (appended to *out), or false; a file written
// whole from bytes, or false.
bool z8ReadHostFile(const char* path, std::string* out);
bool z8WriteHostFile(const char* path, const std::string& bytes);

// Whether s ends in the suffix.
bool z8EndsWith(const std::string& s, const char* suffix);

// Writes a scene file in the form its extension names (".qtxt" text, ".qbin"
// or ".qbi" binary): 0 written, 2 another extension, 1 not written; says why
// on stderr.
int z8WriteSceneFile(qlSceneNode& root, const char* path);
