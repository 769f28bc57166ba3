// Tests of RegistryStore over a registry in memory.

#include "registry_store.h"

#include <gtest/gtest.h>

#include <cstring>

#include "cp1252.h"
#include "error.h"
#include "memory_registry.h"

namespace {

// The tests share one small registry under kList, open a RegistryStore session on it and compare
// results, sizes and exact error texts. Writes are checked from both sides: through the store
// before Free, and in the backend afterwards, where applyCount tells whether a commit took effect.
// The last two tests need no registry and pin the character conversion and name folding on their
// own. Narrow texts with \x escapes are Windows-1252 bytes, while the backend's string values hold
// UTF-16LE bytes.
const std::string kList = "Software\\Mirabilis\\ICQ\\NewOwners\\123456\\CustomStatusList";

// Writes the low byte first, so U+20AC becomes AC 20. No terminator is added: a caller that wants
// one puts it in the text and passes an explicit length, since a plain literal would end at its
// first NUL.
std::string Utf16Bytes(std::u16string_view text) {
    std::string out;
    for (char16_t u : text) {
        out.push_back(char(u & 0xFF));
        out.push_back(char(u >> 8));
    }
    return out;
}

// Returns a marker instead of failing when nothing is thrown, so a comparison with the expected
// message shows the missing error. Exceptions other than PlatformError pass through and fail the
// test.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const PlatformError& e) {
        return e.what();
    }
    return "(no error)";
}

// GoogleTest builds a new fixture for each test, so values, planned failures and applyCount do not
// carry over.
class RegistryStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The length 6 keeps the embedded NUL; without it the string would end after "Ha".
        reg->SetBinary(RegRoot::CurrentUser, kList + "\\1", "Name", std::string("Ha\0llo", 6));
        // The literal is split because "c" is a hex digit and would be read as part of the \xFC
        // escape.
        reg->SetString(RegRoot::CurrentUser, kList + "\\1", "Description",
                       "zur\xFC"
                       "ck");
        reg->SetDword(RegRoot::CurrentUser, kList + "\\1", "On", 0xFFFFFFFF);
        reg->CreateKey(RegRoot::CurrentUser, kList + "\\2");
        reg->CreateKey(RegRoot::CurrentUser, kList + "\\10");
        reg->SetString(RegRoot::LocalMachine, "Software\\Mirabilis\\ICQ\\DefaultPrefs",
                       "ICQLite Version", "2050");
    }
    // Held by shared pointer so a test can still inspect the registry after its store is
    // destroyed.
    std::shared_ptr<MemoryRegistry> reg = std::make_shared<MemoryRegistry>();
};

TEST_F(RegistryStoreTest, OpenKeyReadOnly_AbsoluteRelativeAndFailureKeepsCurrentKey) {
    RegistryStore store(reg);
    EXPECT_FALSE(store.ValueExists("On"));
    // Other letter case and a trailing backslash still find the key; the next path has no leading
    // backslash and so continues from here.
    ASSERT_TRUE(store.OpenKeyReadOnly("\\SOFTWARE\\mirabilis\\ICQ\\NewOwners\\123456\\"));
    ASSERT_TRUE(store.OpenKeyReadOnly("CustomStatusList\\1"));
    EXPECT_TRUE(store.ValueExists("on"));
    EXPECT_FALSE(store.OpenKeyReadOnly("\\Software\\Missing"));
    EXPECT_FALSE(store.OpenKeyReadOnly("Missing"));
    EXPECT_TRUE(store.ValueExists("On"));  // still on entry 1
    store.CloseKey();
    EXPECT_FALSE(store.ValueExists("On"));
    EXPECT_TRUE(store.OpenKeyReadOnly(kList + "\\1"));  // relative to the root again

    store.SetRootKey(RegRoot::LocalMachine);
    // The key opened under the old root is no longer current, so "On" is not found.
    EXPECT_FALSE(store.ValueExists("On"));
    ASSERT_TRUE(store.OpenKeyReadOnly("\\software\\mirabilis\\icq\\DefaultPrefs"));
    EXPECT_EQ(store.ReadString("ICQLite Version"), "2050");
}

