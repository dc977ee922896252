// What each i386 library asks of the system that loads it.  A REALbasic 2006
// program runs on Linux with glibc 2.3 and GTK 2.4, so the libraries may need
// no symbol version newer than GLIBC_2.3, no C++ runtime library or its
// version nodes (GLIBCXX, CXXABI, GCC), only GDK, GdkPixbuf, GLib and
// GObject functions those versions had, and from libX11 and libXext (which
// GDK's X11 side loads too) only core Xlib and MIT-SHM functions of X11R6,
// which those libraries export with no symbol versions.  The import lists are held here in
// full, so a new import is a visible change: decide whether the systems of
// the day have it, then add it.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <elf.h>
#include <stdio.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/support/elf_facts.h"
#include "tests/support/elf_loader.h"

namespace {

// GTK 2 family functions a library may import, each with the "Since" mark of
// its entry in the GDK 2, GdkPixbuf and GObject references (none marked: the
// function came with 2.0).
const struct {
    const char* name;
    int sinceMinor;  // 2.x
} kGtkFunctions[] = {
    {"g_object_unref", 0},
    {"g_signal_connect_data", 0},
    {"g_signal_handler_disconnect", 0},
    {"gdk_pixbuf_get_from_drawable", 0},
    {"gdk_pixbuf_get_pixels", 0},
    {"gdk_pixbuf_get_rowstride", 0},
    {"gdk_drawable_get_colormap", 0},
    {"gdk_drawable_get_depth", 0},
    {"gdk_drawable_get_size", 0},
    {"gdk_colormap_get_system", 0},
    {"gdk_colormap_get_visual", 0},
    {"gdk_colormap_new", 0},
    {"gdk_visual_get_best_with_both", 0},
    {"gdk_visual_get_system", 0},
    {"gdk_drawable_get_visual", 0},
    {"gdk_image_new", 0},
    {"gdk_drawable_copy_to_image", 4},
    {"gdk_drawable_get_display", 2},
    {"gdk_error_trap_push", 0},
    {"gdk_error_trap_pop", 0},
    {"gdk_x11_drawable_get_xdisplay", 0},
    {"gdk_x11_drawable_get_xid", 0},
    {"gdk_x11_image_get_ximage", 0},
};
constexpr int kGtkMinor = 4;

// Every import of each library.  The weak ones come from the compiler's own
// start files and may be absent at load time.
const std::vector<std::string> kPictureImports = {
    "XCheckIfEvent",
    "XCopyArea",
    "XCreateGC",
    "XFlush",
    "XFreeGC",
    "XFreePixmap",
    "XShmCreatePixmap",
    "XShmPixmapFormat",
    "XShmQueryVersion",
    "XSync",
    "__cxa_finalize@GLIBC_2.1.3 (weak)",
    "__gmon_start__ (weak)",
    "_ITM_deregisterTMCloneTable (weak)",
    "_ITM_registerTMCloneTable (weak)",
    "calloc@GLIBC_2.0",
    "ceil@GLIBC_2.0",
    "fmod@GLIBC_2.0",
    "free@GLIBC_2.0",
    "g_object_unref",
    "g_signal_connect_data",
    "g_signal_handler_disconnect",
    "gdk_colormap_get_system",
    "gdk_colormap_get_visual",
    "gdk_colormap_new",
    "gdk_drawable_copy_to_image",
    "gdk_drawable_get_colormap",
    "gdk_drawable_get_depth",
    "gdk_drawable_get_display",
    "gdk_drawable_get_size",
    "gdk_drawable_get_visual",
    "gdk_error_trap_pop",
    "gdk_error_trap_push",
    "gdk_image_new",
    "gdk_pixbuf_get_from_drawable",
    "gdk_pixbuf_get_pixels",
    "gdk_pixbuf_get_rowstride",
    "gdk_visual_get_best_with_both",
    "gdk_visual_get_system",
    "gdk_x11_drawable_get_xdisplay",
    "gdk_x11_drawable_get_xid",
    "gdk_x11_image_get_ximage",
    "ldexp@GLIBC_2.0",
    "madvise@GLIBC_2.0",
    "malloc@GLIBC_2.0",
    "memcpy@GLIBC_2.0",
    "memmove@GLIBC_2.0",
    "memset@GLIBC_2.0",
    "mmap@GLIBC_2.0",
    "munmap@GLIBC_2.0",
    "posix_memalign@GLIBC_2.2",
    "sincos@GLIBC_2.1",
    "strnlen@GLIBC_2.0",
    "tan@GLIBC_2.0",
};
const std::vector<std::string> kBuildstampImports = {
    "__cxa_finalize@GLIBC_2.1.3 (weak)",
    "__gmon_start__ (weak)",
    "_ITM_deregisterTMCloneTable (weak)",
    "_ITM_registerTMCloneTable (weak)",
    "calloc@GLIBC_2.0",
    "strlen@GLIBC_2.0",
    "strnlen@GLIBC_2.0",
};

struct Library {
    const char* name;
    const char* path;
    const std::vector<std::string>* imports;
};

std::vector<Library> Libraries() {
    std::vector<Library> all = {{"picture", KRV_PICTURE_PLUGIN, &kPictureImports}};
#ifdef KRV_BUILDSTAMP_PLUGIN
    all.push_back({"buildstamp", KRV_BUILDSTAMP_PLUGIN, &kBuildstampImports});
#endif
    return all;
}

// GLIBC_2.0 to GLIBC_2.3, the releases between (2.1.3) included; not the
// later 2.3.x nodes (GLIBC_2.3.4 holds the fortified functions).
bool OldGlibcNode(const std::string& node) {
    if (node == "GLIBC_2.3") return true;
    unsigned minor = 0;
    int end = 0;
    if (sscanf(node.c_str(), "GLIBC_2.%u%n", &minor, &end) != 1) return false;
    const char* rest = node.c_str() + end;
    return minor < 3 && (*rest == 0 || (*rest == '.' && rest[1] >= '0' && rest[1] <= '9'));
}

// Names in one list and not the other, by name.
std::string Difference(const std::vector<std::string>& got, const std::vector<std::string>& held) {
    std::set<std::string> a(got.begin(), got.end()), b(held.begin(), held.end());
    std::string added, gone;
    for (const std::string& s : a)
        if (!b.count(s)) added += "\n  + " + s;
    for (const std::string& s : b)
        if (!a.count(s)) gone += "\n  - " + s;
    std::string text;
    if (!added.empty()) text += "imported but not in the list:" + added;
    if (!gone.empty()) text += std::string(text.empty() ? "" : "\n") + "in the list but no longer imported:" + gone;
    return text;
}

// Symbol versions and the C library differ by target, and a sanitized
// library imports its runtime: those are held for the i386 libraries only.
#if defined(__i386__) && !defined(__SANITIZE_ADDRESS__)
#define SKIP_UNLESS_SHIPPED_TARGET()
#else
#define SKIP_UNLESS_SHIPPED_TARGET() \
    GTEST_SKIP() << "the symbol versions and imports are held for the i386 libraries that ship"
#endif

TEST(Loading, OnlyGlibcVersionNodesUpTo23AndNoCxxRuntime) {
    SKIP_UNLESS_SHIPPED_TARGET();
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        ElfFacts elf = ReadElfFacts(lib.path);
        ASSERT_TRUE(elf.readable);
        EXPECT_FALSE(elf.versionNeeds.empty());
        for (const ElfVersionNeed& need : elf.versionNeeds)
            EXPECT_TRUE(OldGlibcNode(need.version)) << need.file << " " << need.version;
        for (const std::string& n : elf.needed)
            for (const char* runtime : {"libstdc++", "libgcc_s"})
                EXPECT_EQ(n.rfind(runtime, 0), std::string::npos) << n;
    }
}

