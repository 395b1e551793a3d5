/*
 * Turns finished downloads into files in the target folder, unpacks the marked archives and
 * registers libraries. Both passes work through their list in order and collect failures instead
 * of stopping, so one bad entry does not hold back the rest. Unpack folders and library paths go
 * through ResolveInside before use, and a failure there skips the unpacking or loading of that
 * entry.
 */
#include "install.h"

#include <objbase.h>

#include <cwchar>

#include "file.h"
#include "paths.h"
#include "vornis/unique_resource.h"

namespace update {
namespace {

constexpr wchar_t kWriteFailedText[] = L"写入文件失败";
constexpr wchar_t kBadFolderText[] = L"解压目录无效";
constexpr wchar_t kUnpackFailedText[] = L"解压文件失败";
constexpr wchar_t kBadLibraryPathText[] = L"注册组件失败 : 路径无效";

// A load failure carries a Win32 error, shown in decimal (126 gives "(126)"); a failed
// registration carries an HRESULT, shown as eight hex digits (-2147024891 gives 0x80070005).
std::wstring RegisterFailureText(RegisterResult result, long code) {
  wchar_t text[96];
  swprintf(text, 96,
           result == RegisterResult::kLoadFailed ? L"注册组件失败 : 无法加载 (%ld)"
                                                 : L"注册组件失败，错误代码 : 0x%08lX",
           code);
  return text;
}

// Registration tools run the libraries' registration with COM initialised on the
// calling thread; some libraries create COM objects while they register.
class ComScope {
 public:
  // Each successful CoInitializeEx needs one CoUninitialize, also when COM was already initialised
  // and it returns S_FALSE. A thread already in another apartment mode makes it fail, and then
  // there is nothing to undo.
  ComScope() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (initialised_) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool initialised_;
};

}  // namespace

std::vector<InstallFailure> InstallDownloads(const std::vector<DownLoadInfo>& downloads,
                                             const std::wstring& targetFolder,
                                             UnpackFunction unpack) {
  std::vector<InstallFailure> failures;
  for (const auto& download : downloads) {
    // Plain concatenation: targetFolder must end with a backslash and fileName must already be a
    // plain name.
    const std::wstring path = targetFolder + download.fileName;
    if (!WriteBufferToFile(path, download.data.data(), download.data.size())) {
      failures.push_back({kWriteFailedText, download.fileName});
      continue;
    }
    if (download.unzip != L"1") continue;
    std::wstring folder;
    if (!ResolveInside(targetFolder, download.dir, folder)) {
      failures.push_back({kBadFolderText, download.dir});
      continue;
    }
    if (unpack(path, folder) == 1)
      DeleteFileW(path.c_str());
    else
      failures.push_back({kUnpackFailedText, download.fileName});
  }
  return failures;
}

RegisterResult RegisterLibrary(const std::wstring& path, long& code) {
  // Altered search path: a library in a sub-folder finds the libraries beside it.
  vornis::UniqueModule library(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!library) {
    code = static_cast<long>(GetLastError());
    return RegisterResult::kLoadFailed;
  }
  using RegisterServer = HRESULT(STDAPICALLTYPE*)();
  auto registerServer = reinterpret_cast<RegisterServer>(
      reinterpret_cast<void*>(GetProcAddress(library.get(), "DllRegisterServer")));
  if (!registerServer) {
    (void)library.release();  // stays loaded, as a library that registered does
    return RegisterResult::kNoEntryPoint;
  }
  code = registerServer();
  // Failure HRESULTs are negative as a signed long, so S_FALSE (1) still counts as registered.
  if (code < 0) return RegisterResult::kFailed;  // freed
  // What the registration set up may still run code of the library: it stays loaded.
  (void)library.release();
  return RegisterResult::kRegistered;
}

std::vector<InstallFailure> RegisterLibraries(const std::vector<std::wstring>& libraries,
                                              const std::wstring& targetFolder) {
  std::vector<InstallFailure> failures;
  ComScope com;
  for (const auto& library : libraries) {
    if (library.empty()) continue;
    std::wstring path;
    if (!ResolveInside(targetFolder, library, path)) {
      failures.push_back({kBadLibraryPathText, library});
      continue;
    }
    long code = 0;
    const RegisterResult result = RegisterLibrary(path, code);
    // A library without the entry point is not reported: it was loaded and has nothing to
    // register.
    if (result == RegisterResult::kLoadFailed || result == RegisterResult::kFailed)
      failures.push_back({RegisterFailureText(result, code), library});
  }
  return failures;
}

}  // namespace update