TEST_F(RegistryStoreTest, GetKeyNames_SortedWithKeysCreatedInTheSession) {
    RegistryStore store(reg);
    EXPECT_TRUE(store.GetKeyNames().empty());
    // The new key is pending in the session and must still appear in the list below.
    ASSERT_TRUE(store.OpenKey("\\" + kList + "\\5", true));
    ASSERT_TRUE(store.OpenKeyReadOnly("\\" + kList));
    // The order is that of text, not of numbers: "10" comes before "2".
    EXPECT_EQ(store.GetKeyNames(), (std::vector<std::string>{"1", "10", "2", "5"}));
}

TEST_F(RegistryStoreTest, Reads_ResultsAndErrorsByType) {
    // Nine units with a NUL in the middle: ReadString stops at "%X%", but the reported size counts
    // all nine.
    reg->SetValue(RegRoot::CurrentUser, kList + "\\1", "Expand",
                  RegValue{regtype::ExpandSz, Utf16Bytes(std::u16string(u"%X%\0rest\0", 9))});
    reg->SetValue(RegRoot::CurrentUser, kList + "\\1", "Empty", RegValue{regtype::Sz, ""});
    reg->SetValue(RegRoot::CurrentUser, kList + "\\1", "Typeless", RegValue{regtype::None, "ab"});
    reg->SetValue(RegRoot::CurrentUser, kList + "\\1", "Multi",
                  RegValue{regtype::MultiSz, Utf16Bytes(std::u16string(u"a\0b\0\0", 5))});
    RegistryStore store(reg);
    ASSERT_TRUE(store.OpenKeyReadOnly(kList + "\\1"));

    EXPECT_EQ(store.ReadString("Description"),
              "zur\xFC"
              "ck");
    EXPECT_EQ(store.ReadString("Expand"), "%X%");
    EXPECT_EQ(store.ReadString("Empty"), "");
    EXPECT_EQ(store.ReadString("Missing"), "");
    EXPECT_EQ(store.ReadInteger("On"), -1);

    // GetDataSize tells a missing value by -1, whereas GetDataInfo below gives type None and size
    // 0.
    EXPECT_EQ(store.GetDataSize("Missing"), -1);
    EXPECT_EQ(store.GetDataSize("Name"), 6);
    EXPECT_EQ(store.GetDataSize("Description"), 7);  // the ANSI text and its NUL
    // Text sizes count ANSI characters, so the ten stored bytes give 5.
    EXPECT_EQ(store.GetDataSize("Multi"), 5);

    struct InfoCase {
        const char* name;
        RegDataType type;
        int size;
    };
    for (const InfoCase& c : std::vector<InfoCase>{{"Name", RegDataType::Binary, 6},
                                                   {"Description", RegDataType::String, 7},
                                                   {"Expand", RegDataType::ExpandString, 9},
                                                   {"On", RegDataType::Integer, 4},
                                                   {"Typeless", RegDataType::None, 2},
                                                   {"Multi", RegDataType::Unknown, 5},
                                                   {"Missing", RegDataType::None, 0}}) {
        const RegDataInfo info = store.GetDataInfo(c.name);
        EXPECT_EQ(info.type, c.type) << c.name;
        EXPECT_EQ(info.size, c.size) << c.name;
    }

    char buffer[16] = {};
    EXPECT_EQ(store.ReadBinaryData("Name", buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, 6), std::string("Ha\0llo", 6));
    EXPECT_EQ(store.ReadBinaryData("Typeless", buffer, sizeof buffer), 2);
    EXPECT_EQ(store.ReadBinaryData("Missing", buffer, sizeof buffer), 0);

    const std::string badType = "Ung\xFCltiger Datentyp f\xFCr ";
    // A buffer one byte too small gives the same message as a wrong type.
    EXPECT_EQ(ErrorOf([&] { store.ReadBinaryData("Name", buffer, 5); }), badType + "'Name'");
    // Here the buffer is large enough, so it is the string type that is refused.
    EXPECT_EQ(ErrorOf([&] { store.ReadBinaryData("Description", buffer, 16); }),
              badType + "'Description'");
    EXPECT_EQ(ErrorOf([&] { store.ReadString("On"); }), badType + "'On'");
    EXPECT_EQ(ErrorOf([&] { store.ReadString("Name"); }), badType + "'Name'");
    EXPECT_EQ(ErrorOf([&] { store.ReadInteger("Typeless"); }), badType + "'Typeless'");
    // A missing value is a read error for ReadInteger, while ReadString returns "" and
    // ReadBinaryData returns 0.
    EXPECT_EQ(ErrorOf([&] { store.ReadInteger("Missing"); }),
              "Fehler beim Lesen der Daten f\xFCr 'Missing'");
    EXPECT_EQ(ErrorOf([&] { store.ReadInteger("Description"); }),
              "Fehler beim Lesen der Daten f\xFCr 'Description'");
}

