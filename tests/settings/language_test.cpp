// Tests of the language step without widgets.

#include "language.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>

#include "faulty_file_system.h"
#include "message_texts.h"
#include "program_dir.h"
#include "services.h"
#include "test_services.h"

namespace {

// Drives Languages from the folder search to the applied texts, with language files written to a
// temporary program directory. Widget texts arrive in a RecordingSink under their target names,
// message texts in the shared Texts() store, and warnings in the message list of the test
// services. A search has to come before Apply because it assigns the files to the slots that a
// selection is matched against; Choose does both. LanguageState() and Texts() outlive a single
// test, so the fixture resets them before and after each one.
class RecordingSink : public TextSink {
  public:
    void SetText(const LanguageTarget& target, const std::string& text) override {
        texts[target.Name()] = text;
    }
    // Keeps the last text for each target across several applies. Tests clear it when they need to
    // prove that a later call wrote nothing.
    std::map<std::string, std::string> texts;
};

// Reads fail for one file, as for a file without read access.
class UnreadableFile : public FaultyFileSystem {
  public:
    explicit UnreadableFile(std::string path) : path_(std::move(path)) {}
    using FaultyFileSystem::ReadFile;
    // The path is compared as a plain string, so the constructor needs it spelled just as the
    // caller builds it. The using line above keeps the base class's other ReadFile overloads
    // visible, which this override would hide.
    bool ReadFile(const std::string& path, std::string& data, size_t maxBytes) override {
        if (path == path_) {
            errno = EACCES;
            return false;
        }
        return FaultyFileSystem::ReadFile(path, data, maxBytes);
    }

  private:
    std::string path_;
};

class LanguageTest : public ::testing::Test {
  protected:
    // The reset also restores the start-up state, in which a selection that matches no file still
    // applies German. After a first successful apply the same selection does nothing, so tests
    // depend on starting from here.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        SetProgramDir(dir_.path().toStdString());
        LanguageState().Reset();
        Texts().Reset();
    }
    void TearDown() override {
        LanguageState().Reset();
        Texts().Reset();
    }

    static std::string Lng(const std::string& name) { return JoinPath(Languages::Folder(), name); }

    // Creates the folder on demand, so a test that writes no file also has no language folder.
    void WriteLng(const std::string& name, const std::string& content) {
        std::filesystem::create_directories(Languages::Folder());
        WriteAll(Lng(name), content);
    }

    // Returns display names, not file names. An entry's index is also its slot for FileName() as
    // long as no earlier file lacks a display name.
    std::vector<std::string> Search() {
        return LanguageState().FindLanguageFiles(Languages::Folder(), "*.lng");
    }

    // Searches and applies, as the language step does.
    bool Choose(const std::string& selection) {
        Search();
        return LanguageState().Apply(selection, sink_);
    }

    size_t Warnings() const { return services_.messages->shown.size(); }

    TestServices services_;
    QTemporaryDir dir_;
    RecordingSink sink_;
};

using Strings = std::vector<std::string>;

// Multisets keep repeats, so a message key with two message targets fails the comparison with
// MessageTexts::Keys(), which a plain set would let pass.
TEST(LanguageKeyTableTest, HoldsEveryMessageTextOnceAndNoOtherKeyTwiceButTheTitle) {
    std::multiset<std::string> messages, keys;
    for (const LanguageKeyRow& row : LanguageKeyTable()) {
        keys.insert(row.key);
        for (const LanguageTarget& t : row.targets) {
            if (t.kind == TargetKind::Message) messages.insert(row.key);
        }
    }
    EXPECT_EQ(messages,
              std::multiset<std::string>(MessageTexts::Keys().begin(), MessageTexts::Keys().end()));
    for (const std::string& key : keys) {
        EXPECT_EQ(keys.count(key), key == "#01" ? 2u : 1u) << key;
    }
}

TEST_F(LanguageTest, BuiltInTexts_ComposeTheCaptions) {
    // Plants a stale message to show that choosing the built-in language also overwrites message
    // texts.
    Texts().Set("#m00", "old");
    ASSERT_TRUE(Choose("deutsch"));
    // Texts are Windows-1252 bytes, \xFC being a small u umlaut. "\xDC" stands apart from "ber"
    // because a hex escape takes in every hex digit after it, and b and e are such digits.
    const std::map<std::string, std::string> expected = {
        {"Form1", "Marviks Quendel f\xFCr ICQ - 1.2"},
        {"Form1.Headline", "Marviks Quendel f\xFCr ICQ"},
        {"Form2.Label4", "Version 1.2"},
        {"Form2",
         "\xDC"
         "ber"},
        {"Form2.Label7", ""},
        {"Form3.erkl",
         "Macht es m\xF6glich ICQ mehrfach, mit\r\nverschiedenen Profilen laufen zu lassen"},
        {"Form1.StringGrid2[0]", "An"},
        {"Form1.EditButtons", "Bearbeiten"},
        {"Form6", "Update"},
    };
    for (const auto& [target, text] : expected) EXPECT_EQ(sink_.texts[target], text) << target;
    EXPECT_EQ(Texts().Get("#m00"), "Achtung!");
    EXPECT_EQ(Texts().Get("#43"), "Statusicon Nr. ");
    EXPECT_EQ(Warnings(), 0u);
}

