// Tests of the emulated host, through a small fixture plugin and through its
// services called directly.
#include <gtest/gtest.h>

#include <array>

#include <gdk/gdk.h>

#include <cstdlib>
#include <cstring>
#include <random>

// The service signatures as a plugin calls them; the records are read on the
// host's side (th::abi).
#include "host/rb_plugin.h"
#include "testhost/testhost.h"

using th::Fault;
using th::Host;
using th::Storage;
using th::Type;
using th::Value;

namespace {

// Every test ends with no ledger error and nothing left alive.
void ExpectClean(Host& host) {
    // Comparing with an empty string, not testing a flag, makes a failure print the ledger's own
    // account of what went wrong.
    EXPECT_EQ("", host.ledger().errorText());
    // A default Snapshot holds no objects, so anything still alive counts as a difference. A test
    // therefore has to release all it made, and clear errors it provoked on purpose, before this
    // runs.
    EXPECT_EQ("", host.ledger().diffSince(th::Ledger::Snapshot{}));
}

// GoogleTest builds a new fixture object for each test, so every test has its own Host and its own
// load of the plugin. TearDown runs before the host member is destroyed, which lets the ledger
// still be read.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override { host.load(FIXTURE_PLUGIN); }
    void TearDown() override { ExpectClean(host); }
    Host host;
};

// The sequence of mt19937 is fixed by the standard, so a given seed yields the same pixels on
// every run. The top byte is cleared because the host's reads of a picture leave it out, and the
// values could not compare equal otherwise.
std::vector<uint32_t> RandomPixels(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> v(n);
    for (auto& p : v) p = rng() & 0xFFFFFF;
    return v;
}

// ------------------------------------------------------------ declarations

TEST(Declaration, ParsesNameParametersAndResult) {
    // The text mixes byref with plain parameters, upper and lower case type names, and a comma
    // with no space behind it, so the parser cannot lean on one way of writing.
    th::Declaration d =
        th::parseDeclaration("CountColorsKRV(byref red as memoryblock, x as Integer,byref n as integer) as PaletteKRV");
    EXPECT_EQ("CountColorsKRV", d.name);
    ASSERT_EQ(3u, d.params.size());
    EXPECT_TRUE(d.params[0].byref);
    EXPECT_EQ("red", d.params[0].name);
    EXPECT_EQ(Type::MemoryBlock, d.params[0].type);
    EXPECT_FALSE(d.params[1].byref);
    EXPECT_EQ(Type::Integer, d.params[1].type);
    EXPECT_EQ(Type::Integer, d.params[2].type);
    // A type name that is not built in becomes Object, and the name itself is kept beside it with
    // its spelling unchanged.
    EXPECT_EQ(Type::Object, d.result);
    EXPECT_EQ("PaletteKRV", d.resultTypeName);
}

