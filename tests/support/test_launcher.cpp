// Runs one test program and exits with the program's own Windows exit code.
//   test_launcher <program> [arguments...]
//
// Under Wine the test runner sees the Unix side of a process, and the wineserver kills
// (SIGKILL) a process whose Unix side still runs half a second after its last thread
// ended. A program that loaded the GL driver (the video renderer of the capture tests)
// runs that driver's exit handlers in exactly that half second, so on a loaded machine
// a finished test could be reported as killed (exit status 137) instead of with its
// result. The Windows exit code is final the moment the program ends, and this small
// program, which loads nothing of the kind, hands it on.
//
// The test program and everything it starts belong to a job that ends with the
// launcher: a runner that gives up on a hung test and kills the launcher kills the test.
#include <windows.h>

#include <cstdio>
#include <string>

#include "vornis/unique_resource.h"

namespace {

// The command line after the launcher's own name, exactly as given (quotes kept), by
// the rule Windows splits the program name with: a quoted name ends at the next quote,
// any other at the first space or tab.
std::wstring ChildCommandLine() {
  const wchar_t* p = GetCommandLineW();
  if (*p == L'"') {
    for (++p; *p && *p != L'"'; ++p) {
    }
    if (*p) ++p;
  } else {
    while (*p && *p != L' ' && *p != L'\t') ++p;
  }
  while (*p == L' ' || *p == L'\t') ++p;
  return p;
}

}  // namespace

int wmain() {
  std::wstring line = ChildCommandLine();
  if (line.empty()) {
    std::fwprintf(stderr, L"usage: test_launcher <program> [arguments...]\n");
    return 2;
  }

  vornis::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!job || !SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                       sizeof limits)) {
    std::fwprintf(stderr, L"test_launcher: no job for the test: error %lu\n", GetLastError());
    return 2;
  }

  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION started = {};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr,
                      nullptr, &startup, &started)) {
    std::fwprintf(stderr, L"test_launcher: could not start %ls: error %lu\n", line.c_str(),
                  GetLastError());
    return 2;
  }
  vornis::UniqueHandle process(started.hProcess);
  vornis::UniqueHandle thread(started.hThread);
  // Only the test goes into the job, before it runs: Wine 8's wineserver crashes when a
  // process that put itself into a job ending on close exits.
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    std::fwprintf(stderr, L"test_launcher: no job for the test: error %lu\n", GetLastError());
    TerminateProcess(process.get(), 2);
    return 2;
  }
  ResumeThread(thread.get());

  DWORD code = 1;
  if (WaitForSingleObject(process.get(), INFINITE) != WAIT_OBJECT_0 ||
      !GetExitCodeProcess(process.get(), &code)) {
    std::fwprintf(stderr, L"test_launcher: lost the test program: error %lu\n", GetLastError());
    return 2;
  }
  return static_cast<int>(code);
}
