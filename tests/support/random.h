// The tests' one seeded generator.  Every sequence derives from the run's
// seed (KRV_SEED in the environment, 1 by default) and the stream number a
// test gives, so a run with the same KRV_SEED repeats it exactly; a failing
// test prints the seed.
#pragma once

#include <stdint.h>

// The run's seed.
uint32_t TestSeed();

// xorshift32 from the run's seed and `stream`.
class Random {
public:
    explicit Random(uint32_t stream);
    uint32_t next();
    // For the standard distributions.
    using result_type = uint32_t;
    static constexpr uint32_t min() { return 1; }
    static constexpr uint32_t max() { return UINT32_MAX; }
    uint32_t operator()() { return next(); }

private:
    uint32_t s_;
};