// Covers a bare name, empty parentheses, a result without a parameter list, and type names in odd
// case such as Memoryblock and DOUBLE.
TEST(Declaration, TypesAndShapes) {
    struct Case {
        const char* text;
        size_t params;
        Type result;
    } cases[] = {
        {"Close", 0, Type::Nil},
        {"Run as boolean", 0, Type::Boolean},
        {"Mem as Memoryblock", 0, Type::MemoryBlock},
        {"Col(i as integer) as color", 1, Type::Color},
        {"F() as DOUBLE", 0, Type::Double},
        {"PicHandleDataKRV as string", 0, Type::String},
        {"NewPicture(width as integer,height as integer) as picture", 2, Type::Picture},
        {"BlendPicturesKRV(source as picture, sourcepercent as double, dest as picture, destpercent as double) as "
         "picture",
         4, Type::Picture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        th::Declaration d = th::parseDeclaration(c.text);
        EXPECT_EQ(c.params, d.params.size());
        EXPECT_EQ(c.result, d.result);
        // Only Close has no result clause, so it is the row that checks hasResult for false.
        EXPECT_EQ(c.result != Type::Nil, d.hasResult());
    }
}

// Each text breaks off or goes wrong at a different point: no name at all, an unclosed list, a
// parameter without "as", an "as" without a type, and a stray word after the result.
TEST(Declaration, RejectsMalformedText) {
    for (const char* bad : {"", "F(", "F(x integer)", "F(x as)", "F as", "F as integer junk", "F(x as integer"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(th::parseDeclaration(bad), th::DeclarationError);
    }
}

// ------------------------------------------------------------ registration

TEST_F(HostTest, CatalogueHoldsEverythingRegistered) {
    EXPECT_EQ(9, host.interfaceVersion());
    ASSERT_EQ(1u, host.classes().size());
    const th::ClassInfo& c = host.classes()[0];
    EXPECT_EQ("CounterTH", c.name);
    EXPECT_EQ(th::kInstanceOffset, c.def->forSystemUse);  // written into the plugin's record
    EXPECT_GT(c.dataSize, 0u);
    EXPECT_TRUE(c.constructor && c.destructor);
    EXPECT_FALSE(c.oldMethodLayout);
    EXPECT_EQ((std::vector<std::string>{"Countable", "Resettable"}), c.interfaces);
    ASSERT_EQ(5u, c.properties.size());
    // The lookup ignores case: "pic" and "Pic" find the same entry.
    EXPECT_TRUE(c.property("pic")->direct());
    EXPECT_EQ(Type::Picture, c.property("Pic")->type);
    // For a direct property param is the offset in CounterRecord: pic sits at 0 and count one
    // pointer further on.
    EXPECT_EQ(0, c.property("Pic")->param);
    EXPECT_EQ(static_cast<intptr_t>(sizeof(void*)), c.property("Count")->param);
    EXPECT_FALSE(c.property("Factor")->direct());
    ASSERT_EQ(4u, c.methods.size());
    // Entries keep the order of gCounterMethods, so index 2 is Value and index 1 is Bump.
    EXPECT_EQ("Value(i as integer) as integer", c.methods[2].declarationText);
    // Value was registered with a setter and Bump with a null one; that alone decides whether a
    // method is assignable.
    EXPECT_TRUE(c.methods[2].assignable());
    EXPECT_FALSE(c.methods[1].assignable());

    ASSERT_EQ(2u, host.extensions().size());
    EXPECT_EQ(3u, host.extensionMethods("Picture").size());
    EXPECT_EQ(1u, host.extensionMethods("GRAPHICS").size());
    // The three ScaleTH overloads count as separate entries, which gives 17 for the plugin's
    // table.
    EXPECT_EQ(17u, host.globals().size());
    EXPECT_EQ("FillBlockTH", host.globals()[8].decl.name);
    EXPECT_TRUE(host.globals()[8].decl.params[0].byref);
}

// Below 5.9, or without a version, the plugin hands its method lists without
// the flags word; the host must read them in that layout.
TEST(HostVersion, OldMethodLayoutBelow59) {
    // 5.9 is the first version with the new layout and 5.8 is still old. The last two rows show
    // that a recent version makes no difference when the version service fails or is absent: the
    // plugin then falls back to the old layout.
    struct Case {
        double version;
        Fault versionFault;
        bool old;
    } cases[] = {
        {2006.05, Fault::None, false}, {5.9, Fault::None, false},       {5.8, Fault::None, true},
        {2006.05, Fault::Fail, true},  {2006.05, Fault::Missing, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.version << " fault " << static_cast<int>(c.versionFault));
        Host host;
        // Version and fault must be in place before load, because the layout is settled while the
        // plugin registers its methods.
        host.setHostVersion(c.version);
        host.setFault("REALGetRBVersion", c.versionFault);
        host.load(FIXTURE_PLUGIN);
        // Odd capitals on purpose, as class names are looked up without regard to case.
        const th::ClassInfo* cls = host.findClass("countERth");
        ASSERT_NE(nullptr, cls);
        EXPECT_EQ(c.old, cls->oldMethodLayout);
        EXPECT_EQ(c.old, host.extensions()[0].oldMethodLayout);
        ASSERT_EQ(4u, cls->methods.size());
        // Later entries are checked, not the first: a host stepping by the wrong entry size could
        // still read entry 0 correctly, and the shift would show only from entry 1 on.
        EXPECT_EQ("Bump(by as integer) as integer", cls->methods[1].declarationText);
        EXPECT_EQ("TagTH(slot as integer) as picture", host.extensions()[0].methods[2].declarationText);
        EXPECT_TRUE(host.extensions()[0].methods[2].assignable());
        // The calls still reach the right functions.
        REALobject obj = host.newInstance("CounterTH");
        // The constructor starts Count at 7, so adding 3 gives 10.
        EXPECT_EQ(Value::integer(10), host.callMethod(obj, "Bump", {Value::integer(3)}));
        host.release(obj);
        // A plain TEST has no fixture TearDown, so the check is made by hand for each host.
        ExpectClean(host);
    }
}

TEST(HostLoad, EveryLoadGetsFreshServiceCaches) {
    {
        // Scoped so that this host and its plugin are gone before the second one loads.
        Host host;
        host.load(FIXTURE_PLUGIN);
        // The copy has to succeed here, so that this load really has looked up newPicture and
        // stored the answer.
        REALpicture p = host.makePicture(3, 2, 0x123456u);
        REALpicture copy = host.callMethod(p, "CopyTH").asPicture();
        EXPECT_NE(nullptr, copy);
        host.release(copy);
        host.release(p);
        ExpectClean(host);
    }
    // A second load of the same file: its service cache is new, so a missing
    // service is seen even though the first load resolved it.
    Host host;
    host.setFault("newPicture", Fault::Missing);
    host.load(FIXTURE_PLUGIN);
    // The host loads the plugin from a copy under another path, which gives each load its own
    // static variables.
    EXPECT_NE(host.plugins()[0].copyPath, FIXTURE_PLUGIN);
    REALpicture p = host.makePicture(3, 2, 0x123456u);
    EXPECT_TRUE(host.callMethod(p, "CopyTH").isNil());
    // The two checks together show what the plugin did: it asked for the service, got nothing, and
    // so never called it.
    EXPECT_EQ(0, host.serviceCount("newPicture"));
    EXPECT_EQ(1u, host.servicesResolved().count("newPicture"));
    host.release(p);
    ExpectClean(host);
}

// ------------------------------------------------------------ calls by name

TEST_F(HostTest, GlobalCallsPassEachType) {
    // In the MixTH row each argument lands in a different range of the sum: 2000 + 0.25 + 0.5 +
    // 30000 - 4000000 = -3967999.25, so swapped or cut arguments change the result. The ScaleTH
    // rows check that the overload is picked by the number and the type of the arguments.
    struct Case {
        const char* name;
        std::vector<Value> args;
        Value expected;
    } cases[] = {
        {"AddTH", {Value::integer(-7), Value::integer(100000)}, Value::integer(99993)},
        {"HalfTH", {Value::dbl(5.0)}, Value::dbl(2.5)},
        {"halfth", {Value::integer(3)}, Value::dbl(1.5)},  // names are case-insensitive; integer widens
        {"NotTH", {Value::boolean(true)}, Value::boolean(false)},
        {"NotTH", {Value::boolean(false)}, Value::boolean(true)},
        {"SwapRBTH", {Value::color(0x00123456)}, Value::color(0x00563412)},
        {"MixTH",
         {Value::integer(2), Value::dbl(0.25), Value::boolean(true), Value::color(3), Value::integer(-4)},
         Value::dbl(2000 + 0.25 + 0.5 + 30000 - 4e6)},
        {"ScaleTH", {Value::integer(3)}, Value::integer(30)},
        {"ScaleTH", {Value::integer(3), Value::integer(4)}, Value::integer(34)},
        {"ScaleTH", {Value::dbl(0.5)}, Value::dbl(50)},
        {"LengthTH", {Value::nil()}, Value::integer(-1)},
        {"DestroyedTH", {}, Value::integer(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares the described values, so a failure prints both sides in readable form.
        EXPECT_EQ(c.expected.describe(), host.callGlobal(c.name, c.args).describe());
    }
}

TEST_F(HostTest, BadCallsAreRefused) {
    EXPECT_THROW(host.callGlobal("NoSuchTH"), th::CallError);
    // One argument is too few for AddTH, and no other function of that name could take the call.
    EXPECT_THROW(host.callGlobal("AddTH", {Value::integer(1)}), th::CallError);
    // An Integer widens to a Double but is not taken for a Boolean.
    EXPECT_THROW(host.callGlobal("NotTH", {Value::integer(1)}), th::CallError);
    EXPECT_THROW(host.callGlobal("FillBlockTH", {Value::nil(), Value::integer(3)}), th::CallError);  // not byref
    // AddTH was registered without a setter, so there is nothing to assign through.
    EXPECT_THROW(host.assign(nullptr, "AddTH", {Value::integer(1)}, Value::integer(2)), th::CallError);
}

TEST_F(HostTest, StringArgumentsAndResults) {
    REALstring s = host.makeString("abc déf", th::kEncodingUTF8);
    // The length counts bytes, not characters: seven characters, with é taking two bytes in UTF-8,
    // make 8.
    EXPECT_EQ(Value::integer(8), host.callGlobal("LengthTH", {Value::string(s)}));
    // Taken after s exists, so the later diff covers only what the call did: one new string, and
    // no reference to s left behind.
    auto snap = host.ledger().snapshot();
    REALstring loud = host.callGlobal("ShoutTH", {Value::string(s)}).asString();
    ASSERT_NE(nullptr, loud);
    EXPECT_EQ("", host.ledger().diffSince(snap, {loud}));
    // The é stays lower case because Shout raises ASCII letters only.
    EXPECT_EQ("ABC DéF", host.text(loud));
    EXPECT_EQ(th::kEncodingUTF8, host.encoding(loud));
    host.release(loud);
    host.release(s);
}

TEST_F(HostTest, ByRefArgumentsComeBack) {
    // block starts as nil and is purely an output; n goes in as the size wanted and comes back as
    // the size the host reports, 5 both ways.
    Value block, n = Value::integer(5);
    auto snap = host.ledger().snapshot();
    host.callGlobal("FillBlockTH", {Value::byRef(block), Value::byRef(n)});
    EXPECT_EQ(Value::integer(5), n);
    // An assertion, not an expectation, because the lines below read block as a MemoryBlock.
    ASSERT_EQ(Type::MemoryBlock, block.type());
    // The one reference to the new block now belongs to the test, which has to release it.
    EXPECT_EQ("", host.ledger().diffSince(snap, {block.asMemoryBlock()}));
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3, 4, 5}), host.bytes(block.asMemoryBlock()));
    host.release(block.asMemoryBlock());
}

// ------------------------------------------------------------ instances

TEST_F(HostTest, InstancePropertiesMethodsAndSetters) {
    REALobject obj = host.callGlobal("NewCounterTH").asObject();  // via PluginNewInstance
    ASSERT_NE(nullptr, obj);
    // The plugin hands its only reference on to the caller and keeps none.
    EXPECT_EQ(1, host.refCount(obj));
    EXPECT_EQ("CounterTH", host.classOf(obj)->name);
    // Constructor values, and zeros elsewhere.
    EXPECT_EQ(Value::integer(7), host.getProperty(obj, "Count"));
    EXPECT_EQ(Value::dbl(1.5), host.getProperty(obj, "Factor"));
    EXPECT_EQ(Value::boolean(false), host.getProperty(obj, "Flag"));
    EXPECT_TRUE(host.getProperty(obj, "Pic").isNil());

    host.setProperty(obj, "Count", Value::integer(-40));
    host.setProperty(obj, "Flag", Value::boolean(true));
    host.setProperty(obj, "Tint", Value::color(0xABCDEF));
    host.setProperty(obj, "Factor", Value::dbl(3.0));  // the setter doubles it
    EXPECT_EQ(Value::integer(-40), host.getProperty(obj, "count"));
    EXPECT_EQ(Value::boolean(true), host.getProperty(obj, "Flag"));
    EXPECT_EQ(Value::color(0xABCDEF), host.getProperty(obj, "Tint"));
    // Factor goes through SetFactor, so the 3.0 set above reads as 6.0; a host that stored it
    // directly would give 3.0.
    EXPECT_EQ(Value::dbl(6.0), host.getProperty(obj, "Factor"));
    // Direct fields sit at the record offset the plugin reads.
    int32_t count;
    // Copies the bytes out of the raw record, past the pic pointer that comes before count, to
    // check the host's idea of the layout without asking the host.
    memcpy(&count, static_cast<char*>(host.instanceRecord(obj)) + sizeof(void*), 4);
    EXPECT_EQ(-40, count);
    EXPECT_EQ(Value::integer(-38), host.callMethod(obj, "Bump", {Value::integer(2)}));

    // The setter receives the index first and the value last. If they were swapped, index 99 would
    // be ignored and slot 2 would still read 0.
    host.assign(obj, "Value", {Value::integer(2)}, Value::integer(99));
    EXPECT_EQ(Value::integer(99), host.callMethod(obj, "Value", {Value::integer(2)}));
    // The neighbouring slot is still 0, so the write reached only the slot named.
    EXPECT_EQ(Value::integer(0), host.callMethod(obj, "Value", {Value::integer(1)}));
    // Nothing narrows a Double to an Integer, even though the other direction is allowed.
    EXPECT_THROW(host.setProperty(obj, "Count", Value::dbl(1.5)), th::CallError);

    host.release(obj);
    // The count went from 0 to 1, so the single release destroyed the object and ran the
    // destructor exactly once.
    EXPECT_EQ(Value::integer(1), host.callGlobal("DestroyedTH"));  // destructor ran
    EXPECT_FALSE(host.ledger().alive(obj));
}

// An object-typed direct field owns one reference; the destructor, not the
// host, releases it.
TEST_F(HostTest, ObjectPropertyHoldsOneReference) {
    REALobject obj = host.newInstance("CounterTH");
    // One picture of each storage kind; the widths 5 and 8 differ, so PicWidth shows which one the
    // field holds.
    REALpicture a = host.makePicture(5, 3, 0u), b = host.makePicture(8, 2, 0u, Storage::Memory);
    host.setProperty(obj, "Pic", Value::picture(a));
    // One reference is the test's and one the field's.
    EXPECT_EQ(2, host.refCount(a));
    EXPECT_EQ(Value::integer(5), host.callMethod(obj, "PicWidth"));
    host.setProperty(obj, "Pic", Value::picture(a));  // same value again
    // Setting the value already held must come out even: the new reference and the release of the
    // old one cancel.
    EXPECT_EQ(2, host.refCount(a));
    host.setProperty(obj, "Pic", Value::picture(b));
    // Replacing a by b gives back the field's reference to a and takes one to b.
    EXPECT_EQ(1, host.refCount(a));
    EXPECT_EQ(2, host.refCount(b));
    EXPECT_EQ(Value::picture(b), host.getProperty(obj, "Pic"));
    EXPECT_EQ(2, host.refCount(b));  // reading lends, adds nothing
    host.callMethod(obj, "Close");
    // Close runs the plugin's destructor function by name, which drops the field's reference while
    // the instance itself lives on.
    EXPECT_EQ(1, host.refCount(b));
    host.release(obj);  // Close already cleared the field
    EXPECT_EQ(1, host.refCount(b));
    // Destroyed without Close: the destructor releases the field, the host does not.
    REALobject other = host.newInstance("CounterTH");
    host.setProperty(other, "Pic", Value::picture(a));
    host.release(other);
    // Back to the test's own reference. A host that released the field as well would have taken
    // this to 0 and destroyed the picture.
    EXPECT_EQ(1, host.refCount(a));
    host.release(a);
    host.release(b);
}

// ------------------------------------------------------------ extensions

TEST_F(HostTest, PictureExtensionMethods) {
    // Both storage kinds have to give the same result, since the plugin only asks the host to draw
    // and never reads pixels itself.
    for (Storage s : {Storage::Drawable, Storage::Memory}) {
        SCOPED_TRACE(static_cast<int>(s));
        std::vector<uint32_t> px = RandomPixels(7 * 5, 3);
        REALpicture p = host.makePicture(7, 5, px, s);
        EXPECT_EQ(Value::integer(35), host.callMethod(p, "AreaTH"));
        auto snap = host.ledger().snapshot();
        // Clears the counts left by AreaTH, so the list of services below belongs to CopyTH alone.
        host.resetServiceCounts();
        REALpicture copy = host.callMethod(p, "CopyTH").asPicture();
        ASSERT_NE(nullptr, copy);
        EXPECT_EQ("", host.ledger().diffSince(snap, {copy}));  // graphics released, p unchanged
        // The copy comes from newPicture, so it is a drawable even when the source lives in
        // memory.
        EXPECT_EQ(Storage::Drawable, host.storage(copy));
        // held gives the pixels as a pixmap would keep them; comparing with px itself would fail
        // on a 16-bit screen.
        EXPECT_EQ(host.held(px), host.pixels(copy));
        // The lock taken for the size has been given back.
        EXPECT_EQ(0, host.descriptionLocks(p));
        // The names come sorted, with capitals before small letters, so a service added to
        // PictureCopy must be put in at its sorted place.
        EXPECT_EQ((std::vector<std::string>{"REALDrawPicturePrimitive", "REALUnlockObject", "lockPictureDescription",
                                            "newPicture", "pluginPictureGraphicsGetter", "unlockPictureDescription"}),
                  host.servicesUsed());
        host.release(copy);
        host.release(p);
    }
    REALpicture p = host.makePicture(2, 2, 0u), v = host.makePicture(1, 1, 0u);
    // p and v are different pictures, so a setter called with receiver and value exchanged makes
    // TagOkTH answer false.
    host.assign(p, "TagTH", {Value::integer(5)}, Value::picture(v));
    EXPECT_EQ(Value::boolean(true),
              host.callGlobal("TagOkTH", {Value::picture(p), Value::integer(5), Value::picture(v)}));
    // Fetched straight from the host, so the test owns this graphics and has to release it.
    REALgraphics g = host.service<REALgraphics (*)(REALpicture)>("pluginPictureGraphicsGetter")(p);
    EXPECT_EQ(p, host.graphicsPicture(g));
    EXPECT_TRUE(host.callMethod(g, "NopTH").isNil());
    EXPECT_THROW(host.callMethod(g, "AreaTH"), th::CallError);  // a Picture method, not graphics
    host.release(g);
    host.release(v);
    host.release(p);
}

// ------------------------------------------------------------ ledger

TEST_F(HostTest, LedgerRecordsBadReleases) {
    REALpicture p = host.makePicture(2, 2, 0u);
    // Two references now, which makes both releases in OverRelease legitimate.
    host.retain(p);
    EXPECT_EQ(2, host.refCount(p));
    host.callGlobal("OverReleaseTH", {Value::picture(p)});  // two releases: destroyed
    EXPECT_FALSE(host.ledger().alive(p));
    EXPECT_TRUE(host.ledger().errors().empty());
    // This one has a single reference: the first release destroys it and the second finds nothing
    // to release, which is recorded as an error.
    REALpicture q = host.makePicture(2, 2, 0u);
    host.callGlobal("OverReleaseTH", {Value::picture(q)});  // one too many
    ASSERT_EQ(1u, host.ledger().errors().size());
    // The message names the service that was misused and where the object came from, so a failing
    // test elsewhere can be traced to its cause.
    EXPECT_NE(std::string::npos, host.ledger().errors()[0].find("REALUnlockObject"));
    EXPECT_NE(std::string::npos, host.ledger().errors()[0].find("created by test"));
    // Errors provoked on purpose have to go, or TearDown would fail the test.
    host.ledger().clearErrors();

    // Its address is one the host never handed out as an object. Release, retain and unlock must
    // each record one error for it, which makes three.
    int never = 0;
    host.service<RB_REALUnlockObject>("REALUnlockObject")(reinterpret_cast<REALobject>(&never));
    host.service<RB_REALLockObject>("REALLockObject")(reinterpret_cast<REALobject>(&never));
    host.service<RB_unlockPictureDescription>("unlockPictureDescription")(reinterpret_cast<REALpicture>(&never));
    EXPECT_EQ(3u, host.ledger().errors().size());
    EXPECT_NE(std::string::npos, host.ledger().errors()[0].find("never made"));
    host.ledger().clearErrors();
}

TEST_F(HostTest, LedgerChecksDescriptionLocks) {
    auto lock = host.service<void (*)(REALpicture, th::abi::PictureDescription*)>("lockPictureDescription");
    auto unlock = host.service<RB_unlockPictureDescription>("unlockPictureDescription");
    REALpicture p = host.makePicture(4, 3, 0u);
    th::abi::PictureDescription d;
    // Filled with a pattern beforehand, so a byte the host leaves unwritten shows up as 0xAB,
    // above all in the padding.
    memset(&d, 0xAB, sizeof d);
    lock(p, &d);
    lock(p, &d);
    // Locks nest: each call adds one, and each needs its own unlock.
    EXPECT_EQ(2, host.descriptionLocks(p));
    EXPECT_EQ(th::abi::kStorageDrawable, d.storageKind);
    // The handle is the picture's real pixmap, not a copy made for the lock.
    EXPECT_EQ(static_cast<void*>(host.pixmap(p)), d.dataHandle);
    EXPECT_EQ(4, d.width);
    EXPECT_EQ(3, d.height);
    EXPECT_EQ(th::Host::screenDepth(), d.depth);  // the X server's: 16 or 24
    EXPECT_EQ(0, d.transparent);
    for (uint8_t pad : d.padding) EXPECT_EQ(0, pad);  // every byte written
    // Twelve mask pixels for the 4 by 3 picture. Having a mask is what turns transparent from 0 to
    // 1 in the next description.
    host.setMask(p, std::vector<uint32_t>(12, 0));
    lock(p, &d);
    EXPECT_EQ(1, d.transparent);
    // Three unlocks for the three locks on p: two before the mask was set and one after.
    unlock(p);
    unlock(p);
    unlock(p);
    EXPECT_TRUE(host.ledger().errors().empty());
    REALpicture m = host.makePicture(2, 5, 0u, Storage::Memory);
    lock(m, &d);
    EXPECT_EQ(1, d.storageKind);  // not a drawable: readers must clone it
    EXPECT_EQ(2, d.width);
    EXPECT_EQ(5, d.height);
    unlock(m);
    host.release(m);
    unlock(p);  // more unlocks than locks
    EXPECT_EQ(1u, host.ledger().errors().size());
    lock(p, &d);
    host.release(p);  // destroyed while locked
    // The error from the extra unlock has not been cleared, so destroying a locked picture brings
    // the total to 2.
    EXPECT_EQ(2u, host.ledger().errors().size());
    host.ledger().clearErrors();
}

TEST_F(HostTest, SnapshotDiffNamesEveryDifference) {
    // Made before the snapshot, so it stands for an object that a call should leave unchanged.
    REALpicture kept = host.makePicture(1, 1, 0u);
    auto snap = host.ledger().snapshot();
    EXPECT_TRUE(host.ledger().onlyNewSince(snap));
    REALmemoryBlock fresh = host.makeMemoryBlock(4);
    // Passing fresh tells the ledger that this object is expected to be new; without it, the same
    // state counts as a difference.
    EXPECT_TRUE(host.ledger().onlyNewSince(snap, {fresh}));
    EXPECT_FALSE(host.ledger().onlyNewSince(snap));  // a new object not expected
    // An extra reference to an old object is reported with both counts, although nothing was
    // created or destroyed.
    host.retain(kept);
    std::string diff = host.ledger().diffSince(snap, {fresh});
    EXPECT_NE(std::string::npos, diff.find("had 1 references, now 2"));
    // A new object is expected to carry exactly one reference, so a second one is reported even
    // when the object itself is expected.
    host.retain(fresh);
    EXPECT_NE(std::string::npos, host.ledger().diffSince(snap, {fresh}).find("expected new with 1 reference"));
    // Counts objects, not references: kept and fresh have two references each, yet the answer is
    // 2.
    EXPECT_EQ(2u, host.ledger().liveCount());
    // Each object was made once and retained once, so each takes two releases.
    host.release(fresh);
    host.release(fresh);
    host.release(kept);
    host.release(kept);
}

// ------------------------------------------------------------ faults

TEST_F(HostTest, FailingServicesGiveNil) {
    struct Case {
        const char* service;
        const char* call;
    } cases[] = {
        {"newPicture", "CopyTH"},
        {"lockPictureDescription", "AreaTH"},
    };
    REALpicture p = host.makePicture(3, 3, 0xFFFFFFu);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        host.setFault(c.service, Fault::Fail);
        auto snap = host.ledger().snapshot();
        host.resetServiceCounts();
        Value r = host.callMethod(p, c.call);
        // CopyTH gives an object and so nil, whereas AreaTH is declared as an integer and answers
        // with a number, here 0.
        EXPECT_TRUE(r.isNil() || r == Value::integer(0));
        EXPECT_EQ(1, host.serviceCount(c.service));  // resolved and called, answered nothing
        EXPECT_EQ("", host.ledger().diffSince(snap));
        // Faults stay set until cleared; without this the next case would run with two failing
        // services.
        host.clearFaults();
    }
    host.setFault("REALBuildString", Fault::Fail);
    REALstring s = host.makeString("x");
    EXPECT_TRUE(host.callGlobal("ShoutTH", {Value::string(s)}).isNil());
    host.setFault("REALBuildPictureFromBuffer", Fault::Missing);
    // A service marked Missing looks the same to the caller as a name the host does not know, and
    // the other services still resolve.
    EXPECT_EQ(nullptr, host.resolve("REALBuildPictureFromBuffer"));
    EXPECT_NE(nullptr, host.resolve("newPicture"));
    EXPECT_EQ(nullptr, host.resolve("NoSuchService"));
    host.release(s);
    host.release(p);
}

