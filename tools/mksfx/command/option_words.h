// The command line read as GNU tools read it: letters together (-qj2), a
// value joined to its letter (-j2, -oout) or in the next word, --name=value
// or --name value, "--" ending the options; operands may come among them.
// A run of digits is one word, not a letter each: -10 is not -1 -0.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

struct OptionSpec {
  char letter;       // 0: the long name only
  const char* name;  // without "--"; null: the letter only
  int id;
  bool takes_value;
};

// Calls `take` for each option in turn with its value ("" for none), and
// returns the operands. Throws UsageError for an unknown option, a value
// missing, or a value given to an option that takes none.
std::vector<std::string> read_options(int argc, char** argv, std::span<const OptionSpec> specs,
                                      const std::function<void(const OptionSpec&, const std::string& value)>& take);
