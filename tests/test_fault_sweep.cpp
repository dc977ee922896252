// Every registered entry of the picture plugin, called with representative
// arguments while each host service it uses fails or is missing, and while each
// of its pixel allocations is denied: no crash, the failure value where the
// service is essential, otherwise the normal result or the failure value, and
// the ledger holding nothing but the result.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/call_table.h"

namespace {

// Reference counts and description locks are bookkeeping the plugin cannot
// check: when these fail the ledger is wrong by construction.
const std::set<std::string> kBookkeeping = {"REALLockObject", "REALUnlockObject", "REALUnlockString",
                                            "unlockPictureDescription"};
// Without these a call cannot produce its result: it must give its failure value.
const std::set<std::string> kEssential = {
    "lockPictureDescription", "REALBuildPictureFromBuffer", "newPicture",
    "newMemoryBlock",         "memoryBlockGetPtr",          "PtrToMemoryBlock",
    "REALBuildString",        "PluginNewInstance",          "testAllowPixelAllocation"};
const char kAllocationService[] = "testAllowPixelAllocation";

struct EntryBaseline {
    std::string label;
    th::Type result = th::Type::Nil;
    Outcome clean, nil, box;
    std::vector<std::string> services;
    int allocations = 0;
};

// Outcomes of every entry in a host without faults, computed once.
const std::vector<EntryBaseline>& Baselines() {
    static std::unique_ptr<std::vector<EntryBaseline>> all;
    if (all) return *all;
    all = std::make_unique<std::vector<EntryBaseline>>();
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    for (const CallEntry& e : ListEntries(host)) {
        EntryBaseline b;
        b.label = e.label;
        b.result = e.setter ? th::Type::Nil : e.method->decl.result;
        {
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid);
            b.services = host.servicesUsedBy([&] { b.clean = call.run(); });
            b.allocations = host.serviceCount(kAllocationService);
        }
        {
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Nil);
            b.nil = call.run();
        }
        {
            PreparedCall call(host, e);
            Prepare(call, ArgMode::BoxScaling);
            b.box = call.run();
        }
        all->push_back(std::move(b));
    }
    return *all;
}

// A black picture of the self size: what the convolution stores when its
// intermediate buffer cannot be had.
std::string BlackPicture(int w, int h) { return PictureText(w, h, std::vector<uint32_t>(size_t(w * h), 0)); }

// What a call gives when it cannot do its work: nil, false or -1.
std::string FailureValue(const std::string& part, th::Type result) {
    if (part == "byref count") return "-1";
    if (th::isPointerType(result)) return "nil";
    return result == th::Type::Boolean ? "false" : result == th::Type::Integer ? "-1" : "?";
}

// The drawable a picture lives in differs from host to host.
bool HostDependent(const EntryBaseline& b) { return b.label == "Picture.DataHandleKRV as integer"; }

// One part of a faulted call's outcome and what it is judged against.
struct Judged {
    const EntryBaseline& b;
    const Outcome& got;
    size_t i;
    bool verdict;  // the result, or the count a call returns by reference
    const std::string& failure;  // a verdict's failure value; a variable's nil outcome
    const std::string& alsoAccepted;  // the sweep's own stand-in, if any
    const std::string& part() const { return got.parts[i]; }
};

// What a part may be while a service fails, is missing or answers wrongly,
// or an allocation is denied: any one of these, each for its reason.
const struct Allowance {
    const char* name;
    const char* reason;
    bool (*accepts)(const Judged&);
} kAllowances[] = {
    {"normal", "the call did its work without the service",
     [](const Judged& j) { return j.part() == j.b.clean.parts[j.i]; }},
    {"as with nil", "the call gave up as it does when its arguments are nil",
     [](const Judged& j) { return j.part() == j.b.nil.parts[j.i]; }},
    {"failure value", "the call gave up: nil, false or -1", [](const Judged& j) { return j.part() == j.failure; }},
    {"box scaling", "a cubic scaling that cannot have its buffers scales by blocks instead",
     [](const Judged& j) { return j.part() == j.b.box.parts[j.i]; }},
    {"as before", "a variable or block the call did not reach holds what it held",
     [](const Judged& j) { return !j.got.before[j.i].empty() && j.part() == j.got.before[j.i]; }},
    {"the sweep's stand-in", "a drawing service that fails says nothing, and a lying host's storage kind is reported",
     [](const Judged& j) { return !j.alsoAccepted.empty() && j.part() == j.alsoAccepted; }},
    {"black convolution", "a convolution without its intermediate buffer stores a black picture",
     [](const Judged& j) {
         return j.got.names[j.i] == "property DestinationPicture" && j.part() == BlackPicture(6, 4);
     }},
    {"host's drawable", "the drawable a picture lives in differs from host to host",
     [](const Judged& j) { return j.verdict && HostDependent(j.b) && j.part() != j.failure; }},
};

