// What the dialog says about a finished download, and whether its body may be written.
#include <gtest/gtest.h>

#include "status_text.h"

namespace {

TEST(StatusText, TableOfOutcomes) {
  struct Case {
    int status;
    unsigned contentLength, received;
    bool lastReadOk, bodyComplete;
    int rangeStart;
    const wchar_t* text;
    bool complete;
  } cases[] = {
      {200, 100, 100, true, true, 0, L"下载完成", true},
      {206, 100, 100, true, true, 1000, L"下载完成", true},
      {200, 100, 100, true, true, 1000, L"下载完成 ( not support range )", true},
      {200, 0, 10, true, true, 0, L"获取文件成功", true},
      {200, 100, 50, true, false, 0, L"读取错误", false},   // shorter than announced
      {200, 0, 10, false, false, 0, L"读取错误", false},    // no length, failed read
      {200, 100, 100, false, false, 0, L"读取错误", false}, // all bytes, then a failed read
      {403, 10, 10, true, true, 0, L"403 错误 : Forbidden", false},
      {404, 10, 10, true, true, 0, L"404 错误 : 没有找到更新程序包", false},
      {407, 10, 10, true, true, 0, L"407 错误 : Proxy Authentication Required", false},
      {500, 10, 10, true, true, 0, L"下载错误，错误代码 : 500", false},
  };
  for (const auto& c : cases) {
    const auto outcome = update::StatusTextFor(c.status, c.contentLength, c.received,
                                               c.lastReadOk, c.bodyComplete, c.rangeStart);
    EXPECT_EQ(outcome.text, c.text) << c.status << " " << c.received;
    EXPECT_EQ(outcome.complete, c.complete) << c.status << " " << c.received;
  }
}

}  // namespace
