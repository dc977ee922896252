// A host with the picture plugin loaded; every test ends with no ledger error
// and nothing left alive.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "testhost/testhost.h"

class PictureTest : public ::testing::Test {
protected:
    void SetUp() override { host.load(KRV_PICTURE_PLUGIN); }
    void TearDown() override {
        for (REALpicture p : kept_) host.release(p);
        EXPECT_EQ("", host.ledger().errorText());
        EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
    }

    // A picture the test holds until it ends.
    REALpicture Keep(REALpicture p) {
        if (p) kept_.push_back(p);
        return p;
    }

    // Calls a Picture method: its picture, if any, must be the only new object,
    // with one reference.
    REALpicture Call(REALpicture self, const char* name, const std::vector<th::Value>& args = {}) {
        auto before = host.ledger().snapshot();
        REALpicture result = host.callMethod(self, name, args).asPicture();
        if (result) EXPECT_EQ("", host.ledger().diffSince(before, {result})) << name;
        else EXPECT_EQ("", host.ledger().diffSince(before)) << name;
        return result;
    }
    // Its pixels, and the result released.
    std::vector<uint32_t> Take(REALpicture p) {
        std::vector<uint32_t> px = host.pixels(p);
        host.release(p);
        return px;
    }

    // A Picture method called on a nil picture, as REALbasic allows.
    th::Value CallNil(const char* name, const std::vector<th::Value>& args = {}) {
        for (const th::MethodInfo* m : host.extensionMethods("Picture"))
            if (m->decl.name == name && m->decl.params.size() == args.size()) return host.invoke(*m, nullptr, args);
        ADD_FAILURE() << "no Picture method " << name;
        return th::Value::nil();
    }
    // The graphics of a picture, as the host hands it to the caller.
    REALgraphics GraphicsOf(REALpicture p) {
        return host.service<REALgraphics (*)(REALpicture)>("pluginPictureGraphicsGetter")(p);
    }

    th::Host host;

private:
    std::vector<REALpicture> kept_;
};

// Pixels numbered so that every position holds a different colour.
std::vector<uint32_t> NumberedPixels(int w, int h);