TEST_F(LanguageTest, FileTexts_ReachTheirTargetsAndMissingKeysStayGerman) {
    // "#01" stands in two sections: the one under [Info] ends up in Form2.Label7, the one under
    // [lng] in the titles. "#07" is left out on purpose, so Form1.EditButtons has to keep its
    // German text.
    WriteLng("x.lng",
             "[Info]\r\nver=1.2\r\n#01=by T. Ranslator\r\n#02=xx\r\n"
             "[lng]\r\n#01=Title T\r\n#15=Vers\r\n#30=line one\r\n#31=line two\r\n"
             "#43=\"Icon \"\r\n#m00=Careful\r\n#url=https://example.net/x.html\r\n");
    ASSERT_TRUE(Choose("xx"));
    const std::map<std::string, std::string> expected = {
        {"Form1", "Title T 1.2"},
        {"Form1.Headline", "Title T"},
        {"Form2.Label2", "Title T"},
        {"Form2.Label4", "Vers 1.2"},
        {"Form2.Label7", "by T. Ranslator"},
        {"Form3.erkl", "line one\r\nline two"},
        {"Form1.EditButtons", "Bearbeiten"},
    };
    for (const auto& [target, text] : expected) EXPECT_EQ(sink_.texts[target], text) << target;
    EXPECT_EQ(Texts().Get("#43"), "Icon ");
    EXPECT_EQ(Texts().Get("#m00"), "Careful");
    EXPECT_EQ(Texts().Get("#url"), "https://example.net/x.html");
    EXPECT_EQ(Texts().Get("#m05"), "ist keine korrekte Statusdatei!");
    EXPECT_EQ(Warnings(), 0u);
}

TEST_F(LanguageTest, FileWithOnlyDisplayName_ShowsEveryGermanText) {
    WriteLng("leer.lng", "[Info]\r\n#02=leer\r\n");
    EXPECT_EQ(Search(), (Strings{"deutsch", "leer"}));
    ASSERT_TRUE(Choose("deutsch"));
    const auto german = sink_.texts;
    // The file has no [lng] section, yet this stale text must give way to the built-in one.
    Texts().Set("#m03", "stale");
    sink_.texts.clear();
    ASSERT_TRUE(Choose("leer"));
    EXPECT_EQ(sink_.texts, german);
    for (const std::string& key : MessageTexts::Keys()) {
        EXPECT_EQ(Texts().Get(key), MessageTexts::BuiltIn(key)) << key;
    }
}

TEST_F(LanguageTest, VersionWarning_ByteWiseBeforeProgramVersion) {
    struct Case {
        std::string verLine;
        // The comparison goes byte by byte, not by number: "1.10" sorts before "1.2" because '1'
        // is less than '2' at the third byte, so it warns. "2" sorts after "1.2" at the first byte
        // and does not. A missing version counts as older.
        bool warns;
    } cases[] = {{"ver=1.10\r\n", true}, {"ver=0.9\r\n", true},  {"", true},
                 {"ver=1.2\r\n", false}, {"ver=1.3\r\n", false}, {"ver=2\r\n", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verLine);
        // Messages pile up over the cases, so each one starts from an empty list.
        services_.messages->shown.clear();
        WriteLng("v.lng", "[Info]\r\n" + c.verLine + "#02=v\r\n");
        // An old version only warns; the file is applied all the same.
        ASSERT_TRUE(Choose("v"));
        ASSERT_EQ(Warnings(), c.warns ? 1u : 0u);
        if (c.warns) {
            const ShownMessage& m = services_.messages->shown[0];
            EXPECT_EQ(m.icon, MsgIcon::Information);
            EXPECT_EQ(m.buttons, MsgButtons::Ok);
            EXPECT_FALSE(m.hadOwner);
        }
    }
}

