// Every registered entry called over and over on a mid-sized picture: the
// process's resident memory and the X server's pixmaps for this client stay
// flat, so no pixbuf, pixmap or buffer leaks per call.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

// The host's names first: X defines None as a macro.
#include "tests/support/call_table.h"

#include <X11/Xlib.h>
#include <gdk/gdkx.h>

namespace {

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Pixmaps the X server holds for our connection, through the X-Resource
// extension (loaded at run time; -1 when it is not there).
long ServerPixmaps() {
    struct Type {
        Atom type;
        unsigned int count;
    };
    typedef int (*QueryFn)(Display*, XID, int*, Type**);
    static void* lib = dlopen("libXRes.so.1", RTLD_NOW);
    static QueryFn query = lib ? reinterpret_cast<QueryFn>(dlsym(lib, "XResQueryClientResources")) : nullptr;
    Display* d = gdk_x11_get_default_xdisplay();
    if (!query || !d) return -1;
    int n = 0;
    Type* types = nullptr;
    // The client is named by any of its resource ids: a fresh window's.
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    long pixmaps = -1;
    if (query(d, w, &n, &types)) {
        Atom pixmap = XInternAtom(d, "PIXMAP", False);
        pixmaps = 0;
        for (int i = 0; i < n; ++i)
            if (types[i].type == pixmap) pixmaps = types[i].count;
        XFree(types);
    }
    XDestroyWindow(d, w);
    XSync(d, False);
    return pixmaps;
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps freed memory in quarantine: resident size says nothing.
constexpr int kRounds = 60;
constexpr bool kMeasureMemory = false;
#else
constexpr int kRounds = 600;
constexpr bool kMeasureMemory = true;
#endif

TEST(Soak, EveryEntryThousandsOfTimesStaysFlat) {
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    std::vector<CallEntry> entries = ListEntries(host);
    const CallShape shape{96, 64};
    auto round = [&] {
        for (const CallEntry& e : entries) {
            PreparedCall call(host, e);
            Prepare(call, ArgMode::Valid, shape);
            Outcome got = call.run();
            ASSERT_FALSE(got.threw) << e.label << ": " << got.what;
            ASSERT_EQ("", got.ledger) << e.label;
        }
    };
    // Warm up: caches, first X allocations, allocator arenas.
    for (int i = 0; i < 20; ++i) round();
    long rssBefore = ResidentKiB(), pixmapsBefore = ServerPixmaps();
    const int rounds = getenv("KRV_SOAK_ROUNDS") ? atoi(getenv("KRV_SOAK_ROUNDS")) : kRounds;
    for (int i = 0; i < rounds; ++i) round();
    long rssAfter = ResidentKiB(), pixmapsAfter = ServerPixmaps();
    printf("soak: %d rounds of %zu entries on %dx%d: RSS %ld KiB -> %ld KiB, X pixmaps %ld -> %ld\n", rounds,
           entries.size(), shape.selfWidth, shape.selfHeight, rssBefore, rssAfter, pixmapsBefore, pixmapsAfter);
    EXPECT_EQ("", host.ledger().errorText());
    EXPECT_EQ(0u, host.ledger().liveCount());
    ASSERT_GE(pixmapsBefore, 0) << "the X server offers no X-Resource extension";
    EXPECT_EQ(pixmapsBefore, pixmapsAfter);
    // A leaked pixel copy, writer buffer or pixbuf of this picture is 18 KiB
    // or more per call, a leaked record or string some tens of bytes; the
    // host's bookkeeping and drained event queue stay flat.
    const long calls = long(rounds) * long(entries.size());
    // Over a few rounds (a memcheck run) the figure is noise.
    if (kMeasureMemory && rounds >= 100) {
        EXPECT_LT((rssAfter - rssBefore) * 1024 / calls, 16) << "bytes grown per call";
    }
}

}  // namespace