// A sweep over the services a call uses, each failing or missing on a fresh
// load: the call gives nil or a well-formed picture and leaks nothing.
TEST(FaultSweep, CopyThroughEveryFailingService) {
    // The list is gathered from a run without faults, so the sweep follows CopyTH when its set of
    // services changes.
    std::vector<std::string> used;
    {
        Host host;
        host.load(FIXTURE_PLUGIN);
        REALpicture p = host.makePicture(4, 3, 0x336699u, Storage::Memory);
        // The copy is released inside the measured call, so nothing is left over; REALUnlockObject
        // is on the list anyway, since the plugin releases its graphics with it.
        used = host.servicesUsedBy([&] { host.release(host.callMethod(p, "CopyTH").asPicture()); });
        host.release(p);
        ExpectClean(host);
    }
    // Guards the loop below: with an empty list it would run no case and still pass.
    ASSERT_EQ(6u, used.size());
    for (const std::string& service : used) {
        if (service == "REALUnlockObject" || service == "unlockPictureDescription")
            continue;  // releases: leaks by design
        for (Fault f : {Fault::Fail, Fault::Missing}) {
            SCOPED_TRACE(service + (f == Fault::Fail ? " fails" : " missing"));
            // A fresh host for each fault, because a plugin that had already resolved the service
            // would not notice that it is missing.
            Host host;
            host.setFault(service, f);
            host.load(FIXTURE_PLUGIN);
            REALpicture p = host.makePicture(4, 3, 0x336699u, Storage::Memory);
            auto snap = host.ledger().snapshot();
            REALpicture copy = host.callMethod(p, "CopyTH").asPicture();
            // A copy can still come back, for instance when the graphics is refused and the new
            // picture stays undrawn. So its size is checked and its pixels are not.
            if (copy) {
                EXPECT_EQ("", host.ledger().diffSince(snap, {copy}));
                EXPECT_EQ(4, host.width(copy));
                host.release(copy);
            }
            // With the copy released, or never made, the ledger has to be back where it stood
            // before the call.
            EXPECT_EQ("", host.ledger().diffSince(snap));
            // Every way out of PictureCopy has to give back the description lock, including those
            // where no picture was made.
            EXPECT_EQ(0, host.descriptionLocks(p));
            host.release(p);
            ExpectClean(host);
        }
    }
}