TEST(Loading, ImportsAreTheHeldList) {
    SKIP_UNLESS_SHIPPED_TARGET();
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        ElfFacts elf = ReadElfFacts(lib.path);
        ASSERT_TRUE(elf.readable);
        std::vector<std::string> got;
        for (const ElfImport& i : elf.imports) got.push_back(ImportText(i));
        const std::string difference = Difference(got, *lib.imports);
        EXPECT_TRUE(difference.empty()) << difference;
    }
}

// The GTK 2 family functions are the same on every target.
TEST(Loading, GtkFunctionsAreThoseOfGtk24) {
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        ElfFacts elf = ReadElfFacts(lib.path);
        ASSERT_TRUE(elf.readable);
        for (const ElfImport& i : elf.imports) {
            if (i.name.rfind("g_", 0) != 0 && i.name.rfind("gdk_", 0) != 0) continue;
            auto known = std::find_if(std::begin(kGtkFunctions), std::end(kGtkFunctions),
                                      [&](const auto& f) { return i.name == f.name; });
            if (known == std::end(kGtkFunctions)) {
                ADD_FAILURE() << i.name << " is not in the table: look up its Since mark and add it";
                continue;
            }
            EXPECT_LE(known->sinceMinor, kGtkMinor) << i.name << " came after GTK 2." << kGtkMinor;
        }
    }
}

