// zkpack: makes installers from the stub and a payload, and looks into
// archives and installers with the stub's own reader.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/zkpack/commands.h"

namespace {

const char kHelp[] =
    "usage:\n"
    "  zkpack pack -o OUT [--silent] [--stub STUB] [--replace] [--method N] [--threads N]\n"
    "              (--payload ARCHIVE | --installer FILE [--cleanup FILE] [--outer DIR] --root DIR)\n"
    "  zkpack info FILE\n"
    "  zkpack list [--inner] FILE\n"
    "  zkpack test [--inner] FILE\n"
    "  zkpack extract [--inner] FILE DIR\n"
    "  zkpack --help\n"
    "\n"
    "pack     makes the installer OUT: the stub, then the payload appended to it, then\n"
    "         the payload's offset, length and the silent flag written into the stub's\n"
    "         DOS header (bytes 0x20, 0x24 and 0x28).\n"
    "           --payload ARCHIVE  appends an existing ARJ archive as it is.\n"
    "           --installer FILE   otherwise builds the payload ZKDATA.ARJ: FILE as INST.EXE,\n"
    "           --cleanup FILE     FILE as ZKDELTMP.EXE, the files below --outer DIR, and\n"
    "           --root DIR         ROOT.ARJ made of every file below DIR.\n"
    "           --method N         compresses the entries of both stages with ARJ method N:\n"
    "                              1 (the default) the smallest, 2 and 3 faster, 4 the\n"
    "                              fastest to unpack, 0 stores them. ROOT.ARJ itself is\n"
    "                              stored, and so is any file that would not get smaller.\n"
    "           --threads N        compresses on N threads (default: one per processor);\n"
    "                              the output is the same whatever N.\n"
    "           --stub STUB        the stub to use; by default the Win32 zkstub.exe built\n"
    "                              into zkpack.\n"
    "           --replace          the stub may be an installer: its payload is replaced.\n"
    "           --silent           the installer runs silently: no window, and the\n"
    "                              installer program gets /SILENT.\n"
    "         Nothing is written when the stub is not an MZ/PE image, carries a payload\n"
    "         (without --replace) or an Authenticode signature (sign after packing), or\n"
    "         when the stub could not unpack the payload whole: an archive its reader\n"
    "         does not read, an entry it cannot extract (method above 4, version above 3,\n"
    "         encrypted, file type other than binary or text, an unsafe name), two entries\n"
    "         of either stage that reach the same file name (letters compared without\n"
    "         regard to case, as Windows does; the stub never replaces a file), no INST.EXE\n"
    "         in either stage, more than 32767 entries in a stage, or a size beyond\n"
    "         2^31-1 bytes. OUT appears only when complete.\n"
    "info     for an installer: the trailer fields, where the payload lies and what\n"
    "         follows it (an Authenticode signature, filler), the entries of both stages\n"
    "         and the verdict of the checks above; for an archive, its entries and verdict.\n"
    "list     one line per entry: number, method, file type, original size, compressed\n"
    "         size, CRC-32, stored name; then a total line.\n"
    "test     decodes every entry and checks its CRC, writing nothing; names each entry\n"
    "         that fails with its status, e.g. \"CRC mismatch (106)\".\n"
    "extract  unpacks every entry into DIR as the stub does: under its name without the\n"
    "         directory part, never replacing an existing file (each one kept is named),\n"
    "         text entries with CR LF line ends; it stops at the first entry that fails.\n"
    "\n"
    "FILE may be an ARJ archive or an installer (its payload is used); --inner works on\n"
    "the ROOT.ARJ inside it instead. Messages go to stderr, one line each, naming the\n"
    "file. Exit status: 0 success, 1 failure (a refusal, an archive or entry that\n"
    "failed), 2 usage error.\n";

int usage(const std::string& why) {
  std::fprintf(stderr, "zkpack: %s (zkpack --help tells more)\n", why.c_str());
  return 2;
}

int pack(const std::vector<std::string>& args) {
  zkpack::PackOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    std::string* value = nullptr;
    if (a == "--silent") {
      o.silent = true;
      continue;
    }
    if (a == "--replace") {
      o.replace = true;
      continue;
    }
    if (a == "--method" || a == "--threads") {
      const char* v = i + 1 < args.size() ? args[i + 1].c_str() : "";
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      if (!*v || *end || n < 0 || (a == "--method" ? n > 4 : n < 1 || n > 256))
        return usage("pack: " + a + (a == "--method" ? " needs 0 to 4" : " needs 1 to 256"));
      (a == "--method" ? o.method : o.threads) = static_cast<int>(n);
      ++i;
      continue;
    }
    if (a == "-o") value = &o.out;
    else if (a == "--stub") value = &o.stub;
    else if (a == "--payload") value = &o.payload;
    else if (a == "--installer") value = &o.installer;
    else if (a == "--cleanup") value = &o.cleanup;
    else if (a == "--outer") value = &o.outer;
    else if (a == "--root") value = &o.root;
    else return usage("pack: unknown argument " + a);
    if (i + 1 >= args.size() || args[i + 1].empty()) return usage("pack: " + a + " needs a value");
    if (!value->empty()) return usage("pack: " + a + " given twice");
    *value = args[++i];
  }
  if (o.out.empty()) return usage("pack: -o OUT is required");
  bool parts = !o.installer.empty() || !o.cleanup.empty() || !o.outer.empty() || !o.root.empty();
  if (!o.payload.empty() && parts) return usage("pack: --payload excludes --installer, --cleanup, --outer and --root");
  if (o.payload.empty() && (o.installer.empty() || o.root.empty()))
    return usage("pack: give --payload ARCHIVE, or --installer FILE and --root DIR");
  return zkpack::run_pack(o);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) return usage("no command");
  std::string command = args[0];
  args.erase(args.begin());
  if (command == "--help" || command == "-h" || command == "help") {
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (command == "pack") return pack(args);

  bool inner = false;
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    if (a == "--inner")
      inner = true;
    else if (a.size() > 1 && a[0] == '-' && a != "-")
      return usage(command + ": unknown option " + a);
    else
      operands.push_back(a);
  }
  if (command == "info") {
    if (inner) return usage("info: --inner is not for info, which shows both stages");
    if (operands.size() != 1) return usage("info: give one FILE");
    return zkpack::run_info(operands[0]);
  }
  if (command == "list" || command == "test") {
    if (operands.size() != 1) return usage(command + ": give one FILE");
    return command == "list" ? zkpack::run_list(operands[0], inner) : zkpack::run_test(operands[0], inner);
  }
  if (command == "extract") {
    if (operands.size() != 2) return usage("extract: give FILE and DIR");
    return zkpack::run_extract(operands[0], operands[1], inner);
  }
  return usage("unknown command " + command);
}