// ------------------------------------------------------------ pictures

// A pass meant for one depth (depth16_display.sh asks for 16) runs on it.
TEST(Screen, HasTheDepthThePassAskedFor) {
    const char* asked = getenv("KRV_SCREEN_DEPTH");
    // An ordinary run does not set the variable and skips, so the test can fail only in a pass
    // that chose its depth.
    if (!asked) GTEST_SKIP() << "no depth asked for";
    EXPECT_EQ(atoi(asked), th::Host::screenDepth());
}

// The colour bits a pixmap of the screen's depth keeps of each channel:
// red, green, blue.
std::array<int, 3> ScreenBits() {
    return th::Host::screenDepth() == 16 ? std::array<int, 3>{5, 6, 5} : std::array<int, 3>{8, 8, 8};
}

// Cuts each channel of a colour word down to its top bits, so two words can be compared on just
// the part a pixmap stores. With 5-6-5, 0x123456 becomes 0x103450.
uint32_t KeptBits(uint32_t word, std::array<int, 3> bits) {
    // Shifting right and back left clears the low bits: 0x56 with 5 bits gives 0x50. With 8 bits
    // the shift is zero and the channel stays as it is.
    auto top = [](uint32_t v, int n) { return (v & 0xFF) >> (8 - n) << (8 - n); };
    return top(word >> 16, bits[0]) << 16 | top(word >> 8, bits[1]) << 8 | top(word, bits[2]);
}

