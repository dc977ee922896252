// The runner against the emulated host: scripts calling the picture plugin and
// a probe plugin with every kind of member (direct and accessor properties,
// byref and assignable methods, each argument type), the built-ins, errors,
// the vocabulary listing, and the examples under the ledger.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "tests/support/files.h"
#include "tests/support/vocabulary.h"
#include "tools/rbscript/gallery.h"
#include "tools/rbscript/host_backend.h"

namespace {

struct Case {
    const char* source;
    const char* expected;  // output, or the error message
};

class HostScripts : public testing::Test {
protected:
    void SetUp() override {
        host_.load(KRV_PICTURE_PLUGIN);
        host_.load(RBSCRIPT_PROBE_PLUGIN);
        before_ = host_.ledger().snapshot();
    }
    // Output, or the error; the ledger must be clean once the variables go.
    // Relative SavePicture paths go into baseDir ("": the current directory).
    std::string Run(const std::string& source, const std::string& baseDir = "") {
        rbs::HostBackend backend(host_);
        backend.setBaseDir(baseDir);
        std::ostringstream out;
        rbs::Interpreter in(backend, out);
        std::string result;
        try {
            in.run(rbs::Parse(source));
            result = out.str();
        } catch (const rbs::ScriptError& e) {
            result = e.what();
        }
        in.clear();
        EXPECT_EQ(host_.ledger().diffSince(before_), "") << source;
        EXPECT_EQ(host_.ledger().errorText(), "") << source;
        return result;
    }
    th::Host host_;
    th::Ledger::Snapshot before_;
};

const Case kCalls[] = {
    // one variable for several byref blocks is one slot: it ends with the
    // last parameter's block (green, then blue), nothing else kept
    {"Dim p As Picture = NewPicture(2, 1, 32)\np.Graphics.ForeColor = &c102030\np.Graphics.FillRect 0, 0, 2, 1\n"
     "Dim m, b As MemoryBlock\nDim n As Integer\np.CountColorsKRV(m, m, m, n)\nPrint n, m.Long(4 * &h20), m.Long(4 * "
     "&h10)\n"
     "p.CountColorsKRV(m, m, b, n)\nPrint n, m.Long(4 * &h30), b.Long(4 * &h20), m.Long(4 * &h10)",
     "2 2 0\n2 2 2 0\n"},
    {"Dim p As New ProbeKRV\nDim x, y As Integer\np.Bump(x, y)\np.Bump(x, x)\nPrint x, y", "12 10\n"},
    // direct and accessor properties, read and written
    {"Dim p As New ProbeKRV\nPrint p.Count, p.Scale, p\np.Count = 3\np.Scale = 0.25\nPrint p.count, p.SCALE",
     "7 1.5 ProbeKRV\n3 0.25\n"},
    // an object property holds its own reference
    {"Dim p As New ProbeKRV\nDim c As Picture = TestCard(5, 3)\np.Pic = c\nc = Nil\nPrint p.Pic, p.Area(p.Pic)\n"
     "p.Pic = Nil\nPrint p.Pic",
     "Picture 5x3 15\nNil\n"},
    // every argument type; a Double where an Integer is declared truncates
    {"Dim p As New ProbeKRV\nPrint p.Describe(-3, 2.5, True, &c0A0B0C, \"h\" + ChrB(233))\n"
     "Print p.Describe(2.9, 1, False, RGB(1, 2, 3), \"\")",
     "-3 2.5 1 0A0B0C h\xE9\n2 1 0 010203 \n"},
    // assignable method
    {"Dim p As New ProbeKRV\np.Slot(2) = 4.5\np.Slot(3) = 1\nPrint p.Slot(2), p.Slot(3), p.Slot(1)", "4.5 1 0\n"},
    // byref: the plugin replaces the block and string the variables hold
    {"Dim p As New ProbeKRV\nDim m As MemoryBlock\nDim n As Integer = 5\nDim s As String = \"a\"\n"
     "p.Fill(m, n, s)\nPrint m.Size, m.Long(0), n, s\nDim keep As MemoryBlock = m\np.Fill m, n, s\n"
     "Print m.Long(0), n, s, keep.Long(0), keep = m",
     "4 6 10 a!\n11 20 a!! 6 False\n"},
    // global functions, a class result, Close then release
    {"Print ProbeTwice(1.25)\nDim q As ProbeKRV = ProbeNew\nq.Pic = NewPicture(2, 2, 32)\nq.Close\nPrint q.Count, "
     "q.Pic",
     "2.5\n7 Nil\n"},
    // the picture plugin; Pixel read and assign
    {"Dim c As Picture = NewPicture(3, 2, 32)\nc.Graphics.Pixel(2, 1) = &c102030\nDim r As Picture = c.Rotate90KRV\n"
     "Print r, r.Graphics.Pixel(1, 0), c.Graphics.Pixel(0, 0), c.DataTypeKRV, c.PicHandleKRV",
     "Picture 2x3 &c102030 &cFFFFFF 6 Nil\n"},
    {"Dim c As Picture\nPrint c.DataTypeKRV", "line 2, column 9: member DataTypeKRV of Nil"},
    {"Dim c As Picture = TestCard(4, 4)\nc.PaletteKRV = Nil\nPrint c.PaletteKRV, BuildPictureWithGWorldHandleKRV(1, "
     "True)",
     "Nil Nil\n"},
    // MemoryBlock members, little-endian
    {"Dim m As MemoryBlock = NewMemoryBlock(8)\nm.Byte(7) = 300\nm.StringValue(0, 3) = \"abc\"\nm.Long(2) = -2\n"
     "Print m.Byte(7), m.StringValue(0, 2), m.Long(0), m.Byte(2), m.Byte(5), m.Size",
     "44 ab -105887 254 255 8\n"},
};

// Pictures remember the depth asked of them; Graphics draws through GDK with
// its pen colour; MemoryBlocks come from New too; a plugin's view is bounded
// by the instance record it points into.
const Case kPictures[] = {
    {"Print NewPicture(10, 10, 8).Depth, NewPaletteKRV(16).NewPicture(4, 4).Depth, TestCard(3, 3).Depth, "
     "NewPicture(2, 2, 32).Depth, New Picture(2, 2, 1).Depth",
     "8 4 32 32 1\n"},
    {"Dim m As New MemoryBlock(6)\nDim n As MemoryBlock = New MemoryBlock(2)\nPrint m.Size, n.Size", "6 2\n"},
    // every width, signed and not, in either byte order
    {"Dim m As New MemoryBlock(16)\nm.Short(0) = -2\nm.UShort(2) = 65535\nm.Int64Value(8) = -5\n"
     "Print m.Short(0), m.UShort(2), m.UInt16Value(0), m.Int16Value(2), m.Int8Value(0), m.UInt8Value(0), "
     "m.Int64Value(8), m.UInt32Value(8), m.Int32Value(8)\nm.UInt64Value(0) = 4294967296.0\n"
     "Print m.Long(0), m.Long(4), m.UInt64Value(0)",
     "-2 65535 65534 -1 -2 254 -5 4.294967e+09 -5\n0 1 4.294967e+09\n"},
    {"Dim m As New MemoryBlock(8)\nPrint m.LittleEndian\nm.LittleEndian = False\nm.Long(0) = 1\nm.Short(4) = &h0102\n"
     "Print m.Byte(3), m.Byte(4), m.Long(0), m.Short(4)\nm.LittleEndian = True\nPrint m.Long(0), m.Short(4)",
     "True\n1 1 1 258\n16777216 513\n"},
    {"Dim m As New MemoryBlock(12)\nm.DoubleValue(0) = 1.5\nm.SingleValue(8) = 0.1\nPrint m.DoubleValue(0), "
     "m.SingleValue(8), m.Long(4)\nm.LittleEndian = False\nm.DoubleValue(0) = -2\nPrint m.Byte(0), m.DoubleValue(0)",
     "1.5 0.1 1073217536\n192 -2\n"},
    {"Dim m As New MemoryBlock(8)\nm.CString(0) = \"hi\"\nm.PString(3) = \"abc\"\nPrint m.CString(0), m.Byte(2), "
     "m.PString(3), m.Byte(3), m.CString(4)\nDim e As New MemoryBlock(2)\ne.Byte(0) = 65\ne.Byte(1) = 66\n"
     "Print e.CString(0), e.CString(2) = \"\"",
     "hi 0 abc 3 abc\nAB True\n"},
    // a String assigned to a MemoryBlock, and back
    {"Dim b As MemoryBlock = \"xy\" + ChrB(0) + \"z\"\nDim s As String = b\nPrint b.Size, b.Byte(3), LenB(s), "
     "s.RightB(1)\nb = \"\"\nPrint b.Size",
     "4 122 4 z\n0\n"},
    // refusals, read or written
    {"Dim m As New MemoryBlock(4)\nm.Shortt(0) = 1",
     "line 2, column 3: unknown member Shortt of MemoryBlock; did you mean Short?"},
    {"Dim m As New MemoryBlock(4)\nPrint m.Shortt(0)",
     "line 2, column 9: unknown member Shortt of MemoryBlock; did you mean Short?"},
    {"Dim m As New MemoryBlock(4)\nm.Int32Value(1) = 1",
     "line 2, column 3: Int32Value at 1 outside the MemoryBlock of 4 bytes"},
    {"Dim m As New MemoryBlock(4)\nm.PString(0) = \"abcd\"",
     "line 2, column 3: PString at 0 outside the MemoryBlock of 4 bytes"},
    {"Dim m As New MemoryBlock(4)\nm.PString(4) = \"\"\nPrint 1",
     "line 2, column 3: PString at 4 outside the MemoryBlock of 4 bytes"},
    {"Dim m As New MemoryBlock(4)\nm.LittleEndian = 1", "line 2, column 3: LittleEndian expects a Boolean"},
    {"Dim pal As PaletteKRV = NewGrayPaletteKRV\nDim m As MemoryBlock = pal.Mem\nm.Long(8) = &h010203\n"
     "Print pal.Col(2), m.Long(1020), m.Byte(1023), m.Size",
     "&c010203 16777215 0 -1\n"},
    // a BinaryStream reads and writes the block's own bytes, in its own order, and keeps the block
    {"Dim m As New MemoryBlock(6)\nDim bs As New BinaryStream(m)\nbs.WriteLong &h01020304\nbs.LittleEndian = True\n"
     "bs.WriteShort -2\nPrint m.Long(0), m.Short(4), bs.EOF\nm = Nil\nbs.Position = 0\nPrint bs.ReadLong, bs.Read(2) = "
     "ChrB(254) + ChrB(255)\n"
     "bs.Close",
     "67305985 -2 True\n67305985 True\n"},
    {"Dim v As New BinaryStream(NewGrayPaletteKRV.Mem)",
     "line 1, column 1: New BinaryStream needs a MemoryBlock whose size is known"},
    {"Dim p As Picture = NewPicture(20, 10, 32)\nDim g As Graphics = p.Graphics\ng.ForeColor = &cFF0000\n"
     "g.FillRect 2, 2, 4, 3\nPrint g.Pixel(2, 2), g.Pixel(5, 4), g.Pixel(6, 4), g.Pixel(5, 5), p.Graphics.ForeColor\n"
     "g.ClearRect -5, -5, 100000, 100000\ng.ForeColor = &c0000FF\ng.DrawRect 0, 0, 20, 10\n"
     "Print g.Pixel(0, 0), g.Pixel(19, 9), g.Pixel(1, 1), g.Pixel(19, 0), g.Pixel(18, 8)\n"
     "g.ForeColor = &c00FF00\ng.DrawLine -100000, 5, 100000, 5\ng.DrawLine 3, 0, 3, 9\n"
     "Print g.Pixel(0, 5), g.Pixel(19, 5), g.Pixel(3, 3), g.Pixel(4, 3), g.Width, g.Height",
     "&cFF0000 &cFF0000 &cFFFFFF &cFFFFFF &cFF0000\n&c0000FF &c0000FF &cFFFFFF &c0000FF &cFFFFFF\n"
     "&c00FF00 &c00FF00 &c00FF00 &cFFFFFF 20 10\n"},
    {"Dim p As Picture = NewPicture(21, 11, 32)\np.Graphics.FillOval 0, 0, 21, 11\n"
     "Print p.Graphics.Pixel(10, 5), p.Graphics.Pixel(0, 5), p.Graphics.Pixel(10, 0), p.Graphics.Pixel(0, 0), "
     "p.Graphics.Pixel(20, 10)\nDim q As Picture = NewPicture(21, 11, 32)\nq.Graphics.DrawOval 0, 0, 21, 11\n"
     "Print q.Graphics.Pixel(10, 5), q.Graphics.Pixel(0, 5), q.Graphics.Pixel(20, 5), q.Graphics.Pixel(10, 0), "
     "q.Graphics.Pixel(10, 10), q.Graphics.Pixel(0, 0)",
     "&c000000 &c000000 &c000000 &cFFFFFF &cFFFFFF\n&cFFFFFF &c000000 &c000000 &c000000 &c000000 &cFFFFFF\n"},
    // the pen's size frames a rectangle; text in the pen's font, its baseline at y
    {"Dim p As Picture = NewPicture(30, 12, 32)\nDim g As Graphics = p.Graphics\nPrint g.PenWidth, g.PenHeight, "
     "g.TextSize, g.TextFont, g.Bold\ng.PenWidth = 3\ng.PenHeight = 2\ng.DrawRect 0, 0, 10, 10\n"
     "Print g.Pixel(2, 5), g.Pixel(3, 5), g.Pixel(5, 1), g.Pixel(5, 2), g.Pixel(7, 5), g.Pixel(6, 5)",
     "1 1 0 System False\n&c000000 &cFFFFFF &c000000 &cFFFFFF &c000000 &cFFFFFF\n"},
    {"Dim p As Picture = NewPicture(80, 30, 32)\nDim g As Graphics = p.Graphics\nDim w As Integer = "
     "g.StringWidth(\"Hello\")\n"
     "g.TextSize = 24\nDim big As Integer = g.StringWidth(\"Hello\")\ng.Bold = True\n"
     "Print w > 10, big > w, g.StringWidth(\"Hello\") >= big, g.StringWidth(\"\"), g.TextAscent < g.TextHeight\n"
     "g.TextSize = 0\ng.Bold = False\ng.ForeColor = &cFF0000\ng.DrawString \"HH\", 2, 20\nDim above, below As Integer\n"
     "For y As Integer = 0 To 29\nFor x As Integer = 0 To 79\nIf p.RGBSurface.Pixel(x, y) <> &cFFFFFF Then\n"
     "If y < 20 Then above = above + 1 Else below = below + 1\nEnd If\nNext\nNext\nPrint above > 10, below",
     "True True True 0 True\nTrue 0\n"},
    // RGBSurface: the same pixels as the Graphics, and it keeps its picture
    {"Dim p As Picture = NewPicture(3, 3, 32)\nDim s As RGBSurface = p.RGBSurface\ns.Pixel(2, 1) = &c123456\n"
     "Print p.Graphics.Pixel(2, 1), s.Pixel(0, 0)\np = Nil\nPrint s.Pixel(2, 1)",
     "&c123456 &cFFFFFF\n&c123456\n"},
    {"Dim p As Picture = NewPicture(3, 3, 32)\np.RGBSurface.Pixel(3, 0) = &c000000",
     "line 2, column 14: Pixel(3, 0) outside the picture"},
    {"Dim p As Picture = NewPicture(3, 3, 32)\np.Graphics.Boldd = True",
     "line 2, column 12: unknown member Boldd of Graphics; did you mean Bold?"},
    {"Dim p As Picture = NewPicture(3, 3, 32)\np.Graphics.PenWidth = 0",
     "line 2, column 12: PenWidth of 0 (1 to 1000)"},
    // DrawPicture: whole, scaled from a source rectangle, partly off the picture
    {"Dim src As Picture = NewPicture(2, 2, 32)\nsrc.Graphics.Pixel(0, 0) = &cFF0000\nsrc.Graphics.Pixel(1, 1) = "
     "&c0000FF\n"
     "Dim p As Picture = NewPicture(10, 10, 32)\nDim g As Graphics = p.Graphics\ng.DrawPicture src, 3, 4\n"
     "Print g.Pixel(3, 4), g.Pixel(4, 5), g.Pixel(4, 4), g.Pixel(2, 4)\ng.DrawPicture src, 0, 0, 4, 4, 0, 0, 2, 2\n"
     "Print g.Pixel(0, 0), g.Pixel(3, 3), g.Pixel(0, 3)\ng.DrawPicture src, 8, 8, 4, 4, 1, 1, 1, 1\n"
     "Print g.Pixel(8, 8), g.Pixel(9, 9), g.Pixel(7, 7)\ng.DrawPicture src, -1, -1\nPrint g.Pixel(0, 0)",
     "&cFF0000 &c0000FF &cFFFFFF &cFFFFFF\n&cFF0000 &c0000FF &cFFFFFF\n&c0000FF &c0000FF &cFFFFFF\n&c0000FF\n"},
};

// Goes through Run, so each drawing script is also held to the ledger: pictures, Graphics and
// blocks must all be released when its variables go.
TEST_F(HostScripts, PicturesGraphicsAndMemory) {
    for (const Case& c : kPictures) EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

// A view with no instance record behind it is refused, never read on trust.
TEST_F(HostScripts, ViewsTheHostCannotBoundAreRefused) {
    // Memory of the test's own, with no plugin instance around it, so the host has nothing from
    // which to derive a size.
    uint8_t bytes[16] = {1, 2, 3, 4};
    // Stands outside the inner block so that it outlives the view. The view and the argument list
    // are gone when that block ends, before the ledger is compared.
    rbs::HostBackend backend(host_);
    {
        rbs::Value view = backend.wrap(th::Type::MemoryBlock, host_.makeMemoryView(bytes), true);
        std::vector<rbs::Arg> args(1);
        args[0].value = rbs::Value::integer(0);
        try {
            // Called directly and not through a script, so the error arrives as the bare RunError,
            // without a line and column. Offset 0 would lie within the 16 bytes: the refusal must
            // come from the unknown size, not from a bounds check.
            backend.getMember(view, "Long", args, true);
            // Reached when the read succeeds. Without it a missing exception would pass unnoticed.
            ADD_FAILURE() << "an unbounded view was read";
        } catch (const rbs::RunError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Long: this MemoryBlock is a view of memory whose size the host does not know; rbscript does "
                      "not read, write or pass it");
        }
    }
    EXPECT_EQ(host_.ledger().diffSince(before_), "");
}

// Equality on the whole output, unlike the table of errors, where a leading part is enough.
TEST_F(HostScripts, CallsReachThePlugins) {
    for (const Case& c : kCalls) EXPECT_EQ(Run(c.source), c.expected) << c.source;
}

const Case kErrors[] = {
    {"Dim p As New ProbeKRV\nPrint p.Describe(1)",
     "line 2, column 9: wrong number of arguments for Describe; candidate: "
     "Describe(i as integer, d as double, b as boolean, c as color, s as string) as string"},
    {"Dim p As New ProbeKRV\nPrint p.Describe(1, 2, 3, 4, 5)",
     "line 2, column 9: wrong argument type for Describe; candidate: "
     "Describe(i as integer, d as double, b as boolean, c as color, s as string) as string"},
    {"Dim p As New ProbeKRV\nDim n As Integer\nDim s As String\np.Fill(NewMemoryBlock(1), n, s)",
     "line 4, column 3: byref argument m of Fill must be a variable"},
    {"Dim p As ProbeKRV\np.Count = 1", "line 2, column 3: member Count of Nil"},
    {"Dim p As New ProbeKRV\np.Pic = 3", "line 2, column 3: type mismatch: property Pic is Picture, got Integer"},
    {"Dim p As New ProbeKRV\np.Slot(1) = \"x\"", "line 2, column 3: no assignable Slot for these arguments"},
    {"Dim p As New ProbeKRV\np.Nope = 1", "line 2, column 3: unknown member Nope"},
    {"Print Rotate90KRV", "line 1, column 7: unknown name Rotate90KRV"},
    {"Dim c As Picture = TestCard(2, 2)\nc.Nope", "line 2, column 3: unknown member Nope"},
    {"Dim c As Picture = TestCard(2, 2)\nPrint c.Graphics.Pixel(2, 0)",
     "line 2, column 18: Pixel(2, 0) outside the picture"},
    {"Dim m As MemoryBlock = NewMemoryBlock(4)\nPrint m.Long(1)",
     "line 2, column 9: Long at 1 outside the MemoryBlock of 4 bytes"},
    {"Dim c As Picture = LoadPicture(\"/nonexistent.png\")", "line 1, column 20: cannot load picture /nonexistent.png"},
    {"Dim x As New Picture", "line 1, column 1: unknown class Picture"},
    {"Dim p As ProbeKRV = TestCard(2, 2)", "line 1, column 5: type mismatch: p is probekrv, got Picture"},
    {"Print NewPicture(0, 3, 32)", "line 1, column 7: NewPicture: a side of 0 pixels"},
    {"Print NewPicture(2, 2, 7)", "line 1, column 7: NewPicture: depth 7 (1, 2, 4, 8, 16, 24 or 32)"},
    // a view dies with the instance it points into, and is bounded by its record
    {"Print NewGrayPaletteKRV.Mem.Long(0)",
     "line 1, column 29: Long: this MemoryBlock is a view into a PaletteKRV that no longer exists (keep the "
     "PaletteKRV in a variable while using it)"},
    {"Dim pal As PaletteKRV = NewGrayPaletteKRV\nPrint pal.Mem.Long(4096)",
     "line 2, column 15: Long at 4096 outside the view of 1024 bytes into its PaletteKRV"},
    {"Dim pal As PaletteKRV = NewGrayPaletteKRV\nPrint pal.Mem.StringValue(1000, 25)",
     "line 2, column 15: StringValue at 1000 outside the view of 1024 bytes into its PaletteKRV"},
    {"Dim pal As PaletteKRV = NewGrayPaletteKRV\nDim m As MemoryBlock = pal.Mem\npal = Nil\nm.Byte(0) = 1",
     "line 4, column 3: Byte: this MemoryBlock is a view into a PaletteKRV that no longer exists"},
    {"Dim m As MemoryBlock = NewGrayPaletteKRV.Mem\nPrint TestCard(2, 2).TransformColorsKRV(m, m, m)",
     "line 2, column 22: argument red of TransformColorsKRV: this MemoryBlock is a view into a PaletteKRV that no "
     "longer exists"},
    {"Dim p As Picture = TestCard(4, 4)\np.Width = 3", "line 2, column 3: Width of a Picture is read-only"},
    {"Dim p As Picture = TestCard(4, 4)\np.depth = 3", "line 2, column 3: Depth of a Picture is read-only"},
    {"Dim g As Graphics = TestCard(2, 2).Graphics\ng.Height = 3",
     "line 2, column 3: Height of a Graphics is read-only"},
    {"SavePicture TestCard(2, 2), \"/tmp/x.gif\"",
     "line 1, column 1: SavePicture: cannot save /tmp/x.gif: its extension names no format rbscript writes "
     "(.png, .jpg, .jpeg or .bmp)"},
    {"SavePicture TestCard(2, 2), \"/tmp/noextension\"", "line 1, column 1: SavePicture: cannot save /tmp/noextension"},
    {"Dim p As Picture = TestCard(2, 2)\np.Graphics.DrawPicture TestCard(2, 2), 0, 0, 2, 2, 1, 1, 2, 2",
     "line 2, column 12: DrawPicture: source rectangle 1, 1, 2 x 2 outside the 2 x 2 picture"},
    {"Dim p As Picture = TestCard(2, 2)\np.Graphics.DrawPicture TestCard(2, 2), 0",
     "line 2, column 12: wrong number of arguments for DrawPicture: expected 3, 5, 7 or 9, got 2"},
    // did you mean, for plugin names, members, properties and types
    {"Dim c As Picture = TestCard(2, 2)\nc.Rotaet90KRV",
     "line 2, column 3: unknown member Rotaet90KRV; did you mean Rotate90KRV?"},
    {"Print TestCard(2, 2).Rotate90", "line 1, column 22: unknown member Rotate90; did you mean Rotate90KRV?"},
    {"Print NewGreyPaletteKRV", "line 1, column 7: unknown name NewGreyPaletteKRV; did you mean NewGrayPaletteKRV?"},
    {"Dim p As PictureSepiaKR", "line 1, column 1: unknown type PictureSepiaKR; did you mean PictureSepiaKRV?"},
    {"Dim s As New PictureSepiaKRV\ns.SepiaRd = 3", "line 2, column 3: unknown member SepiaRd; did you mean SepiaRed?"},
    {"Dim m As MemoryBlock = NewMemoryBlock(4)\nPrint m.Lnog(0)",
     "line 2, column 9: unknown member Lnog of MemoryBlock; did you mean Long?"},
    {"Print TestCard(2, 2).Graphics.FilRect(0, 0, 1, 1)",
     "line 1, column 31: unknown member FilRect; did you mean FillRect?"},
};

TEST_F(HostScripts, ErrorsNameLineAndCause) {
    for (const Case& c : kErrors) {
        std::string got = Run(c.source);
        // Cuts the result to the length of the expected text before comparing. If the script
        // unexpectedly succeeds, got holds its output and the comparison fails as well.
        EXPECT_EQ(got.substr(0, std::string(c.expected).size()), c.expected) << c.source;
    }
}

// SavePicture writes the format its extension names; PNG and BMP load back
// pixel for pixel, JPEG close to it on average.
TEST_F(HostScripts, SavedPicturesLoadBack) {
    const struct {
        const char* extension;
        const char* format;
        int tolerance;
    } kinds[] = {{".png", "png", 0}, {".BMP", "bmp", 0}, {".jpg", "jpeg", 40}, {".jpeg", "jpeg", 40}};
    for (const auto& k : kinds) {
        std::string path = testing::TempDir() + "rbscript_card_" + std::to_string(getpid()) + k.extension;
        std::string out = Run("Dim c As Picture = TestCard(33, 17)\nSavePicture c, \"" + path +
                              "\"\nDim d As Picture = LoadPicture(\"" + path +
                              "\")\nDim total As Integer\n"
                              "For y As Integer = 0 To 16\nFor x As Integer = 0 To 32\n"
                              "Dim a As Color = c.Graphics.Pixel(x, y)\nDim b As Color = d.Graphics.Pixel(x, y)\n"
                              "total = total + Abs(a.Red - b.Red) + Abs(a.Green - b.Green) + Abs(a.Blue - b.Blue)\n"
                              "Next\nNext\nPrint d, total / (33 * 17 * 3) <= " +
                              std::to_string(k.tolerance));
        EXPECT_EQ(out, "Picture 33x17 True\n") << k.extension;
        GdkPixbufFormat* f = gdk_pixbuf_get_file_info(path.c_str(), nullptr, nullptr);
        ASSERT_NE(f, nullptr) << k.extension;
        gchar* name = gdk_pixbuf_format_get_name(f);
        EXPECT_STREQ(name, k.format) << k.extension;
        g_free(name);
        std::remove(path.c_str());
    }
}

// --list with only the picture plugin is the expected vocabulary, filtered to
// the rows registered so far, in the same order.
TEST(Listing, MatchesTheVocabulary) {
    // A host of its own and not the HostScripts fixture: the probe plugin loaded there would add
    // its names to the list.
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    std::vector<std::string> expected;
    const Vocabulary& v = PictureVocabulary();
    // The assignable mark has to be spelled exactly as ListVocabulary writes it, since whole lines
    // are compared.
    auto method = [&](const std::string& prefix, const VocabularyMethod& m) {
        expected.push_back(prefix + m.declaration + (m.assignable ? " (assignable)" : ""));
    };
    // Fixes the order within a class: its own line, then the properties, then the methods.
    auto addClass = [&](const VocabularyClass& c) {
        expected.push_back(std::string("class ") + c.name);
        for (const VocabularyProperty& p : c.properties)
            expected.push_back(std::string("property ") + c.name + "." + p.name + " as " + p.type);
        for (const VocabularyMethod& m : c.methods) method(std::string("method ") + c.name + ".", m);
    };
    // The last class, the min/max finder, is registered after the globals.
    for (size_t i = 0; i + 1 < v.classes.size(); ++i) addClass(v.classes[i]);
    for (const VocabularyMethod& m : v.graphicsMethods) method("extension graphics.", m);
    for (const VocabularyMethod& m : v.pictureMethods) method("extension Picture.", m);
    for (const VocabularyMethod& m : v.globalFunctions) method("global ", m);
    addClass(v.classes.back());

    std::vector<std::string> listed;
    // The listing is one text with a name on each line; it is split so that a difference can be
    // reported by line.
    std::istringstream in(rbs::ListVocabulary(host));
    for (std::string line; std::getline(in, line);) listed.push_back(line);
    ASSERT_FALSE(listed.empty());
    // Every line of the vocabulary, and nothing else, in its order.
    const std::set<std::string> present(listed.begin(), listed.end()), wanted(expected.begin(), expected.end());
    // The two set comparisons come first because they name each missing or surplus line.
    for (const std::string& e : expected) EXPECT_TRUE(present.count(e)) << "not listed: " << e;
    for (const std::string& l : listed) EXPECT_TRUE(wanted.count(l)) << "listed but not in the vocabulary: " << l;
    // The vectors are then compared whole, which also catches a wrong order and a line listed
    // twice; the sets see neither.
    EXPECT_EQ(expected, listed);
}

// As a user sees the page: a headless browser loads a copy of it with a
// script that reports, for every figure, its images, how many it decoded and
// showed at their own size, and whether it has a caption.
std::string Browser() {
    // A browser named in the environment wins and is taken as it is, without a look at whether it
    // exists. Otherwise the first executable among the four usual places is used.
    if (const char* b = getenv("KRV_BROWSER")) return b;
    for (const char* dir : {"/usr/bin/", "/usr/local/bin/"})
        for (const char* name : {"chromium", "chromium-browser"})
            if (access((std::string(dir) + name).c_str(), X_OK) == 0) return std::string(dir) + name;
    // Empty means none was found; the caller has to test for that before it builds a command.
    return "";
}

// The page's DOM after load, with the check's report in <pre id="check">.
std::string BrowserDom(const std::string& dir, std::string page) {
    const char* check =
        "<script>addEventListener('load',function(){var lines=[],f=document.querySelectorAll('figure');"
        "for(var i=0;i<f.length;i++){var im=f[i].querySelectorAll('img'),dec=0,one=0;"
        "for(var k=0;k<im.length;k++)if(im[k].complete&&im[k].naturalWidth>0){dec++;"
        "if(im[k].width==im[k].naturalWidth&&im[k].height==im[k].naturalHeight)one++;}"
        "var c=f[i].querySelector('figcaption pre');"
        "lines.push(f[i].getAttribute('data-call')+' images '+im.length+' decoded '+dec+' at 1:1 '+one+"
        "' caption '+(c&&c.textContent.trim().length>0?'yes':'no'));}"
        "var p=document.createElement('pre');p.id='check';p.textContent=lines.join('\\n');"
        "document.body.appendChild(p);});</script>";
    size_t end = page.rfind("</body>");
    page.insert(end == std::string::npos ? page.size() : end, check);
    std::string checked = dir + "/checked.html";
    std::ofstream(checked) << page;
    std::string profile = dir + "/browser-profile";
    std::string cmd = Browser() +
                      " --headless --disable-gpu --no-first-run --disable-background-networking"
                      " --disable-component-update --disable-sync --disable-quic" +
                      std::string(geteuid() == 0 ? " --no-sandbox" : "") + " --user-data-dir=" + profile +
                      " --virtual-time-budget=10000 --dump-dom file://" + checked + " 2>/dev/null";
    std::string dom = Capture(cmd);
    Capture("rm -rf '" + profile + "'");
    return dom;
}

// Text as it appears in the serialised DOM of a <pre>.
std::string DomText(const std::string& s) {
    std::string out;
    // Works character by character, so the & of an entity just added is not escaped again: "a<b"
    // becomes "a&lt;b". Quotes stay as they are, since they are not escaped in text content.
    for (char c : s) out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '>' ? "&gt;" : std::string(1, c);
    return out;
}

struct GalleryRun {
    std::string dir, out, page;
    // Stays -1 until Capture stores the status, so a run that did not happen does not look like a
    // success.
    int status = -1;
};

GalleryRun MakeGallery(const std::string& name, const std::string& input) {
    // A directory of this run's own: other test runs may share the machine.
    GalleryRun g;
    g.dir = testing::TempDir() + "rbscript_" + name + "_" + std::to_string(getpid());
    // The shell expands *.rbs, so the path of the examples is left unquoted. 2>&1 puts the error
    // text into g.out, where the tests find it for their failure messages.
    std::string cmd = std::string(RBSCRIPT_BINARY) + " --ledger --gallery " + g.dir +
                      (input.empty() ? "" : " --input " + input) + " " + RBSCRIPT_EXAMPLES + "/*.rbs 2>&1";
    g.out = Capture(cmd, &g.status);
    std::ifstream page(g.dir + "/index.html");
    std::stringstream html;
    html << page.rdbuf();
    // If index.html was not written, this is an empty string; the caller has to check for that.
    g.page = html.str();
    return g;
}

// Returns the first group of every match, so the pattern needs at least one pair of parentheses,
// even where the caller only counts the matches.
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    // A named object because sregex_iterator keeps a pointer to the regex; one made in the call
    // would be gone while the loop runs.
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

// The images a figure of the call shows: each input and the result, and
// for the calls 1:1 hides, the magnified crops of each input and the result.
size_t FigureImages(const std::string& call) {
    const std::map<std::string, size_t> inputs = {
        {"BlendPicturesKRV", 2}, {"BlendPicturesWithMaskKRV", 3}, {"CombinePicturesKRV", 3}};
    const std::set<std::string> magnified = {"Picture.ScaleKRV", "Picture.AutoLevelKRV", "PictureConvolutionKRV.Run",
                                             "PictureMatrixKRV.Run", "PictureMatrixKRV.RunRGB"};
    size_t n = inputs.count(call) ? inputs.at(call) : 1;
    return n + 1 + (magnified.count(call) ? n + 1 : 0);
}

// Every example script runs under the runner with a clean ledger.  The page
// has the tour first; one figure for each call that makes a picture from
// another and for each scroll, every input beside the result, magnified
// crops where 1:1 hides the change, all decoded and shown at their size, its
// caption the statements and what they printed; and everything each script
// printed, in order.
TEST(Examples, RunCleanAndFillTheGallery) {
    GalleryRun g = MakeGallery("gallery", "");
    EXPECT_EQ(g.status, 0) << g.out;
    EXPECT_NE(g.out.find("ledger: 0 live objects\n"), std::string::npos) << g.out;
    ASSERT_FALSE(g.page.empty()) << g.out;
    EXPECT_EQ(g.page.find("class=\"error\""), std::string::npos) << g.page;

    std::vector<std::string> sections = Matches(g.page, "<section id=\"([^\"]+)\"");
    ASSERT_FALSE(sections.empty());
    EXPECT_NE(sections[0].find("tour"), std::string::npos) << "the tour is not first: " << sections[0];

    int images = 0;
    for (const std::string& src : Matches(g.page, "<img src=\"([^\"]+)\"")) {
        GError* err = nullptr;
        GdkPixbuf* pb = gdk_pixbuf_new_from_file((g.dir + "/" + src).c_str(), &err);
        EXPECT_NE(pb, nullptr) << src;
        if (pb) g_object_unref(pb);
        if (err) g_error_free(err);
        ++images;
    }
    EXPECT_GT(images, 0);

    // Each picture-making name has its figure; the fixed answers of Linux
    // (always Nil) and a palette's blank picture have no input to show.
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    std::set<std::string> expected;
    const std::set<std::string> noFigure = {"Picture.PicHandleKRV", "BuildPictureWithPicHandleDataKRV",
                                            "BuildPictureWithGWorldHandleKRV", "PaletteKRV.NewPicture"};
    std::istringstream list(rbs::ListVocabulary(host));
    for (std::string line; std::getline(list, line);) {
        std::smatch m;
        if (!std::regex_match(line, m,
                              std::regex("(?:extension|global|method) ([\\w.]+)(?:\\(.*\\))? as picture"
                                         "(?: \\(assignable\\))?",
                                         std::regex::icase)) &&
            !std::regex_match(line, m, std::regex("method (\\w+\\.Run(?:RGB)?)[ (].*")))
            continue;
        if (!noFigure.count(m[1].str())) expected.insert(m[1].str());
    }
    for (const char* scroll : {"Picture.ScrollVerticalKRV", "Picture.ScrollHorizontalKRV", "Picture.ScrollKRV"})
        expected.insert(scroll);
    std::vector<std::string> calls = Matches(g.page, "<figure data-call=\"([^\"]+)\"");
    std::set<std::string> shown(calls.begin(), calls.end());
    for (const std::string& name : expected) EXPECT_TRUE(shown.count(name)) << "no figure shows " << name;
    EXPECT_GT(expected.size(), 30u);

    // Each caption holds only statements (no other save), with a line from the reference.
    for (const std::string& caption : Matches(g.page, "<figcaption><pre>([^<]*)</pre>")) {
        size_t saves = 0;
        for (size_t at = caption.find("SavePicture"); at != std::string::npos; at = caption.find("SavePicture", at + 1))
            ++saves;
        EXPECT_LE(saves, 1u) << caption;
    }
    EXPECT_EQ(Matches(g.page, "<p class=\"note\">(<code>)").size(), calls.size());
    // A figure whose statements print shows what they printed beside it.
    for (const std::string& figure : Matches(g.page, "(<figure [\\s\\S]*?</figure>)")) {
        bool prints =
            figure.find("<figcaption><pre>Print ") != std::string::npos || figure.find("\nPrint ") != std::string::npos;
        if (prints) {
            EXPECT_NE(figure.find("<pre class=\"output\">"), std::string::npos) << figure;
        }
    }
    // The palettes section shows its palettes.
    size_t palettes = g.page.find("<section id=\"5-palettes\"");
    ASSERT_NE(palettes, std::string::npos);
    EXPECT_GE(Matches(g.page.substr(palettes, g.page.find("</section>", palettes) - palettes), "<img src=\"([^\"]+)\"")
                  .size(),
              7u);

    std::string browser = Browser();
    if (browser.empty()) GTEST_SKIP() << "no chromium on this machine";
    std::string dom = BrowserDom(g.dir, g.page);
    size_t at = dom.find("<pre id=\"check\">");
    ASSERT_NE(at, std::string::npos) << dom.substr(0, 300);
    std::string report = dom.substr(at + 16, dom.find("</pre>", at) - at - 16);
    std::istringstream lines(report);
    size_t figures = 0;
    for (std::string line; std::getline(lines, line); ++figures) {
        std::string n = std::to_string(FigureImages(line.substr(0, line.find(' '))));
        EXPECT_NE(line.find(" images " + n + " decoded " + n + " at 1:1 " + n + " caption yes"), std::string::npos)
            << line;
    }
    EXPECT_EQ(figures, calls.size()) << report;

    // What each script prints, run on its own (its pictures saved out of
    // the way), is on the page.
    std::string alone = g.dir + "/alone";
    Capture("mkdir -p '" + alone + "'");
    for (const std::string& section : sections) {
        std::string printed =
            Capture("cd '" + alone + "' && " + RBSCRIPT_BINARY + " " + RBSCRIPT_EXAMPLES + "/" + section + ".rbs");
        ASSERT_FALSE(printed.empty()) << section;
        size_t start = dom.find("<section id=\"" + section + "\"");
        ASSERT_NE(start, std::string::npos) << section;
        std::string shown;
        for (const std::string& piece :
             Matches(dom.substr(start, dom.find("</section>", start) - start), "<pre class=\"output\">([^<]*)</pre>"))
            shown += piece;
        EXPECT_EQ(shown, DomText(printed)) << section;
    }
    Capture("rm -rf '" + g.dir + "'");
}

// Given a picture, every section works on it: the input of each section's
// first figure is that picture.
TEST(Examples, GalleryRunsOnTheGivenPicture) {
    std::string input = testing::TempDir() + "rbscript_input_" + std::to_string(getpid()) + ".png";
    {
        // No plugin is loaded, because TestCard and SavePicture are built-ins of the runner. The
        // block ends before the gallery starts, so this host is gone by then.
        th::Host host;
        rbs::HostBackend backend(host);
        std::ostringstream out;
        rbs::Interpreter in(backend, out);
        // A size of 97 x 61 is odd enough that a section falling back to some picture of its own
        // would be noticed by its width and height.
        in.run(rbs::Parse("SavePicture TestCard(97, 61), \"" + input + "\""));
        in.clear();
    }
    GalleryRun g = MakeGallery("gallery_input", input);
    EXPECT_EQ(g.status, 0) << g.out;
    // The page shows the file name without its directory, hence the cut after the last slash.
    EXPECT_NE(g.page.find("runs on " + input.substr(input.rfind('/') + 1)), std::string::npos);
    int sectionsWithFigures = 0;
    for (const std::string& section : Matches(g.page, "<section id=\"([^\"]+)\"")) {
        // Cuts out the text of one section, so that the first input found belongs to it and not to
        // a later one.
        size_t start = g.page.find("<section id=\"" + section + "\"");
        size_t end = g.page.find("</section>", start);
        std::vector<std::string> inputs =
            Matches(g.page.substr(start, end - start), "<a href=\"[^\"]+\">input<img src=\"([^\"]+)\"");
        // A section without figures has no input to compare and is passed over; the minimum of
        // five after the loop keeps that from hiding a page with no figures at all.
        if (inputs.empty()) continue;
        ++sectionsWithFigures;
        GdkPixbuf* pb = gdk_pixbuf_new_from_file((g.dir + "/" + inputs[0]).c_str(), nullptr);
        ASSERT_NE(pb, nullptr) << inputs[0];
        EXPECT_EQ(gdk_pixbuf_get_width(pb), 97) << section;
        EXPECT_EQ(gdk_pixbuf_get_height(pb), 61) << section;
        g_object_unref(pb);
    }
    EXPECT_GE(sectionsWithFigures, 5);
    Capture("rm -rf '" + g.dir + "'");
    std::remove(input.c_str());
}

// ---- the command line

// The runner started with its output on a pipe; `ownDisplay` runs it without
// DISPLAY, so it starts its own X server.
struct Runner {
    // -1 in either field means there is nothing to clean up, which the destructor relies on when
    // pipe fails or wait has already run.
    pid_t pid = -1;
    int out = -1;
    Runner(const std::vector<std::string>& args, bool ownDisplay) {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            // The child's standard output becomes the pipe and its standard error goes to
            // /dev/null, so all that line returns was written to standard output.
            dup2(fds[1], 1);
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            // Once duplicated, both original descriptors are closed. A read end left open in the
            // child would keep its writes from failing after the test closes its own, which the
            // closed pipe case depends on.
            close(fds[0]);
            close(fds[1]);
            if (ownDisplay) unsetenv("DISPLAY");
            std::vector<char*> argv;
            std::string bin = RBSCRIPT_BINARY;
            argv.push_back(&bin[0]);
            // execv wants pointers to writable characters, so the arguments are copied first. The
            // strings must not move after their addresses are stored in argv, which is why the
            // copy is complete before the loop.
            std::vector<std::string> copy = args;
            for (std::string& a : copy) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execv(bin.c_str(), argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers or
            // flushing the buffers the child inherited from the test process.
            _exit(127);
        }
        // The parent has to close its write end, or read would wait forever after the runner has
        // ended instead of seeing the end of the output.
        close(fds[1]);
        out = fds[0];
    }
    ~Runner() {
        if (out >= 0) close(out);
        // A result of 0 means the child is still running, and it is then killed and reaped. If it
        // has already ended, this same call reaps it and no signal is sent.
        if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // One line of output, waiting at most `seconds`; "" on timeout or end.
    std::string line(int seconds = 60) {
        std::string text;
        char ch;
        for (;;) {
            struct pollfd p = {out, POLLIN, 0};
            if (poll(&p, 1, seconds * 1000) <= 0) return "";
            if (read(out, &ch, 1) != 1) return "";
            if (ch == '\n') return text;
            text += ch;
        }
    }
    // 0 from waitpid means the child has not ended. If it has, this call also reaps it and its
    // status is lost to a later wait.
    bool running() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
    // Exit status as waitpid gives it.
    int wait() {
        // The raw status: 0 stands for a normal exit with code 0, and anything else has to be
        // taken apart with macros such as WIFSIGNALED.
        int status = 0;
        waitpid(pid, &status, 0);
        // Keeps the destructor from sending a signal to a process id that may since have been
        // given to another process.
        pid = -1;
        return status;
    }
};

// A file that cannot be opened gives an empty string; Ends takes that as the sign that a process
// is gone.
std::string Slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The runner's child X server, if any.
pid_t XServerOf(pid_t runner) {
    // The kernel lists the children of one thread in this file, here those of the main thread,
    // whose id equals the process id.
    std::istringstream kids(Slurp("/proc/" + std::to_string(runner) + "/task/" + std::to_string(runner) + "/children"));
    for (pid_t kid; kids >> kid;)
        if (Slurp("/proc/" + std::to_string(kid) + "/comm").rfind("Xvfb", 0) == 0) return kid;
    return 0;
}

// Gone, or only a zombie waiting to be reaped, within a few seconds.
bool Ends(pid_t pid) {
    for (int i = 0; i < 100; ++i) {
        std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
        // The process name stands in parentheses and may hold spaces or parentheses itself, so the
        // search is for the last one. The state letter follows after one space: in "12 (Xvfb) Z 1"
        // it is the Z.
        size_t paren = stat.rfind(')');
        if (stat.empty() || (paren != std::string::npos && stat.compare(paren + 2, 1, "Z") == 0)) return true;
        // 100 rounds of 50 ms give the process about five seconds before the answer is false.
        usleep(50 * 1000);
    }
    return false;
}

// The example of one's own module and class files, saved as the IDE saves
// them (the class with bare CR line endings), runs against the plugins with a
// clean ledger; the order of the files does not matter.
TEST(Examples, OwnModuleAndClassFilesRun) {
    const std::string dir = std::string(RBSCRIPT_EXAMPLES) + "/own-modules/";
    const std::string expected =
        "Picture tools\n"
        "mean red: 96.22\n"
        "16 x 12 from 64 x 48 5D825B6F\n"
        "12 x 16 from 48 x 64 E176D879\n"
        "16 x 12 from 64 x 48 32DDB231\n"
        "12 x 16 from 48 x 64 1EB193A7\n"
        "made: 4\n"
        "caught: no thumbnail to save\n"
        "ledger: 0 live objects\n";
    for (const char* order : {"PictureTools.rbbas Thumbnail.rbbas", "Thumbnail.rbbas PictureTools.rbbas"}) {
        int status = -1;
        std::string out =
            Capture("cd '" + dir + "' && " + RBSCRIPT_BINARY + " --ledger thumbnails.rbs " + order + " 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_EQ(out, expected) << order;
    }
    // The project file lists both, found beside it from any directory.
    int status = -1;
    std::string out = Capture("cd / && " + std::string(RBSCRIPT_BINARY) + " --ledger '" + dir + "thumbnails.rbs' '" +
                                  dir + "Thumbnails.rbvcp' 2>&1",
                              &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, expected);
    std::string alone = Capture("cd '" + dir + "' && " + RBSCRIPT_BINARY + " thumbnails.rbs 2>&1", &status);
    EXPECT_NE(status, 0);
    EXPECT_NE(alone.find("thumbnails.rbs: line 3, column 7: unknown name PictureTools"), std::string::npos) << alone;
}

TEST(CommandLine, ListKeepsTheNamesContainingThePattern) {
    // The odd mix of cases in the pattern shows that --list compares without regard to case.
    Runner r({"--list", "pALETTE"}, false);
    std::vector<std::string> lines;
    for (std::string l = r.line(); !l.empty(); l = r.line()) lines.push_back(l);
    EXPECT_EQ(r.wait(), 0);
    std::set<std::string> got(lines.begin(), lines.end());
    EXPECT_TRUE(got.count("class PaletteKRV"));
    EXPECT_TRUE(got.count("global NewGrayPaletteKRV as PaletteKRV"));
    EXPECT_TRUE(got.count("extension Picture.PaletteKRV as PaletteKRV (assignable)"));
    for (const std::string& l : lines) {
        // Takes the name between the first space and the next space or parenthesis: from "global
        // NewGrayPaletteKRV as PaletteKRV" just NewGrayPaletteKRV, so a match in the result type
        // alone is not enough. For "class PaletteKRV" there is no second stop and substr runs to
        // the end.
        size_t a = l.find(' '), b = l.find_first_of(" (", a + 1);
        EXPECT_NE(rbs::Lower(l.substr(a + 1, b - a - 1)).find("palette"), std::string::npos) << l;
    }
}

TEST(CommandLine, TimingTablesEveryPluginCall) {
    Runner r({"--timing", "-e",
              "Dim p As Picture = TestCard(8, 8).Rotate90KRV.Rotate90KRV\nPrint p.Width\n"
              "Dim c As New PictureConvolutionKRV\nc.Ver(0) = 0.5"},
             false);
    std::string text;
    for (std::string l = r.line(); !l.empty(); l = r.line()) text += l + "\n";
    EXPECT_EQ(r.wait(), 0);
    EXPECT_EQ(text.substr(0, text.find('\n', text.find("timing")) + 1), "8\ntiming: 4 plugin calls\n") << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +2 +[0-9.]+ +[0-9.]+  Picture\\.Rotate90KRV\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +1 +[0-9.]+ +[0-9.]+  New PictureConvolutionKRV\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("\n +1 +[0-9.]+ +[0-9.]+  PictureConvolutionKRV\\.Ver =\n")))
        << text;
}

// What the runner cannot do it says on stderr, with an exit code of its own:
// output lost to a full or closed stdout, a script still running at its
// --timeout (in the language or in a plugin call), -e with a file, a script
// beyond the size limit.  A long InStr walk ends well inside its timeout.
TEST(CommandLine, RefusalsAndLimitsNameTheirCause) {
    const std::string dir = testing::TempDir() + "rbscript_limits_" + std::to_string(getpid());
    Capture("mkdir -p '" + dir + "'");
    const std::string big = dir + "/big.rbs", walk = dir + "/walk.rbs";
    {
        std::ofstream f(big);
        f << "Dim x As Integer\n";
        for (int i = 0; f.tellp() <= (1 << 20); ++i) f << "x = x + " << i << "\n";
        // 256 KB of commas walked one InStr at a time, then replaced (once
        // each call lowercased the whole text: 128 KB took 30 s)
        std::ofstream w(walk);
        w << "Dim s As String = \"abcdefg,\"\nDim i, n, pos As Integer\nFor i = 1 To 15\ns = s + s\nNext\n"
             "pos = InStr(s, \",\")\nWhile pos > 0\nn = n + 1\npos = InStr(pos + 1, s, \",\")\nWend\n"
             "Print Len(s), n, Len(ReplaceAll(s, \",\", \";;\"))\n";
    }
    const std::string rb = std::string(RBSCRIPT_BINARY) + " ";
    const struct {
        std::string command;
        int exit;
        std::string output;  // a line the run must print (stdout and stderr together)
    } cases[] = {
        {rb + "-e 'Print 1' >/dev/full", 1, "cannot write to standard output (full or closed)"},
        {rb + "--ledger -e 'Print 1' >&-", 1, "cannot write to standard output (full or closed)"},
        {rb + "--timeout 0.3 -e 'Dim i As Integer\nDo\ni = i + 1\nLoop'", 3,
         "rbscript: -e: line 3: stopped, still running after the timeout of 0.3 seconds"},
        {rb + "--timeout 0.3 -e 'Print 1\nPrint TestCard(20000, 1).RotateKRV(-0.5, &c000000)'", 3,
         "rbscript: -e: line 2: stopped, still running after the timeout of 0.3 seconds"},
        {rb + "-e 'Print 1' " + walk, 2, "rbscript: -e runs its CODE alone; give no FILE with it (got " + walk + ")"},
        {rb + big, 1, "more than the runner's limit of 1048576 bytes (1 MB)"},
        {rb + "--timeout 60 " + walk, 0, "262144 32768 294912"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        int status = -1;
        std::string cmd = c.command;
        for (size_t at; (at = cmd.find("\\n")) != std::string::npos;) cmd.replace(at, 2, "\n");
        std::string out = Capture("( " + cmd + " ) 2>&1", &status);
        ASSERT_TRUE(WIFEXITED(status)) << out;
        EXPECT_EQ(WEXITSTATUS(status), c.exit) << out;
        EXPECT_NE(out.find(c.output), std::string::npos) << out;
    }
    Capture("rm -rf '" + dir + "'");
}

// Saved files are linked by URL: names holding '#', '%' or '?' load.
TEST(CommandLine, GalleryLinksEscapeTheirNames) {
    const std::string dir = testing::TempDir() + "rbscript_names_" + std::to_string(getpid());
    rbs::Gallery g(dir);
    g.beginScript("s", "SavePicture p, \"a#b%c?d e.png\"\n");
    g.saved(dir + "/s/a#b%c?d e.png", 1);
    g.endScript("");
    std::string page = Slurp(g.write());
    EXPECT_NE(page.find("href=\"s/a%23b%25c%3Fd%20e.png\""), std::string::npos) << page;
    EXPECT_NE(page.find("src=\"s/a%23b%25c%3Fd%20e.png\""), std::string::npos) << page;
    EXPECT_EQ(page.find("href=\"s/a#"), std::string::npos) << page;
    Capture("rm -rf '" + dir + "'");
}

// Each Print reaches a pipe while the script is still running.
TEST(CommandLine, OutputIsFlushedLineByLine) {
    Runner r({"-e", "Print \"first\"\nDim t As Double = Microseconds\nDo\nLoop Until Microseconds > t + 60000000"},
             false);
    EXPECT_EQ(r.line(30), "first");
    EXPECT_TRUE(r.running());
}

// However the runner ends (a signal, being killed, its reader gone), its
// own X server goes with it, and its plugin copies were never left on disk.
TEST(CommandLine, OwnXServerAndPluginCopiesNeverOutliveTheRunner) {
    const char* ways[] = {"TERM", "INT", "KILL", "closed pipe"};
    for (const char* way : ways) {
        SCOPED_TRACE(way);
        bool pipeCase = std::strcmp(way, "closed pipe") == 0;
        // A reader that has gone is noticed only on writing, so that script goes on printing while
        // the others loop in silence. All run without DISPLAY, because only then is there an X
        // server to look for.
        Runner r({"-e", pipeCase ? "Print \"ready\"\nDo\nPrint \"more\"\nLoop" : "Print \"ready\"\nDo\nLoop"}, true);
        // Wait for this line before looking further: it shows that the script is running, so the
        // server and the plugins are already in place.
        ASSERT_EQ(r.line(), "ready");
        pid_t x = XServerOf(r.pid);
        ASSERT_GT(x, 0) << "the runner started no X server";
        std::istringstream maps(Slurp("/proc/" + std::to_string(r.pid) + "/maps"));
        int copies = 0;
        for (std::string l; std::getline(maps, l);)
            if (l.find("testhost-plugin") != std::string::npos) {
                ++copies;
                // Linux adds "(deleted)" to a mapping whose file has been unlinked. The copies
                // must be marked so while the runner is still alive, since after SIGKILL it could
                // not remove them.
                EXPECT_NE(l.find("(deleted)"), std::string::npos) << l;
            }
        // Without at least one mapped copy the loop above would have checked nothing.
        EXPECT_GT(copies, 0);
        if (pipeCase) {
            close(r.out);
            // Marked as closed, so that the destructor does not close the same number again after
            // it may have been given to another file.
            r.out = -1;
        } else {
            kill(r.pid, std::strcmp(way, "TERM") == 0 ? SIGTERM : std::strcmp(way, "INT") == 0 ? SIGINT : SIGKILL);
        }
        int status = r.wait();
        // Even for TERM and INT the runner must die by a signal and not exit with a code. With the
        // closed pipe the signal comes from its own write.
        EXPECT_TRUE(WIFSIGNALED(status)) << status;
        // SIGKILL leaves the runner no chance to clean up, so the end of the server cannot depend
        // on code that runs in the runner at that moment.
        EXPECT_TRUE(Ends(x)) << "X server " << x << " outlived the runner";
    }
}

// Ten runners started together without DISPLAY each get a server of
// their own and all finish.
TEST(CommandLine, TenRunsAtOnceEachGetADisplay) {
    std::vector<std::unique_ptr<Runner>> runs;
    for (int i = 0; i < 10; ++i)
        runs.push_back(std::make_unique<Runner>(
            std::vector<std::string>{"-e",
                                     "Dim p As Picture = NewPicture(4, 4, 32)\np.Graphics.ForeColor = &c00FF00\n"
                                     "p.Graphics.FillRect 0, 0, 2, 2\nPrint p.Graphics.Pixel(1, 1)"},
            true));
    for (auto& r : runs) {
        EXPECT_EQ(r->line(), "&c00FF00");
        EXPECT_EQ(r->wait(), 0);
    }
}

// The command line's refusals name their reason on standard error.
TEST(CommandLine, BadArgumentsAreNamed) {
    auto run = [](const std::string& args, int* status, const std::string& input = "") {
        std::string cmd = "echo '" + input + "' | " + RBSCRIPT_BINARY + " " + args + " 2>&1";
        FILE* p = popen(cmd.c_str(), "r");
        std::string text;
        char buf[256];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
        *status = WEXITSTATUS(pclose(p));
        return text;
    };
    int status = 0;
    EXPECT_EQ(run("-", &status, "Print 6 * 7"), "42\n");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(run("/tmp", &status), "rbscript: cannot read /tmp: it is a directory\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run("/nonexistent/x.rbs", &status),
              "rbscript: cannot read /nonexistent/x.rbs: No such file or directory\n");
    EXPECT_EQ(status, 1);
    std::string text = run("--lsit", &status);
    EXPECT_EQ(text.substr(0, text.find('\n') + 1), "rbscript: unknown option --lsit; did you mean --list?\n");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(run("--help Rotate90", &status),
              "rbscript: no reference entry for Rotate90; close names: Picture.Rotate90KRV (see rbscript --list)\n");
    EXPECT_EQ(status, 1);
    EXPECT_EQ(run("--list zzqqzz", &status), "rbscript: nothing in the vocabulary matches zzqqzz\n");
    EXPECT_EQ(status, 1);
}

// --explain: each plugin call giving its failure value is reported where it
// is made, with its arguments; a call that succeeds says nothing.
TEST(CommandLine, ExplainShowsFailuresWhereTheyHappen) {
    std::string cmd = std::string(RBSCRIPT_BINARY) +
                      " --explain -e 'Dim p As Picture = TestCard(4, 4)\nDim m As New MemoryBlock(3)\n"
                      "Print p.CopyRGBtoMemoryblockKRV(m, 0)\nDim r As Picture = p.Rotate90KRV\n"
                      "Dim t As Picture = p.TransformColorsKRV(Nil, m, m)' 2>&1 >/dev/null";
    FILE* f = popen(cmd.c_str(), "r");
    std::string text;
    char buf[512];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    pclose(f);
    EXPECT_EQ(text,
              "explain: line 3, column 9: Picture.CopyRGBtoMemoryblockKRV(MemoryBlock of 3 bytes, 0) gave False\n"
              "explain: line 5, column 22: Picture.TransformColorsKRV(Nil, MemoryBlock of 3 bytes, MemoryBlock of 3 "
              "bytes) gave Nil; argument 1 (red) is Nil\n");
}

// The README's snippets run as written with a clean ledger, and its list of
// names is what the runner lists now.
TEST_F(HostScripts, ReadmeSnippetsRun) {
    std::string readme = ReadAll(RBSCRIPT_README);
    std::regex block("```rbscript\n([\\s\\S]*?)```");
    int snippets = 0;
    // What a snippet saves lands in a folder of the test's own, removed after.
    std::string dir = testing::TempDir() + "readme_" + std::to_string(getpid());
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << dir;
    for (auto it = std::sregex_iterator(readme.begin(), readme.end(), block); it != std::sregex_iterator(); ++it) {
        std::string out = Run((*it)[1].str(), dir);
        EXPECT_EQ(out.find("line "), std::string::npos) << (*it)[1].str() << "\n" << out;
        ++snippets;
    }
    EXPECT_GT(snippets, 0);
    std::string saved = dir + "/turned.png";
    EXPECT_EQ(access(saved.c_str(), F_OK), 0) << "the README's SavePicture snippet saved nothing";
    std::remove(saved.c_str());
    EXPECT_EQ(rmdir(dir.c_str()), 0) << "a README snippet left something in " << dir;
}

TEST(Listing, ReadmeListIsCurrent) {
    th::Host host;
    host.load(KRV_PICTURE_PLUGIN);
    // The README's list covers this plugin as well as the picture plugin, so both are loaded, in
    // this order.
    host.load(KRV_BUILDSTAMP_PLUGIN);
    std::string readme = ReadAll(RBSCRIPT_README);
    // The markers include the code fence and its newline, so the text between them is the bare
    // listing. An edit to either marker in the README makes the asserts below fail.
    std::string start = "<!-- vocabulary -->\n```\n", end = "```\n<!-- /vocabulary -->";
    size_t a = readme.find(start), b = readme.find(end);
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    // Compared character by character, order and final newline included; the length is the
    // distance between the markers less the start marker itself.
    EXPECT_EQ(readme.substr(a + start.size(), b - a - start.size()), rbs::ListVocabulary(host))
        << "run ./run readme to regenerate the list";
}

}  // namespace
