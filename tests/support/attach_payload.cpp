// Makes a stub with a payload for the tests that run the stub as a program:
//   zk_attach_payload STUB PAYLOAD OUT [--trailer-at N] [--silent N]
//                     [--trailing N] [--length N]
// OUT is STUB, then PAYLOAD, then N bytes 0xA5 (--trailing), with the
// trailer's fields written at N (--trailer-at, default 0x20): the payload's
// offset, its length (or --length), the silent flag.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "tests/support/stub_image.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s STUB PAYLOAD OUT [--trailer-at N] [--silent N] [--trailing N] [--length N]\n", argv[0]);
    return 2;
  }
  zk_test::StubImage image;
  image.stub = zk_test::read_file(argv[1]);
  image.payload = zk_test::read_file(argv[2]);
  for (int i = 4; i + 1 < argc; i += 2) {
    long v = std::strtol(argv[i + 1], nullptr, 0);
    if (std::strcmp(argv[i], "--trailer-at") == 0) {
      image.trailer_at = v;
    } else if (std::strcmp(argv[i], "--silent") == 0) {
      image.silent = static_cast<signed char>(v);
    } else if (std::strcmp(argv[i], "--trailing") == 0) {
      image.trailing.assign(static_cast<std::size_t>(v), '\xA5');
    } else if (std::strcmp(argv[i], "--length") == 0) {
      image.override_fields = true;
      image.offset = static_cast<std::uint32_t>(image.stub.size());
      image.length = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 0));
    } else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  try {
    if (!zk_test::write_file(argv[3], zk_test::build_stub_image(image), true)) {
      std::fprintf(stderr, "cannot write %s\n", argv[3]);
      return 1;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
