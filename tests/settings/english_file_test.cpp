// The English language file shipped in LNG/.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <set>

#include "build_config.h"
#include "ini_file.h"
#include "language.h"
#include "message_texts.h"
#include "program_dir.h"
#include "test_services.h"

namespace {

// Checks the shipped English language file first as raw bytes, then as values read through
// TIniFile, and last by applying it through Languages. The byte and key tests go through ReadAll
// instead of the ini reader, so lenient parsing there cannot hide a doubled key or a lone line
// feed. The last test copies the file into the language folder of a temporary program directory,
// where it is searched for before it is applied.
const std::string kEnglish = std::string(QUENDEL_SOURCE_DIR) + "/LNG/engl.lng";

TEST(EnglishFileTest, IsWindows1252WithCrLfLineEnds) {
    const std::string data = ReadAll(kEnglish);
    ASSERT_FALSE(data.empty());
    // The loop below would let these three bytes pass, as Windows-1252 defines all of them.
    EXPECT_NE(data.compare(0, 3, "\xEF\xBB\xBF"), 0) << "no byte-order mark";
    for (size_t i = 0; i < data.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(data[i]);
        SCOPED_TRACE("offset " + std::to_string(i));
        if (c == '\r') {
            ASSERT_LT(i + 1, data.size());
            EXPECT_EQ(data[i + 1], '\n');
        } else if (c == '\n') {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(data[i - 1], '\r');
        } else {
            // A tab (0x09) fails here too; CR and LF are the only control bytes let through.
            EXPECT_FALSE(c < 0x20 || c == 0x7F) << "control byte " << int(c);
            EXPECT_FALSE(c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D)
                << "byte " << int(c) << " is not defined in Windows-1252";
        }
    }
    EXPECT_EQ(data.substr(data.size() - 2), "\r\n");
}

TEST(EnglishFileTest, TranslatesEveryKeyAndNothingElse) {
    // The keys of section "lng" as written, one per line.
    std::set<std::string> keys;
    std::string section;
    const std::string data = ReadAll(kEnglish);
    size_t start = 0;
    while (start < data.size()) {
        size_t end = data.find("\r\n", start);
        if (end == std::string::npos) end = data.size();
        const std::string line = data.substr(start, end - start);
        // Steps over the CR LF. If the last line has none, end is data.size(), so start lands past
        // the end and the loop stops.
        start = end + 2;
        if (!line.empty() && line[0] == '[') {
            section = line.substr(1, line.find(']') - 1);
        } else if (section == "lng" && line.find('=') != std::string::npos) {
            // The key ends at the first '=', so a text may hold more of them. A set would swallow
            // a doubled key silently, hence the check of insert's result.
            EXPECT_TRUE(keys.insert(line.substr(0, line.find('='))).second) << line;
        }
    }
    std::set<std::string> expected;
    // Table keys that occur twice, such as "#01", collapse to one entry here.
    for (const LanguageKeyRow& row : LanguageKeyTable()) expected.insert(row.key);
    EXPECT_EQ(keys, expected);
}

TEST(EnglishFileTest, InfoAndTextsReadAsIntended) {
    TestServices services;
    TIniFile ini(kEnglish);
    EXPECT_EQ(ini.ReadString("Info", "ver", ""), QUENDEL_PROGRAM_VERSION);
    EXPECT_EQ(ini.ReadString("Info", "#02", ""), "english");
    EXPECT_NE(ini.ReadString("Info", "#01", ""), "");
    for (const LanguageKeyRow& row : LanguageKeyTable()) {
        // The empty default makes a missing key and an empty text fail alike.
        EXPECT_NE(ini.ReadString("lng", row.key, ""), "") << row.key;
    }
    // Blanks at either end survive only in quotes.
    EXPECT_EQ(ini.ReadString("lng", "#43", "").back(), ' ');
    EXPECT_EQ(ini.ReadString("lng", "#m11", "").substr(0, 2), " I");
    EXPECT_EQ(ini.ReadString("lng", "#m12", "").substr(0, 8), "       d");
    // The English change page lies beside the German one.
    const std::string german = QUENDEL_CHANGE_PAGE_URL;
    // Keeps the German address up to and including its last slash, so "a/b.html" would give
    // "a/update_en.html".
    EXPECT_EQ(ini.ReadString("lng", "#url", ""),
              german.substr(0, german.rfind('/') + 1) + "update_en.html");
    ini.Free();
}

TEST(EnglishFileTest, AppliesWithoutWarning) {
    TestServices services;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetProgramDir(dir.path().toStdString());
    std::filesystem::create_directories(Languages::Folder());
    std::filesystem::copy_file(kEnglish, JoinPath(Languages::Folder(), "engl.lng"));
    struct Sink : TextSink {
        void SetText(const LanguageTarget& t, const std::string& text) override {
            texts[t.Name()] = text;
        }
        std::map<std::string, std::string> texts;
    } sink;
    Languages languages;
    EXPECT_EQ(languages.FindLanguageFiles(Languages::Folder(), "*.lng"),
              (std::vector<std::string>{"deutsch", "english"}));
    EXPECT_TRUE(languages.Apply("english", sink));
    EXPECT_TRUE(services.messages->shown.empty());
    EXPECT_EQ(sink.texts["Form1.EditButtons"], "Edit");
    // Message texts land in the shared Texts() store, not in the sink.
    EXPECT_EQ(Texts().Get("#43"), "Status icon no. ");
    // The store outlives this test, and later tests would otherwise start with English messages.
    Texts().Reset();
}

}  // namespace
