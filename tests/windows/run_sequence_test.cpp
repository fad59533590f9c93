// The launcher as a user meets it: exit status, streams, environment, failures.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>

#include "support/child_report.h"
#include "support/launchers.h"

namespace {

// The codes cover values that are easily mangled: 259 is also STILL_ACTIVE, which a running
// process reports, and those from 0x80000000 up turn negative in a signed int.
TEST(RunSequence, ExitCodesPassThroughWithAll32Bits) {
  for (uint32_t code : {0u, 1u, 2u, 259u, 0x80000000u, 0xC0000005u, 0xFFFFFFFFu}) {
    char text[16];
    // The child parses this with base 0, so the 0x prefix selects hexadecimal: 259 travels as
    // "0x00000103". Ten characters and the terminator fit the buffer.
    std::snprintf(text, sizeof text, "0x%08X", code);
    Finished run = run_launcher(L"basic", L"", {{L"TEST_CHILD_EXIT", wide(text)},
                                                {L"TEST_CHILD_QUIET", L"1"}});
    EXPECT_EQ(run.exit_code, code) << text;
    // The launcher's own failures also end with 2, so the silent streams are what show that a 2
    // here came from the child.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
  }
}

TEST(RunSequence, ACrashingChildsCodeComesOutUnchanged) {
  Finished run = run_launcher(L"basic", L"", {{L"TEST_CHILD_CRASH", L"1"},
                                              {L"TEST_CHILD_QUIET", L"1"}});
  // The child's write through a null pointer goes unhandled, and the system ends it with the
  // access violation status as its exit code.
  EXPECT_EQ(run.exit_code, 0xC0000005u);
}

TEST(RunSequence, InheritedGeneratedValuesAreReplacedAndParentIsTheLauncher) {
  Finished run = run_launcher(L"basic", L"",
                              {{L"SKORVA_ONEFILE_START", L"111"},
                               {L"SKORVA_ONEFILE_TIME_US", L"222"},
                               {L"SKORVA_ONEFILE_RANDOM", L"333"},
                               {L"SKORVA_ONEFILE_PARENT", L"999999"}});
  ASSERT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(report_value(run.out, "env SKORVA_ONEFILE_PARENT"), std::to_string(run.process_id));
  // This template uses none of the generated keywords, so nothing publishes them again.
  EXPECT_EQ(report_value(run.out, "env SKORVA_ONEFILE_START"), "");
  // The child prints a line for an unset variable too, with nothing after the "=". An empty result
  // therefore means unset or empty, while a line absent from the report would give "(missing)".
  EXPECT_EQ(report_value(run.out, "env SKORVA_ONEFILE_TIME_US"), "");
  EXPECT_EQ(report_value(run.out, "env SKORVA_ONEFILE_RANDOM"), "");
}

TEST(RunSequence, ChildSeesLauncherDirectoryAndArgv0AsTyped) {
  std::wstring directory = directory_of_driver();
  // Started by a bare name without extension, found through the application name.
  std::wstring application = built_program(L"launcher_basic.exe");
  // The typed name and the application path differ on purpose, so the checks below can tell which
  // of the two each value was taken from.
  Finished run = run_program(L"launcher_basic one", {}, "", application);
  ASSERT_EQ(run.exit_code, 0u) << run.err;
  EXPECT_EQ(report_value(run.out, "env SKORVA_ORIGINAL_ARGV0"), "launcher_basic");
  EXPECT_EQ(report_value(run.out, "env SKORVA_ONEFILE_DIRECTORY"), utf8(directory));
  // Element 0 of the child's command line is the launcher's module path, not what was typed.
  EXPECT_EQ(report_value(run.out, "arg0"), utf8(application));
  EXPECT_EQ(report_value(run.out, "arg1"), "one");
}

TEST(RunSequence, StandardFilesReachTheChild) {
  Finished run = run_launcher(L"basic", L"",
                              {{L"TEST_CHILD_QUIET", L"1"},
                               {L"TEST_CHILD_ECHO_STDIN", L"1"},
                               {L"TEST_CHILD_STDERR", L"to standard error"}},
                              "line one\nline two\n");
  // With the report silenced, standard output holds the echoed input alone. The child copies raw
  // bytes, so the newlines stay bare, unlike in the launcher's own messages.
  EXPECT_EQ(run.exit_code, 0u);
  EXPECT_EQ(run.out, "line one\nline two\n");
  EXPECT_EQ(run.err, "to standard error\n");
}

// Reads everything from a pipe until its writers are gone.
std::string drain(HANDLE pipe) {
  std::string data;
  char buffer[4096];
  // The read fails once the last write handle is closed and the buffer is empty. A caller that
  // still holds a write end itself would wait here forever.
  DWORD got = 0;
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) data.append(buffer, got);
  return data;
}

