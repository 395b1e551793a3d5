/*
 * Ties the four proxy fields of a private record copy to the dialog's controls; the caller's
 * record changes only if the caller copies the values back from Record().
 */
#include "dlg_set_proxy.h"

#include "dialog_framework/data_exchange.h"
#include "resource.h"

namespace update {

DlgSetProxy::DlgSetProxy(const DownloadRequest& record)
    : dlgfw::Dialog(IDD_SET_PROXY), record_(record) {}

void DlgSetProxy::DoDataExchange(dlgfw::DataExchange& exchange) {
  exchange.Text(IDC_PROXY_HOST, record_.proxyHost);
  exchange.Integer(IDC_PROXY_PORT, record_.proxyPort);
  exchange.Text(IDC_PROXY_USER, record_.proxyUser);
  exchange.Text(IDC_PROXY_PASSWORD, record_.proxyPassword);
}

}  // namespace update
