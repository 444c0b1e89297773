// What an installer's author gives it of their own: its icon, its version
// information and its manifest, made into the stub's resources.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/zkpack/pe_resources.h"

namespace zkpack {

// The stub's icon: the dialog loads it, and Explorer shows the file with it.
constexpr uint16_t kStubIconId = 128;

struct Branding {
  std::string icon;  // an .ico file; all its images go into the icon
  // Strings of the version information, by their names in it
  // ("ProductName", ...), in the order given.
  std::vector<std::pair<std::string, std::string>> version;
  // "", or the execution level the manifest requests.
  std::string manifest;

  bool any() const { return !icon.empty() || !version.empty() || !manifest.empty(); }
};

// The short options for the common strings: ("--product", "ProductName"), ...
const std::vector<std::pair<std::string, std::string>>& version_options();

// Sets the version string `key` (a name of the version information, such
// as "CompanyName", or one of the short option names without dashes, such as
// "company") to `value`. Returns "" or why not, with a suggestion for a
// misspelt key.
std::string set_version_field(Branding* b, const std::string& key, const std::string& value);

// The same for a "KEY=VALUE" argument.
std::string set_version_pair(Branding* b, const std::string& pair);

// Whether `level` is an execution level a manifest may request; "" or why not.
std::string check_manifest_level(const std::string& level);

// Puts the branding into `tree`: the icon's images as icon kStubIconId
// (replacing the stub's own), a version resource, a manifest. Returns ""
// or why not (an icon file that is not one), for a message about `b.icon`.
std::string apply_branding(const Branding& b, ResTree* tree);

// One line about what `tree` holds of the above: "icon 128 (3 images),
// version information (ProductName "Foo"), manifest (requireAdministrator)".
std::string describe_branding(const ResTree& tree);

}  // namespace zkpack
