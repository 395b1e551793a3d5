// Helpers for tests that run under Wine: temporary folders, files and child processes.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// The folder of the running test program (bin/ of the build), where the libraries and
// helper programs under test lie.
std::filesystem::path ProgramFolder();

// How many times longer the tests' own waits for something to happen may be: the
// emulated 32-bit run executes code several times slower and sets
// VORNIS_TEST_TIMEOUT_SCALE; 1 elsewhere.
DWORD TimeScale();

// Runs a command line in a folder and waits for it; returns its exit code, or -1 when
// it could not be started or did not end within the time-out (scaled by TimeScale()).
int RunProcess(const std::wstring& commandLine, const std::filesystem::path& folder,
               DWORD timeoutMs = 60000);

std::vector<unsigned char> ReadFileBytes(const std::filesystem::path& path);
void WriteFileBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes);

}  // namespace test_support
