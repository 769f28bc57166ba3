// The texts with their "%1" and "%2" filled in.

#include "message_texts.h"

#include <gtest/gtest.h>

namespace {

// Checks TextWith, which looks up a text by its key and puts the arguments in place of "%1" and
// "%2". The tests change the shared table with Set, so TearDown resets it after each one;
// otherwise a replaced text would carry over into later tests.
class TextWithTest : public ::testing::Test {
  protected:
    void TearDown() override { Texts().Reset(); }
};

TEST_F(TextWithTest, FillsEachPlaceholderOnceAndLeavesWhatItPutInAlone) {
    struct Case {
        const char* text;
        const char* first;
        const char* second;
        const char* expected;
    };
    // Filling is a single pass over the text. Replacing "%1" first and "%2" afterwards would turn
    // "/tmp/%2 in %2" into "/tmp/Wine in Wine".
    const Case cases[] = {
        {"Der Ordner %1 fehlt.", "/home/a", "", "Der Ordner /home/a fehlt."},
        {"%1 und %2", "eins", "zwei", "eins und zwei"},
        {"%2 vor %1", "eins", "zwei", "zwei vor eins"},
        // A path holding a placeholder is put in as it is.
        {"%1 in %2", "/tmp/%2", "Wine", "/tmp/%2 in Wine"},
        {"Kein Platzhalter", "x", "y", "Kein Platzhalter"},
        {"100% und %3 bleiben, am Ende %", "x", "y", "100% und %3 bleiben, am Ende %"},
    };
    for (const Case& c : cases) {
        Texts().Set("#t1", c.text);
        EXPECT_EQ(TextWith("#t1", c.first, c.second), c.expected) << c.text;
    }
}

TEST_F(TextWithTest, UsesTheTextInForce) {
    EXPECT_EQ(TextWith("#m17", "/x/"), "\"/x/\" ist ein Ordner, keine Statusdatei.");
    // The lookup happens on each call, so a replaced text takes effect at once.
    Texts().Set("#m17", "\"%1\" is a folder, not a status file.");
    EXPECT_EQ(TextWith("#m17", "/x/"), "\"/x/\" is a folder, not a status file.");
}

}  // namespace
