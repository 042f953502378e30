// A command line mksfx cannot take as it is given: the run ends with the
// message, the usage line and exit code 2, where any other failure ends it
// with 1.
#pragma once

#include <stdexcept>

struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
