// The stubs installed with mksfx: beside it (a build tree, or a folder the
// stubs were copied into with it), or in ../lib/tovrin-sfx from its bin/
// folder, so that a prefix moved as a whole still finds them.
#pragma once

#include <string>
#include <vector>

struct InstalledStub {
  const char* platform;  // the name --platform takes
  std::string path;      // empty: not found
};

// Where each platform's stub is, in the order --platform lists them.
std::vector<InstalledStub> find_installed_stubs();

// The stub for `platform`, or without one for the kind of program `output`
// names; a usage error for an unknown platform, std::runtime_error when the
// stub is not installed.
std::string installed_stub(const std::string& platform, const std::string& output);

// "mksfx (Tovrin Self-Extractor) VERSION" and the stubs found.
void print_version(const char* version);
