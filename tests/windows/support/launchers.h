// The test launchers built beside the driver and the directories they unpack into.
#pragma once

#include <string>

#include "harness/windows_process.h"

// Where a launcher whose template is {CACHE_DIR}\SkorvaTests\<name> unpacks.
inline std::wstring test_target(const std::wstring& name) {
  return local_app_data() + L"\\SkorvaTests\\" + name;
}

// The payload root a test launcher was made from (a build directory, seen through Wine's drive).
inline std::wstring payload_root(const std::wstring& kind) {
  return directory_of_driver() + L"\\roots\\" + kind;
}

// Runs launcher_<name>.exe with the given arguments (already quoted).
inline Finished run_launcher(const std::wstring& name, const std::wstring& arguments = L"",
                             const EnvironmentChanges& changes = {},
                             const std::string& input = "") {
  std::wstring command = quote(built_program(L"launcher_" + name + L".exe"));
  if (!arguments.empty()) command += L" " + arguments;
  return run_program(command, changes, input);
}