// The loaders of glibc 2.3 and 2.4 know only the SysV hash table.  The
// lookup is done here as they do it, from the dynamic table, so a table that
// is there but wrong fails too; the address found is the one the loader of
// today gives.
TEST(Loading, OldLoadersFindTheEntryPointThroughTheSysvTable) {
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        ElfLoaderView elf = ReadElfLoaderView(lib.path);
        ASSERT_TRUE(elf.readable);
        ASSERT_TRUE(elf.has(DT_HASH)) << "no SysV hash table";
        uint64_t address = 0;
        ASSERT_TRUE(elf.lookUpSysv("REALPluginMain", &address));
        EXPECT_FALSE(elf.lookUpSysv("PluginEntry", &address)) << "hidden names stay unexported";
        EXPECT_FALSE(elf.lookUpSysv("REALPluginMainX", &address));
        // The same file with the table's buckets emptied: the walk finds nothing.
        ElfLoaderView emptied = elf;
        const int64_t table = emptied.offsetOf(emptied.value(DT_HASH), 8);
        uint32_t buckets;
        memcpy(&buckets, &emptied.file[table], 4);
        memset(&emptied.file[table + 8], 0, size_t(buckets) * 4);
        EXPECT_FALSE(emptied.lookUpSysv("REALPluginMain", &address));

        ASSERT_TRUE(elf.lookUpSysv("REALPluginMain", &address));
        void* handle = dlopen(lib.path, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(handle) << dlerror();
        void* entry = dlsym(handle, "REALPluginMain");
        Dl_info info;
        ASSERT_TRUE(entry && dladdr(entry, &info));
        EXPECT_EQ(address, static_cast<uint64_t>(static_cast<char*>(entry) - static_cast<char*>(info.dli_fbase)));
        // Left loaded: what the libraries it brings set up at load stays
        // theirs (unloaded, memcheck counts it lost).
    }
}

// The rest of what an old loader reads: nothing it does not know.
TEST(Loading, NothingAnOldLoaderRefuses) {
    constexpr int64_t kRelr = 36;  // DT_RELR: packed relative relocations, 2022
    // DT_FLAGS_1 bits the loaders of glibc 2.3 accept.
    constexpr uint64_t kOldFlags1 =
        DF_1_NOW | DF_1_NODELETE | DF_1_INITFIRST | DF_1_NOOPEN | DF_1_ORIGIN | DF_1_NODEFLIB;
    for (const Library& lib : Libraries()) {
        SCOPED_TRACE(lib.name);
        ElfLoaderView elf = ReadElfLoaderView(lib.path);
        ASSERT_TRUE(elf.readable);
        EXPECT_FALSE(elf.has(kRelr));
        EXPECT_EQ(0u, elf.value(DT_FLAGS_1) & ~kOldFlags1);
        EXPECT_TRUE(elf.ifuncSymbols.empty()) << elf.ifuncSymbols.front();
        EXPECT_TRUE(elf.uniqueSymbols.empty()) << elf.uniqueSymbols.front();
        EXPECT_TRUE(elf.hasStackHeader);
        EXPECT_FALSE(elf.executableStack);
        for (const ElfNote& n : elf.notes)
            EXPECT_TRUE(n.owner == "GNU" && n.type == NT_GNU_BUILD_ID) << "note " << n.owner << " " << n.type;
        for (uint32_t type : elf.segmentTypes) EXPECT_NE(PT_TLS, type) << "thread-local storage";
#if defined(__i386__)
        // Relocations of the kinds the loaders of the day apply: absolute,
        // PC-relative, GOT, PLT and relative; none computed by a resolver
        // (IRELATIVE) or thread-local.
        for (uint32_t type : elf.relocationTypes)
            EXPECT_TRUE(type == R_386_32 || type == R_386_PC32 || type == R_386_GLOB_DAT || type == R_386_JMP_SLOT ||
                        type == R_386_RELATIVE)
                << "relocation type " << type;
        EXPECT_FALSE(elf.relocationTypes.empty());
#endif
    }
}

}  // namespace
