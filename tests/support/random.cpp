#include "tests/support/random.h"

#include <stdio.h>
#include <stdlib.h>

#include <gtest/gtest.h>

namespace {

uint32_t ReadSeed() {
    const char* text = getenv("KRV_SEED");
    if (!text || !*text) return 1;
    char* end = nullptr;
    const unsigned long v = strtoul(text, &end, 0);
    if (*end) {
        fprintf(stderr, "KRV_SEED=%s is not a number; using 1\n", text);
        return 1;
    }
    return uint32_t(v);
}

// Prints the seed once for each failing test, beside its failure.
class SeedReporter : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { printed_ = false; }
    void OnTestPartResult(const testing::TestPartResult& result) override {
        if (!result.failed() || printed_) return;
        printed_ = true;
        printf("  (random values from KRV_SEED=%u)\n", TestSeed());
    }
    bool printed_ = false;
};

// Registered when the first generator is made, before any of its values
// can fail a test.
void ReportSeedOnFailure() {
    static const bool added = [] {
        testing::UnitTest::GetInstance()->listeners().Append(new SeedReporter);
        return true;
    }();
    (void)added;
}

// A 32-bit mix (every bit of the input moves every bit of the output), so
// that nearby streams and seeds start far apart.
uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

}  // namespace

uint32_t TestSeed() {
    static const uint32_t seed = ReadSeed();
    return seed;
}

Random::Random(uint32_t stream) {
    ReportSeedOnFailure();
    s_ = Mix(TestSeed() * 0x9E3779B9u ^ Mix(stream));
    if (s_ == 0) s_ = 1;  // xorshift never leaves 0
}

uint32_t Random::next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_;
}