TEST_F(LanguageTest, VersionWarning_UsesTheTextsInForceBeforeTheFile) {
    WriteLng("a.lng",
             "[Info]\r\nver=1.2\r\n#02=a\r\n[lng]\r\n#m00=Careful\r\n#m01=L1\r\n#m02=L2\r\n");
    WriteLng("b.lng", "[Info]\r\nver=1.1\r\n#02=b\r\n[lng]\r\n#m00=Own\r\n#m01=O1\r\n#m02=O2\r\n");
    ASSERT_TRUE(Choose("b"));  // at start-up: the German texts
    ASSERT_TRUE(Choose("a"));
    // File a gave no warning but left its texts in force, so this second warning for b must show
    // "Careful", "L1" and "L2". The texts of b take over only afterwards.
    ASSERT_TRUE(Choose("b"));
    ASSERT_EQ(Warnings(), 2u);
    EXPECT_EQ(services_.messages->shown[0].caption, "Achtung!");
    EXPECT_EQ(services_.messages->shown[0].text,
              "Die Version ihrer Sprachdatei ist falsch\r\nsie k\xF6nnte inkompatibel sein");
    EXPECT_EQ(services_.messages->shown[1].caption, "Careful");
    EXPECT_EQ(services_.messages->shown[1].text, "L1\r\nL2");
    EXPECT_EQ(Texts().Get("#m00"), "Own");
}

TEST_F(LanguageTest, FileWithoutDisplayName_NotOfferedButErrorAppliesIt) {
    WriteLng("anon.lng", "[Info]\r\nver=1.2\r\n[lng]\r\n#07=Edit\r\n");
    EXPECT_EQ(Search(), (Strings{"deutsch"}));
    // The nameless file still occupies slot 1 although the list leaves it out; the selection
    // "error" reaches it.
    EXPECT_EQ(LanguageState().FileName(1), "anon.lng");
    ASSERT_TRUE(Choose("error"));
    EXPECT_EQ(sink_.texts["Form1.EditButtons"], "Edit");
}

TEST_F(LanguageTest, SelectionComparesExactly) {
    WriteLng("e.lng", "[Info]\r\nver=1.2\r\n#02=english\r\n[lng]\r\n#07=Edit\r\n");
    // Leaves the start-up state first; otherwise the unmatched "English" would apply German and
    // return true.
    ASSERT_TRUE(Choose("deutsch"));
    sink_.texts.clear();
    EXPECT_FALSE(Choose("English"));
    EXPECT_FALSE(Choose("Deutsch"));
    EXPECT_TRUE(sink_.texts.empty());
}

TEST_F(LanguageTest, TwoFilesWithOneName_BothAppliedInSlotOrder) {
    WriteLng("a.lng", "[Info]\r\n#02=same\r\n[lng]\r\n#07=first\r\n#08=only in a\r\n");
    WriteLng("b.lng", "[Info]\r\n#02=same\r\n[lng]\r\n#07=second\r\n");
    EXPECT_EQ(Search(), (Strings{"deutsch", "same", "same"}));
    ASSERT_TRUE(Choose("same"));
    // One warning for each file shows that both were applied, not just the last.
    EXPECT_EQ(Warnings(), 2u);  // neither names a version
    EXPECT_EQ(sink_.texts["Form1.EditButtons"], "second");
    EXPECT_EQ(sink_.texts["Form1.Datei1"], "Datei");  // b's own text for a key it lacks
}

TEST_F(LanguageTest, ElevenFiles_EleventhOfferedButChangesNothing) {
    Strings expected = {"deutsch"};
    for (int i = 1; i <= 11; ++i) {
        // The leading zero keeps file order equal to number order; without it "l10" would sort
        // before "l2".
        const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
        WriteLng("l" + n + ".lng",
                 "[Info]\r\nver=1.2\r\n#02=name" + n + "\r\n[lng]\r\n#07=b" + n + "\r\n");
        expected.push_back("name" + n);
    }
    EXPECT_EQ(Search(), expected);
    EXPECT_EQ(LanguageState().FileName(11), "l11.lng");
    // Slot 10 is the last one that Apply serves. Slot 11 is listed and has a file name, but
    // selecting it returns false and leaves the sink untouched.
    ASSERT_TRUE(Choose("name10"));
    EXPECT_EQ(sink_.texts["Form1.EditButtons"], "b10");
    sink_.texts.clear();
    EXPECT_FALSE(Choose("name11"));
    EXPECT_TRUE(sink_.texts.empty());
}