bool Allowed(const Judged& j) {
    for (const Allowance& a : kAllowances)
        if (a.accepts(j)) return true;
    return false;
}

void ExpectAcceptable(const EntryBaseline& b, const Outcome& got, bool essential, bool checkLedger,
                      const std::string& alsoAccepted = "") {
    EXPECT_FALSE(got.threw) << got.what;
    ASSERT_EQ(b.clean.names, got.names);
    for (size_t i = 0; i < got.parts.size(); ++i) {
        const std::string& part = got.parts[i];
        // A picture whose references are miscounted by the host may be gone.
        if (got.names[i] == "self" && !checkLedger) continue;
        bool verdict = got.names[i] == "result" || got.names[i] == "byref count";
        std::string failure = verdict ? FailureValue(got.names[i], b.result) : b.nil.parts[i];
        EXPECT_TRUE(Allowed({b, got, i, verdict, failure, alsoAccepted}))
            << got.names[i] << " is neither the normal nor the failure value:\n  got    " << part << "\n  normal "
            << b.clean.parts[i] << "\n  fail   " << b.nil.parts[i];
        if (essential && verdict) {
            EXPECT_EQ(failure, part) << got.names[i] << ": an essential service failed, so the failure value";
        }
        if (got.names[i] == "self" && checkLedger) {
            EXPECT_EQ(got.before[i], part) << "the picture a method is called on is never changed";
        }
    }
    if (checkLedger) {
        EXPECT_EQ("", got.ledger);
        EXPECT_EQ("", got.ledgerErrors);
    }
}

TEST(FaultSweep, EveryEntryLeavesOnlyItsResult) {
    const auto& base = Baselines();
    ASSERT_FALSE(base.empty());
    for (const EntryBaseline& b : base) {
        SCOPED_TRACE(b.label);
        EXPECT_FALSE(b.clean.threw) << b.clean.what;
        EXPECT_FALSE(b.nil.threw) << b.nil.what;
        EXPECT_EQ("", b.clean.ledger);
        EXPECT_EQ("", b.clean.ledgerErrors);
        EXPECT_EQ("", b.nil.ledger);
        EXPECT_EQ("", b.nil.ledgerErrors);
    }
}

// Runs every entry that uses the service with it failing or missing.
void SweepService(const std::string& service, th::Fault fault, int* injections) {
    const auto& base = Baselines();
    th::Host host;
    if (fault == th::Fault::Missing) host.setFault(service, fault);
    host.load(KRV_PICTURE_PLUGIN);
    std::vector<CallEntry> entries = ListEntries(host);
    ASSERT_EQ(base.size(), entries.size());
    bool bookkeeping = kBookkeeping.count(service) > 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntryBaseline& b = base[i];
        if (std::find(b.services.begin(), b.services.end(), service) == b.services.end()) continue;
        SCOPED_TRACE(b.label);
        ++*injections;
        PreparedCall call(host, entries[i]);
        Prepare(call, ArgMode::Valid);
        if (fault == th::Fault::Fail) host.setFault(service, fault);
        Outcome got = call.run();
        host.clearFaults();
        // Without the allocation service a load allocates freely, like a real host.
        bool essential = kEssential.count(service) && !(fault == th::Fault::Missing && service == kAllocationService);
        // A drawing service that fails says nothing, so a copy stays black.
        std::string silent =
            fault == th::Fault::Fail && service == "REALDrawPicturePrimitive" ? BlackPicture(6, 4) : "";
        ExpectAcceptable(b, got, essential, !bookkeeping, silent);
    }
    if (bookkeeping) host.ledger().clearErrors();
}

