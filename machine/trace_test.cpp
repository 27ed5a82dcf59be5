/*
 * Checks the JSON text of events, the lookup of arguments by name and type, and the depth that
 * Trace puts on what it emits. The events come from one helper with a fixed time and vsync, so the
 * JSON tests can compare whole lines exactly. The Trace test collects events through a sink
 * instead.
 */
#include "machine/trace.h"

#include <gtest/gtest.h>

#include <vector>

namespace pc98 {
namespace {

// The depth given here reaches the output only when the event goes straight to to_json;
// Trace::emit overwrites it with its own.
TraceEvent event(std::string op, std::vector<std::pair<std::string, TraceEvent::Value>> args,
                 int depth = 0) {
  TraceEvent ev;
  ev.t_us = 812345;
  ev.vsync = 45;
  ev.depth = depth;
  ev.op = std::move(op);
  ev.args = std::move(args);
  return ev;
}

TEST(TraceJson, ArgumentsFollowInOrderAndDepthOnlyWhenNested) {
  EXPECT_EQ(
      to_json(event("pattern_draw", {{"x", int64_t{75}}, {"y", int64_t{0}}, {"n", int64_t{11}}})),
      "{\"t\":812345,\"vsync\":45,\"op\":\"pattern_draw\",\"x\":75,\"y\":0,\"n\":11}");
  EXPECT_EQ(to_json(event("out", {{"port", int64_t{0xA8}}, {"value", int64_t{-3}}}, 2)),
            "{\"t\":812345,\"vsync\":45,\"op\":\"out\",\"port\":168,\"value\":-3,\"depth\":2}");
  EXPECT_EQ(to_json(event("screen_open", {})),
            "{\"t\":812345,\"vsync\":45,\"op\":\"screen_open\"}");
}

TEST(TraceJson, StringsAreShiftJisDecodedToUtf8AndEscaped) {
  struct Case {
    std::string in, json;
  };
  // The literal with 20h is split because a hex escape takes in every hex digit after it: the
  // following a would become part of the escape.
  const Case cases[] = {
      {"abc", "\"abc\""},
      {"\x82\xa8\x82\xe0", "\"\xe3\x81\x8a\xe3\x82\x82\""},  // おも
      {"\xb1\xb2", "\"\xef\xbd\xb1\xef\xbd\xb2\""},          // half-width katakana ｱｲ
      {"say \"hi\"\\\r\n\t\x1b[2J", "\"say \\\"hi\\\"\\\\\\r\\n\\t\\u001b[2J\""},
      {"\x82", "\"\\udc82\""},  // lead byte at the end
      {"\x82\x20"
       "a",
       "\"\\udc82 a\""},  // lead byte without a valid trail byte
      {"\xa0"
       "x",
       "\"\\udca0x\""},  // a byte Shift-JIS does not use
  };
  for (const Case& c : cases) {
    const std::string json = to_json(event("text_write", {{"s", c.in}}));
    EXPECT_EQ(json, "{\"t\":812345,\"vsync\":45,\"op\":\"text_write\",\"s\":" + c.json + "}")
        << c.json;
  }
}

TEST(TraceEvent, ArgumentsByNameAndType) {
  const TraceEvent ev = event("text_write", {{"x", int64_t{3}}, {"s", std::string("hi")}});
  ASSERT_NE(ev.num("x"), nullptr);
  EXPECT_EQ(*ev.num("x"), 3);
  ASSERT_NE(ev.str("s"), nullptr);
  EXPECT_EQ(*ev.str("s"), "hi");
  // The first two names exist but hold the other type, the third is absent; the result is nullptr
  // alike.
  EXPECT_EQ(ev.num("s"), nullptr);
  EXPECT_EQ(ev.str("x"), nullptr);
  EXPECT_EQ(ev.num("y"), nullptr);
}

TEST(Trace, DepthFollowsEnterAndLeaveAndNothingIsEmittedWhenOff) {
  Trace trace;
  EXPECT_FALSE(trace.on());
  // With no sink set the event is dropped, not queued, so the first one seen later is "a".
  trace.emit(event("lost", {}));
  std::vector<TraceEvent> seen;
  // The sink gets a reference to emit's own parameter, so an event must be copied to outlive the
  // call.
  trace.set_sink([&](const TraceEvent& ev) { seen.push_back(ev); });
  trace.emit(event("a", {}));
  trace.enter();
  trace.emit(event("b", {}));
  trace.enter();
  trace.emit(event("c", {}));
  trace.leave();
  trace.leave();
  trace.emit(event("d", {}));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].depth, 0);
  EXPECT_EQ(seen[1].depth, 1);
  EXPECT_EQ(seen[2].depth, 2);
  EXPECT_EQ(seen[3].depth, 0);
  EXPECT_EQ(seen[0].op, "a");
}

}  // namespace
}  // namespace pc98
