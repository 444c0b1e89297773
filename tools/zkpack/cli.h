// Command-line parsing of zkpack: options by table, and a suggestion for a
// word that is a close misspelling of a known one.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zkpack {

// One option of a command. `value_name` is null for a switch; otherwise the
// option takes the next argument, which `take` receives. `take` returns ""
// or why the value (or the option given again) is refused.
struct OptionSpec {
  const char* name;
  const char* value_name;
  std::function<std::string(const std::string& value)> take;
};

// Parses `args` against `options`; what is no option goes to `operands`.
// Returns "" or the usage error, naming the argument at fault (and, for a
// misspelt option, the one probably meant).
std::string parse_options(const std::vector<OptionSpec>& options, const std::vector<std::string>& args,
                          std::vector<std::string>* operands);

// The known word closest to `word` when it is a likely misspelling of it
// (a letter or two wrong, missing, extra or swapped) or the start of just
// one known word, else "".
std::string closest(const std::string& word, const std::vector<std::string>& known);

// "; did you mean X?" for the closest known word, or "".
std::string did_you_mean(const std::string& word, const std::vector<std::string>& known);

// The name the caller gave a value to, for "--x given twice" checks: sets
// `*slot` to `value` or says why not.
std::string take_once(const std::string& option, std::string* slot, const std::string& value);

}  // namespace zkpack
