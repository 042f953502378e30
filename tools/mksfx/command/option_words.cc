/*
 * Splits argv into options and operands. read_options walks the words and hands each option word
 * to take_long or take_letters. Those look the word up in the specs, call take with its value, and
 * report how many words they used, one or two.
 */
#include "command/option_words.h"

#include <cstring>

#include "command/usage_error.h"

namespace {

using Take = std::function<void(const OptionSpec&, const std::string&)>;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Returns how many words it took.
int take_long(std::span<const OptionSpec> specs, const char* word, const char* next, const Take& take) {
  const char* equals = strchr(word, '=');
  const std::string name(word + 2, equals ? equals : word + strlen(word));
  for (const OptionSpec& spec : specs) {
    // Specs without a long name are skipped, and the name is compared whole, so no abbreviation of
    // a long option is taken.
    if (!spec.name || name != spec.name) continue;
    const std::string shown = "--" + name;
    if (!spec.takes_value) {
      if (equals) throw UsageError(shown + " takes no value");
      take(spec, "");
      return 1;
    }
    if (equals) {
      take(spec, equals + 1);
      return 1;
    }
    if (!next) throw UsageError(shown + " needs a value");
    take(spec, next);
    return 2;
  }
  throw UsageError("unknown option --" + name);
}

int take_letters(std::span<const OptionSpec> specs, const char* word, const char* next, const Take& take) {
  for (const char* letter = word + 1; *letter; ++letter) {
    const OptionSpec* found = nullptr;
    for (const OptionSpec& spec : specs)
      if (spec.letter == *letter) found = &spec;
    // A number is named whole, as the user wrote it.
    if (is_digit(*letter) && is_digit(letter[1])) found = nullptr;
    if (!found) {
      if (letter == word + 1 || is_digit(*letter)) throw UsageError(std::string("unknown option ") + word);
      throw UsageError(std::string("unknown option -") + *letter);
    }
    const std::string shown = std::string("-") + *letter;
    if (!found->takes_value) {
      take(*found, "");
      continue;
    }
    // A letter that takes a value ends the word. In -qj2, q is taken, then j takes "2".
    if (letter[1]) {
      take(*found, letter + 1);
      return 1;
    }
    if (!next) throw UsageError(shown + " needs a value");
    take(*found, next);
    return 2;
  }
  return 1;
}

}  // namespace

std::vector<std::string> read_options(int argc, char** argv, std::span<const OptionSpec> specs, const Take& take) {
  std::vector<std::string> operands;
  for (int i = 1; i < argc;) {
    const char* word = argv[i];
    const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
    // Every word after "--" is an operand, even one that starts with '-'.
    if (strcmp(word, "--") == 0) {
      operands.insert(operands.end(), argv + i + 1, argv + argc);
      break;
    }
    // "-" alone is an operand, as GNU tools take it.
    if (word[0] != '-' || word[1] == 0) {
      operands.emplace_back(word);
      ++i;
    } else {
      // The count returned includes a value taken from the next word, so that word is skipped too.
      i += word[1] == '-' ? take_long(specs, word, next, take) : take_letters(specs, word, next, take);
    }
  }
  return operands;
}