TEST(RunSequence, StandardPipesReachTheChild) {
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE in_read, in_write, out_read, out_write, err_read, err_write;
  ASSERT_TRUE(CreatePipe(&in_read, &in_write, &inherit, 0));
  ASSERT_TRUE(CreatePipe(&out_read, &out_write, &inherit, 0));
  ASSERT_TRUE(CreatePipe(&err_read, &err_write, &inherit, 0));
  // All six ends were created inheritable. If the started processes inherited in_write, closing it
  // here would not end the child's input, and its echo loop would never finish.
  for (HANDLE parent_end : {in_write, out_read, err_read}) {
    SetHandleInformation(parent_end, HANDLE_FLAG_INHERIT, 0);
  }
  HANDLE process = start_with_handles(quote(built_program(L"launcher_basic.exe")),
                                      {{L"TEST_CHILD_QUIET", L"1"},
                                       {L"TEST_CHILD_ECHO_STDIN", L"1"},
                                       {L"TEST_CHILD_STDERR", L"through the error pipe"}},
                                      in_read, out_write, err_write);
  // These copies must go before draining: while this process holds a write end, drain never sees
  // the end of that pipe.
  CloseHandle(in_read), CloseHandle(out_write), CloseHandle(err_write);
  const std::string input = "first line\nsecond line\n";
  DWORD written = 0;
  WriteFile(in_write, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  // This is the child's end of input. It must come before the drains, because the child leaves its
  // echo loop, writes to standard error and exits only after it.
  CloseHandle(in_write);
  std::string out = drain(out_read);  // small enough for the error pipe's buffer meanwhile
  std::string err = drain(err_read);
  // The pipes can close shortly before the process has ended, and asking for the exit code too
  // early would give 259.
  WaitForSingleObject(process, INFINITE);
  // Starts as a failure, so an unsuccessful query cannot pass for exit code 0.
  DWORD code = 1;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  CloseHandle(out_read), CloseHandle(err_read);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(out, input);
  EXPECT_EQ(err, "through the error pipe\n");
}

TEST(RunSequence, AChildThatCannotRunIsReportedWithTheSystemsText) {
  Finished run = run_launcher(L"not_runnable", L"", {{L"TEST_CHILD_QUIET", L"1"}});
  EXPECT_EQ(run.exit_code, 2u);
  EXPECT_EQ(run.out, "");
  const std::string prefix = "Error, couldn't launch child ([Error ";
  // The number is parsed from just behind this prefix, so nothing below makes sense unless it
  // matches.
  ASSERT_EQ(run.err.compare(0, prefix.size(), prefix), 0) << run.err;
  // The error number is taken from the message rather than fixed here; parsing stops at the "]",
  // so "5] ..." gives 5.
  long code = std::strtol(run.err.c_str() + prefix.size(), nullptr, 10);
  char* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a pointer to its own buffer, hence the cast of &text.
  // IGNORE_INSERTS leaves placeholders such as %1 alone, as no arguments are passed.
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
      nullptr, static_cast<DWORD>(code), 1033, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string description = length ? std::string(text, length) : "no description of this error code";
  // System messages usually end in a line break, which would otherwise stand before the closing
  // parenthesis.
  while (!description.empty() && (description.back() == '\n' || description.back() == '\r')) {
    description.pop_back();
  }
  // Standard error is in text mode: the one newline arrives as CR LF.
  EXPECT_EQ(run.err, prefix + std::to_string(code) + "] " + description + ")\r\n");
}

TEST(RunSequence, AFailedExpansionReportsTheTemplateAndEndsAbnormally) {
  Finished run = run_launcher(L"bad_template");
  EXPECT_EQ(run.exit_code, 3u);  // msvcrt's abort()
  EXPECT_EQ(run.out, "");
  std::string template_text = "{CACHE_DIR}\\" + std::string(4090, 'x');
  // The message quotes the template unexpanded, so the expected text does not depend on where this
  // machine keeps its cache directory.
  EXPECT_EQ(run.err, "Error, couldn't runtime expand spec '" + template_text + "'.\r\n");
}

}  // namespace
