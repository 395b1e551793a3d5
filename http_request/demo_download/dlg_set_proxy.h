// The proxy dialog: edits the proxy host, port, user name and password of a download
// request record. The download dialog keeps the button that opens it hidden.
#pragma once

#include "dialog_framework/dialog.h"
#include "http_request/download_request.h"

namespace update {

class DlgSetProxy : public dlgfw::Dialog {
 public:
  explicit DlgSetProxy(const DownloadRequest& record);
  const DownloadRequest& Record() const { return record_; }

 protected:
  void DoDataExchange(dlgfw::DataExchange& exchange) override;

 private:
  DownloadRequest record_;
};

}  // namespace update
