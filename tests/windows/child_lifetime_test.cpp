// The launcher and its child are one program to the user: ending the launcher from outside
// (TerminateProcess, as End task, taskkill /F or a CI time-out do) ends the child too, unless the
// product was built with --child-survives-launcher.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "support/launchers.h"

namespace {

TEST(ChildLifetime, ALauncherEndedFromOutsideTakesItsSleepingChildWithinASecond) {
  struct Case {
    const wchar_t* launcher;
    bool child_survives;
  };
  for (const Case& c : {Case{L"basic", false}, Case{L"survives", true}}) {
    SCOPED_TRACE(utf8(c.launcher));
    remove_tree(test_target(c.launcher));
    const std::wstring out = directory_of_driver() + L"\\lifetime_" + c.launcher + L".out";
    void* launcher = start_program(quote(built_program(L"launcher_" + std::wstring(c.launcher) +
                                                       L".exe")),
                                   {{L"TEST_CHILD_SLEEP_MS", L"60000"}}, out, out + L".err");
    // The child reports its process id before it sleeps.
    DWORD child_id = 0;
    for (int i = 0; i < 3000 && child_id == 0; ++i) {
      Sleep(10);
      std::string said = read_file(out);
      size_t at = said.find("\npid=");
      if (at != std::string::npos && said.find('\n', at + 1) != std::string::npos) {
        child_id = std::stoul(said.substr(at + 5));
      }
    }
    ASSERT_NE(child_id, 0u) << read_file(out);
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, child_id);
    ASSERT_NE(child, nullptr);

    TerminateProcess(launcher, 1);
    WaitForSingleObject(launcher, INFINITE);
    CloseHandle(launcher);
    DWORD waited = WaitForSingleObject(child, 1000);
    if (c.child_survives) {
      EXPECT_EQ(waited, static_cast<DWORD>(WAIT_TIMEOUT)) << "the child ended with the launcher";
      TerminateProcess(child, 0);
      WaitForSingleObject(child, 5000);
    } else {
      EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "the child outlived the launcher";
    }
    CloseHandle(child);
    DeleteFileW(out.c_str());
    DeleteFileW((out + L".err").c_str());
    remove_tree(test_target(c.launcher));
  }
}

}  // namespace
