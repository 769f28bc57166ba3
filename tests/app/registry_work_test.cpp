// The main window while its registry takes its time: the window answers and
// shows that it is busy, refuses a second command, and a close waits for the
// read or write to end.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "app_test_support.h"
#include "icq_layout.h"
#include "registry_store.h"
#include "wait_until.h"

namespace {

class RegistryWorkTest : public ::testing::Test, public MainWindowFixture {
  protected:
    void SetUp() override {
        AddTwoAccounts(*registry);
        SetIcqVersion(*registry, "2050");
        Show();
        InstallRegistryBackend(held);
    }

    // Holds the registry, then runs `command`; once a registry call waits,
    // `whileHeld` runs from the window's events, and the registry is let go
    // after it. Returns once `command` has.
    void WhileHeld(const std::function<void()>& command, const std::function<void()>& whileHeld) {
        held->Hold();
        QTimer watch;
        watch.setInterval(1);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (held->Waited() == 0) return;
            watch.stop();
            whileHeld();
            held->Release();
        });
        watch.start();
        command();
        held->Release();
    }

    QComboBox* NN() { return form1->findChild<QComboBox*>("NN"); }
    QPushButton* Button1() { return form1->findChild<QPushButton*>("Button1"); }
    void ChooseAccount(int index) {
        NN()->setCurrentIndex(index);
        emit NN()->activated(index);
    }

    std::shared_ptr<HeldRegistry> held = std::make_shared<HeldRegistry>(registry);
};

TEST_F(RegistryWorkTest, WhileAReadWaits_TheWindowIsBusy_AndRefusesASecondCommand) {
    const QSize size = form1->size();
    bool busy = false, sameSize = false, anyEnabled = true;
    int waitedBeforeClick = 0, waitedAfterClick = 0;
    WhileHeld([&] { ChooseAccount(1); },
              [&] {
                  busy = form1->RegistryBusy();
                  sameSize = form1->size() == size;
                  anyEnabled = NN()->isEnabled() || Button1()->isEnabled() ||
                               form1->findChild<QGroupBox*>("GroupBox2")->isEnabled() ||
                               form1->findChild<QAction*>("Laden")->isEnabled() ||
                               form1->findChild<QAction*>("WineUmgebung1")->isEnabled() ||
                               form3->isEnabled() || form7->isEnabled();
                  // An apply asked for meanwhile does not start.
                  waitedBeforeClick = held->Waited();
                  Button1()->click();
                  waitedAfterClick = held->Waited();
              });
    EXPECT_TRUE(busy);
    EXPECT_TRUE(sameSize);
    EXPECT_FALSE(anyEnabled);
    EXPECT_EQ(waitedAfterClick, waitedBeforeClick);
    // Once read, the table shows the account chosen and all is enabled again.
    EXPECT_FALSE(form1->RegistryBusy());
    EXPECT_EQ(form1->Title(1), "Andere");
    EXPECT_FALSE(form1->HasUnappliedChanges());
    EXPECT_TRUE(NN()->isEnabled() && Button1()->isEnabled() && form3->isEnabled());
    EXPECT_TRUE(services.messages->shown.empty());
}

// A close asked for while the registry is read or written waits for it: the
// read is shown, the write is whole, and then the window closes.
TEST_F(RegistryWorkTest, ClosingWhileTheRegistryWaits_EndsCleanlyOnceItHasAnswered) {
    struct Case {
        const char* name;
        std::function<void()> command;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"read of another account", [&] { ChooseAccount(1); },
         [&] { EXPECT_EQ(form1->Title(1), "Andere"); }},
        {"apply",
         [&] {
             form1->SetTitle(1, "Neu");
             Button1()->click();
         },
         [&] {
             RegistryStore store(registry);
             ASSERT_TRUE(store.OpenKeyReadOnly(EntryKeyPath(form1->StatusListPath(), 1)));
             EXPECT_EQ(store.ReadString("Name"), "Neu");
             store.Free();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!form1->isVisible()) Show();
        bool visibleWhileHeld = false;
        WhileHeld(c.command, [&] {
            form1->close();
            // The closing sequence runs from the events, and waits.
            QTest::qWait(100);
            visibleWhileHeld = form1->isVisible();
        });
        EXPECT_TRUE(visibleWhileHeld);
        EXPECT_TRUE(WaitUntil([&] { return !form1->isVisible(); }));
        c.check();
        EXPECT_TRUE(services.messages->shown.empty());
    }
}

}  // namespace
