// A package's icon and version strings, set in portable code: what the icon
// file holds becomes the package's only icon, the version strings land in
// every string table with the numbers in the fixed record, and malformed
// inputs are refused with a reason.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "IconResources.h"
#include "PeResources.h"
#include "VersionResource.h"

using pack::Bytes;
using pack::Resource;
using pack::ResourceId;

namespace {

// Tests how a stub's resource list is branded with an icon and with version strings. Small helpers
// write 16- and 32-bit fields in host byte order into byte buffers. With them the tests forge icon
// files (a 6-byte header, 16-byte directory entries, then the images back to back) and a stub-like
// resource list. Each test calls SetIcon or SetVersionStrings, then checks the resulting group and
// image resources, or parses the version tree again with ParseVersionBlock and reads it with
// StringOf. The refusal tests corrupt one field of a good input per case and check both the error
// text and that the resources did not change.
void Put16(Bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }
void Put32(Bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
uint16_t Get16(const Bytes& b, size_t at) { uint16_t v; memcpy(&v, &b[at], 2); return v; }
uint32_t Get32(const Bytes& b, size_t at) { uint32_t v; memcpy(&v, &b[at], 4); return v; }

// A bitmap image of an icon: its header (planes 1, `bits` per pixel) and zero pixels.
Bytes BitmapImage(int size, uint16_t bits)
{
    // The buffer holds a 40-byte header, the pixels at `bits` per pixel, and size*4 more bytes;
    // for example size 16 at 32 bits gives 40 + 1024 + 64 = 1128 bytes. All of it is zero except
    // the fields written below.
    Bytes image(40 + size * size * bits / 8 + size * 4, 0);
    Put32(image, 0, 40);
    Put32(image, 4, size);
    // The height field is written as twice the size, unlike the width at offset 4.
    Put32(image, 8, 2 * size);
    Put16(image, 12, 1);
    Put16(image, 14, bits);
    return image;
}

Bytes PngImage()
{
    // The image is the PNG signature followed by four filler bytes, so it has no bitmap header for
    // SetIcon to read a depth from.
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'r', 'e', 's', 't'};
    return Bytes(signature, signature + sizeof(signature));
}

// An icon file of `images`; each entry's planes and bit depth are left 0, as many icon writers do.
Bytes IconFile(const std::vector<Bytes>& images)
{
    // The header and all entries are sized up front. Images are appended one by one, so
    // file.size() at each pass is where that image will start. For three images the first starts
    // at 6 + 48 = 54.
    Bytes file(6 + 16 * images.size(), 0);
    // The field at offset 2 is the file type (1 here); the refusal test turns it into 2. The field
    // at offset 4 is the image count.
    Put16(file, 2, 1);
    Put16(file, 4, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        size_t entry = 6 + 16 * i;
        // The width and height bytes are 16, 32, 48, … by index, so each group entry can be
        // matched back to its image.
        file[entry] = static_cast<uint8_t>(16 * (i + 1));
        file[entry + 1] = static_cast<uint8_t>(16 * (i + 1));
        Put32(file, entry + 8, static_cast<uint32_t>(images[i].size()));
        Put32(file, entry + 12, static_cast<uint32_t>(file.size()));
        file.insert(file.end(), images[i].begin(), images[i].end());
    }
    return file;
}

// Only numbered types are built here; the name is passed in as either kind of id.
Resource Make(uint16_t type, ResourceId name, uint16_t language, Bytes data)
{
    Resource r;
    r.type = ResourceId::Number(type);
    r.name = std::move(name);
    r.language = language;
    r.data = std::move(data);
    return r;
}

// The unpacker's resources as far as branding goes: two icon groups with their images, a manifest.
std::vector<Resource> UnpackerResources()
{
    std::vector<Resource> list;
    // This type-24 resource is not an icon; the first test checks it is still there after SetIcon.
    list.push_back(Make(24, ResourceId::Number(1), 1033, Bytes{'<', '/', '>'}));
    // The two image resources and the two groups differ in name and content, so the test can tell
    // whether the old ones were replaced rather than kept.
    list.push_back(Make(pack::kIconResourceType, ResourceId::Number(1), 2052, Bytes(100, 1)));
    list.push_back(Make(pack::kIconResourceType, ResourceId::Number(2), 2052, Bytes(100, 2)));
    list.push_back(Make(pack::kIconGroupResourceType, ResourceId::Number(107), 2052, Bytes(20, 0)));
    list.push_back(Make(pack::kIconGroupResourceType, ResourceId::Number(108), 2052, Bytes(20, 0)));
    return list;
}

// Returns pointers into `list` in list order, skipping string-typed entries. The pointers are only
// valid until `list` is changed.
std::vector<const Resource*> OfType(const std::vector<Resource>& list, uint16_t type)
{
    std::vector<const Resource*> found;
    for (const Resource& r : list)
        if (!r.type.isString && r.type.number == type)
            found.push_back(&r);
    return found;
}

TEST(Branding, AnIconFileBecomesThePackagesOnlyIcon)
{
    const std::vector<Bytes> images = {BitmapImage(16, 32), PngImage(), BitmapImage(48, 8)};
    std::vector<Resource> resources = UnpackerResources();
    std::string error;
    // SetIcon replaces the icon groups and images of the list in place; the error string is filled
    // only on failure.
    ASSERT_TRUE(pack::SetIcon(resources, IconFile(images), error)) << error;

    std::vector<const Resource*> groups = OfType(resources, pack::kIconGroupResourceType);
    // Two groups went in, one comes out: the old groups are removed along with their images.
    ASSERT_EQ(groups.size(), 1u);
    // The first group's name and language: the executable's icon stays where it was.
    EXPECT_EQ(groups[0]->name, ResourceId::Number(107));
    EXPECT_EQ(groups[0]->language, 2052);
    const Bytes& group = groups[0]->data;
    // Group entries are 14 bytes, where the file's entries are 16, so three images give 6 + 42 =
    // 48 bytes.
    ASSERT_EQ(group.size(), 6u + 14 * images.size());
    EXPECT_EQ(Get16(group, 2), 1);
    EXPECT_EQ(Get16(group, 4), images.size());
    std::vector<const Resource*> icons = OfType(resources, pack::kIconResourceType);
    ASSERT_EQ(icons.size(), images.size());
    // A bitmap's depth is read from its own header, so 32 and 8 appear although the file entries
    // say 0.
    const uint16_t bits[] = {32, 0, 8};  // a PNG's depth is what the file says
    for (size_t i = 0; i < images.size(); ++i) {
        SCOPED_TRACE(i);
        size_t entry = 6 + 14 * i;
        EXPECT_EQ(group[entry], 16 * (i + 1));
        // Planes are 1 whenever a depth is known and 0 for the PNG image.
        EXPECT_EQ(Get16(group, entry + 4), bits[i] != 0 ? 1 : 0);
        EXPECT_EQ(Get16(group, entry + 6), bits[i]);
        EXPECT_EQ(Get32(group, entry + 8), images[i].size());
        // Icons are matched by index, so this also checks that the images come out in the file's
        // order, each named by the id its group entry carries.
        uint16_t id = Get16(group, entry + 12);
        EXPECT_EQ(icons[i]->name, ResourceId::Number(id));
        EXPECT_EQ(icons[i]->language, 2052);
        EXPECT_EQ(icons[i]->data, images[i]);
    }
    EXPECT_EQ(OfType(resources, 24).size(), 1u);

    // An executable without an icon gets group 1, language-neutral.
    std::vector<Resource> bare;
    // The same SetIcon call on an empty list shows the defaults used when there is no group to
    // take the name and language from.
    ASSERT_TRUE(pack::SetIcon(bare, IconFile({PngImage()}), error)) << error;
    ASSERT_EQ(OfType(bare, pack::kIconGroupResourceType).size(), 1u);
    EXPECT_EQ(OfType(bare, pack::kIconGroupResourceType)[0]->name, ResourceId::Number(1));
    EXPECT_EQ(OfType(bare, pack::kIconGroupResourceType)[0]->language, 0);
}

TEST(Branding, WhatIsNoIconFileIsRefusedAndChangesNothing)
{
    Bytes good = IconFile({BitmapImage(16, 32)});
    // Each call copies the good file and overwrites one 32-bit field, so every case differs from a
    // valid file in exactly one place.
    auto with = [&](size_t at, uint32_t value) {
        Bytes b = good;
        Put32(b, at, value);
        return b;
    };
    // Twenty bytes cover the 6-byte header but not the 16-byte entry that should end at 22.
    Bytes cut(good.begin(), good.begin() + 20);
    Bytes wrongType = good;
    Put16(wrongType, 2, 2);  // a cursor file
    Bytes noImages = good;
    Put16(noImages, 4, 0);
    // Offset 6 + 8 is the first entry's image size and 6 + 12 its image offset. The 0xFFFFFFF0
    // offset tests an offset plus size that passes the 32-bit range. A size of 0 counts as outside
    // the file too.
    const struct {
        const char* what;
        Bytes file;
        const char* message;
    } cases[] = {
        {"empty", Bytes(), "not an icon file"},
        {"a cursor file", wrongType, "not an icon file"},
        {"no images", noImages, "not an icon file"},
        {"directory cut short", cut, "cut short"},
        {"image past the end", with(6 + 8, 1u << 20), "lies outside the file"},
        {"image offset past the end", with(6 + 12, 0xFFFFFFF0u), "lies outside the file"},
        {"empty image", with(6 + 8, 0), "lies outside the file"},
        {"neither bitmap nor PNG", IconFile({Bytes(64, 'x')}), "neither a bitmap nor a PNG"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh list per case keeps a failed case from leaking into the next.
        std::vector<Resource> resources = UnpackerResources();
        std::string error;
        EXPECT_FALSE(pack::SetIcon(resources, c.file, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // Only the count is compared; a refused file must neither add nor drop resources.
        EXPECT_EQ(resources.size(), UnpackerResources().size());
    }
}

std::u16string StringOf(const pack::VersionBlock& table, const std::u16string& key)
{
    for (const pack::VersionBlock& s : table.children)
        if (s.key == key)
            return std::u16string(reinterpret_cast<const char16_t*>(s.value.data()), s.value.size() / 2 - 1);
    // A missing key yields a marker text, so a failed lookup shows in the test output instead of
    // matching an empty string.
    return u"<missing>";
}

TEST(Branding, VersionStringsGoIntoEveryTableAndTheNumbersIntoTheFixedRecord)
{
    // A package made from an executable without version resource gets one, language-neutral.
    std::vector<Resource> resources;
    std::string error;
    std::vector<pack::VersionString> strings = {{"ProductName", u"Produit \u00c9t\u00e9"},
                                                {"FileVersion", u"3.4.5.6-beta"},
                                                {"ProductVersion", u"7.8"}};
    ASSERT_TRUE(pack::SetVersionStrings(resources, strings, 0, error)) << error;
    ASSERT_EQ(resources.size(), 1u);
    EXPECT_EQ(resources[0].language, 0);
    pack::VersionBlock root;
    ASSERT_TRUE(pack::ParseVersionBlock(resources[0].data, root, error)) << error;
    EXPECT_EQ(root.key, u"VS_VERSION_INFO");
    EXPECT_EQ(Get32(root.value, 8), (3u << 16) | 4);
    EXPECT_EQ(Get32(root.value, 12), (5u << 16) | 6);
    EXPECT_EQ(Get32(root.value, 16), (7u << 16) | 8);
    EXPECT_EQ(Get32(root.value, 20), 0u);

    // Set again with a second table beside the first: both tables take every
    // string, an existing key keeps its place, and the bytes read back the same.
    pack::VersionBlock second = root.children[0].children[0];
    second.key = u"080404B0";
    second.children.clear();
    root.children[0].children.push_back(second);
    resources[0].data = pack::SerializeVersionBlock(root);
    strings = {{"ProductName", u"Second"}, {"CompanyName", u"Maker"}};
    ASSERT_TRUE(pack::SetVersionStrings(resources, strings, 0, error)) << error;
    ASSERT_TRUE(pack::ParseVersionBlock(resources[0].data, root, error)) << error;
    // Serializing the parsed tree must give back the stored bytes, so the writer's lengths and
    // padding agree with the parser's.
    EXPECT_EQ(pack::SerializeVersionBlock(root), resources[0].data);
    ASSERT_EQ(root.children[0].key, u"StringFileInfo");
    ASSERT_EQ(root.children[0].children.size(), 2u);
    const pack::VersionBlock& first = root.children[0].children[0];
    EXPECT_EQ(first.key, u"000004B0");
    // ProductName stays first although it was replaced, and the new CompanyName goes after the
    // existing strings.
    EXPECT_EQ(first.children[0].key, u"ProductName");
    EXPECT_EQ(StringOf(first, u"ProductName"), u"Second");
    EXPECT_EQ(StringOf(first, u"FileVersion"), u"3.4.5.6-beta");
    EXPECT_EQ(StringOf(first, u"CompanyName"), u"Maker");
    EXPECT_EQ(StringOf(root.children[0].children[1], u"ProductName"), u"Second");
    EXPECT_EQ(StringOf(root.children[0].children[1], u"CompanyName"), u"Maker");
    // The second call sets no FileVersion, so the fixed record keeps the numbers from the first
    // call.
    EXPECT_EQ(Get32(root.value, 8), (3u << 16) | 4);
}

TEST(Branding, AValueLongerThanItsBlockIsReadAsWhatIsThere)
{
    // A string table whose text value claims more than its block holds: the
    // strings put below it must not be read back as part of that value.
    std::vector<Resource> resources;
    std::string error;
    ASSERT_TRUE(pack::SetVersionStrings(resources, {{"ProductName", u"P"}}, 0, error)) << error;
    pack::VersionBlock root;
    ASSERT_TRUE(pack::ParseVersionBlock(resources[0].data, root, error)) << error;
    pack::VersionBlock& table = root.children[0].children[0];
    table.children.clear();
    // The table is turned into one with a text value claiming 64 bytes but holding only 4. Its
    // strings are cleared, so after the next call the only children are what SetVersionStrings
    // adds.
    table.type = 1;
    table.valueLength = 64;
    table.value = {'a', 0, 'b', 0};
    resources[0].data = pack::SerializeVersionBlock(root);

    ASSERT_TRUE(pack::SetVersionStrings(resources, {{"CompanyName", u"Maker"}}, 0, error)) << error;
    ASSERT_TRUE(pack::ParseVersionBlock(resources[0].data, root, error)) << error;
    EXPECT_EQ(pack::SerializeVersionBlock(root), resources[0].data);
    // The claimed length is cut down to what the 4 bytes hold: two code units.
    EXPECT_EQ(root.children[0].children[0].valueLength, 2);
    // The string added after the oversized value is found as a child, not swallowed into that
    // value.
    EXPECT_EQ(StringOf(root.children[0].children[0], u"CompanyName"), u"Maker");
}

TEST(Branding, VersionNumbersAndKeysAreReadStrictly)
{
    const struct {
        const char* text;
        bool ok;
        uint16_t parts[4];
    } cases[] = {
        {"1", true, {1, 0, 0, 0}},         {"1.2.3.4", true, {1, 2, 3, 4}},
        {"2.1.0-rc1", true, {2, 1, 0, 0}}, {"65535.0.0.65535", true, {65535, 0, 0, 65535}},
        {"1.2.3.4.5", true, {1, 2, 3, 4}}, {"1.", true, {1, 0, 0, 0}},
        {"65536", false, {}},              {"v1.2", false, {}},
        {"", false, {}},                   {".1", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The parts start at 9 so that a parse which does not zero the missing parts would fail
        // the comparison.
        uint16_t parts[4] = {9, 9, 9, 9};
        ASSERT_EQ(pack::ParseVersionNumbers(c.text, parts), c.ok);
        if (c.ok)
            EXPECT_EQ(std::vector<uint16_t>(parts, parts + 4), std::vector<uint16_t>(c.parts, c.parts + 4));
    }
    // Keys are matched without regard to case and returned in one fixed spelling. Unknown keys and
    // partial matches give an empty string.
    EXPECT_EQ(pack::SettableVersionKey("productname"), "ProductName");
    EXPECT_EQ(pack::SettableVersionKey("LEGALCOPYRIGHT"), "LegalCopyright");
    EXPECT_EQ(pack::SettableVersionKey("internalname"), "InternalName");
    EXPECT_EQ(pack::SettableVersionKey("Comments"), "");
    EXPECT_EQ(pack::SettableVersionKey("ProductNam"), "");
}

TEST(Branding, MalformedVersionResourcesAreRefused)
{
    std::vector<Resource> made;
    std::string error;
    ASSERT_TRUE(pack::SetVersionStrings(made, {{"ProductName", u"P"}}, 0, error));
    const Bytes good = made[0].data;
    auto with16 = [&](size_t at, uint16_t value) {
        Bytes b = good;
        Put16(b, at, value);
        return b;
    };
    Bytes noSignature = good;
    // The 6-byte block header and the 32-byte key (15 characters plus terminator, in UTF-16) end
    // at 38. The key is padded to 40, where the fixed record's signature begins.
    noSignature[40] ^= 0xFF;  // inside the fixed record, after the key "VS_VERSION_INFO"
    Bytes unterminated(good.begin(), good.begin() + 12);
    // The length says 12 bytes: the 6-byte header plus three code units of key, with no terminator
    // before the end.
    Put16(unterminated, 0, 12);
    const struct {
        const char* what;
        Bytes data;
        const char* message;
    } cases[] = {
        {"empty", Bytes(), "length does not match"},
        {"longer than the resource", with16(0, static_cast<uint16_t>(good.size() + 4)), "length does not match"},
        {"a child longer than its parent", with16(92, 0x7000), "runs past its parent"},
        {"a key without terminator", unterminated, "key without its terminator"},
        {"no fixed record", noSignature, "no fixed version record"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Resource> resources = {Make(pack::kVersionResourceType, ResourceId::Number(1), 0, c.data)};
        error.clear();
        EXPECT_FALSE(pack::SetVersionStrings(resources, {{"ProductName", u"P"}}, 0, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A refused resource keeps its bytes exactly.
        EXPECT_EQ(resources[0].data, c.data);
    }
}

TEST(Branding, OneVersionRecordStaysInTheLanguageTheAuthorChose)
{
    // A stub with a neutral record and a Chinese one, as the unpacker has:
    // the neutral one is kept, in the chosen language, the other goes.
    std::vector<Resource> made;
    std::string error;
    ASSERT_TRUE(pack::SetVersionStrings(made, {{"ProductName", u"Stub"}}, 0, error)) << error;
    pack::VersionBlock root;
    ASSERT_TRUE(pack::ParseVersionBlock(made[0].data, root, error)) << error;
    // Renaming the table gives a second record with a different table key, laid next to the
    // neutral one made by the first call.
    root.children[0].children[0].key = u"080404B0";
    std::vector<Resource> resources = {Make(pack::kVersionResourceType, ResourceId::Number(1), 2052,
                                            pack::SerializeVersionBlock(root)),
                                       made[0]};
    const struct {
        uint16_t language;
        const char16_t* table;
    } cases[] = {{0, u"000004B0"}, {0x0409, u"040904B0"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.language);
        std::vector<Resource> branded = resources;
        ASSERT_TRUE(pack::SetVersionStrings(branded, {{"ProductName", u"P"}}, c.language, error)) << error;
        // Two version resources went in; only one is kept, under the language asked for.
        ASSERT_EQ(branded.size(), 1u);
        EXPECT_EQ(branded[0].language, c.language);
        ASSERT_TRUE(pack::ParseVersionBlock(branded[0].data, root, error)) << error;
        EXPECT_EQ(root.children[0].children[0].key, c.table);
        const pack::VersionBlock& translation = root.children[1].children[0];
        EXPECT_EQ(translation.key, u"Translation");
        // The first 16 bits of the translation value are the language, matching the table key and
        // the resource's language.
        EXPECT_EQ(Get16(translation.value, 0), c.language);
        // Starting at 99 shows that ReadVersionStrings writes the language, since 0 is an expected
        // result.
        uint16_t language = 99;
        std::vector<pack::VersionString> read;
        ASSERT_TRUE(pack::ReadVersionStrings(branded, language, read));
        EXPECT_EQ(language, c.language);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].key, "ProductName");
        EXPECT_EQ(read[0].value, u"P");
    }
}

TEST(Branding, StringsThatWouldPassTheResourceLimitAreRefused)
{
    // A block's length is 16 bits: 65,535 bytes is the most a version resource holds.
    std::vector<Resource> resources;
    std::string error;
    // Each 16000-unit string is 32000 bytes in UTF-16. Two fit in the 16-bit block length; two
    // more would not.
    std::u16string half(16000, u'x');
    std::vector<pack::VersionString> fits = {{"ProductName", half}, {"CompanyName", half}};
    ASSERT_TRUE(pack::SetVersionStrings(resources, fits, 0, error)) << error;
    const Bytes kept = resources[0].data;
    EXPECT_LE(kept.size(), 0xFFFFu);
    std::vector<pack::VersionString> tooMuch = {{"FileDescription", half}, {"LegalCopyright", half}};
    EXPECT_FALSE(pack::SetVersionStrings(resources, tooMuch, 0, error));
    EXPECT_NE(error.find("too long"), std::string::npos) << error;
    // The refused call leaves the earlier, fitting resource exactly as it was.
    EXPECT_EQ(resources[0].data, kept);
}

}  // namespace
