/*
 * Gives tests a temporary folder, whole-file reading and writing, and a way to run a child process
 * with a time limit. TempDir owns its folder from constructor to destructor. RunProcess stretches
 * its limit by TimeScale, so callers pass the unscaled time.
 */
#include "win_test_support.h"

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "vornis/unique_resource.h"

namespace test_support {

TempDir::TempDir() {
  wchar_t base[MAX_PATH];
  GetTempPathW(MAX_PATH, base);
  for (unsigned attempt = 0;; ++attempt) {
    std::filesystem::path candidate = std::filesystem::path(base) /
        (L"vornis-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(attempt));
    // Creation fails if the name already exists, so success means the folder is new and belongs to
    // this object.
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      path_ = candidate;
      return;
    }
    // Checked after a failure, so a lasting error such as a missing base folder ends in an
    // exception after 102 tries.
    if (attempt > 100) throw std::runtime_error("cannot create a temporary folder");
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form does not throw on a file that cannot be removed; the folder may then stay
  // behind.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path ProgramFolder() {
  wchar_t module[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameW(nullptr, module, MAX_PATH * 2);
  return std::filesystem::path(std::wstring(module, n)).parent_path();
}

DWORD TimeScale() {
  wchar_t text[16] = {};
  if (GetEnvironmentVariableW(L"VORNIS_TEST_TIMEOUT_SCALE", text, 16) == 0) return 1;
  const unsigned long scale = std::wcstoul(text, nullptr, 10);
  // Text without a number parses as 0 and falls back to 1, as does a value above 100.
  return scale >= 1 && scale <= 100 ? static_cast<DWORD>(scale) : 1;
}

int RunProcess(const std::wstring& commandLine, const std::filesystem::path& folder,
               DWORD timeoutMs) {
  STARTUPINFOW si = {};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi = {};
  // CreateProcessW may write into its command line, so it gets a copy.
  std::wstring line = commandLine;
  // A -1 alone would not tell a failed start from a hang, so the reason goes to stderr,
  // which the test runner shows with the failure.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      folder.c_str(), &si, &pi)) {
    std::fwprintf(stderr, L"RunProcess: could not start %ls: error %lu\n", commandLine.c_str(),
                  GetLastError());
    return -1;
  }
  vornis::UniqueHandle process(pi.hProcess);
  vornis::UniqueHandle thread(pi.hThread);
  // A limit of 60000 with a scale of 8 waits 480000 ms.
  if (WaitForSingleObject(process.get(), timeoutMs * TimeScale()) != WAIT_OBJECT_0) {
    std::fwprintf(stderr, L"RunProcess: %ls did not end in time\n", commandLine.c_str());
    // Ends this process only; children it started keep running.
    TerminateProcess(process.get(), 1);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty vector, just like an empty file.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
