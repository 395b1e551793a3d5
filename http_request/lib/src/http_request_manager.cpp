#include "http_request/http_request_manager.h"

#include <algorithm>

namespace {

constexpr wchar_t kEventWindowClass[] = L"quarvel_http_event_wnd";
constexpr UINT_PTR kCleanupTimerId = 30;
constexpr UINT kCleanupPeriodMs = 100;

HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ThisModule), &module);
  return module;
}

}  // namespace

FCHttpRequestManager::FCHttpRequestManager() {
  HINSTANCE module = ThisModule();
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.lpfnWndProc = EventWindowProc;
  windowClass.hInstance = module;
  windowClass.lpszClassName = kEventWindowClass;
  RegisterClassExW(&windowClass);  // fails harmlessly when another manager registered it
  eventWindow_.reset(
      CreateWindowExW(0, kEventWindowClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr));
  if (eventWindow_) SetWindowLongPtrW(eventWindow_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

FCHttpRequestManager::~FCHttpRequestManager() {
  for (auto* list : {&running_, &removed_})
    for (RequestPtr& request : *list) request->DetachFromWindow();
  // The window forgets the manager before it goes, so nothing that is still on its way
  // to it reaches a manager being destroyed.
  if (eventWindow_) SetWindowLongPtrW(eventWindow_.get(), GWLP_USERDATA, 0);
  eventWindow_.reset();
  ShutDownRequests();
}

// Workers are asked to stop and waited for within the bound; one still inside a
// network call afterwards keeps its request alive through its own reference and frees
// it when the call returns (the network time-outs bound that). Killing it instead
// could leave the heap's, WinINet's or the receive buffer's lock held for good.
void FCHttpRequestManager::ShutDownRequests() {
  std::vector<HANDLE> threads;
  for (auto* list : {&running_, &removed_}) {
    for (RequestPtr& request : *list) {
      HANDLE thread = request->Abort();
      if (thread && std::find(threads.begin(), threads.end(), thread) == threads.end() &&
          threads.size() < MAXIMUM_WAIT_OBJECTS)
        threads.push_back(thread);
    }
  }
  if (!threads.empty())
    WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, shutdownWaitMs_);
  running_.clear();
  removed_.clear();
}

int FCHttpRequestManager::StartRequest(const DownloadRequest& record) {
  if (eventWindow_) SetTimer(eventWindow_.get(), kCleanupTimerId, kCleanupPeriodMs, nullptr);
  int taskId = nextTaskId_++;
  running_.emplace_back(new FCHttpRequest(taskId, eventWindow_.get(), record, settings_));
  return taskId;
}

FCHttpRequest* FCHttpRequestManager::LookupRequest(int taskId) const {
  for (const RequestPtr& request : running_)
    if (request->TaskId() == taskId) return request.get();
  return nullptr;
}

void FCHttpRequestManager::RemoveRequest(int taskId) {
  auto found = std::find_if(running_.begin(), running_.end(),
                            [taskId](const RequestPtr& request) { return request->TaskId() == taskId; });
  if (found == running_.end()) return;
  (*found)->Abort();
  removed_.push_back(std::move(*found));
  running_.erase(found);
}

void FCHttpRequestManager::OnResponseHeaders(FCHttpRequest&) {}
void FCHttpRequestManager::OnRequestComplete(FCHttpRequest&) {}
void FCHttpRequestManager::OnRequestTimeout(FCHttpRequest&) {}

LRESULT CALLBACK FCHttpRequestManager::EventWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* manager = reinterpret_cast<FCHttpRequestManager*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (manager && message == WM_TIMER) {
    manager->OnTimer(wParam);
    return 0;
  }
  if (manager && message == kHttpRequestEventMessage) {
    manager->OnRequestEvent(static_cast<int>(wParam), lParam);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void FCHttpRequestManager::OnRequestEvent(int taskId, LPARAM stage) {
  FCHttpRequest* request = LookupRequest(taskId);
  if (!request) return;  // removed already
  switch (stage) {
    case kHttpStageConnected:
      request->OpenAndSend();
      break;
    case kHttpStageResponseHeaders:
      request->ReadResponseInfo(request->RequestHandle());
      OnResponseHeaders(*request);
      break;
    case kHttpStageFinished:
      OnRequestComplete(*request);
      RemoveRequest(taskId);
      break;
    default:
      break;
  }
}

void FCHttpRequestManager::OnTimer(UINT_PTR timerId) {
  if (timerId == kCleanupTimerId) {
    if (running_.empty() && removed_.empty()) KillTimer(eventWindow_.get(), kCleanupTimerId);
    while (CleanupPass()) {
    }
    return;
  }
  KillTimer(eventWindow_.get(), timerId);
  if (FCHttpRequest* request = LookupRequest(static_cast<int>(timerId))) {
    OnRequestTimeout(*request);
    RemoveRequest(static_cast<int>(timerId));
  }
}

// Frees the first removed request whose workers have ended; false when there is none.
bool FCHttpRequestManager::CleanupPass() {
  auto ended = std::find_if(removed_.begin(), removed_.end(),
                            [](const RequestPtr& request) { return request->ThreadsEnded(); });
  if (ended == removed_.end()) return false;
  removed_.erase(ended);
  return true;
}