std::vector<std::string> ServicesUsedByCalls() {
    std::set<std::string> used;
    for (const EntryBaseline& b : Baselines()) used.insert(b.services.begin(), b.services.end());
    return {used.begin(), used.end()};
}

TEST(FaultSweep, EveryServiceFailing) {
    int injections = 0;
    std::vector<std::string> services = ServicesUsedByCalls();
    for (const std::string& s : services) {
        SCOPED_TRACE("failing " + s);
        SweepService(s, th::Fault::Fail, &injections);
    }
    EXPECT_GT(injections, 0);
    printf("fault sweep: %zu entries, %zu services, %d failing calls\n", Baselines().size(), services.size(),
           injections);
}

TEST(FaultSweep, EveryServiceMissing) {
    int injections = 0;
    std::vector<std::string> services = ServicesUsedByCalls();
    for (const std::string& s : services) {
        SCOPED_TRACE("missing " + s);
        SweepService(s, th::Fault::Missing, &injections);
    }
    EXPECT_GT(injections, 0);
    printf("fault sweep: %zu services missing, %d calls\n", services.size(), injections);
}

// A host that answers wrongly: each entry still gives its normal result or
// its failure value, leaves only its result and touches nothing outside its
// buffers.
TEST(FaultSweep, EveryEntryWithAHostThatAnswersWrongly) {
    const auto& base = Baselines();
    int calls = 0;
    for (th::Lie lie : {th::Lie::DescriptionLarger, th::Lie::DescriptionSmaller, th::Lie::DescriptionHuge,
                        th::Lie::UnknownStorage, th::Lie::MaskOtherSize}) {
        th::Host host;
        host.load(KRV_PICTURE_PLUGIN);
        host.setLie(lie);
        std::vector<CallEntry> entries = ListEntries(host);
        ASSERT_EQ(base.size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(base[i].label + ", lie " + std::to_string(static_cast<int>(lie)));
            PreparedCall call(host, entries[i]);
            Prepare(call, ArgMode::Valid);
            // The storage kind is reported as the host gives it.
            const bool kind = lie == th::Lie::UnknownStorage && base[i].label == "Picture.DataTypeKRV as integer";
            ExpectAcceptable(base[i], call.run(), false, true, kind ? "99" : "");
            ++calls;
        }
        EXPECT_EQ("", host.ledger().errorText());
    }
    printf("fault sweep: %d calls with a host that answers wrongly\n", calls);
}

// A host whose pixmaps are of another kind, made without a colormap or of
// an ARGB visual's depth, or whose pictures are read through the pixbuf
// (shared memory refused): every entry gives exactly its usual outcome, at
// whatever depth the screen runs.
TEST(FaultSweep, EveryEntryOnPixmapsOfEveryKind) {
    const auto& base = Baselines();
    for (int depth : {th::kScreenDepth, 32})
        for (bool colormaps : {true, false})
            for (bool shared : {true, false}) {
                if (depth == th::kScreenDepth && colormaps && shared) continue;  // the baseline's own host
                th::Host host;
                host.load(KRV_PICTURE_PLUGIN);
                host.setPixmapDepth(depth);
                host.setPictureColormaps(colormaps);
                th::Host::setSharedMemory(shared);
                std::vector<CallEntry> entries = ListEntries(host);
                ASSERT_EQ(base.size(), entries.size());
                for (size_t i = 0; i < entries.size(); ++i) {
                    if (HostDependent(base[i])) continue;
                    SCOPED_TRACE(base[i].label + ", depth " + std::to_string(depth ? depth : th::Host::screenDepth()) +
                                 (colormaps ? "" : ", no colormap") + (shared ? "" : ", no shared memory"));
                    PreparedCall call(host, entries[i]);
                    Prepare(call, ArgMode::Valid);
                    const Outcome got = call.run();
                    EXPECT_FALSE(got.threw) << got.what;
                    ASSERT_EQ(base[i].clean.names, got.names);
                    for (size_t k = 0; k < got.parts.size(); ++k)
                        EXPECT_EQ(base[i].clean.parts[k], got.parts[k]) << got.names[k];
                    EXPECT_EQ("", got.ledger);
                    EXPECT_EQ("", got.ledgerErrors);
                }
                th::Host::setSharedMemory(true);
            }
}

