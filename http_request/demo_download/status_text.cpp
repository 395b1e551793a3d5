/*
 * Turns the numbers of a finished request into a status text and a verdict on whether the body may
 * be written, and formats sizes for display. Codes 200 and 206 are judged by the body, the listed
 * errors have fixed texts, and other codes are shown as a number.
 */
#include "status_text.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwchar>

namespace update {
namespace {

struct StatusRow {
  int status;
  const wchar_t* text;
};

constexpr StatusRow kErrorTexts[] = {
    {403, L"403 错误 : Forbidden"},
    {404, L"404 错误 : 没有找到更新程序包"},
    {407, L"407 错误 : Proxy Authentication Required"},
};

constexpr wchar_t kCompleteText[] = L"下载完成";
constexpr wchar_t kReceivedText[] = L"获取文件成功";
constexpr wchar_t kReadErrorText[] = L"读取错误";
constexpr wchar_t kNoRangeSuffix[] = L" ( not support range )";

}  // namespace

DownloadOutcome StatusTextFor(int statusCode, unsigned contentLength, unsigned receivedBytes,
                              bool lastReadOk, bool bodyComplete, int rangeStart) {
  if (statusCode == 200 || statusCode == 206) {
    DownloadOutcome outcome;
    // With a length of 0 there is no total to compare with, so the count is not checked; with 1000
    // announced, 900 received is a read error.
    outcome.complete = bodyComplete && lastReadOk &&
                       (contentLength == 0 || receivedBytes == contentLength);
    outcome.text = !outcome.complete ? kReadErrorText
                   : contentLength != 0 ? kCompleteText
                                        : kReceivedText;
    // A 200 after a request from a later offset means the server answered with the whole file, not
    // the rest.
    if (statusCode == 200 && rangeStart != 0) outcome.text += kNoRangeSuffix;
    return outcome;
  }
  for (const auto& row : kErrorTexts) {
    if (row.status == statusCode) return {row.text, false};
  }
  wchar_t text[64];
  swprintf(text, 64, L"下载错误，错误代码 : %d", statusCode);
  return {text, false};
}

std::wstring FormatKBSize(long long bytes) {
  wchar_t text[128] = {};
  if (!StrFormatKBSizeW(bytes, text, 128)) return {};
  return text;
}

}  // namespace update