// Memory keeps every bit; a pixmap of the screen's depth every bit it has
// room for (all 24, or the top 5-6-5 at depth 16), and what it gives back
// it holds again unchanged.
TEST_F(HostTest, PixelsRoundTripAsTheServerHoldsThem) {
    for (Storage s : {Storage::Drawable, Storage::Memory}) {
        SCOPED_TRACE(static_cast<int>(s));
        std::vector<uint32_t> px = RandomPixels(121 * 127, 7);
        REALpicture p = host.makePicture(121, 127, px, s);
        EXPECT_EQ(s, host.storage(p));
        EXPECT_EQ(121, host.width(p));
        EXPECT_EQ(127, host.height(p));
        const std::vector<uint32_t> got = host.pixels(p);
        if (s == Storage::Memory) {
            // In memory the pixels come back exactly; the screen's depth has no influence.
            EXPECT_EQ(px, got);
        } else {
            const auto bits = ScreenBits();
            // An assertion, since the loop indexes got by the size of px.
            ASSERT_EQ(px.size(), got.size());
            for (size_t i = 0; i < px.size(); ++i)
                ASSERT_EQ(KeptBits(px[i], bits), KeptBits(got[i], bits)) << "pixel " << i;
            // Storing what was read changes nothing more: bits are lost on the first pass only.
            EXPECT_EQ(got, host.held(got));
        }
        host.release(p);
    }
}