TEST_F(LanguageTest, SelectionNamingNoFile_AtStartUpGivesGermanLaterNothing) {
    WriteLng("e.lng", "[Info]\r\nver=1.2\r\n#02=english\r\n[lng]\r\n#07=Edit\r\n");
    // This is the first apply since the reset, so the unknown name falls back to German even
    // though an English file is there.
    ASSERT_TRUE(Choose("klingonisch"));
    EXPECT_EQ(sink_.texts["Form1.EditButtons"], "Bearbeiten");
    EXPECT_EQ(sink_.texts["Form1.StringGrid1[0]"], "An");
    ASSERT_TRUE(Choose("english"));
    sink_.texts.clear();
    EXPECT_FALSE(Choose("klingonisch"));
    EXPECT_TRUE(sink_.texts.empty());
}

TEST_F(LanguageTest, NoLanguageFiles_EmptyListAndDeutschStillApplies) {
    // With no language file found the list is wholly empty, without even "deutsch", which can
    // still be applied.
    EXPECT_EQ(Search(), Strings{});  // no LNG folder
    std::filesystem::create_directories(Languages::Folder());
    WriteAll(Lng("readme.txt"), "[Info]\r\n#02=txt\r\n");
    // A folder whose name fits the pattern must not count as a language file.
    std::filesystem::create_directories(Lng("folder.lng"));
    EXPECT_EQ(Search(), Strings{});
    ASSERT_TRUE(Choose("deutsch"));
    EXPECT_EQ(sink_.texts["Form1.EditButtons"], "Bearbeiten");
}

TEST_F(LanguageTest, Listing_SortedWithoutRegardToCaseHiddenAndUpperCaseIncluded) {
    WriteLng("b.lng", "[Info]\r\n#02=B\r\n");
    WriteLng("A.lng", "[Info]\r\n#02=A\r\n");
    WriteLng("c.LNG", "[Info]\r\n#02=C\r\n");
    WriteLng(".h.lng", "[Info]\r\n#02=H\r\n");
    // The order follows the file names, not the order of writing: ".h.lng" comes first because '.'
    // sorts before letters.
    EXPECT_EQ(Search(), (Strings{"deutsch", "H", "A", "B", "C"}));
    EXPECT_EQ(LanguageState().FileName(2), "A.lng");
    EXPECT_EQ(LanguageState().FileName(4), "c.LNG");
}

TEST_F(LanguageTest, NewSearch_ForgetsFilesGoneSince) {
    WriteLng("a.lng", "[Info]\r\n#02=a\r\n");
    WriteLng("b.lng", "[Info]\r\n#02=b\r\n");
    Search();
    std::filesystem::remove(Lng("b.lng"));
    EXPECT_EQ(Search(), (Strings{"deutsch", "a"}));
    // A slot without a file gives an empty name, so nothing of b.lng is left from the first
    // search.
    EXPECT_EQ(LanguageState().FileName(2), "");
}

TEST_F(LanguageTest, UnreadableFile_BehavesAsEmpty) {
    WriteLng("locked.lng", "[Info]\r\nver=1.2\r\n#02=locked\r\n[lng]\r\n#07=Edit\r\n");
    // Replaced only after the file is written. Listing still finds the file; only reading it
    // fails.
    Services().files = std::make_shared<UnreadableFile>(Lng("locked.lng"));
    EXPECT_EQ(Search(), (Strings{"deutsch"}));
    // With nothing readable the file has no display name, so it answers to "error". Its version is
    // missing as well, which brings the one warning, and "#07" falls back to German.
    ASSERT_TRUE(Choose("error"));
    EXPECT_EQ(Warnings(), 1u);
    EXPECT_EQ(sink_.texts["Form1.EditButtons"], "Bearbeiten");
}

TEST_F(LanguageTest, Utf8FileWithByteOrderMark_ReadsAsWindowsReadsIt) {
    // The mark must not spoil the [Info] header behind it, and two-byte characters have to arrive
    // as single Windows-1252 bytes: C3 A7 becomes E7 and C3 A9 becomes E9.
    WriteLng("fr.lng",
             "\xEF\xBB\xBF[Info]\r\nver=1.2\r\n#02=fran\xC3\xA7"
             "ais\r\n"
             "[lng]\r\n#07=\xC3\xA9"
             "diter\r\n");
    EXPECT_EQ(Search(), (Strings{"deutsch",
                                 "fran\xE7"
                                 "ais"}));
    // The selection is compared in converted form, so it has to be given in Windows-1252 too.
    ASSERT_TRUE(
        Choose("fran\xE7"
               "ais"));
    EXPECT_EQ(sink_.texts["Form1.EditButtons"],
              "\xE9"
              "diter");
}

}  // namespace
