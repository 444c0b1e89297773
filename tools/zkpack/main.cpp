// zkpack: makes installers from the stub and a payload, and looks into
// archives and installers with the stub's own reader.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "arj/arj.h"
#include "tools/zkpack/cli.h"
#include "tools/zkpack/commands.h"
#include "tools/zkpack/names.h"

namespace {

// The short usage, printed alone when zkpack is run without a command.
#define ZK_USAGE \
    "usage:\n" \
    "  zkpack pack -o OUT [--silent] [--stub STUB] [--replace] [--method N] [--max] [--threads N]\n" \
    "              (--payload ARCHIVE | --installer FILE [--cleanup FILE] [--outer DIR] --root DIR)\n" \
    "              [--icon FILE.ico] [--manifest LEVEL] [--product TEXT] [--company TEXT]\n" \
    "              [--description TEXT] [--file-version N.N.N.N] [--product-version N.N.N.N]\n" \
    "              [--copyright TEXT] [--version-info KEY=VALUE]...\n" \
    "  zkpack info [--brief] FILE\n" \
    "  zkpack list [--inner] FILE\n" \
    "  zkpack test [--inner] FILE\n" \
    "  zkpack extract [--inner] FILE DIR\n" \
    "  zkpack --help | --version\n"

// ZK_USAGE is a macro of string literals, not a constant, because only literals can be joined by
// the compiler to the ones that follow in kHelp. Both texts therefore open with the same usage
// lines.
const char kShortUsage[] = ZK_USAGE;

// main prints this with fputs, so a percent sign needs no doubling; quotes and backslashes still
// need their escape. Only the limits in the assertions below are tied to the text. The methods 0
// to 4 are also written in the option table of pack(), and nothing but care keeps the two alike.
const char kHelp[] = ZK_USAGE
    "\n"
    "pack     makes the installer OUT: the stub, then the payload appended to it, then\n"
    "         the payload's offset, length and the silent flag written into the stub's\n"
    "         DOS header (bytes 0x20, 0x24 and 0x28).\n"
    "           --payload ARCHIVE  appends an existing ARJ archive as it is.\n"
    "           --installer FILE   otherwise builds the payload ZKDATA.ARJ: FILE as INST.EXE,\n"
    "           --cleanup FILE     FILE as ZKDELTMP.EXE, the files below --outer DIR, and\n"
    "           --root DIR         ROOT.ARJ made of every file below DIR; a link is\n"
    "                              stored under its own name with what it leads to.\n"
    "           --method N         compresses the entries of both stages with ARJ method N:\n"
    "                              1 (the default) the smallest, 2 and 3 faster, 4 the\n"
    "                              fastest to unpack, 0 stores them. ROOT.ARJ itself is\n"
    "                              stored, and so is any file that would not get smaller.\n"
    "           --max              spends much more time for the method's smallest output\n"
    "                              (an optimal parse).\n"
    "           --threads N        compresses on N threads (default: one per processor);\n"
    "                              the output is the same whatever N.\n"
    "           --stub STUB        the stub to use; by default the Win32 zkstub.exe built\n"
    "                              into zkpack.\n"
    "           --replace          the stub may be an installer: its payload is replaced.\n"
    "           --silent           the installer runs silently: no window, and the\n"
    "                              installer program gets /SILENT.\n"
    "         Branding, written into the Windows stub's resources before the payload:\n"
    "           --icon FILE.ico    the icon Explorer shows for OUT and the dialog shows\n"
    "                              (icon 128), with all the images of FILE.ico.\n"
    "           --product, --company, --description, --file-version, --product-version,\n"
    "           --copyright TEXT   the version information Explorer shows in OUT's\n"
    "                              properties (U.S. English): ProductName, CompanyName,\n"
    "                              FileDescription, FileVersion, ProductVersion and\n"
    "                              LegalCopyright; versions are up to four numbers, 1.2.0.5.\n"
    "           --version-info KEY=VALUE  any field by its name (Comments, InternalName,\n"
    "                              LegalTrademarks, OriginalFilename, PrivateBuild,\n"
    "                              SpecialBuild, or one of the above); may be repeated.\n"
    "           --manifest LEVEL   an application manifest that requests LEVEL, asInvoker,\n"
    "                              highestAvailable or requireAdministrator, and lists the\n"
    "                              Windows versions from Vista to 11 as supported. Without\n"
    "                              it, Windows elevates a program named like an installer\n"
    "                              (setup, install) on its own guess.\n"
    "         Sign OUT after packing (osslsigncode sign ...), never the stub before.\n"
    "         Nothing is written when the stub is not an MZ/PE image, carries a payload\n"
    "         (without --replace) or an Authenticode signature (sign after packing), or\n"
    "         when the stub could not unpack the payload whole: an archive its reader\n"
    "         does not read, an entry it cannot extract (method above 4, version above 3,\n"
    "         encrypted, file type other than binary or text, an unsafe name: a device\n"
    "         name such as CON or COM1 (also COM and LPT with a superscript digit,\n"
    "         the bytes 0xB9, 0xB2, 0xB3 in Windows-1252),\n"
    "         a character Windows refuses (: < > \" | ? * and control characters),\n"
    "         a trailing dot or blank), a stored name with a \"..\" folder (which other\n"
    "         extractors would follow), a name of more than 120 characters (the stub's\n"
    "         paths hold 259: room for a temporary folder of up to 128 characters), two\n"
    "         entries of either stage that reach the same file name (letters compared\n"
    "         without regard to case as Windows does in the Windows-1252 code page, the\n"
    "         stub's names being bytes in the system's ANSI code page; the stub never\n"
    "         replaces a file), no INST.EXE in either stage, more than 32767 entries in a\n"
    "         stage, or a size beyond 2^31-1 bytes; nor when OUT is one of the inputs\n"
    "         (by any path or link). OUT appears only when complete.\n"
    "info     for an installer, a summary first: the stub, where the payload lies and\n"
    "         its size, entries and bytes of each stage, the methods used, what follows\n"
    "         the payload (an Authenticode signature, filler) and the verdict of the\n"
    "         checks above; then the entries of both stages. For an archive the same\n"
    "         without the installer's lines.\n"
    "           --brief            the summary alone.\n"
    "list     one line per entry: number, method, file type, original size, compressed\n"
    "         size, the ratio of the two, CRC-32, stored name; then a total line.\n"
    "test     decodes every entry and checks its CRC, writing nothing; names each entry\n"
    "         that fails with its status, e.g. \"CRC mismatch (106)\", and fails an archive\n"
    "         of more than 32767 entries, which the stub fails as a whole.\n"
    "extract  unpacks every entry into DIR as the stub does: under its name without the\n"
    "         directory part, never replacing an existing file (each one kept is named),\n"
    "         text entries with CR LF line ends; it stops at the first entry that fails,\n"
    "         and extracts nothing of an archive of more than 32767 entries.\n"
    "\n"
    "The stub unpacks every entry of both stages into one folder, its workspace, under\n"
    "its name without its folders; the installer lays out the tree. For example, with\n"
    "--root files/ holding bin/app.exe and doc/readme.txt, the workspace holds app.exe\n"
    "and readme.txt beside INST.EXE, and an INST.EXE that copies app.exe to\n"
    "TARGET\\bin\\ and readme.txt to TARGET\\doc\\ builds the tree again (TARGET from\n"
    "its /ZKPATH= option, say). Two entries that would get the same name in the\n"
    "workspace are refused.\n"
    "\n"
    "FILE may be an ARJ archive or an installer (its payload is used); --inner works on\n"
    "the ROOT.ARJ inside it instead. pack and extract show their progress on stderr\n"
    "when it is a terminal. Messages go to stderr, one line each, naming the file.\n"
    "Exit status: 0 success, 1 failure (a refusal, an archive or entry that failed),\n"
    "2 usage error.\n";

// The help names these limits in words; a change to one must reach the text.
static_assert(kArjCountMax == 32767, "the help names the most entries a stage may have");
// The numbers hang together: 259 for the whole path, less 11 for the workspace's name and 128 for
// the temporary folder, leaves 120 for the entry's name. Moving one of them moves the result, and
// the build stops here until the help is reworded.
static_assert(zkpack::kMaxWrittenName == 120 && zkpack::kTempFolderRoom == 128 &&
                  zkpack::kStubMaxPath == 259,
              "the help names the longest name and the room it leaves");

// These names feed the spelling hint alone; main compares the command with its own strings. A new
// command has to be added in both places, or it runs without ever being suggested.
const std::vector<std::string> kCommands = {"pack", "info", "list", "test", "extract", "help"};
// Used for the hint as well, not for recognition: main also takes -h, which is not listed here.
const std::vector<std::string> kTopOptions = {"--help", "--version"};

// Returns 2, the exit status of a usage error, so a caller can print the reason and leave in one
// statement. The reason may hold words the user typed, so it goes through %s and is never the
// format itself.
int usage(const std::string& why) {
  std::fprintf(stderr, "zkpack: %s (zkpack --help tells more)\n", why.c_str());
  return 2;
}

// A switch that may be given once.
zkpack::OptionSpec flag(const char* name, bool* on) {
  // The handler runs later, inside parse_options, so it captures the two pointers by value; the
  // bool behind `on` must still exist then. An empty string means the option was accepted, any
  // other text is the error.
  return {name, nullptr, [name, on](const std::string&) -> std::string {
            // The bool doubles as the record of an earlier use, which works only if it starts out
            // false.
            if (*on) return std::string(name) + " given twice";
            *on = true;
            return "";
          }};
}

// An option with one value, given once.
zkpack::OptionSpec once(const char* name, const char* value_name, std::string* slot) {
  // Capturing by value matters here: `name` and `slot` are parameters of this function and are
  // gone by the time the handler is called.
  return {name, value_name, [name, slot](const std::string& v) { return zkpack::take_once(name, slot, v); }};
}

// An option with a whole number from `low` to `high`, given once.
zkpack::OptionSpec number(const char* name, int low, int high, int* slot) {
  // The handler keeps its own `given`, since the slot may hold a default and its value cannot tell
  // whether the option was seen. Changing that member is what requires `mutable`. The slot is
  // written only for an accepted number, so a default survives when the option is absent.
  return {name, "N", [name, low, high, slot, given = false](const std::string& v) mutable -> std::string {
            if (given) return std::string(name) + " given twice";
            given = true;
            char* end = nullptr;
            // A number too large for a long comes back as LONG_MAX or LONG_MIN, which the range
            // test below refuses, so errno need not be looked at.
            long n = std::strtol(v.c_str(), &end, 10);
            // The test for an empty value is needed because strtol turns it into 0 with `end` at
            // the terminator, and --method would take that as 0. For "3x", `end` stops at the x
            // and the value is refused; "5" parses whole but exceeds the 4 allowed for --method.
            if (v.empty() || *end || n < low || n > high)
              return std::string(name) + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
            *slot = static_cast<int>(n);
            return "";
          }};
}

// Works in three steps: a table of options whose handlers write straight into `o`, the parse that
// runs them, then the checks on combinations that no single handler can make. Files are not looked
// at here; that is left to run_pack.
int pack(const std::vector<std::string>& args) {
  zkpack::PackOptions o;
  // The handlers hold pointers and references into `o`, so `o` is declared first and must not be
  // moved or copied in place of the original before parse_options has run.
  std::vector<zkpack::OptionSpec> options = {
      once("-o", "OUT", &o.out),
      flag("--silent", &o.silent),
      flag("--replace", &o.replace),
      once("--stub", "STUB", &o.stub),
      once("--payload", "ARCHIVE", &o.payload),
      once("--installer", "FILE", &o.installer),
      once("--cleanup", "FILE", &o.cleanup),
      once("--outer", "DIR", &o.outer),
      once("--root", "DIR", &o.root),
      once("--icon", "FILE.ico", &o.branding.icon),
      {"--version-info", "KEY=VALUE",
       [&o](const std::string& v) { return zkpack::set_version_pair(&o.branding, v); }},
      {"--manifest", "LEVEL",
       [&o](const std::string& v) {
         // The level is judged before it is stored, so an unknown one never reaches the branding.
         // A second --manifest with a bad level is therefore reported for its level, not for the
         // repetition.
         if (std::string e = zkpack::check_manifest_level(v); !e.empty()) return e;
         return zkpack::take_once("--manifest", &o.branding.manifest, v);
       }},
      number("--method", 0, 4, &o.method),
      flag("--max", &o.max),
      number("--threads", 1, 256, &o.threads),
  };
  // Each version option becomes a handler that knows its field's name, so a field added to
  // version_options() needs no new line here, only its mention in the help.
  for (const auto& [option, field] : zkpack::version_options()) {
    // A copy under a plain name, because C++17 does not let a lambda capture a structured binding,
    // and because the handler is called after this loop has ended.
    std::string key = field;
    options.push_back({option.c_str(), "TEXT",
                       [&o, key](const std::string& v) { return zkpack::set_version_field(&o.branding, key, v); }});
  }
  std::vector<std::string> operands;
  std::string err = zkpack::parse_options(options, args, &operands);
  if (!err.empty()) return usage("pack: " + err);
  // pack takes no operands, so a forgotten option name, as in "pack -o OUT setup.arj", ends here
  // with the stray word named.
  if (!operands.empty()) return usage("pack: unexpected argument " + operands.front() + "; every input is given by an option");
  if (o.out.empty()) return usage("pack: -o OUT is required");
  // An empty string stands for an option that was not given.
  bool parts = !o.installer.empty() || !o.cleanup.empty() || !o.outer.empty() || !o.root.empty();
  // This test comes before the one for missing parts, so that mixing the two ways of giving a
  // payload is reported as such. Once past it, a payload means that none of the four parts is set.
  if (!o.payload.empty() && parts) return usage("pack: --payload excludes --installer, --cleanup, --outer and --root");
  // Both --installer and --root are required without --payload; --cleanup or --outer alone also
  // ends here.
  if (o.payload.empty() && (o.installer.empty() || o.root.empty()))
    return usage("pack: give --payload ARCHIVE, or --installer FILE and --root DIR");
  // The status goes out unchanged. It can be 2 here too: run_pack returns that when zkpack has no
  // built-in stub and --stub was not given.
  return zkpack::run_pack(o);
}

// info, list, test and extract: FILE (and DIR), --inner, and for info --brief.
int examine(const std::string& command, const std::vector<std::string>& args) {
  bool inner = false, brief = false;
  std::vector<zkpack::OptionSpec> options;
  // Each command registers only the option it understands, so "list --brief" or "info --inner"
  // fails in the parser as an unknown option.
  if (command == "info")
    options.push_back(flag("--brief", &brief));
  else
    options.push_back(flag("--inner", &inner));
  std::vector<std::string> operands;
  std::string err = zkpack::parse_options(options, args, &operands);
  if (!err.empty()) {
    // rfind with position 0 tests for a prefix, so whatever the parser adds after the option's
    // name does not matter. It relies on the wording of the parser's message: if that changes, the
    // user gets the general error below instead of this explanation.
    if (command == "info" && err.rfind("unknown option --inner", 0) == 0)
      return usage("info: --inner is not for info, which shows both stages");
    return usage(command + ": " + err);
  }
  if (command == "info") {
    if (operands.size() != 1) return usage("info: give one FILE");
    return zkpack::run_info(operands[0], brief);
  }
  if (command == "list" || command == "test") {
    if (operands.size() != 1) return usage(command + ": give one FILE");
    return command == "list" ? zkpack::run_list(operands[0], inner) : zkpack::run_test(operands[0], inner);
  }
  // Whatever was not handled above is taken for extract. A further command let through by main
  // needs its own branch before this point, or it would unpack files.
  if (operands.size() != 2) return usage("extract: give FILE and DIR");
  return zkpack::run_extract(operands[0], operands[1], inner);
}

}  // namespace