// Pixmaps of an ARGB visual keep each word's top byte as alpha, which the
// host's own reads leave out; the description gives the pixmap's depth.
// Small pictures go through the socket, large ones through shared memory.
TEST_F(HostTest, PixmapsOfEitherDepthKeepTheirPixels) {
    auto newPicture = host.service<RB_newPicture>("newPicture");
    auto lock = host.service<void (*)(REALpicture, th::abi::PictureDescription*)>("lockPictureDescription");
    auto unlock = host.service<RB_unlockPictureDescription>("unlockPictureDescription");
    // The second pixel of the top row as the server holds it.
    auto heldWord = [&](REALpicture p) {
        // Reads straight from the server through GDK, past the host's own conversion, so the top
        // byte can be seen as well. The call returns an image the caller owns, hence the unref.
        GdkImage* image = gdk_drawable_get_image(host.pixmap(p), 0, 0, 2, 1);
        // A failed read gives a recognisable word in place of a crash.
        const uint32_t word = image ? gdk_image_get_pixel(image, 1, 0) : 0xDEADBEEF;
        if (image) g_object_unref(image);
        return word;
    };
    const int screen = th::Host::screenDepth();
    // A pixel word as a pixmap of that depth holds it: 5-6-5 at 16.
    auto word = [](int depth, uint32_t w) {
        // Shifts drop the low bits of each channel and pack the rest: 0x102030 gives red 2, green
        // 8 and blue 6, that is 2 << 11 | 8 << 5 | 6 = 0x1106. At other depths the word is used as
        // it is.
        return depth != 16 ? w : (w >> 19 & 31) << 11 | (w >> 10 & 63) << 5 | (w >> 3 & 31);
    };
    // Eight combinations: two depths, with and without a colormap, and a small and a large side.
    // Side 3 takes the socket path and 260 the shared memory one.
    for (int depth : {screen, 32})
        for (bool colormaps : {true, false})
            for (int side : {3, 260}) {
                SCOPED_TRACE(testing::Message()
                             << "depth " << depth << (colormaps ? ", colormap" : ", no colormap") << ", side " << side);
                // The screen's own depth is asked for by its constant, not by the number found on
                // this display.
                host.setPixmapDepth(depth == screen ? th::kScreenDepth : depth);
                host.setPictureColormaps(colormaps);
                // Seeded by the side, so each combination of the same size works on the same
                // words.
                std::mt19937 rng(side);
                std::vector<uint32_t> words(size_t(side) * side);
                // All 32 bits are random here, unlike in RandomPixels, because the top byte has to
                // be followed as alpha.
                for (uint32_t& w : words) w = rng();
                REALpicture p = host.makePicture(side, side, words);
                th::abi::PictureDescription d;
                lock(p, &d);
                EXPECT_EQ(depth, d.depth);
                unlock(p);
                EXPECT_EQ(depth, gdk_drawable_get_depth(host.pixmap(p)));
                const std::vector<uint32_t> rgb = host.held(words);
                // At 24 and 32 bits nothing of the colour may be lost, so held itself is checked
                // against the plain low 24 bits.
                if (depth != 16) {
                    std::vector<uint32_t> exact = words;
                    for (uint32_t& w : exact) w &= 0xFFFFFF;
                    EXPECT_EQ(exact, rgb);
                }
                EXPECT_EQ(rgb, host.pixels(p));
                // Masks out what the depth cannot hold: the top byte means nothing at 24 bits, and
                // only the low 16 bits count at depth 16.
                const uint32_t kept = depth == 32 ? 0xFFFFFFFFu : depth == 24 ? 0xFFFFFFu : 0xFFFFu;
                // words[1] is the second pixel of the top row, the one heldWord reads.
                EXPECT_EQ(word(depth, words[1]) & kept, heldWord(p) & kept);

                // Filled, a picture's alpha is the colour word's top byte.
                host.release(p);
                p = host.makePicture(side, side, 0x80102030u);
                // held converts a list, so one pixel is converted and repeated over the whole
                // picture.
                EXPECT_EQ(std::vector<uint32_t>(size_t(side) * side, host.held({0x102030})[0]), host.pixels(p));
                EXPECT_EQ(word(depth, 0x80102030u) & kept, heldWord(p) & kept);
                REALpicture made = newPicture(side, side, 32);
                // The last argument of newPicture is 32 in every round, yet the pixmap gets the
                // depth set on the host.
                EXPECT_EQ(depth, gdk_drawable_get_depth(host.pixmap(made)));
                EXPECT_EQ(std::vector<uint32_t>(size_t(side) * side, 0), host.pixels(made));
                host.release(made);
                // Buffers build at the screen's depth; drawing crosses depths.
                std::vector<uint32_t> bgrx(words.begin(), words.end());
                REALpicture built = host.service<RB_REALBuildPictureFromBuffer>("REALBuildPictureFromBuffer")(
                    side, side, kBufferLayoutBGRX, bgrx.data(), 4 * side);
                ASSERT_NE(nullptr, built);
                EXPECT_EQ(screen, gdk_drawable_get_depth(host.pixmap(built)));
                // The extra argument asks for the pixels as the screen's depth holds them, since
                // built is made at that depth even when p is not.
                const std::vector<uint32_t> onScreen = host.held(words, true);
                EXPECT_EQ(onScreen, host.pixels(built));
                REALgraphics g = host.service<REALgraphics (*)(REALpicture)>("pluginPictureGraphicsGetter")(p);
                Rect16 whole = {0, 0, static_cast<int16_t>(side), static_cast<int16_t>(side)};
                host.service<RB_REALDrawPicturePrimitive>("REALDrawPicturePrimitive")(g, built, &whole, 0);
                // At depth 32, p could hold more than a 16-bit screen, but it now shows what built
                // had kept: the bits were lost before the drawing.
                EXPECT_EQ(onScreen, host.pixels(p));
                // The graphics holds a reference to p, so it has to be released too before p can
                // go.
                host.release(g);
                host.release(built);
                host.release(p);
            }
}

TEST_F(HostTest, NewPicturesAreBlackAndSized) {
    auto newPicture = host.service<RB_newPicture>("newPicture");
    REALpicture p = newPicture(9, 4, 32);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(std::vector<uint32_t>(36, 0), host.pixels(p));
    host.release(p);
    // A zero or negative side gives no picture, and neither does a width of 40000, which is beyond
    // the 32767 a signed 16-bit coordinate can hold. Nothing is created, so there is nothing to
    // release.
    for (auto wh : {std::pair{0, 4}, {4, 0}, {-1, 3}, {40000, 2}})
        EXPECT_EQ(nullptr, newPicture(wh.first, wh.second, 32));
}

TEST_F(HostTest, BufferPicturesKeepTheBytesHandedOver) {
    REALpicture p =
        host.callGlobal("SolidTH", {Value::color(0x102030), Value::integer(3), Value::integer(2)}).asPicture();
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(host.held(std::vector<uint32_t>(6, 0x102030), true), host.pixels(p));
    // Of each pixel the host also keeps the original bytes, so the fourth one, lost in a 24-bit
    // pixmap, can still be checked. It carries the column and runs 0, 1, 2 in both rows, which
    // shows that the rows were not mixed up.
    const std::vector<uint8_t>* kept = host.keptBuffer(p);
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ((std::vector<uint8_t>{0x30, 0x20, 0x10, 0, 0x30, 0x20, 0x10, 1, 0x30, 0x20, 0x10, 2,
                                    0x30, 0x20, 0x10, 0, 0x30, 0x20, 0x10, 1, 0x30, 0x20, 0x10, 2}),
              *kept);
    REALpicture made = host.makePicture(1, 1, 0u);
    // Only pictures built from a buffer have kept bytes.
    EXPECT_EQ(nullptr, host.keptBuffer(made));
    host.release(made);
    host.release(p);

    auto build = host.service<RB_REALBuildPictureFromBuffer>("REALBuildPictureFromBuffer");
    // Each row has two pixels, 8 bytes, and then 8 bytes of padding. The zero words are that
    // padding and must not turn up in the picture.
    uint32_t buf[8] = {0x11223344, 0x55667788, 0, 0, 0x99AABBCC, 0xDDEEFF00, 0, 0};
    REALpicture q = build(2, 2, kBufferLayoutBGRX, buf, 16);  // rows 16 bytes apart
    EXPECT_EQ(host.held({0x223344, 0x667788, 0xAABBCC, 0xEEFF00}, true), host.pixels(q));
    // 2 by 2 pixels of 4 bytes: the kept copy is packed, without the padding between rows.
    EXPECT_EQ(16u, host.keptBuffer(q)->size());
    host.release(q);
    EXPECT_EQ(nullptr, build(2, 2, 3, buf, 16));  // unknown layout
    EXPECT_EQ(nullptr, build(2, 2, kBufferLayoutBGRX, buf, 4));  // rows overlap
    EXPECT_EQ(nullptr, build(2, 2, kBufferLayoutBGRX, nullptr, 8));
}

