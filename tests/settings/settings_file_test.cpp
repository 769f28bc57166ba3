// Tests of reading and writing Einst.ini.

#include "settings_file.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>

#include "error.h"
#include "faulty_file_system.h"
#include "program_dir.h"
#include "services.h"
#include "test_services.h"

namespace {

// Runs SettingsFile against real files in a temporary folder that SetUp makes the program
// directory. The tests seed raw ini text or call Store, end with Free, and then compare the file's
// bytes or read the values back through a second SettingsFile. Free is the point where stored
// values reach the disk, so a write error comes out of it. Faults are injected by swapping
// Services().files.
class SettingsFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        SetProgramDir(dir_.path().toStdString());
    }

    TestServices services_;
    QTemporaryDir dir_;
};

TEST_F(SettingsFileTest, MissingFile_ReadsDefaultsAndCreatesNothing) {
    SettingsFile file;
    EXPECT_FALSE(file.Saved());
    // The argument is a fallback handed back unchanged while no number is stored; the empty one on
    // the next line shows that no other default steps in.
    EXPECT_EQ(file.StartNumber("XXXXXXXXX"), "XXXXXXXXX");
    EXPECT_EQ(file.StartNumber(""), "");
    EXPECT_TRUE(file.UseDefaultNumber());
    EXPECT_EQ(file.UpdateMode(), 3);
    EXPECT_EQ(file.Language(), "deutsch");
    file.Free();
    EXPECT_FALSE(Services().files->Exists(SettingsFile::Path()));
}

TEST_F(SettingsFileTest, FirstStore_WritesTwoSectionsFiveKeysInOrder) {
    SettingsFile file;
    // The four fields land in keys #01 to #04 of the second section; the mark #01=1 in the first
    // comes from Store itself.
    file.Store({"XXXXXXXXX", true, 3, "deutsch"});
    file.Free();
    EXPECT_EQ(ReadAll(SettingsFile::Path()),
              "[ICQStatFile]\r\n#01=1\r\n"
              "[Einstellungen]\r\n#01=XXXXXXXXX\r\n#02=1\r\n#03=3\r\n#04=deutsch\r\n");
}

TEST_F(SettingsFileTest, StoredValues_ReadBack) {
    {
        // The inner scope ends this object first, so the values checked below can only come from
        // the file.
        SettingsFile file;
        file.Store({"12345678", false, 2, "english"});
        file.Free();
    }
    SettingsFile file;
    EXPECT_TRUE(file.Saved());
    EXPECT_EQ(file.StartNumber(""), "12345678");
    EXPECT_FALSE(file.UseDefaultNumber());
    EXPECT_EQ(file.UpdateMode(), 2);
    EXPECT_EQ(file.Language(), "english");
    file.Free();
}

TEST_F(SettingsFileTest, StoredStartNumber_OnlyOnceSavedWithOk) {
    // A number counts only with the mark #01=1 beside it: a missing mark or a 0 gives an empty
    // text even though 123 is stored.
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", ""},
        {"[Einstellungen]\r\n#01=123\r\n", ""},  // never saved with OK
        {"[ICQStatFile]\r\n#01=0\r\n[Einstellungen]\r\n#01=123\r\n", ""},
        {"[ICQStatFile]\r\n#01=1\r\n", ""},
        {"[ICQStatFile]\r\n#01=1\r\n[Einstellungen]\r\n#01=123\r\n", "123"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        WriteAll(SettingsFile::Path(), c.text);
        SettingsFile file;
        EXPECT_EQ(file.StoredStartNumber(), c.expected);
        file.Free();
    }
}

TEST_F(SettingsFileTest, NoRadioButtonChecked_KeepsStoredUpdateMode) {
    WriteAll(SettingsFile::Path(), "[Einstellungen]\r\n#03=1\r\n");
    {
        SettingsFile file;
        // Update mode 0 means no choice. Reading 1 afterwards shows that neither 0 nor the default
        // 3 replaced the stored value.
        file.Store({"1", true, 0, "deutsch"});
        file.Free();
    }
    SettingsFile file;
    EXPECT_EQ(file.UpdateMode(), 1);
    file.Free();
}

TEST_F(SettingsFileTest, FailedCommit_ThrowsAndLeavesFileWhole) {
    const std::string before = "[Einstellungen]\r\n#04=english\r\n";
    WriteAll(SettingsFile::Path(), before);
    auto faulty = std::make_shared<FaultyFileSystem>();
    faulty->FailAllWrites();
    Services().files = faulty;

    SettingsFile file;
    // Store stands outside the try block because it must not throw; the error belongs to Free.
    file.Store({"1", true, 1, "deutsch"});
    try {
        file.Free();
        FAIL() << "commit did not fail";
    } catch (const PlatformError& e) {
        EXPECT_EQ(
            std::string(e.what()),
            "In " + SettingsFile::Path() +
                " kann nicht geschrieben werden: Kein Speicherplatz mehr auf dem Datentr\xE4ger");
    }
    EXPECT_EQ(ReadAll(SettingsFile::Path()), before);
}

TEST_F(SettingsFileTest, WinePrefix_OwnSection_LeavesTheOtherKeysByteForByte) {
    // Hand-edited spacing and an unknown key must survive the prefix choice.
    const std::string before =
        "[ICQStatFile]\r\n#01=1\r\n[Einstellungen]\r\n#01= 123456\r\n#02=0\r\n#03=2\r\n"
        "#04=English\r\nfremd=x\r\n";
    WriteAll(SettingsFile::Path(), before);
    // The literal is split because b and e are hex digits and would otherwise be taken into the
    // escape \xBC.
    const std::string prefix =
        "/home/u/Wine Umgebungen/\xC3\xBC"
        "ber";  // UTF-8 path bytes
    {
        SettingsFile file;
        EXPECT_EQ(file.WinePrefix(), "");
        file.StoreWinePrefix(prefix);
        file.Free();
    }
    // Comparing the whole text proves that the blank before 123456 and the unknown key stay, and
    // that the new section is appended.
    EXPECT_EQ(ReadAll(SettingsFile::Path()), before + "[Wine]\r\n#01=" + prefix + "\r\n");
    SettingsFile again;
    EXPECT_EQ(again.WinePrefix(), prefix);
    EXPECT_EQ(again.StartNumber(""), "123456");
    again.Free();
}

}  // namespace
