#pragma once

#include <string>
#include <vector>

namespace brisko::testing {

// Arguments that mean something to cmd, to its variable expansion or to the C runtime's argv
// parser, and an injection attempt: each must reach the program as one unchanged argument.
inline const std::vector<std::string>& hostile_arguments() {
  static const std::vector<std::string> args = {
      "plain",
      "two words",
      "q\"uote",
      "%PATH%",
      "%PATH:~0,5%",
      "%OS%x%OS%",
      "100%",
      "%",
      "%%",
      "^",
      "a^b",
      "^%PATH^%",
      "a&b",
      "a|b",
      "a<b",
      "a>b",
      "(x)",
      "!PATH!",
      "a!b",
      "trailing\\",
      "two words\\",
      "a\\\\\"b",
      "\" & echo INJECTED & \"",
      "\\\" & echo INJECTED & \\\"",
      "\"\"",
      "",
      " \t ",
      "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x91",
  };
  return args;
}

}  // namespace brisko::testing
