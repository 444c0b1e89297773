#include "tools/zkpack/cli.h"

#include <algorithm>

namespace zkpack {

namespace {

// Edit distance counting a swap of two neighbouring letters as one edit,
// which is the commonest slip at a keyboard ("pakc" for "pack").
std::size_t distance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::string letters_of(const std::string& s) { return s.substr(s.find_first_not_of('-') == std::string::npos ? s.size() : s.find_first_not_of('-')); }

}  // namespace

std::string closest(const std::string& word, const std::vector<std::string>& known) {
  // Dashes do not count: "-silent" and "---silent" both mean "--silent".
  std::string w = letters_of(word);
  std::string best;
  std::size_t best_d = 0;
  for (const std::string& k : known) {
    std::string kl = letters_of(k);
    std::size_t d = distance(w, kl);
    // A third of the word may be wrong, at most two letters: beyond that a
    // "suggestion" is a guess.
    std::size_t limit = std::min<std::size_t>(2, std::max<std::size_t>(1, kl.size() / 3));
    if (d <= limit && (best.empty() || d < best_d)) {
      best = k;
      best_d = d;
    }
  }
  // A word cut short ("--inst", "requireAdmin") is taken for the one
  // known word it begins.
  if (best.empty() && w.size() >= 3) {
    for (const std::string& k : known) {
      if (letters_of(k).rfind(w, 0) != 0) continue;
      if (!best.empty()) return "";
      best = k;
    }
  }
  return best == word ? "" : best;
}

std::string did_you_mean(const std::string& word, const std::vector<std::string>& known) {
  std::string c = closest(word, known);
  return c.empty() ? "" : "; did you mean " + c + "?";
}

std::string take_once(const std::string& option, std::string* slot, const std::string& value) {
  if (!slot->empty()) return option + " given twice";
  *slot = value;
  return "";
}

std::string parse_options(const std::vector<OptionSpec>& options, const std::vector<std::string>& args,
                          std::vector<std::string>* operands) {
  std::vector<std::string> names;
  for (const OptionSpec& o : options) names.push_back(o.name);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.size() < 2 || a[0] != '-') {
      operands->push_back(a);
      continue;
    }
    // "--name=value" is the same as "--name value".
    std::string name = a, inline_value;
    bool has_inline = false;
    std::size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = a.substr(0, eq);
      inline_value = a.substr(eq + 1);
      has_inline = true;
    }
    auto it = std::find_if(options.begin(), options.end(), [&](const OptionSpec& o) { return name == o.name; });
    if (it == options.end()) return "unknown option " + a + did_you_mean(name, names);
    std::string err;
    if (!it->value_name) {
      if (has_inline) return name + " takes no value";
      err = it->take("");
    } else {
      std::string value;
      if (has_inline) {
        value = inline_value;
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      if (value.empty()) return name + " needs a value (" + name + " " + it->value_name + ")";
      err = it->take(value);
    }
    if (!err.empty()) return err;
  }
  return "";
}

}  // namespace zkpack