TEST_F(RegistryStoreTest, ReadString_TextOutsideCodePageUsesBestFit) {
    // In order: U+0100 gives A, U+0393 gives G, U+0416 has no fit and gives "?", the euro sign
    // gives 80, U+0081 keeps its number, and the fullwidth A gives A.
    reg->SetValue(RegRoot::CurrentUser, "Key", "Text",
                  RegValue{regtype::Sz, Utf16Bytes(u"\u0100\u0393\u0416\u20AC\u0081\xFF21"
                                                   u"\xD83D\xDE00!")});
    RegistryStore store(reg);
    ASSERT_TRUE(store.OpenKeyReadOnly("Key"));
    // A character outside the BMP is two units, each a "?" as Wine's ANSI
    // functions give them.
    EXPECT_EQ(store.ReadString("Text"),
              "AG?\x80\x81"
              "A??"
              "!");
}

TEST_F(RegistryStoreTest, Writes_SeenBySessionHeldUntilFree) {
    {
        // The inner block destroys the store before applyCount is checked, so a second commit from
        // the destructor would show.
        RegistryStore store(reg);
        ASSERT_TRUE(store.OpenKey("\\" + kList + "\\3", true));
        store.WriteString("Name",
                          "Gr\xFC\xDF"
                          "e\x80\x81");
        store.WriteInteger("On", -2);
        EXPECT_EQ(store.ReadString("Name"),
                  "Gr\xFC\xDF"
                  "e\x80\x81");
        EXPECT_EQ(store.ReadInteger("On"), -2);
        // Moving to another key must not drop the writes pending for entry 3.
        ASSERT_TRUE(store.OpenKey("\\" + kList + "\\1", false));
        // The name matches "On" without regard to case, and the string replaces the DWORD together
        // with its type.
        store.WriteString("ON", "");
        EXPECT_EQ(store.GetDataInfo("On").type, RegDataType::String);
        EXPECT_FALSE(reg->KeyExists(RegRoot::CurrentUser, kList + "\\3"));
        EXPECT_EQ(reg->applyCount, 0);
        store.Free();
        // A second Free does nothing; the count stays at 1.
        store.Free();
    }
    EXPECT_EQ(reg->applyCount, 1);
    const auto name = reg->GetValue(RegRoot::CurrentUser, kList + "\\3", "Name");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->type, regtype::Sz);
    // Seven characters and the terminator make eight units.
    EXPECT_EQ(name->data, Utf16Bytes(std::u16string(u"Gr\u00FC\u00DFe\u20AC\u0081\0", 8)));
    const auto on = reg->GetValue(RegRoot::CurrentUser, kList + "\\3", "On");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->type, regtype::Dword);
    // -2 is FFFFFFFE, stored low byte first.
    EXPECT_EQ(on->data, "\xFE\xFF\xFF\xFF");
    // An empty text is stored as its two-byte terminator, not as zero bytes.
    EXPECT_EQ(reg->GetValue(RegRoot::CurrentUser, kList + "\\1", "On")->data, std::string(2, '\0'));
}

// Free is what commits; destroying the store without it drops the pending key and value.
TEST_F(RegistryStoreTest, NotFreed_DiscardsChanges) {
    {
        RegistryStore store(reg);
        ASSERT_TRUE(store.OpenKey("\\Software\\New", true));
        store.WriteInteger("On", 1);
    }
    EXPECT_FALSE(reg->KeyExists(RegRoot::CurrentUser, "Software\\New"));
    EXPECT_EQ(reg->applyCount, 0);
}

