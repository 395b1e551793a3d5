// The reader control's background loops: the enrol loop and the identify loop, each
// on a thread of its own, reporting to a window of the script with SendMessageA.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "vornis/unique_resource.h"

namespace vornis::zaz {

// Sent to the parent window: wParam "OK" or "NO", lParam the text; both are valid only
// during the call.
inline constexpr UINT kEnrolledMessage = 11111;
inline constexpr UINT kIdentifiedMessage = 11110;
// The text of a failed identification, in the system code page (GB2312).
inline constexpr char kNoMatchText[] =
    "\xB6\xD4\xB1\xC8\xCA\xA7\xB0\xDC\xA3\xAC\xC7\xEB\xD6\xD8\xD0\xC2\xBD\xAB\xCA\xD6"
    "\xD6\xB8\xB7\xC5\xD6\xC3\xD4\xDA\xD6\xB8\xCE\xC6\xD2\xC7\xC9\xCF\xA3\xA1";
inline constexpr int kMatchScore = 50;

// What a control hands to a worker it starts; the worker works on its own copy.
struct WorkerRecord {
  HWND parent = nullptr;
  std::vector<std::string> identifiers;
  std::vector<std::string> templates;  // template texts, parallel to the identifiers
};

enum class WorkerLoop { Enrol, Identify };

class WorkerState;

// One running worker thread.
class Worker {
 public:
  // Starts the loop on a copy of the record. Null when no thread could be started.
  static std::unique_ptr<Worker> Start(WorkerLoop loop, const WorkerRecord& record);

  // Ends the loop; see End.
  ~Worker();
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;

  // Asks the worker to stop (it checks before every reader call, every send and every
  // stored template it scores, and leaves its pauses at once), then waits up to kEndWaitMs for its thread to end,
  // letting a send of the worker to the calling thread through meanwhile. It does not
  // wait when called from inside the worker's own send (the worker cannot end before
  // that call returns) or once the time is up (a reader call that hangs): the thread
  // then ends on its own as soon as it gets control back, without another reader call
  // or message, and keeps the extension loaded until it has. Releases the thread handle.
  void End();

  static constexpr DWORD kEndWaitMs = 2000;

 private:
  Worker(std::shared_ptr<WorkerState> state, UniqueHandle thread);

  std::shared_ptr<WorkerState> state_;
  UniqueHandle thread_;
};

}  // namespace vornis::zaz