// Peels off the first argument as the command and hands the rest to pack() or examine(), whose
// result becomes the exit status.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // Running without arguments counts as a usage error: the text goes to stderr and the status is
  // 2, whereas help that was asked for goes to stdout with 0.
  if (args.empty()) {
    std::fputs(kShortUsage, stderr);
    std::fputs("zkpack --help tells more.\n", stderr);
    return 2;
  }
  // The command is judged before any option: a misspelt command is named
  // as such, not blamed on the options that follow it.
  std::string command = args[0];
  // Removed only after the copy above was made; the parsers then see just the command's own
  // arguments.
  args.erase(args.begin());
  // Anything after the help request is ignored, so "zkpack help pack" prints the same full text.
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (command == "--version") {
    std::printf("zkpack %s\n", ZKPACK_VERSION);
    return 0;
  }
  // The length test sends a lone "-" on to the unknown-command message and keeps an empty argument
  // from being indexed.
  if (command.size() > 1 && command[0] == '-')
  {
    std::string hint = zkpack::did_you_mean(command, kTopOptions);
    // Without a similar option to suggest, the likely slip is an option put before the command, as
    // in "zkpack -o OUT pack".
    return usage("unknown option " + command + (hint.empty() ? "; the command comes first" : hint));
  }
  if (command == "pack") return pack(args);
  if (command == "info" || command == "list" || command == "test" || command == "extract") return examine(command, args);
  // The hint is appended with nothing in between, so did_you_mean has to supply its own separator.
  return usage("unknown command " + command + zkpack::did_you_mean(command, kCommands));
}
