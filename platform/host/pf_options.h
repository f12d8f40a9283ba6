#pragma once
// Host options: what the console decided outside the program (data root, field
// clock, backends, card folders ...). Each service declares its own options
// with a static HostOption beside its code; hostOptionsParse is the one parser.
// Options are "--name VALUE", "--name=VALUE" or, for flags, "--name". Everything
// else stays, in order, for the demo-disc launch values. Not thread-safe: parse
// once at start-up.
#include <cstdio>

// Returns false when the value is not acceptable; the parser then reports it.
typedef bool (*HostOptionHandler)(const char* value);

class HostOption {
 public:
  // valueName null: a flag, handled with the value "1".
  HostOption(const char* name, const char* valueName, const char* help, HostOptionHandler handler);

  const char* m_name;
  const char* m_valueName;
  const char* m_help;
  HostOptionHandler m_handler;
  HostOption* m_next;
};

enum HostOptionsResult {
  HOST_OPTIONS_OK = 0,
  HOST_OPTIONS_HELP = 1,   // --help was given; help was printed
  HOST_OPTIONS_ERROR = 2,  // unknown option or bad value; reported on stderr
};

// Consumes host options from argv[1..argc-1]; the remaining arguments are
// stored to rest (at most restCapacity, in order) and counted in restCount.
HostOptionsResult hostOptionsParse(int argc, char** argv, const char** rest, int restCapacity,
                                   int* restCount);

void hostOptionsPrintHelp(FILE* out, const char* programName);
// The option lines of that help alone, for a program with its own usage.
void hostOptionsPrintList(FILE* out);

// Convenience parsers for handlers.
bool hostParseInt(const char* text, long min, long max, long* out);
bool hostParseBool(const char* text, bool* out);
