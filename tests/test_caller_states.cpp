// Calls as a host built by another compiler makes them: the stack at each
// 4-byte alignment, the x87 and SSE control words as its runtime may leave
// them.  Every registered entry gives exactly what it gives in the default
// state, and the host's shim finds its own state given back after each call
// (a ledger error otherwise).  The host suites also run whole in these states
// (tests/CMakeLists.txt); this file holds the calls whose arithmetic the
// control words would move.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/call_table.h"

namespace {

using th::Value;

std::vector<std::string> States() {
    std::vector<std::string> states = {"double53-traps", "single24-up", "zero-ftz-daz", "down-sse-traps"};
#if defined(__i386__)
    for (const char* s : {"align4", "align8", "align12", "align4+double53-traps", "align12+single24-up"})
        states.push_back(s);
#endif
    return states;
}

th::CallerState State(const std::string& name) {
    th::CallerState s;
    EXPECT_TRUE(th::callerStateNamed(name, &s)) << name;
    return s;
}

// Calls on one picture whose results lean on extended precision, on the
// rounding of doubles or on a trap staying masked.
struct ToneCall {
    const char* name;
    std::vector<Value> args;
};
const std::vector<ToneCall>& ToneCalls() {
    static const std::vector<ToneCall> calls = {
        {"ChangeCustomKRV", {Value::dbl(0.7), Value::dbl(0)}},
        {"ChangeCustomKRV", {Value::dbl(1.3), Value::dbl(-17.5)}},
        {"ChangeBrightnessLinearKRV", {Value::dbl(4)}},
        {"ChangeBrightnessLinearKRV", {Value::dbl(-4)}},
        {"ChangeBrightnessLinearKRV", {Value::dbl(100)}},
        {"ChangeBrightnessLinearKRV", {Value::dbl(-100)}},
        {"ChangeBrightnessAbsoluteKRV", {Value::dbl(0.35), Value::dbl(-0.2), Value::dbl(1.1)}},
        {"ChangeContrastKRV", {Value::dbl(0.45)}},
        {"ChangeContrastKRV", {Value::dbl(30), Value::dbl(-30), Value::dbl(1e300)}},
        {"AutoLevelKRV", {}},
        {"RotateKRV", {Value::dbl(30), Value::color(0x808080)}},
        {"RotateKRV", {Value::dbl(-89.5), Value::color(0x102030)}},
        {"ScaleKRV", {Value::integer(23), Value::integer(9), Value::boolean(true)}},
        {"ScaleKRV", {Value::integer(7), Value::integer(31), Value::boolean(false)}},
    };
    return calls;
}

// What every tone call gives in one state, as text.
std::vector<std::string> ToneResults(th::Host& host) {
    std::vector<std::string> out;
    REALpicture card = NumberedPicture(host, 16, 16, 0x5A3C);
    for (const ToneCall& c : ToneCalls()) {
        const Value result = host.callMethod(card, c.name, c.args);
        out.push_back(std::string(c.name) + ": " + Describe(host, result));
        host.release(result.asPicture());
    }
    host.release(card);
    return out;
}

// Every entry of the call table with representative arguments, but the one
// whose result is the picture's X drawable: another address in every host.
std::vector<std::string> TableResults(th::Host& host) {
    std::vector<std::string> out;
    for (const CallEntry& e : ListEntries(host)) {
        if (e.name() == "DataHandleKRV") continue;
        PreparedCall call(host, e);
        Prepare(call, ArgMode::Valid);
        Outcome got = call.run();
        std::string text = e.label + ":";
        for (size_t i = 0; i < got.parts.size(); ++i) text += " " + got.names[i] + "=" + got.parts[i];
        if (got.threw) text += " threw " + got.what;
        if (!got.ledgerErrors.empty()) text += " ledger errors " + got.ledgerErrors;
        out.push_back(text);
    }
    return out;
}

std::vector<std::string> Results(const std::string& state, std::vector<std::string> (*collect)(th::Host&)) {
    th::Host host;
    host.setCallerState(State(state));
    host.load(KRV_PICTURE_PLUGIN);
    std::vector<std::string> got = collect(host);
    EXPECT_EQ("", host.ledger().errorText()) << state;
    EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{})) << state;
    return got;
}

void ExpectSameInEveryState(std::vector<std::string> (*collect)(th::Host&)) {
    const std::vector<std::string> want = Results("default", collect);
    for (const std::string& state : States()) {
        SCOPED_TRACE(state);
        const std::vector<std::string> got = Results(state, collect);
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(want[i], got[i]);
    }
}

TEST(CallerStates, ToneAndGeometryResultsDoNotMove) { ExpectSameInEveryState(ToneResults); }

TEST(CallerStates, EveryEntryGivesItsDefaultResult) { ExpectSameInEveryState(TableResults); }

// The shim itself: a state it names is the one it calls in, and a plugin
// that leaves the control words changed is caught.
TEST(CallerStates, NamesCombineAndUnknownNamesAreRefused) {
    th::CallerState s;
    ASSERT_TRUE(th::callerStateNamed("align12+double53-traps", &s));
    EXPECT_EQ(12u, s.stackMisalign);
    EXPECT_EQ(0x0272, s.x87);
    EXPECT_EQ(0x1F80u, s.mxcsr);
    EXPECT_FALSE(th::callerStateNamed("align5", &s));
    th::CallReport left;
    left.x87After = 0x037F;
    left.mxcsrAfter = 0x1F80 | 0x20;  // a precision flag left raised
    EXPECT_NE("", left.fault(th::CallerState{}));
    left.mxcsrAfter = 0x1F80;
    EXPECT_EQ("", left.fault(th::CallerState{}));
    left.x87StatusAfter = 0x0020;
    EXPECT_NE("", left.fault(th::CallerState{}));
}

}  // namespace
