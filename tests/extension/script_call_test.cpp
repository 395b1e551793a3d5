// The argument reader that every script-facing class uses, on calls that the test
// host builds: each kind of value, and what a missing or null argument reads as.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "script_call.h"
#include "script_host.h"

namespace {

using script_host::Arg;
using vornis::script::Call;

// An extension object whose one method runs the test's body on the call it receives.
class Probe final : public IPBX_NonVisualObject {
 public:
  explicit Probe(std::function<void(const Call&)> body) : body_(std::move(body)) {}
  PbxStatus CallMethod(rt::Session* session, rt::ObjectHandle, std::uint16_t,
                       rt::CallInfo* call) override {
    body_(Call(session, call));
    return 0;
  }
  void Destroy() override {}

 private:
  std::function<void(const Call&)> body_;
};

TEST(ScriptCall, ReadsEachKindAndTakesMissingOrNullArgumentsAsEmpty) {
  script_host::Host host;
  Probe probe([](const Call& call) {
    EXPECT_TRUE(call.Has(8));
    EXPECT_FALSE(call.Has(9));
    EXPECT_EQ(call.Text(0), "text");
    EXPECT_EQ(call.Text(1), "");  // null string
    EXPECT_EQ(call.Long(2), -5);
    EXPECT_EQ(call.Ulong(3), 0xFFFFFFFFu);
    const vornis::script::Bytes blob = call.Blob(4);
    ASSERT_EQ(blob.length, 3u);
    EXPECT_EQ(blob.data[2], 3);
    EXPECT_EQ(call.Blob(5).data, nullptr);  // null blob
    EXPECT_EQ(call.Blob(5).length, 0u);
    EXPECT_EQ(call.Strings(6), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(call.Int(7), 7);
    // Window handles keep 32 bits and are sign-extended, whether long or ulong.
    EXPECT_EQ(reinterpret_cast<INT_PTR>(call.WindowFromLong(2)), -5);
    EXPECT_EQ(reinterpret_cast<INT_PTR>(call.WindowFromUlong(3)), -1);
    // Past the end of the list.
    EXPECT_EQ(call.Text(8), "");
    EXPECT_EQ(call.Long(8), 0);
    EXPECT_EQ(call.Blob(8).data, nullptr);
    EXPECT_TRUE(call.Strings(8).empty());
    EXPECT_EQ(call.Object(8), nullptr);
    EXPECT_EQ(call.WindowFromUlong(8), nullptr);
  });
  host.Call(&probe, nullptr, 0,
            {Arg::Text("text"), Arg::NullText(), Arg::Long(-5), Arg::Ulong(0xFFFFFFFF),
             Arg::Bytes({1, 2, 3}), Arg::NullBytes(), Arg::Strings({"a", std::nullopt, "c"}),
             Arg::Int(7)});
}

TEST(ScriptCall, WritesReachTheScriptAndWritesPastTheListAreDropped) {
  script_host::Host host;
  Probe probe([](const Call& call) {
    call.SetText(0, "out");
    call.SetLong(1, 42);
    call.SetBlob(2, "\x01\x02", 2);
    call.SetText(3, "nowhere");
    call.SetBlob(3, "x", 1);
    EXPECT_EQ(call.ReturnText("answer"), rt::kOk);
  });
  auto outcome = host.Call(&probe, nullptr, 0, {Arg::Text("in"), Arg::Long(0), Arg::NullBytes()});
  EXPECT_EQ(outcome.arg(0).Text(), "out");
  EXPECT_EQ(outcome.arg(1).Long(), 42);
  EXPECT_EQ(outcome.arg(2).Bytes(), (std::vector<std::uint8_t>{1, 2}));
  EXPECT_EQ(outcome.result().Text(), "answer");

  // A record with no arguments and no return value at all.
  rt::CallInfo bare;
  const Call call(&host, &bare);
  EXPECT_FALSE(call.Has(1));
  EXPECT_FALSE(call.HasReturnValue());
  EXPECT_EQ(call.Text(0), "");
  EXPECT_EQ(call.ReturnLong(1), Call::kNoReturnValue);
  call.SetText(0, "dropped");
}

}  // namespace