// With the kept copy off the rows go straight from the buffer to the pixmap:
// rows apart by whole words or not, small or through shared memory.
TEST_F(HostTest, BufferPicturesWithoutTheKeptCopyStillShowTheBuffer) {
    host.setKeepBufferBytes(false);
    auto build = host.service<RB_REALBuildPictureFromBuffer>("REALBuildPictureFromBuffer");
    // offset moves the start of the pixels within the array, so the builder can be given an
    // address that is not aligned to a word.
    struct Case {
        int w, h, rowBytes, offset;
    };
    // In turn: tightly packed rows, rows 14 bytes apart and so not whole words, packed rows from
    // an odd address, and a large picture with one spare word after each 1200 bytes of pixels.
    for (const Case& c : {Case{3, 2, 12, 0}, Case{3, 2, 14, 0}, Case{3, 2, 12, 1}, Case{300, 260, 1204, 0}}) {
        // The 8 extra bytes leave room for the shifted start, so the last row still lies inside
        // the array.
        std::vector<uint8_t> bytes(size_t(c.rowBytes) * c.h + 8, 0);
        std::vector<uint32_t> want;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                // Gives the pixels differing colours, so a shifted row or column shows: at x = 1,
                // y = 1 it is 7919 + 104729 = 112648, or 0xAB01B808 with the top byte added. That
                // byte has to be ignored, so want leaves it out.
                const uint32_t word = 0xAB000000u | uint32_t(x * 7919 + y * 104729) % 0x1000000;
                // Copied by memcpy, because with an odd offset or a 14-byte row the address is not
                // aligned for a 32-bit store.
                memcpy(&bytes[c.offset + size_t(y) * c.rowBytes + 4 * x], &word, 4);
                want.push_back(word & 0xFFFFFF);
            }
        REALpicture p = build(c.w, c.h, kBufferLayoutBGRX, bytes.data() + c.offset, c.rowBytes);
        ASSERT_NE(nullptr, p) << c.w << " " << c.rowBytes;
        EXPECT_EQ(host.held(want, true), host.pixels(p)) << c.w << " " << c.rowBytes << " " << c.offset;
        // Confirms that the setting took effect and the picture really came by the direct route.
        EXPECT_EQ(nullptr, host.keptBuffer(p));
        host.release(p);
    }
}

TEST_F(HostTest, DrawingScalesAndClipsIntoTheRectangle) {
    auto graphicsOf = host.service<REALgraphics (*)(REALpicture)>("pluginPictureGraphicsGetter");
    auto draw = host.service<RB_REALDrawPicturePrimitive>("REALDrawPicturePrimitive");
    for (Storage s : {Storage::Drawable, Storage::Memory}) {
        REALpicture src = host.makePicture(2, 1, {0xFF0000, 0x0000FF}, s);
        REALpicture dst = host.makePicture(3, 2, 0x00FF00u);
        REALgraphics g = graphicsOf(dst);
        EXPECT_EQ(2, host.refCount(dst));  // the graphics holds its picture
        Rect16 r = {1, -1, 3, 3};  // 4 wide from x=-1, 2 high from y=1
        draw(g, src, &r, 0);
        // Two pixels stretched over four columns give red at x = -1 and 0 and blue at 1 and 2.
        // Column -1 is cut off, so the row reads red, blue, blue. The rectangle begins at y = 1,
        // so the top row stays green, and its second row lies below the picture.
        EXPECT_EQ((std::vector<uint32_t>{0x00FF00, 0x00FF00, 0x00FF00, 0xFF0000, 0x0000FF, 0x0000FF}),
                  host.pixels(dst));
        // The same size, shifted up and left: only the bottom-right pixel lands.
        REALpicture src2 = host.makePicture(2, 2, {1, 2, 3, 4}, s);
        Rect16 shifted = {-1, -1, 1, 1};
        draw(g, src2, &shifted, 0);
        // Pixel (1, 1) of the source, value 4, lands at (0, 0) and the other three fall outside.
        // The expected list goes through held because so small a value does not survive on a
        // 16-bit screen.
        EXPECT_EQ(host.held({4, 0x00FF00, 0x00FF00, 0xFF0000, 0x0000FF, 0x0000FF}), host.pixels(dst));
        host.release(g);
        // The graphics gave its reference back when it was released.
        EXPECT_EQ(1, host.refCount(dst));
        host.release(dst);
        host.release(src);
        host.release(src2);
    }
}

TEST_F(HostTest, MasksAreMadeOnlyOnRequest) {
    auto getMask = host.service<RB_REALGetPictureMask>("REALGetPictureMask");
    REALpicture p = host.makePicture(3, 2, 0x808080u);
    // Without the request flag a picture that has no mask answers null, and asking must not create
    // one.
    EXPECT_EQ(nullptr, getMask(p, false));
    EXPECT_EQ(nullptr, host.mask(p));
    REALpicture m = getMask(p, true);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(2, host.refCount(m));  // the picture's and the caller's
    // A mask made on request starts out white all over.
    EXPECT_EQ(std::vector<uint32_t>(6, 0xFFFFFF), host.pixels(m));
    // Now that the mask exists it is returned without the flag. This call hands out a reference of
    // its own, which is why two releases follow.
    EXPECT_EQ(m, getMask(p, false));
    host.release(m);
    host.release(m);
    EXPECT_EQ(1, host.refCount(m));
    // The mask set here belongs to the picture alone: the test gets the pointer but has no
    // reference of its own to release.
    REALpicture given = host.setMask(p, {1, 2, 3, 4, 5, 6});
    EXPECT_FALSE(host.ledger().alive(m));  // replaced
    EXPECT_EQ(given, host.mask(p));
    host.release(p);
    EXPECT_FALSE(host.ledger().alive(given));  // went with its picture
}

// ------------------------------------------------------------ MemoryBlocks