TEST_F(RegistryStoreTest, OpenKeyWithoutCreate_MissingKeyFails) {
    RegistryStore store(reg);
    ASSERT_TRUE(store.OpenKeyReadOnly(kList));
    EXPECT_FALSE(store.OpenKey("7", false));
    // Still the three entries of kList: the failed open neither created "7" nor left the current
    // key.
    EXPECT_EQ(store.GetKeyNames().size(), 3u);
    store.Free();
    // A Free with nothing pending makes no commit.
    EXPECT_EQ(reg->applyCount, 0);
}

TEST_F(RegistryStoreTest, WriteFailures_NameTheValue) {
    // The two failures before LineNumber do not count as writes: LineNumber is the first, "On" the
    // second and refused, and the last "On" passes. The backend's own text does not reach the
    // message.
    reg->FailOnWrite(2, "refused");
    RegistryStore store(reg);
    const std::string failed = "Fehler beim Schreiben der Daten f\xFCr ";
    EXPECT_EQ(ErrorOf([&] { store.WriteInteger("On", 1); }), failed + "'On'");  // no key
    ASSERT_TRUE(store.OpenKeyReadOnly(kList + "\\1"));
    EXPECT_EQ(ErrorOf([&] { store.WriteString("Name", "x"); }), failed + "'Name'");  // read-only
    ASSERT_TRUE(store.OpenKey("\\" + kList + "\\1", false));
    store.WriteInteger("LineNumber", 1);
    EXPECT_EQ(ErrorOf([&] { store.WriteInteger("On", 1); }), failed + "'On'");
    store.WriteInteger("On", 0);
}

TEST_F(RegistryStoreTest, FailedCommit_ThrowsAndChangesNothing) {
    reg->FailNextApply("Die Datei kann nicht geschrieben werden.");
    RegistryStore store(reg);
    ASSERT_TRUE(store.OpenKey("\\" + kList + "\\1", false));
    store.WriteInteger("On", 0);
    // Unlike a failed write, a failed commit passes on the backend's message unchanged.
    EXPECT_EQ(ErrorOf([&] { store.Free(); }), "Die Datei kann nicht geschrieben werden.");
    EXPECT_EQ(reg->GetValue(RegRoot::CurrentUser, kList + "\\1", "On")->data, "\xFF\xFF\xFF\xFF");
    EXPECT_EQ(reg->applyCount, 0);
}

TEST(Cp1252BestFitTest, MapsLikeWindows) {
    struct Case {
        std::u16string in;
        std::string out;
    };
    // Best fit goes beyond accents: the infinity sign becomes 8 and U+2264 becomes "=". The five
    // codes that Windows-1252 leaves unassigned, such as 81, map to themselves. A surrogate pair
    // gives one "?", and so does a lone surrogate.
    const std::vector<Case> cases = {
        {u"abc\u00E4\u00FF", "abc\xE4\xFF"},
        {u"\u20AC\u0160\u0178\u0081\u008D\u008F\u0090\u009D", "\x80\x8A\x9F\x81\x8D\x8F\x90\x9D"},
        {u"\u0100\u0107\u0110\u0141\u0192\u01C3", "Ac\xD0L\x83!"},
        {u"\u0393\u03B2\u03BC\u221E\u2264\u3000",
         "G\xDF\xB5"
         "8= "},
        {u"\xFF01\xFF5E\xFF5F\u0416\u4E2D", "!~???"},
        {u"\xD83D\xDE00x\xD800", "?x?"},
    };
    for (const Case& c : cases) EXPECT_EQ(Utf16ToCp1252BestFit(c.in), c.out);
    // Unit by unit, as the registry's ANSI functions convert.
    EXPECT_EQ(Utf16ToCp1252BestFitUnits(u"\xD83D\xDE00x\xD800\u0141"), "??x?L");
}

// Windows-1252 names fold as Wine folds their characters.
TEST(RegFoldNameTest, FoldsAsWine) {
    // The distance between the cases varies: 8A folds to 9A, C0 to E0, but 9F to FF, so adding a
    // fixed offset would not do.
    EXPECT_EQ(RegFoldName("AZaz\x8A\x8C\x8E\x9F\xC0\xC4\xD6\xDE"),
              "azaz\x9A\x9C\x9E\xFF\xE0\xE4\xF6\xFE");
    // The multiplication sign, sharp s and micro sign have no pair in the
    // code page.
    EXPECT_EQ(RegFoldName("\xD7\xDF\xB5\x81"), "\xD7\xDF\xB5\x81");
}

}  // namespace
