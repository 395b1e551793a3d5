// Resource ids of the updater (dialogs, controls, icon, banner).
#pragma once

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#define IDD_DOWNLOAD 103
#define IDD_SET_PROXY 104
#define IDI_UPDATE 137
#define IDB_BANNER 140

// Download dialog
#define IDC_PROGRESS 1600
#define IDC_STATUS 1300
#define IDC_TOTAL_SIZE 1301
#define IDC_RECEIVED 1302
#define IDC_CURRENT_FILE 1303
#define IDC_SPEED 1304
#define IDC_ELAPSED 1305
#define IDC_UNUSED 1306
#define IDC_INSTALL 1500
#define IDC_SET_PROXY 1501
#define IDC_CANCEL_BUTTON 1005

// Proxy dialog
#define IDC_PROXY_HOST 1200
#define IDC_PROXY_PORT 1201
#define IDC_PROXY_USER 1202
#define IDC_PROXY_PASSWORD 1203