TEST_F(HostTest, MemoryBlocksWithAndWithoutSize) {
    auto newBlock = host.service<RB_newMemoryBlock>("newMemoryBlock");
    auto ptrOf = host.service<RB_memoryBlockGetPtr>("memoryBlockGetPtr");
    auto sizeOf = host.service<RB_memoryBlockGetSize>("memoryBlockGetSize");
    auto view = host.service<RB_PtrToMemoryBlock>("PtrToMemoryBlock");
    REALmemoryBlock m = newBlock(6);
    EXPECT_EQ(6, sizeOf(m));
    EXPECT_EQ(std::vector<uint8_t>(6, 0), host.bytes(m));
    // The pointer leads to the block's own storage, so a write through it is seen by the host.
    static_cast<uint8_t*>(ptrOf(m))[5] = 9;
    EXPECT_EQ(9, host.bytes(m)[5]);
    uint8_t outside[3] = {4, 5, 6};
    REALmemoryBlock v = view(outside);
    // A block laid over foreign memory does not know its size and reports -1.
    EXPECT_EQ(-1, sizeOf(v));
    // The view uses the array itself, not a copy. The array is on the stack, so releasing the view
    // must not free it.
    EXPECT_EQ(outside, ptrOf(v));
    EXPECT_EQ(Value::integer(-1), host.callGlobal("BlockSizeTH", {Value::memoryBlock(v)}));
    EXPECT_EQ(Value::integer(6), host.callGlobal("BlockSizeTH", {Value::memoryBlock(m)}));
    // A negative size and a null address both give no block.
    EXPECT_EQ(nullptr, newBlock(-1));
    EXPECT_EQ(nullptr, view(nullptr));
    REALmemoryBlock t = host.makeMemoryBlock({7, 8});
    EXPECT_EQ(2, sizeOf(t));
    EXPECT_EQ(8, host.data(t)[1]);
    for (auto b : {m, v, t}) host.release(b);
}

// ------------------------------------------------------------ strings

TEST_F(HostTest, BuiltStringsAreRawUntilTagged) {
    auto build = host.service<RB_REALBuildString>("REALBuildString");
    auto tag = host.service<RB_REALSetStringEncoding>("REALSetStringEncoding");
    // The length is passed explicitly, so the zero byte in the middle counts as text.
    REALstring s = build("ab\0c", 4);
    ASSERT_NE(nullptr, s);
    const th::abi::StringRecord* r = th::abi::Record(s);
    EXPECT_EQ(4, r->textLength);
    EXPECT_GT(r->allocatedLength, r->textLength);  // a host reserves more
    EXPECT_EQ(4, r->data[0]);  // the Pascal length byte
    // The text starts behind the length byte, so its four characters fill data[1] to data[4] and
    // the terminator follows at data[5].
    EXPECT_EQ(std::string("ab\0c", 4), std::string(r->data + 1, 4));
    EXPECT_EQ('\0', r->data[5]);  // terminator after the text
    // Longer than one byte can count, so the true length has to come from textLength.
    REALstring longer = build(std::string(300, 'x').c_str(), 300);
    EXPECT_EQ(255, static_cast<uint8_t>(th::abi::Record(longer)->data[0]));  // the byte stops at 255
    EXPECT_EQ(300, th::abi::Record(longer)->textLength);
    host.release(longer);
    EXPECT_EQ(th::kEncodingRaw, host.encoding(s));
    tag(s, th::kEncodingASCII);
    EXPECT_EQ(th::kEncodingASCII, host.encoding(s));
    // A null pointer with length 0 makes an empty string, not a failure, while a negative length
    // is refused.
    REALstring empty = build(nullptr, 0);
    EXPECT_EQ("", host.text(empty));
    EXPECT_EQ(nullptr, build("x", -1));
    // Released through the service a plugin would use, which must settle the ledger just as
    // host.release does.
    host.service<RB_REALUnlockString>("REALUnlockString")(s);
    host.release(empty);
}

TEST_F(HostTest, ConversionsBetweenEncodings) {
    struct Case {
        std::string in;
        uint32_t from, to;
        bool ok;
        // Texts containing zero bytes are built with an explicit length, since a plain literal
        // would end at the first one.
        std::string out;
    } cases[] = {
        {"\xC3\xA9", th::kEncodingUTF8, th::kEncodingMacRoman, true, "\x8E"},
        {"\x8E\xA9", th::kEncodingMacRoman, th::kEncodingUTF8, true, "\xC3\xA9\xC2\xA9"},
        {"A\xC3\xA9", th::kEncodingUTF8, th::kEncodingUTF16, true, std::string("A\0\xE9\0", 4)},
        {std::string("A\0\xE9\0", 4), th::kEncodingUTF16, th::kEncodingUTF8, true, "A\xC3\xA9"},
        {"plain", th::kEncodingASCII, th::kEncodingUTF8, true, "plain"},
        {"\xC3\xA9", th::kEncodingUTF8, th::kEncodingASCII, false, ""},
        {"\xFF\xFE", th::kEncodingUTF8, th::kEncodingMacRoman, false, ""},  // not UTF-8 at all
        {"\xFF\x01", th::kEncodingRaw, th::kEncodingUTF8, true, "\xFF\x01"},  // raw bytes copied
        {"\xC3\xA9", th::kEncodingUTF8, th::kEncodingRaw, true, "\xC3\xA9"},
        {"x", th::kEncodingUTF8, 0x0500, false, ""},  // unknown code
        {"x", 0x0500, th::kEncodingUTF8, false, ""},
    };
    auto convert = host.service<RB_REALConvertString>("REALConvertString");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.from << " -> " << c.to);
        REALstring s = host.makeString(c.in, c.from);
        REALstring r = convert(s, c.to);
        // Text that does not fit the target, or is not valid in its source encoding, gives null
        // and not a partly converted string.
        EXPECT_EQ(c.ok, r != nullptr);
        if (r) {
            EXPECT_EQ(c.out, host.text(r));
            // The result carries the target encoding, even where the bytes are the same as before.
            EXPECT_EQ(c.to, host.encoding(r));
            host.release(r);
        }
        host.release(s);
    }
}

TEST_F(HostTest, FontEncodingAndFolderItemPaths) {
    auto fontEncoding = host.service<RB_REALGetFontEncoding>("REALGetFontEncoding");
    // MacRoman is what a new host answers until a test sets another encoding.
    EXPECT_EQ(th::kEncodingMacRoman, fontEncoding("System"));
    host.setFontEncoding(th::kEncodingUTF8);
    EXPECT_EQ(th::kEncodingUTF8, fontEncoding("System"));
    REALfolderItem f = host.makeFolderItem("/tmp/Bild é.png");
    REALstring path = host.service<RB_REALpathFromFolderItem>("REALpathFromFolderItem")(f);
    // The path is a new string owned by the caller, so it needs a release besides that of the
    // folder item.
    ASSERT_NE(nullptr, path);
    EXPECT_EQ("/tmp/Bild é.png", host.text(path));
    EXPECT_EQ(th::kEncodingUTF8, host.encoding(path));
    host.release(path);
    host.release(f);
}

TEST_F(HostTest, VersionIsASetting) {
    auto version = host.service<RB_REALGetRBVersion>("REALGetRBVersion");
    EXPECT_DOUBLE_EQ(2006.05, version());
    host.setHostVersion(5.5);
    // The same function pointer answers with the new number, so the setting is read at each call
    // and not fixed when the service is looked up.
    EXPECT_DOUBLE_EQ(5.5, version());
}

}  // namespace