// Each pixel allocation of each entry denied in turn: the call still ends
// cleanly with its failure value or a documented stand-in.
TEST(FaultSweep, EveryPixelAllocationDenied) {
    const auto& base = Baselines();
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    std::vector<CallEntry> entries = ListEntries(host);
    ASSERT_EQ(base.size(), entries.size());
    int denied = 0, callers = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const EntryBaseline& b = base[i];
        if (b.allocations) ++callers;
        for (int nth = 1; nth <= b.allocations; ++nth) {
            SCOPED_TRACE(b.label + ", allocation " + std::to_string(nth));
            PreparedCall call(host, entries[i]);
            Prepare(call, ArgMode::Valid);
            host.failPixelAllocation(nth);
            Outcome got = call.run();
            host.failPixelAllocation(0);
            ++denied;
            ExpectAcceptable(b, got, false, true);
        }
    }
    EXPECT_GT(callers, 0);
    EXPECT_EQ("", host.ledger().errorText());
    printf("fault sweep: %d allocations denied over %d entries\n", denied, callers);
}

// One variable given for several byref parameters (all of them, each pair),
// with nothing failing and with each service the entry uses failing or
// missing: the ledger holds only what the variables are left with, one
// reference each, and the count is the normal one or the failure value.
TEST(FaultSweep, OneVariableForSeveralByRefArguments) {
    const auto& base = Baselines();
    int calls = 0;
    auto sweep = [&](const std::string& service, th::Fault fault) {
        th::Host host;
        if (fault == th::Fault::Missing) host.setFault(service, fault);
        host.load(KRV_PICTURE_PLUGIN);
        std::vector<CallEntry> entries = ListEntries(host);
        ASSERT_EQ(base.size(), entries.size());
        const bool bookkeeping = kBookkeeping.count(service) > 0;
        for (size_t i = 0; i < entries.size(); ++i) {
            const EntryBaseline& b = base[i];
            if (!service.empty() && std::find(b.services.begin(), b.services.end(), service) == b.services.end())
                continue;
            for (const std::vector<size_t>& sharing : SharedVariablePatterns(*entries[i].method)) {
                SCOPED_TRACE(
                    b.label + ", " + SharingText(*entries[i].method, sharing) +
                    (service.empty() ? "" : (fault == th::Fault::Fail ? ", failing " : ", missing ") + service));
                PreparedCall call(host, entries[i]);
                Prepare(call, ArgMode::Valid);
                call.sharing = sharing;
                if (fault == th::Fault::Fail && !service.empty()) host.setFault(service, fault);
                Outcome got = call.run();
                host.clearFaults();
                ++calls;
                EXPECT_FALSE(got.threw) << got.what;
                ASSERT_EQ(b.clean.names, got.names);
                for (size_t k = 0; k < got.names.size(); ++k) {
                    if (got.names[k] == "byref count") {
                        EXPECT_TRUE(got.parts[k] == b.clean.parts[k] || got.parts[k] == "-1") << got.parts[k];
                    }
                }
                if (!bookkeeping) {
                    EXPECT_EQ("", got.ledger);
                    EXPECT_EQ("", got.ledgerErrors);
                }
            }
        }
        if (bookkeeping) host.ledger().clearErrors();
    };
    sweep("", th::Fault::Fail);
    for (const std::string& s : ServicesUsedByCalls())
        for (th::Fault fault : {th::Fault::Fail, th::Fault::Missing}) sweep(s, fault);
    EXPECT_GT(calls, 0);
    printf("fault sweep: %d calls with one variable for several byref arguments\n", calls);
}

}  // namespace
