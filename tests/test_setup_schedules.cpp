// The set-up dialog's schedule pages, driven as a user drives them: the
// schedules page (channels, scan and record times, maximum scans, averaging,
// adding, deleting and renaming schedules), the start and stop methods with
// their triggers, and the schedule overview. Every edit is checked in the
// image bytes against the stand-in's image pair.
#include "SetupDialogFixture.h"

#include "MessageBoxWatch.h"

#include "CSpin.h"
#include "ChannelSelectionUnit.h"
#include "ExtCtrls.h"
#include "Grids.h"
#include "StdCtrls.h"
#include "StringQueryForm.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDate>
#include <QDateEdit>
#include <QDragEnterEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

#include <algorithm>
#include <initializer_list>
#include <set>

namespace {

using standin::setChannels;
using standin::stamp;

// A user schedule in record r, started and stopped by time.
void putSchedule(ConfigurationData& conf, int r, const char* name, std::initializer_list<uint8_t> channels,
                 uint32_t scanTime)
{
    // Fills only the fields that make record r an enabled schedule in use, with its name, channels
    // and scan time; every other field keeps what the images already held. Scan times are in
    // hundredths of a second, so 6000 is the table's "1 minute".
    ScheduleSetupData& s = conf.Schedules[r];
    s.Enabled = 1;
    s.InUse = 1;
    SetImageText(s.Name, name);
    setChannels(s, channels);
    s.ScanTime = scanTime;
}

// Picks which of a schedule's two method entries a helper edits. The start entry sits at index r
// and the stop entry at r + StopMethodOffset; the Action field, 0 or 1, tells them apart.
enum Method { Start, Stop };

// Schedule r started (stopped) by trigger entry t: its method entry set, the
// trigger entry taken but not yet set.
void byTrigger(ConfigurationData& conf, Method which, int r, int t)
{
    // Writes what the dialog stores when the user switches a method to a trigger. It clears the
    // by-time flag, enables method entry type 1 with its first trigger number pointing at t and
    // ScheduleNumber back at r, and marks entry t in use. The trigger's channel, set point and
    // condition are left as they were; setTrigger fills them once the user has entered them.
    ScheduleSetupData& s = conf.Schedules[r];
    (which == Stop ? s.StopByTime : s.StartByTime) = 0;
    MethodSetupData& method = conf.Methods[which == Stop ? r + StopMethodOffset : r];
    method.Enabled = 1;
    method.MethodType = 1;
    method.TriggerNumbers[0] = static_cast<uint8_t>(t);
    method.ScheduleNumber = static_cast<uint8_t>(r);
    method.Action = which == Stop ? 1 : 0;
    conf.Triggers[t].InUse = 1;
}

// Copies only the four values a user edits on a trigger tab. InUse is left alone, so byTrigger
// must have taken the entry first.
void setTrigger(TriggerSetupData& trigger, uint8_t channel, float setPoint, float reEnable, uint16_t condition)
{
    trigger.Channel = channel;
    trigger.SetPoint = setPoint;
    trigger.ReEnableValue = reEnable;
    trigger.Condition = condition;
}

// Schedule r started (stopped) by trigger entry t on channel `channel`.
void putTrigger(ConfigurationData& conf, Method which, int r, int t, uint8_t channel, float setPoint, float reEnable,
                uint16_t condition)
{
    // Order matters here: byTrigger marks the method and trigger entries, and only then are the
    // trigger's values written over the entry it took.
    byTrigger(conf, which, r, t);
    setTrigger(conf.Triggers[t], channel, setPoint, reEnable, condition);
}

// Schedule r started (stopped) by time again: its method entry reset to no
// schedule's and trigger entry t given back.
void byTimeAgain(ConfigurationData& conf, Method which, int r, int t)
{
    // The method entry is zeroed, but ScheduleNumber is set to 255 and Action is kept, so the
    // start and stop entries still differ. The whole trigger entry is zeroed, InUse included, so
    // the next switch to a trigger can take t again as the first free entry.
    ScheduleSetupData& s = conf.Schedules[r];
    (which == Stop ? s.StopByTime : s.StartByTime) = 1;
    MethodSetupData& method = conf.Methods[which == Stop ? r + StopMethodOffset : r];
    method = MethodSetupData{};
    method.ScheduleNumber = 255;
    method.Action = which == Stop ? 1 : 0;
    conf.Triggers[t] = TriggerSetupData{};
}

// A record as a deleted schedule leaves it.
void clearedRecord(ConfigurationData& conf, int r)
{
    // Builds the expected contents of a record after a delete. StartTime depends on the year the
    // test runs in, so it is computed at each call. Unlike byTimeAgain, both method entries end up
    // fully zeroed, with no 255 schedule number.
    ScheduleSetupData& s = conf.Schedules[r];
    s.Enabled = 0;
    s.InUse = 0;
    std::memset(s.Name, 0, sizeof s.Name);
    s.StartByTime = 1;
    s.StopByTime = 1;
    s.StartTime = stamp(QDate::currentDate().year(), 1, 1);
    s.StopTime = stamp(2099, 1, 1);
    s.MaxScans = 0;
    setChannels(s, {});
    s.AuxList1Count = 0;
    s.AuxList2Count = 0;
    std::memset(s.AuxList1, 0, sizeof s.AuxList1);
    std::memset(s.AuxList2, 0, sizeof s.AuxList2);
    s.ScanTime = 6000;
    s.AverageCount = 1;
    s.AverageInterval = 0;
    s.RecordMultiple = 1;
    // r and r + StopMethodOffset are the record's start and stop method entries.
    for (int m : {r, r + StopMethodOffset})
        conf.Methods[m] = MethodSetupData{};
}

using testsupport::items;

// A set ignores order and duplicates. Tests use it where only which channel numbers a record holds
// is checked, not the order they are stored in.
std::set<int> channelSet(const ScheduleSetupData& s)
{
    return std::set<int>(s.Channels, s.Channels + s.ChannelCount);
}

// Each helper drives the dialog the way a user does, with mouse and keys on the real widgets. Each
// test then edits conf, the expected configuration, to match and calls expectImages. form, conf,
// device and messages come from SetupDialogFixture.
class SetupSchedules : public SetupDialogFixture {
protected:
    // --- a user's hands on the schedule pages ---------------------------------
    void openOn(const QStringList& path)
    {
        // The tree click selects the node, which brings up the page for that path before the test
        // looks at it.
        open();
        click(path);
    }

    void showTab(QWidget* tab)
    {
        // The tab must be visible to have a rectangle on the bar, so that is asserted before
        // clicking it. The click goes through the tab bar as a user's would, and the final assert
        // shows the switch really took place.
        QTabWidget* tabs = form->SchedulePageControl;
        const int index = tabs->indexOf(tab);
        ASSERT_TRUE(tabs->isTabVisible(index));
        QTabBar* bar = tabs->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
        QApplication::processEvents();
        ASSERT_EQ(tabs->currentWidget(), tab);
    }

    // Ticks the radio button at index in the group rather than setting ItemIndex directly, so the
    // group's click handling runs.
    static void chooseMethod(TRadioGroup* group, int index) { tick(group->Button(index)); }

    // The spin's current text length is handed to retype along with the new text. processEvents
    // lets the queued reactions to the edit run before the caller checks anything.
    static void retypeSpin(TCSpinEdit* spin, const QString& text)
    {
        retype(spin, text, int(spin->Text().size()));
        QApplication::processEvents();
    }

    // Runs `act` on the modal window of kind T as soon as it is shown.
    template <class T>
    void whenModal(std::function<void(T*)> act)
    {
        // A modal window's loop blocks the click that opens it, so its answer must be set up
        // first. A 10 ms timer owned by the form polls the active modal widget while that loop
        // runs events. The timer is parented to the form, so a timer whose window never appears
        // dies with the form.
        auto* timer = new QTimer(form.get());
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
            // qobject_cast returns null for other window kinds, so a query answer is not spent on
            // a channel selection and the reverse. On the first match the timer stops and deletes
            // itself, so each call answers a single window.
            if (auto* window = qobject_cast<T*>(QApplication::activeModalWidget())) {
                timer->stop();
                timer->deleteLater();
                act(window);
            }
        });
        timer->start();
    }

    // Types a name into the name query and closes it with Ok (or Cancel).
    void answerQuery(const QString& name, bool ok = true, QString* prompt = nullptr)
    {
        // The prompt label is read before anything is typed. The text is then entered key by key,
        // so the edit's own input handling applies.
        whenModal<TStringQuery>([name, ok, prompt](TStringQuery* query) {
            if (prompt)
                *prompt = query->Label->text();
            QTest::keyClicks(query->Edit, name);
            // The click goes to the button's top-level window handle, at the button's centre
            // mapped into that window.
            QPushButton* button = ok ? query->OkBtn : query->CancelBtn;
            QTest::mouseClick(button->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                              button->mapTo(button->window(), button->rect().center()));
        });
    }

    // Ticks `names` in the channel selection and presses OK; with no OK the
    // window is closed from the window system instead.
    void answerSelection(const QStringList& names, bool ok = true, QStringList* offered = nullptr)
    {
        whenModal<TChannelSelectionForm>([names, ok, offered](TChannelSelectionForm* selection) {
            // The list of offered names is captured first, in the order the selection shows them,
            // before any box is ticked.
            TCheckListBox* list = selection->ChannelListBox;
            if (offered)
                *offered = items(list);
            // Each name must match exactly one item. The item is scrolled into view because
            // visualItemRect is empty for an item off screen. The click makes the row current, and
            // Space then toggles its check box.
            for (const QString& name : names) {
                const auto found = list->findItems(name, Qt::MatchExactly);
                ASSERT_EQ(found.size(), 1) << name.toStdString();
                list->scrollToItem(found.first());
                QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
                                  list->visualItemRect(found.first()).center());
                QTest::keyClick(list, Qt::Key_Space);
            }
            // Without OK the window is closed, the same path as the window system's close button;
            // it must not count as accepting.
            if (ok)
                QTest::mouseClick(selection->OkBtn->window()->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                  selection->OkBtn->mapTo(selection, selection->OkBtn->rect().center()));
            else
                selection->close();
        });
    }

    // Right click into the tree and a click on an entry of its menu.
    void treeMenu(QAction* action)
    {
        // QTest mouse clicks produce no context-menu event, so one is built at the root node's
        // centre and sent to the viewport. That opens TreeViewPopupMenu as a right click would.
        QWidget* viewport = form->Treeview->viewport();
        const QPoint at = form->Treeview->visualItemRect(form->RootNode).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
        QApplication::sendEvent(viewport, &menu);
        QMenu* popup = form->TreeViewPopupMenu;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        // The dialog shows or hides menu entries to suit the selection. A hidden action has no
        // geometry to click, so its visibility is asserted first.
        ASSERT_TRUE(action->isVisible()) << action->text().toStdString();
        QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, popup->actionGeometry(action).center());
        QApplication::processEvents();
    }

    // Right click on a channel of the schedule's list, then "Remove channel".
    void removeChannel(const QString& name)
    {
        // The row must exist exactly once. A test that names a channel missing from the list fails
        // here, not at the menu.
        QListWidget* list = form->Schedule_ChannelListBox;
        const auto found = list->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        const QPoint at = list->visualItemRect(found.first()).center();
        // The right click makes the row under the pointer the selected one before the menu opens.
        // The context event that follows is what actually shows ChannelListPopupMenu.
        QTest::mouseClick(list->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &menu);
        QMenu* popup = form->ChannelListPopupMenu;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup));
        QTest::mouseClick(popup, Qt::LeftButton, Qt::NoModifier, popup->actionGeometry(form->DeleteChannel1).center());
        QApplication::processEvents();
    }

    // Drags a tree node onto the schedule's channel list. The press and the
    // move start the tree's drag as the mouse does; the window system's part
    // (carrying the drag to the list) is played by sending the list the
    // drag's events, as no window system takes drags here.
    void dragToList(QTreeWidgetItem* n)
    {
        // The first move is 5 px and the second 40 px, then the button is released. The wait lasts
        // the tree's ChangeDelay plus 30 ms, so the selection change is reported before Selected
        // is checked.
        ASSERT_NE(n, nullptr);
        TTreeView* tree = form->Treeview;
        QWidget* viewport = tree->viewport();
        tree->scrollToItem(n);
        const QPoint from = tree->visualItemRect(n).center();
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(viewport, from + QPoint(5, 0));
        QTest::mouseMove(viewport, from + QPoint(40, 0));
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, from + QPoint(40, 0));
        QTest::qWait(tree->ChangeDelay() + 30);
        ASSERT_EQ(tree->Selected(), n);

        // mimeData returns a new object that the caller owns, so the unique_ptr frees it. Encoding
        // the current index gives the same payload the tree's own drag would carry.
        std::unique_ptr<QMimeData> data(tree->model()->mimeData({tree->currentIndex()}));
        QWidget* target = form->Schedule_ChannelListBox->viewport();
        const QPoint at = target->rect().center();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        // An enter event the list does not accept would make the move and drop meaningless, so
        // acceptance is asserted before they are sent.
        ASSERT_TRUE(enter.isAccepted());
        QDragMoveEvent move(at, actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), actions, data.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        QApplication::processEvents();
    }

    // The column comes first. Column 0 holds the row titles and columns 1 to 4 the four user
    // schedules, as the overview test shows.
    QString cell(int col, int row) const { return form->ScheduleOverviewGrid->Cells(col, row); }
};

// --- the schedule time table ---------------------------------------------------------

TEST(ScheduleTimeTable, TextsAndTimes)
{
    // Times are in hundredths of a second: 100 is "1 second", 6000 "1 minute", 720000 "2 hours".
    // The index is the entry's position in the time table.
    struct Case {
        const char* text;
        uint32_t time;
        int index;
    };
    const Case cases[] = {
        {"1 second", 100, 0},       {"15 seconds", 1500, 6},   {"20 seconds", 2000, 7}, {"1 minute", 6000, 9},
        {"5 minutes", 30000, 13},   {"6 minutes", 36000, 14},  {"2 hours", 720000, 20}, {"3 hours", 1080000, 21},
        {"4 hours", 1440000, 22},   {"24 hours", 8640000, 27},
    };
    // Each case is checked both ways, text to time and time to text, plus its position in the
    // table. SCOPED_TRACE names the case that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TSensorSetupForm::TimeToText(c.time), c.text);
        EXPECT_EQ(TSensorSetupForm::TextToTime(c.text), c.time);
        EXPECT_EQ(TSensorSetupForm::TimeTableIndex(c.time), c.index);
    }
    // Times and texts outside the table.
    EXPECT_EQ(TSensorSetupForm::TimeToText(0), "");
    // 700, which is 7 seconds, lies between table entries, so it has no text. TimeToText names
    // only exact entries.
    EXPECT_EQ(TSensorSetupForm::TimeToText(700), "");
    EXPECT_EQ(TSensorSetupForm::TimeToText(uint64_t(8640000) * 1000000), "");
    // TextToTime matches exactly, so "Minute" with a capital letter gives 0, the same as an empty
    // string.
    EXPECT_EQ(TSensorSetupForm::TextToTime("1 Minute"), 0u);
    EXPECT_EQ(TSensorSetupForm::TextToTime(""), 0u);
    // A time not in the table gives 28, the table's length, the count the full scan list shows
    // below.
    EXPECT_EQ(TSensorSetupForm::TimeTableIndex(0), 28);

    // The argument is readings times interval, in hundredths. The result is the smallest table
    // time strictly greater than it. 1000 (10 s) is itself in the table, yet the result is 1500;
    // 999 gives 1000; 0 gives 100.
    EXPECT_EQ(TSensorSetupForm::MinimumScanTime(0), 100u);
    EXPECT_EQ(TSensorSetupForm::MinimumScanTime(1000), 1500u); // 5 readings every 2 s: "15 seconds"
    EXPECT_EQ(TSensorSetupForm::MinimumScanTime(999), 1000u);
    EXPECT_EQ(TSensorSetupForm::MinimumScanTime(8640000), 100u); // nothing longer: one second
}

TEST(ScheduleTimeTable, Lists)
{
    QComboBox list;
    TSensorSetupForm::FillScanTimeList(&list, 100);
    // With a minimum of 100 every entry is offered: 28.
    EXPECT_EQ(list.count(), 28);
    TSensorSetupForm::FillScanTimeList(&list, 1500);
    EXPECT_EQ(list.itemText(0), "15 seconds");
    // With a minimum of 1500 the list starts at index 6, "15 seconds", leaving 28 - 6 = 22
    // entries.
    EXPECT_EQ(list.count(), 22);

    // With a scan time of 24000 (4 minutes) the list keeps only the entries that are whole
    // multiples of it, starting at the scan time itself. "20 minutes" is 5 times 4 minutes and "1
    // hour" 15 times, but "5 minutes" is not a whole multiple and is left out.
    TSensorSetupForm::FillRecordTimeList(&list, 24000);
    EXPECT_EQ(items(&list), QStringList({"4 minutes", "20 minutes", "1 hour", "2 hours", "3 hours", "4 hours",
                                         "5 hours", "6 hours", "8 hours", "12 hours", "24 hours"}));
    TSensorSetupForm::FillRecordTimeList(&list, 8640000);
    EXPECT_EQ(items(&list), QStringList({"24 hours"}));
    // A scan time of 0 or one outside the table: no division by zero, and
    // only the entries that are whole multiples.
    TSensorSetupForm::FillRecordTimeList(&list, 0);
    EXPECT_EQ(list.count(), 0);
    TSensorSetupForm::FillRecordTimeList(&list, 700);
    EXPECT_EQ(list.count(), 0);
}

// --- showing a schedule ----------------------------------------------------------------

TEST_F(SetupSchedules, ShowsEachScheduleAsItsRecordHoldsIt)
{
    open();
    click({"Schedules", "Hourly"});
    EXPECT_TRUE(form->ScheduleEnabledCheckBox->isChecked());
    EXPECT_EQ(form->ScheduleNameEditBox->text(), "Hourly");
    EXPECT_TRUE(form->ScheduleNameEditBox->isReadOnly());
    // The list shows names in alphabetical order, not in the order the record stores them.
    EXPECT_EQ(items(form->Schedule_ChannelListBox),
              QStringList({"Battery", "Cond", "Depth", "Pressure", "Salinity", "Temperature"}));
    EXPECT_EQ(form->SchedulesScanTimeComboBox->currentText(), "1 hour");
    // 5 readings every 2 seconds: the scan list starts at 15 seconds.
    EXPECT_EQ(form->SchedulesScanTimeComboBox->itemText(0), "15 seconds");
    EXPECT_EQ(form->SchedulesRecordTimeComboBox->currentText(), "1 hour");
    EXPECT_EQ(items(form->SchedulesRecordTimeComboBox), QStringList({"1 hour", "2 hours", "3 hours", "4 hours",
                                                                     "5 hours", "6 hours", "8 hours", "12 hours",
                                                                     "24 hours"}));
    // A maximum of 0 shows as unticked, with the edit disabled but still showing 0.
    EXPECT_FALSE(form->MaxScanCheckBox->isChecked());
    EXPECT_FALSE(form->MaxScansEdit->isEnabled());
    EXPECT_EQ(form->MaxScansEdit->text(), "0");
    showTab(form->SchedulesAveragingTab);
    EXPECT_TRUE(form->ScheduleAvgCheckBox->isChecked());
    EXPECT_TRUE(form->AvgPanel->isVisible());
    EXPECT_EQ(form->ScheduleAvgNumberEditBox->Text(), "5");
    EXPECT_EQ(form->ScheduleAvgIntervalEditBox->Text(), "2");
    // The warning gives the scan time in seconds: "1 hour" is 360000 hundredths, which is 3600 s.
    EXPECT_EQ(form->AveragingWarningLabel->text(),
              "Warning: (Number of readings) x (Interval) needs to be less than the Schedule's Scan time of 3600 "
              "seconds");
    EXPECT_TRUE(form->AveragingWarningLabel->isVisible());

    click({"Schedules", "Storm"});
    EXPECT_EQ(items(form->Schedule_ChannelListBox), QStringList({"Depth", "Pressure", "Turbidity"}));
    EXPECT_EQ(form->SchedulesScanTimeComboBox->currentText(), "1 minute");
    EXPECT_TRUE(form->MaxScanCheckBox->isChecked());
    EXPECT_TRUE(form->MaxScansEdit->isEnabled());
    EXPECT_EQ(form->MaxScansEdit->text(), "10000");
    // Half a second between readings, as a sensor may hold it.
    EXPECT_EQ(form->ScheduleAvgIntervalEditBox->Text(), "0.5");

    showTab(form->StartMethodTab);
    // Index 1 of the start method group is the trigger method, and choosing it shows the simple
    // trigger tab.
    EXPECT_EQ(form->StartMethodRadioGroup->ItemIndex(), 1);
    EXPECT_EQ(form->TriggerPageControl->currentWidget(), form->TriggerSimpleTab);
    // The start trigger channels offered are the same six names as Hourly's list, the schedule
    // that runs by time.
    EXPECT_EQ(items(form->StartTriggerCB),
              QStringList({"Battery", "Cond", "Depth", "Pressure", "Salinity", "Temperature"}));
    EXPECT_EQ(form->StartTriggerCB->currentText(), "Depth");
    EXPECT_EQ(form->StartTriggerCauseCB->currentText(), "RISING");
    EXPECT_EQ(form->TriggerSetPointValueEdit->text(), "1.5");
    EXPECT_EQ(form->TriggerreEnableValueEdit->text(), "1.2");
    EXPECT_EQ(form->TriggerSetPointLabel->text(), "Set Point Value");
    EXPECT_TRUE(form->TriggerreEnableValueEdit->isVisible());

    showTab(form->StopMethodTab);
    EXPECT_EQ(form->StopMethodRadioGroup->ItemIndex(), 0);
    EXPECT_EQ(form->StopPageControl->currentWidget(), form->StopTimeTab);
    EXPECT_EQ(form->StopMethodDatePicker->date(), QDate(2099, 1, 1));
    EXPECT_EQ(form->StopMethodTimePicker->time(), QTime(0, 0, 0));
    EXPECT_EQ(items(form->StopTriggerCauseCB), QStringList({"RISING", "FALLING"}));
    // Viewing every tab of both schedules left the images unchanged.
    expectImages();
}

// --- logging settings --------------------------------------------------------------------

TEST_F(SetupSchedules, ScanAndRecordTimesChosenFromTheLists)
{
    // Storm's averaging is 10 readings × 0.5 s = 500 hundredths. The smallest table time above
    // that is "10 seconds".
    openOn({"Schedules", "Storm"});
    // 10 readings every half second: nothing below 10 seconds is offered.
    EXPECT_EQ(form->SchedulesScanTimeComboBox->itemText(0), "10 seconds");

    // RecordMultiple is the record time divided by the scan time: 5 minutes / 1 minute = 5.
    choose(form->SchedulesRecordTimeComboBox, "5 minutes");
    conf.Schedules[2].RecordMultiple = 5;
    expectImages();

    // A new scan time of 24000 resets RecordMultiple to 1 and refills the record list with the
    // multiples of 4 minutes.
    choose(form->SchedulesScanTimeComboBox, "4 minutes");
    conf.Schedules[2].ScanTime = 24000;
    conf.Schedules[2].RecordMultiple = 1;
    expectImages();
    EXPECT_EQ(items(form->SchedulesRecordTimeComboBox),
              QStringList({"4 minutes", "20 minutes", "1 hour", "2 hours", "3 hours", "4 hours", "5 hours",
                           "6 hours", "8 hours", "12 hours", "24 hours"}));
    EXPECT_EQ(form->SchedulesRecordTimeComboBox->currentText(), "4 minutes");

    // 3 hours / 4 minutes = 180 / 4 = 45.
    choose(form->SchedulesRecordTimeComboBox, "3 hours");
    conf.Schedules[2].RecordMultiple = 45;
    expectImages();

    // Choosing a scan time, even the same one, sets the record time back.
    choose(form->SchedulesScanTimeComboBox, "4 minutes");
    conf.Schedules[2].RecordMultiple = 1;
    expectImages();
    EXPECT_EQ(form->SchedulesRecordTimeComboBox->currentText(), "4 minutes");

    // The warning on the averaging tab follows the scan time.
    showTab(form->SchedulesAveragingTab);
    EXPECT_TRUE(form->AveragingWarningLabel->text().endsWith("Scan time of 240 seconds"));
    expectImages();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(SetupSchedules, ScanTimeOfZeroFromElsewhereOffersNoRecordTimeUntilAScanTimeIsChosen)
{
    // Hourly gets a scan time of 0 and Storm a RecordMultiple of 0, values that no choice in the
    // dialog produces. They must load without a selection and without a division by zero.
    auto images = standin::defaultImages();
    images.conf.Schedules[1].ScanTime = 0;
    images.conf.Schedules[2].RecordMultiple = 0;
    setImages(images);
    openOn({"Schedules", "Hourly"});
    // 0 is not a table time, so the scan combo has no current item, and a scan time of 0 has no
    // multiples to offer.
    EXPECT_EQ(form->SchedulesScanTimeComboBox->currentIndex(), -1);
    EXPECT_EQ(form->SchedulesRecordTimeComboBox->count(), 0);
    choose(form->SchedulesScanTimeComboBox, "1 minute");
    conf.Schedules[1].ScanTime = 6000;
    conf.Schedules[1].RecordMultiple = 1;
    expectImages();
    EXPECT_EQ(form->SchedulesRecordTimeComboBox->currentText(), "1 minute");

    // The overview shows no time it cannot name.
    conf.Schedules[1].ScanTime = 0;
    // The same 0 is written into both the device's record and the expected images, so they stay
    // equal while the overview is rebuilt when its node is clicked.
    device->ConfData.Schedules[1].ScanTime = 0;
    click({"Schedules"});
    // Hourly's scan and record cells are blank. Storm keeps its scan text but gets no record text,
    // since 6000 × 0 is no table time.
    EXPECT_EQ(cell(1, 2), "");
    EXPECT_EQ(cell(1, 3), "");
    EXPECT_EQ(cell(2, 2), "1 minute");
    EXPECT_EQ(cell(2, 3), ""); // record multiple 0
}

TEST_F(SetupSchedules, MaximumNumberOfScans)
{
    // Hourly's MaxScans is 0, so ticking the box enables the edit showing 0 and stores nothing
    // new.
    openOn({"Schedules", "Hourly"});
    tick(form->MaxScanCheckBox);
    EXPECT_TRUE(form->MaxScansEdit->isEnabled());
    EXPECT_EQ(form->MaxScansEdit->text(), "0");
    expectImages();

    // Only digits get into the edit: "x", "-" and "." are dropped, so "25x-.00" becomes "2500".
    retype(form->MaxScansEdit, "25x-.00");
    EXPECT_EQ(form->MaxScansEdit->text(), "2500");
    conf.Schedules[1].MaxScans = 2500;
    expectImages();
    EXPECT_TRUE(form->MaxScansNote->text().isEmpty());

    // An emptied edit keeps the maximum and says so.
    form->MaxScansEdit->setFocus();
    // End, Shift+Home, Backspace selects the whole text and deletes it, leaving the edit empty.
    QTest::keyClick(form->MaxScansEdit, Qt::Key_End);
    QTest::keyClick(form->MaxScansEdit, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(form->MaxScansEdit, Qt::Key_Backspace);
    EXPECT_EQ(form->MaxScansEdit->text(), "");
    expectImages();
    EXPECT_EQ(form->MaxScansNote->text(), "No number entered: the maximum number of scans stays 2500.");
    // Six digits at most.
    QTest::keyClicks(form->MaxScansEdit, "12345678");
    EXPECT_EQ(form->MaxScansEdit->text(), "123456");
    conf.Schedules[1].MaxScans = 123456;
    expectImages();

    // Unticking stores 0 and puts "0" back into the disabled edit.
    tick(form->MaxScanCheckBox);
    conf.Schedules[1].MaxScans = 0;
    expectImages();
    EXPECT_FALSE(form->MaxScansEdit->isEnabled());
    EXPECT_EQ(form->MaxScansEdit->text(), "0");

    // Storm's 10000 goes to 0 on unticking. The Enabled box writes its own field independently of
    // the maximum.
    click({"Schedules", "Storm"});
    tick(form->MaxScanCheckBox);
    conf.Schedules[2].MaxScans = 0;
    expectImages();
    tick(form->ScheduleEnabledCheckBox);
    conf.Schedules[2].Enabled = 0;
    expectImages();
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(SetupSchedules, AveragingKeepsReadingsTimesIntervalBelowTheScanTime)
{
    auto images = standin::defaultImages();
    ScheduleSetupData& hourly = images.conf.Schedules[1];
    // A scan time of 1000 and an interval of 100 are 10 s and 1 s in hundredths. The rule is
    // strictly "less than": count × interval < scan time.
    hourly.ScanTime = 1000; // 10 seconds
    hourly.AverageCount = 1;
    hourly.AverageInterval = 100;
    setImages(images);
    openOn({"Schedules", "Hourly"});
    showTab(form->SchedulesAveragingTab);
    EXPECT_TRUE(form->AveragingWarningLabel->text().endsWith("Scan time of 10 seconds"));
    const QString rule = "Number of readings * interval between readings must be less then the schedule scan time.";

    // 10 readings of 1 second do not fit into 10 seconds.
    retypeSpin(form->ScheduleAvgNumberEditBox, "10");
    // 10 × 1 s = 10 s is not less than 10 s, so the number is refused with the rule's message and
    // the spin goes back to 1.
    EXPECT_EQ(messages, QStringList({rule}));
    EXPECT_EQ(form->ScheduleAvgNumberEditBox->Text(), "1");
    expectImages();

    // 9 × 1 s = 9 s fits. The scan list's first entry stays "10 seconds", the smallest time above
    // 900.
    retypeSpin(form->ScheduleAvgNumberEditBox, "9");
    conf.Schedules[1].AverageCount = 9;
    expectImages();
    EXPECT_EQ(form->SchedulesScanTimeComboBox->itemText(0), "10 seconds");

    messages.clear();
    // 9 readings × 2 s = 18 s does not fit, so the interval returns to 1 and nothing is stored.
    retypeSpin(form->ScheduleAvgIntervalEditBox, "2");
    EXPECT_EQ(messages, QStringList({rule}));
    EXPECT_EQ(form->ScheduleAvgIntervalEditBox->Text(), "1");
    expectImages();

    // Numbers outside the spins' limits change nothing and say so.
    messages.clear();
    // Both spins accept 1 to 1000. A 0 in either gets its own message and the previous value back.
    retypeSpin(form->ScheduleAvgNumberEditBox, "0");
    retypeSpin(form->ScheduleAvgIntervalEditBox, "0");
    EXPECT_EQ(messages,
              QStringList({"The number of readings to average must be a whole number from 1 to 1000.",
                           "The interval between readings must be a whole number of seconds from 1 to 1000."}));
    EXPECT_EQ(form->ScheduleAvgNumberEditBox->Text(), "9");
    EXPECT_EQ(form->ScheduleAvgIntervalEditBox->Text(), "1");
    expectImages();

    // Unchecking stores one reading and no interval; every scan time is
    // offered again.
    tick(form->ScheduleAvgCheckBox);
    conf.Schedules[1].AverageCount = 1;
    conf.Schedules[1].AverageInterval = 0;
    expectImages();
    EXPECT_FALSE(form->AvgPanel->isVisible());
    EXPECT_FALSE(form->AveragingWarningLabel->isVisible());
    // A single reading with no interval needs no minimum, so all 28 scan times are offered.
    EXPECT_EQ(form->SchedulesScanTimeComboBox->count(), 28);

    // Checking shows an interval of 0 and stores nothing until one is typed.
    tick(form->ScheduleAvgCheckBox);
    EXPECT_EQ(form->ScheduleAvgIntervalEditBox->Text(), "0");
    expectImages();
    retypeSpin(form->ScheduleAvgIntervalEditBox, "3");
    conf.Schedules[1].AverageInterval = 300;
    expectImages();
    // The count is still 1, so 1 × 3 s = 300. The smallest table time above that is "4 seconds".
    EXPECT_EQ(form->SchedulesScanTimeComboBox->itemText(0), "4 seconds");
}

TEST_F(SetupSchedules, LeavingASpinEditWithAHalfSecondIntervalChangesNothing)
{
    // Storm's interval of 0.5 lies below the spins' whole-second range. Passing focus through both
    // spins and out to the OK button must neither round it nor refuse it.
    openOn({"Schedules", "Storm"});
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    showTab(form->SchedulesAveragingTab);
    // The window is activated first because focus changes only take effect in the active window.
    // The hasFocus assert proves the focus path really ran.
    form->ScheduleAvgIntervalEditBox->setFocus();
    QApplication::processEvents();
    ASSERT_TRUE(form->ScheduleAvgIntervalEditBox->hasFocus());
    form->ScheduleAvgNumberEditBox->setFocus();
    QApplication::processEvents();
    form->SSOkBtn->setFocus();
    QApplication::processEvents();
    EXPECT_EQ(form->ScheduleAvgIntervalEditBox->Text(), "0.5");
    EXPECT_EQ(form->ScheduleAvgNumberEditBox->Text(), "10");
    expectImages();
}

TEST_F(SetupSchedules, ShowingTheAveragingTabOfAScheduleWithoutAveragingStoresOneReading)
{
    // Five readings but no interval (an image made elsewhere): averaging is
    // off, and showing the tab stores it so: one reading, no interval.
    auto images = standin::defaultImages();
    images.conf.Schedules[1].AverageInterval = 0;
    ASSERT_NE(int(images.conf.Schedules[1].AverageCount), 1);
    setImages(images);
    openOn({"Schedules", "Hourly"});
    // Opening with count 5 and interval 0 stores nothing until the averaging tab is shown.
    expectImages();
    showTab(form->SchedulesAveragingTab);
    EXPECT_FALSE(form->ScheduleAvgCheckBox->isChecked());
    EXPECT_FALSE(form->AvgPanel->isVisible());
    conf.Schedules[1].AverageCount = 1;
    expectImages();
    showTab(form->SchedulesLoggingTab);
    // Leaving and showing the tab again finds count 1 already stored, so nothing changes a second
    // time.
    showTab(form->SchedulesAveragingTab);
    expectImages();
}

// --- channels --------------------------------------------------------------------------------

TEST_F(SetupSchedules, ChannelsDroppedFromTheTreeAndRemovedFromTheList)
{
    openOn({"Schedules", "Storm"});
    // Pressing on the node selects it in the tree, yet the page must stay on the schedule being
    // edited.
    dragToList(node({"Channels", "Cond"}));
    EXPECT_EQ(page(), form->SS_SchedulesTab);
    EXPECT_EQ(items(form->Schedule_ChannelListBox), QStringList({"Cond", "Depth", "Pressure", "Turbidity"}));
    // In the list's order, each with the channels it is computed from first.
    setChannels(conf.Schedules[2], {standin::channels::Temperature, standin::channels::Cond,
                                    standin::channels::Pressure, standin::channels::Depth,
                                    standin::channels::Turbidity});
    // The stored order runs Temperature, Cond as Cond's group, then Pressure, Depth as Depth's
    // group, then Turbidity. Pressure, Depth's source, is already stored by the time Pressure's
    // own turn comes.
    expectImages();

    // A channel already listed, or a node that is no channel, adds nothing.
    dragToList(node({"Channels", "Cond"}));
    // A schedule node and the Channels folder are not channels, and Cond is already listed. None
    // of the three changes the list or the record.
    dragToList(node({"Schedules", "Hourly"}));
    dragToList(form->ChannelsNode);
    EXPECT_EQ(items(form->Schedule_ChannelListBox), QStringList({"Cond", "Depth", "Pressure", "Turbidity"}));
    expectImages();

    // Removing a channel rewrites the record without it; the other channels keep their order.
    removeChannel("Turbidity");
    setChannels(conf.Schedules[2], {standin::channels::Temperature, standin::channels::Cond,
                                    standin::channels::Pressure, standin::channels::Depth});
    expectImages();
    removeChannel("Cond");
    removeChannel("Depth");
    EXPECT_EQ(items(form->Schedule_ChannelListBox), QStringList({"Pressure"}));
    // Only Pressure is listed, yet the record keeps Temperature stored ahead of it.
    setChannels(conf.Schedules[2], {standin::channels::Temperature, standin::channels::Pressure});
    expectImages();
    EXPECT_TRUE(messages.isEmpty());

    // Removing the last listed channel is refused with a message, and both the list and the record
    // stay as they were.
    removeChannel("Pressure");
    EXPECT_EQ(messages, QStringList({"There must be at least 1 channel in a schedule"}));
    EXPECT_EQ(items(form->Schedule_ChannelListBox), QStringList({"Pressure"}));
    expectImages();
}

// A sonde with every channel record in use: the ten channels of the
// stand-in and 24 more ("Aux12" to "Aux35") that depend on nothing.
standin::SensorImages fullSonde()
{
    auto images = standin::defaultImages();
    images.cal.ChannelCount = ImageChannelCount;
    // Every record from standin::channels::Count up is enabled and named "Aux" plus its index, so
    // record 12 is "Aux12".
    for (int c = standin::channels::Count; c < ImageChannelCount; ++c) {
        CalChannelData& ch = images.cal.Channels[c];
        ch.Enabled = 1;
        SetImageText(ch.Name, "Aux" + std::to_string(c));
        ch.UnitsCode = ucMVolt;
        SetImageText(ch.UnitsText, "mV");
        // SourceChannel 255 and an empty compensation list are what make these channels depend on
        // nothing.
        ch.SourceChannel = 255;
        ch.CompensationListCount = 0;
    }
    return images;
}

TEST_F(SetupSchedules, ASchedulesChannelsWithTheirDependenciesNeverExceedTwentyFive)
{
    auto images = fullSonde();
    ScheduleSetupData& storm = images.conf.Schedules[2];
    // The first 24 places of Storm's record get channels 12 to 35, replacing its own channels, so
    // the count starts at 24.
    storm.ChannelCount = 24;
    for (int i = 0; i < 24; ++i)
        storm.Channels[i] = static_cast<uint8_t>(12 + i);
    setImages(images);
    openOn({"Schedules", "Storm"});

    // Cond needs Temperature as well: 26 numbers, refused.
    dragToList(node({"Channels", "Cond"}));
    // Cond is refused as a whole: Temperature is not stored on its own to fill the 25th place.
    const QString limit = "A schedule can hold at most 25 channels, counting the channels they are computed from. ";
    EXPECT_EQ(messages, QStringList({limit + "Cond was not added."}));
    EXPECT_EQ(form->Schedule_ChannelListBox->count(), 24);
    expectImages();

    // Turbidity alone fits as the 25th.
    dragToList(node({"Channels", "Turbidity"}));
    // Turbidity depends on nothing, so it takes place 24, the 25th and last.
    conf.Schedules[2].ChannelCount = 25;
    conf.Schedules[2].Channels[24] = standin::channels::Turbidity;
    expectImages();
    messages.clear();
    // At 25, even a channel that depends on nothing is refused.
    dragToList(node({"Channels", "Battery"}));
    EXPECT_EQ(messages, QStringList({limit + "Battery was not added."}));
    expectImages();
    // Nothing lies beyond the 25 places: the next record starts unchanged.
    EXPECT_EQ(imageDifferences(device->ConfData.Schedules[3], conf.Schedules[3]), "");
}

// --- adding, deleting and renaming ------------------------------------------------------------

TEST_F(SetupSchedules, AScheduleAddedGivenChannelsTimesAveragingAndATriggerStartThenDeleted)
{
    openOn({"Schedules", "Hourly"});

    QString prompt;
    QStringList offered;
    // Both answers are armed before the menu click, because the query and then the channel
    // selection each open modally inside that click.
    answerQuery("Outlet", true, &prompt);
    answerSelection({"Cond", "pH"}, true, &offered);
    treeMenu(form->AddSchedule);
    EXPECT_EQ(prompt, "Enter a unique new schedule name less then 15 characters long");
    // The selection offers the enabled channels in record order, not sorted.
    EXPECT_EQ(offered, QStringList({"Battery", "Temperature", "Pressure", "Depth", "Cond", "Salinity", "pH",
                                    "ODO sat", "ODO mg/l", "Turbidity"}));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    // The first record not in use, record 3, takes the new schedule, and the count goes from 3 to
    // 4. Its other fields keep the record's previous contents.
    ScheduleSetupData& outlet = conf.Schedules[3];
    SetImageText(outlet.Name, "Outlet");
    outlet.Enabled = 1;
    outlet.InUse = 1;
    // Temperature is stored ahead of Cond as Cond's source.
    setChannels(outlet, {standin::channels::Temperature, standin::channels::Cond, standin::channels::PH});
    conf.ScheduleCount = 4;
    expectImages();
    // The new schedule is shown, ready for editing.
    EXPECT_EQ(form->Treeview->Selected(), node({"Schedules", "Outlet"}));
    EXPECT_EQ(page(), form->SS_SchedulesTab);
    // Updating must be false once the add finishes, and the edits below must reach record 3.
    EXPECT_EQ(form->ScheduleIndex, 3);
    EXPECT_FALSE(form->Updating);
    EXPECT_EQ(form->ScheduleNameEditBox->text(), "Outlet");
    EXPECT_EQ(items(form->Schedule_ChannelListBox), QStringList({"Cond", "pH", "Temperature"}));

    choose(form->SchedulesScanTimeComboBox, "10 minutes");
    choose(form->SchedulesRecordTimeComboBox, "1 hour");
    // 60000 hundredths is 10 minutes, and 1 hour / 10 minutes = 6.
    outlet.ScanTime = 60000;
    outlet.RecordMultiple = 6;
    expectImages();

    showTab(form->SchedulesAveragingTab);
    tick(form->ScheduleAvgCheckBox);
    retypeSpin(form->ScheduleAvgNumberEditBox, "4");
    retypeSpin(form->ScheduleAvgIntervalEditBox, "5");
    // The interval is stored in hundredths, 5 s = 500, and 4 × 5 s = 20 s stays below 600 s.
    outlet.AverageCount = 4;
    outlet.AverageInterval = 500;
    expectImages();

    showTab(form->StartMethodTab);
    chooseMethod(form->StartMethodRadioGroup, 1);
    // Entry 1 is Storm's: the first free one is 2.
    byTrigger(conf, Start, 3, 2);
    expectImages();
    EXPECT_EQ(form->TriggerPageControl->currentWidget(), form->TriggerSimpleTab);
    EXPECT_EQ(form->StartTriggerCB->currentIndex(), -1); // no channel until the user picks one

    choose(form->StartTriggerCB, "Depth");
    choose(form->StartTriggerCauseCB, "FALLING");
    retype(form->TriggerSetPointValueEdit, "0.5");
    retype(form->TriggerreEnableValueEdit, "0.75");
    // The set point and re-enable value reach the trigger entry taken above, 2.
    setTrigger(conf.Triggers[2], standin::channels::Depth, 0.5f, 0.75f, tcFalling);
    expectImages();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    click({"Schedules"});
    // The column holds the name, status, scan time, record time, readings, interval, start method
    // and stop method, in the grid's row order.
    const QStringList column = {"Outlet", "Enabled", "10 minutes", "1 hour", "4", "5", "Trigger", "Time"};
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(cell(3, row), column[row]) << row;

    click({"Schedules", "Outlet"});
    // Deleting also gives back trigger entry 2, which the reset to the default configuration below
    // includes.
    treeMenu(form->DeleteSchedule);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    // Back to the images the dialog was opened on, but for the record's
    // reset method entries.
    conf = standin::defaultImages().conf;
    // Record 3 was the last one in use, so nothing moves down. The record is just cleared.
    clearedRecord(conf, 3);
    expectImages();
    EXPECT_EQ(page(), form->SS_ScheduleOverviewTab);
    EXPECT_EQ(form->Treeview->Selected(), form->SchedulesNode);
    EXPECT_EQ(node({"Schedules", "Outlet"}), nullptr);
    EXPECT_EQ(cell(3, 0), "Not Used");
}

TEST_F(SetupSchedules, AddingRefusedOrCancelled)
{
    struct Case {
        const char* name;
        std::function<void(standin::SensorImages&)> images;
        QString typed;
        bool queryOk;
        bool selection;  // the selection is shown (and closed without OK)
        QStringList messages;
        bool added;
    };
    // Each case starts from the default images, optionally changed, then answers the query and
    // maybe the selection. It checks the messages and whether a schedule was added.
    const Case cases[] = {
        {"all four in use",
         [](standin::SensorImages& im) {
             putSchedule(im.conf, 3, "Daily", {1}, 6000);
             putSchedule(im.conf, 4, "Weekly", {1}, 6000);
             im.conf.ScheduleCount = 5;
         },
         "", false, false, {"All 4 available schedules are in use"}, false},
        {"query cancelled", nullptr, "Outlet", false, false, {}, false},
        {"name of another schedule", nullptr, "Storm", true, false, {"Schedule name entered is not unique"}, false},
        {"name of the Modbus selection", nullptr, "Modbus", true, false, {"Schedule name entered is not unique"},
         false},
        {"selection closed without OK", nullptr, "Outlet", true, true, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Resetting the form closes the previous case's dialog. Any answer still waiting dies with
        // its timer, which the form owns.
        form.reset();
        messages.clear();
        auto images = standin::defaultImages();
        if (c.images)
            c.images(images);
        setImages(images);
        open();
        // (A query where none is due is cancelled, which adds nothing.)
        answerQuery(c.typed, c.queryOk);
        // When the query is cancelled or the name is refused, the selection never opens, so it is
        // only answered in the case that expects it.
        if (c.selection)
            answerSelection({}, false);
        treeMenu(form->AddSchedule);
        EXPECT_EQ(messages, c.messages);
        EXPECT_FALSE(form->Updating);
        // Closing the selection without OK still adds the schedule, by name only: count 4, enabled
        // and in use.
        if (c.added) {
            // The schedule stands, with the channels its record had.
            ScheduleSetupData& outlet = conf.Schedules[3];
            SetImageText(outlet.Name, "Outlet");
            outlet.Enabled = 1;
            outlet.InUse = 1;
            conf.ScheduleCount = 4;
            EXPECT_NE(node({"Schedules", "Outlet"}), nullptr);
            EXPECT_EQ(form->ScheduleIndex, 3);
        }
        expectImages();
    }
}

TEST_F(SetupSchedules, ANewScheduleTakesTheChosenChannelsWhileTheyFit)
{
    setImages(fullSonde());
    open();
    QStringList all;
    // Every enabled channel is ticked, in the order the records hold them.
    for (int c = 0; c < ImageChannelCount; ++c)
        if (device->CalData.Channels[c].Enabled)
            all << QString::fromLatin1(device->CalData.Channels[c].Name);
    answerQuery("Everything");
    answerSelection(all);
    treeMenu(form->AddSchedule);
    // Taken in the order offered, each with what it is computed from,
    // until 25 numbers are used.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0], "A schedule can hold at most 25 channels, counting the channels they are computed "
                           "from. These channels were not added: Aux27, Aux28, Aux29, Aux30, Aux31, Aux32, Aux33, "
                           "Aux34, Aux35.");
    const ScheduleSetupData& added = device->ConfData.Schedules[3];
    EXPECT_EQ(added.ChannelCount, 25);
    std::set<int> expected = {0, 1, 2, 3, 4, 5, 6, 8, 9, 11};
    for (int c = 12; c <= 26; ++c)
        expected.insert(c);
    // Comparing as a set checks which channels were taken without tying the test to their stored
    // order.
    EXPECT_EQ(channelSet(added), expected);
    EXPECT_EQ(form->Schedule_ChannelListBox->count(), 25);
    // Writing 25 places must not reach the following record.
    EXPECT_EQ(imageDifferences(device->ConfData.Schedules[4], conf.Schedules[4]), "");
}

// Four schedules: Hourly and Daily by time, Storm started by a depth
// trigger, Flood started and stopped by triggers.
standin::SensorImages fourSchedules()
{
    auto images = standin::defaultImages();
    ConfigurationData& c = images.conf;
    // 3000 hundredths is "30 seconds". Flood takes trigger entries 2 and 3, because entry 1 is
    // Storm's.
    putSchedule(c, 3, "Flood", {standin::channels::Pressure, standin::channels::Depth, standin::channels::Cond}, 3000);
    c.Schedules[3].MaxScans = 500;
    putTrigger(c, Start, 3, 2, standin::channels::Depth, 2.0f, 1.8f, tcRising);
    putTrigger(c, Stop, 3, 3, standin::channels::Depth, 1.0f, 1.1f, tcFalling);
    putSchedule(c, 4, "Daily", {standin::channels::Temperature, standin::channels::Battery}, 8640000);
    c.Schedules[4].Reserved31 = 0x5C; // carried unchanged wherever the record goes
    // Records 1 to 4 are now all in use, so the count is 5.
    c.ScheduleCount = 5;
    return images;
}

TEST_F(SetupSchedules, DeletingAScheduleInTheMiddleMovesTheLaterOnesDown)
{
    // Storm is record 2, so Flood and Daily each move down one record.
    const auto images = fourSchedules();
    setImages(images);
    openOn({"Schedules", "Storm"});
    treeMenu(form->DeleteSchedule);
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();

    const ConfigurationData& before = images.conf;
    // Method entries move with their records. The stop entries sit StopMethodOffset higher: record
    // 2's stop entry is 12.
    conf.Schedules[2] = before.Schedules[3];
    conf.Schedules[3] = before.Schedules[4];
    conf.Methods[2] = before.Methods[3];
    conf.Methods[12] = before.Methods[13];
    conf.Methods[3] = before.Methods[4];
    conf.Methods[13] = before.Methods[14];
    // ScheduleNumber follows the new record. m % StopMethodOffset gives it for start and stop
    // entries alike, so 13 becomes 3.
    for (int m : {2, 12, 3, 13})
        conf.Methods[m].ScheduleNumber = static_cast<uint8_t>(m % StopMethodOffset);
    clearedRecord(conf, 4);
    conf.ScheduleCount = 4;
    // Flood's trigger entries, 2 and 3, stay where they are. Only the numbers in the moved method
    // entries point to them.
    conf.Triggers[1] = TriggerSetupData{}; // Storm's trigger is given back
    expectImages();

    EXPECT_EQ(page(), form->SS_ScheduleOverviewTab);
    EXPECT_EQ(form->Treeview->Selected(), form->SchedulesNode);
    QStringList names;
    for (int i = 0; i < form->SchedulesNode->childCount(); ++i)
        names << form->SchedulesNode->child(i)->text(0);
    EXPECT_EQ(names, QStringList({"Hourly", "Flood", "Daily"}));
    const QStringList row0 = {"Hourly", "Flood", "Daily", "Not Used"};
    // After the move the fourth column shows the cleared record as "Not Used", with a blank
    // status.
    for (int col = 1; col <= 4; ++col)
        EXPECT_EQ(cell(col, 0), row0[col - 1]);
    EXPECT_EQ(cell(2, 6), "Trigger");
    EXPECT_EQ(cell(2, 7), "Trigger");
    EXPECT_EQ(cell(4, 1), "");

    // The moved schedule keeps its trigger set-up on its new record.
    click({"Schedules", "Flood"});
    // Flood is edited at record 2 now, and its stop trigger still shows its values: SetPoint 1.0
    // shows as "1".
    EXPECT_EQ(form->ScheduleIndex, 2);
    showTab(form->StopMethodTab);
    EXPECT_EQ(form->StopTriggerCB->currentText(), "Depth");
    EXPECT_EQ(form->StopTriggerCauseCB->currentText(), "FALLING");
    EXPECT_EQ(form->StopTriggerSetPointEdit->text(), "1");
}

TEST_F(SetupSchedules, DeletingRefused)
{
    struct Case {
        const char* name;
        std::function<void(standin::SensorImages&)> images;
        const char* schedule;
        std::function<void(ConfigurationData&)> afterOpening;
        QString message;
    };
    // First case: Hourly loses Pressure and Depth, so Levels, which runs by time, is the only
    // schedule measuring Depth, the channel Storm's trigger uses. Second case: the count drops to
    // 2 after opening.
    const Case cases[] = {
        {"the only time-driven schedule that measures a trigger channel",
         [](standin::SensorImages& im) {
             setChannels(im.conf.Schedules[1], {standin::channels::Temperature, standin::channels::Battery});
             putSchedule(im.conf, 3, "Levels", {standin::channels::Pressure, standin::channels::Depth}, 6000);
             im.conf.ScheduleCount = 4;
         },
         "Levels", nullptr,
         "Unable to delete this schedule as it contains the trigger channel for a triggered schedule."},
        {"one schedule left by the count", nullptr, "Storm",
         [](ConfigurationData& c) { c.ScheduleCount = 2; },
         "There must allways be 1 schedule present, unable to delete this schedule."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        messages.clear();
        auto images = standin::defaultImages();
        if (c.images)
            c.images(images);
        setImages(images);
        openOn({"Schedules", c.schedule});
        // The same change goes into the device's record and the expected images, so the refusal is
        // the only thing under test.
        if (c.afterOpening) {
            c.afterOpening(device->ConfData);
            c.afterOpening(conf);
        }
        treeMenu(form->DeleteSchedule);
        EXPECT_EQ(messages, QStringList({c.message}));
        expectImages();
        // A refused delete stays on the schedule's page.
        EXPECT_EQ(page(), form->SS_SchedulesTab);
    }
}

TEST_F(SetupSchedules, RenamingKeepsEditingTheSameSchedule)
{
    // The rename query says "unique schedule name", where the add query says "unique new schedule
    // name".
    openOn({"Schedules", "Storm"});
    QString prompt;
    answerQuery("Storm_B", true, &prompt);
    treeMenu(form->RenameSchedule);
    EXPECT_EQ(prompt, "Enter a unique schedule name less then 15 characters long");
    SetImageText(conf.Schedules[2].Name, "Storm_B");
    expectImages();
    EXPECT_EQ(form->Treeview->Selected(), node({"Schedules", "Storm_B"}));
    EXPECT_EQ(form->ScheduleNameEditBox->text(), "Storm_B");
    EXPECT_EQ(form->ScheduleIndex, 2);
    tick(form->ScheduleEnabledCheckBox);
    conf.Schedules[2].Enabled = 0;
    expectImages();

    // Hourly's name is taken, so the rename is refused, record 2 keeps "Storm_B" and the editing
    // index stays 2.
    answerQuery("Hourly");
    treeMenu(form->RenameSchedule);
    EXPECT_EQ(messages, QStringList({"Schedule name entered is not unique"}));
    expectImages();
    EXPECT_EQ(form->ScheduleIndex, 2);
}

// The dialog is modal and stays on top, as the main window shows it; the box
// saying a name is taken comes in front of it, where the user can answer it.
TEST_F(SetupSchedules, NameTakenMessageComesInFrontOfTheDialog)
{
    open();
    // Hiding before changing the modality is needed because Qt applies a widget's modality when it
    // is shown.
    form->hide();
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    click({"Schedules", "Storm"});
    // The watch is created before the rename so it sees the message box the rename opens.
    MessageBoxWatch watch;
    answerQuery("Hourly");
    treeMenu(form->RenameSchedule);
    ASSERT_EQ(watch.texts(), QStringList({"Schedule name entered is not unique"}));
    // Nothing was renamed, so the images must stay unchanged.
    watch.expectInFront({form.get()});
    expectImages();
}

// --- start and stop methods -------------------------------------------------------------------

TEST_F(SetupSchedules, TriggersTakenEditedAndGivenBack)
{
    openOn({"Schedules", "Storm"});
    showTab(form->StartMethodTab);

    // "DATA VARIATION" asks for one value only.
    choose(form->StartTriggerCauseCB, "DATA VARIATION");
    // tcDataVariation keeps only the set point, relabelled, and hides the re-enable edit. Going
    // back to RISING shows that edit again.
    conf.Triggers[1].Condition = tcDataVariation;
    expectImages();
    EXPECT_EQ(form->TriggerSetPointLabel->text(), "Variation Value");
    EXPECT_FALSE(form->TriggerreEnableValueEdit->isVisible());
    choose(form->StartTriggerCauseCB, "RISING");
    conf.Triggers[1].Condition = tcRising;
    EXPECT_EQ(form->TriggerSetPointLabel->text(), "Set Point Value");
    EXPECT_TRUE(form->TriggerreEnableValueEdit->isVisible());

    // The number is stored as it is typed into Storm's trigger, entry 1.
    retype(form->TriggerSetPointValueEdit, "2.25");
    conf.Triggers[1].SetPoint = 2.25f;
    expectImages();
    // No minus sign, no second point.
    QTest::keyClicks(form->TriggerSetPointValueEdit, "-.5");
    // Of "-.5" only "5" lands: the minus and the second point are dropped.
    EXPECT_EQ(form->TriggerSetPointValueEdit->text(), "2.255");
    conf.Triggers[1].SetPoint = 2.255f;
    expectImages();
    // Nor pasted: the set point stays positive.
    form->TriggerSetPointValueEdit->setFocus();
    // Each text would bring a minus sign, a tab or a comma. Both Ctrl+V and Shift+Insert are sent
    // through the window, so the shortcuts take their normal key path, and neither may change the
    // edit.
    for (const char* pasted : {"-5", "\t7", "1,5"}) {
        QApplication::clipboard()->setText(QString::fromLatin1(pasted));
        // The edit has focus from setFocus above, so the window's key events reach it.
        QTest::keyClick(form->windowHandle(), Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(form->windowHandle(), Qt::Key_Insert, Qt::ShiftModifier);
        EXPECT_EQ(form->TriggerSetPointValueEdit->text(), "2.255") << pasted;
    }
    expectImages();
    // A lone point is no number: nothing changes, and the tab says why.
    // (Erasing key by key stored each number on the way, "2" the last.)
    retype(form->TriggerSetPointValueEdit, ".");
    // Erasing "2.255" stored "2.25", "2.2" and "2.", then "2". Only the final "." was refused.
    conf.Triggers[1].SetPoint = 2.0f;
    expectImages();
    EXPECT_EQ(form->StartTriggerNote->text(), "\".\" is not a number: the set point stays 2.");
    // A number beyond what the sensor's 32-bit value holds neither.
    retype(form->TriggerSetPointValueEdit, QString(39, QLatin1Char('9')));
    // 38 nines are about 1e38, below float's largest value of about 3.4e38, and were stored on the
    // way. The 39th nine makes about 1e39, which is too large.
    conf.Triggers[1].SetPoint = static_cast<float>(std::stod(std::string(38, '9')));
    expectImages();
    EXPECT_EQ(form->StartTriggerNote->text(),
              "\"" + QString(39, QLatin1Char('9')) + "\" is too large: the set point stays 1e+38.");
    // Nor one it would hold as 0 (0 itself is stored on the way), nor digits
    // beyond even a double's range.
    const QString tiny = "0." + QString(49, QLatin1Char('0')) + "1";
    // 1e-50 is below the smallest positive float, about 1.4e-45, so it would become 0 and is
    // refused. The "0." typed on the way had already stored 0.
    retype(form->TriggerSetPointValueEdit, tiny);
    conf.Triggers[1].SetPoint = 0.0f;
    expectImages();
    EXPECT_EQ(form->StartTriggerNote->text(), "\"" + tiny + "\" is too small: the set point stays 0.");
    // 1 followed by 400 zeros is 1e400, past even a double's largest value of about 1.8e308. It
    // gets the same "too large" note.
    const QString beyond = "1" + QString(400, QLatin1Char('0'));
    retype(form->TriggerSetPointValueEdit, beyond);
    conf.Triggers[1].SetPoint = 1e38f;
    expectImages();
    EXPECT_EQ(form->StartTriggerNote->text(), "\"" + beyond + "\" is too large: the set point stays 1e+38.");
    // "e" is not accepted, so only "1" lands. A valid number clears the note.
    retype(form->TriggerSetPointValueEdit, "1e");
    EXPECT_EQ(form->TriggerSetPointValueEdit->text(), "1");
    conf.Triggers[1].SetPoint = 1.0f;
    expectImages();
    EXPECT_TRUE(form->StartTriggerNote->text().isEmpty());
    choose(form->StartTriggerCB, "Cond");
    conf.Triggers[1].Channel = standin::channels::Cond;
    expectImages();

    // The stop method takes the first free entry, 2, and gives it back.
    showTab(form->StopMethodTab);
    chooseMethod(form->StopMethodRadioGroup, 1);
    // Storm's own start trigger holds entry 1, so the stop method takes entry 2.
    byTrigger(conf, Stop, 2, 2);
    expectImages();
    EXPECT_EQ(form->StopPageControl->currentWidget(), form->StopSimpleTab);
    EXPECT_EQ(form->StopTriggerCB->currentIndex(), -1);
    EXPECT_EQ(form->StopTriggerSetPointEdit->text(), "0");
    EXPECT_EQ(form->StopTriggerCauseCB->currentText(), "RISING");

    choose(form->StopTriggerCB, "Depth");
    choose(form->StopTriggerCauseCB, "FALLING");
    retype(form->StopTriggerSetPointEdit, "0.8");
    retype(form->StopTriggerReEnableEdit, "1");
    setTrigger(conf.Triggers[2], standin::channels::Depth, 0.8f, 1.0f, tcFalling);
    expectImages();

    // Going back to time gives entry 2 back and zeroes it.
    chooseMethod(form->StopMethodRadioGroup, 0);
    byTimeAgain(conf, Stop, 2, 2);
    expectImages();
    EXPECT_EQ(form->StopPageControl->currentWidget(), form->StopTimeTab);

    showTab(form->StartMethodTab);
    chooseMethod(form->StartMethodRadioGroup, 0);
    // Start back to time gives back entry 1, Storm's start trigger, and shows the time tab.
    byTimeAgain(conf, Start, 2, 1);
    expectImages();
    EXPECT_EQ(form->TriggerPageControl->currentWidget(), form->TriggerTimeTab);
    EXPECT_EQ(form->StartMethodDatePicker->date(), QDate(2025, 1, 1));
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
}

TEST_F(SetupSchedules, DateAndTimePickersStoreTheStartAndStopTimes)
{
    openOn({"Schedules", "Storm"});
    showTab(form->StopMethodTab);
    ASSERT_EQ(form->StopMethodDatePicker->date(), QDate(2099, 1, 1));
    // Up on the year of the stop date, then on the hour of the stop time.
    QDateEdit* date = form->StopMethodDatePicker;
    // Setting focus and then the section makes Up step that field only: the year goes up by one
    // and the rest of the date stays.
    date->setFocus();
    date->setCurrentSection(QDateTimeEdit::YearSection);
    QTest::keyClick(date, Qt::Key_Up);
    EXPECT_EQ(date->date(), QDate(2100, 1, 1));
    conf.Schedules[2].StopTime = stamp(2100, 1, 1);
    expectImages();
    QTimeEdit* time = form->StopMethodTimePicker;
    time->setFocus();
    time->setCurrentSection(QDateTimeEdit::HourSection);
    QTest::keyClick(time, Qt::Key_Up);
    // Up on the hour section adds one hour to the stored stop time.
    conf.Schedules[2].StopTime = stamp(2100, 1, 1, 1, 0, 0);
    expectImages();

    showTab(form->StartMethodTab);
    chooseMethod(form->StartMethodRadioGroup, 0);
    byTimeAgain(conf, Start, 2, 1);
    expectImages();
    // The time alone: stored together with the date the picker shows.
    time = form->StartMethodTimePicker;
    // Two Ups on the minutes store the start time two minutes later, on the date the start picker
    // already shows.
    time->setFocus();
    time->setCurrentSection(QDateTimeEdit::MinuteSection);
    QTest::keyClick(time, Qt::Key_Up);
    QTest::keyClick(time, Qt::Key_Up);
    conf.Schedules[2].StartTime = stamp(2025, 1, 1, 0, 2, 0);
    expectImages();
    date = form->StartMethodDatePicker;
    date->setFocus();
    date->setCurrentSection(QDateTimeEdit::DaySection);
    QTest::keyClick(date, Qt::Key_Up);
    // A day up keeps the two minutes set before, because date and time are stored together in one
    // stamp.
    conf.Schedules[2].StartTime = stamp(2025, 1, 2, 0, 2, 0);
    expectImages();
    // The sensor keeps years from 2000: the picker goes no earlier.
    EXPECT_EQ(date->minimumDate(), QDate(2000, 1, 1));
    EXPECT_EQ(date->maximumDate(), QDate(2199, 12, 31));
}

TEST_F(SetupSchedules, NoFreeTriggerEntryRefusesTheSwitch)
{
    // Entry 1 is Storm's own and entries 2 up to TriggerEntryCount are marked in use, so no entry
    // is free for the stop trigger.
    auto images = standin::defaultImages();
    for (int t = 2; t < TriggerEntryCount; ++t)
        images.conf.Triggers[t].InUse = 1;
    setImages(images);
    openOn({"Schedules", "Storm"});
    showTab(form->StopMethodTab);
    // The switch is refused: the radio group goes back to Time, the time tab stays, and the images
    // are unchanged.
    chooseMethod(form->StopMethodRadioGroup, 1);
    EXPECT_EQ(messages,
              QStringList({"All 31 triggers are in use, unable to stop this schedule by a trigger. Set another "
                           "schedule's start or stop method to Time to free a trigger."}));
    EXPECT_EQ(form->StopMethodRadioGroup->ItemIndex(), 0);
    EXPECT_EQ(form->StopPageControl->currentWidget(), form->StopTimeTab);
    expectImages();
}

TEST_F(SetupSchedules, AMethodEntryThatIsNotTheSchedulesOwnIsNeitherShownNorEdited)
{
    // Storm says it starts by a trigger, but its method entry names another
    // schedule, or a trigger entry the table does not have (images made
    // elsewhere).
    struct Case {
        const char* name;
        std::function<void(MethodSetupData&)> spoil;
    };
    // The entry either names record 3 or points to trigger entry 40 or 0. The dialog must not show
    // such an entry on Storm's tab.
    const Case cases[] = {
        {"another schedule's entry", [](MethodSetupData& m) { m.ScheduleNumber = 3; }},
        {"trigger entry 40", [](MethodSetupData& m) { m.TriggerNumbers[0] = 40; }},
        {"trigger entry 0", [](MethodSetupData& m) { m.TriggerNumbers[0] = 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        auto images = standin::defaultImages();
        // Methods[2] is Storm's start entry.
        c.spoil(images.conf.Methods[2]);
        setImages(images);
        openOn({"Schedules", "Storm"});
        showTab(form->StartMethodTab);
        // No channel and no set point are shown, and the note explains why.
        EXPECT_EQ(form->StartTriggerCB->currentIndex(), -1);
        EXPECT_TRUE(form->TriggerSetPointValueEdit->text().isEmpty());
        EXPECT_FALSE(form->StartTriggerNote->text().isEmpty());
        retype(form->TriggerSetPointValueEdit, "3");
        choose(form->StartTriggerCB, "Depth");
        choose(form->StartTriggerCauseCB, "FALLING");
        expectImages();
        // Time, then a trigger again, gives the method an entry of its own.
        chooseMethod(form->StartMethodRadioGroup, 0);
        // Switching to time and back gives the method entry 1. The rest of the bad entry's fields
        // stay as they were, and trigger entry 1 is reset to InUse only.
        chooseMethod(form->StartMethodRadioGroup, 1);
        conf.Methods[2] = images.conf.Methods[2];
        conf.Methods[2].ScheduleNumber = 2;
        conf.Methods[2].TriggerNumbers[0] = 1;
        // Storm's old trigger values are not kept: the entry is empty but in use.
        conf.Triggers[1] = TriggerSetupData{};
        conf.Triggers[1].InUse = 1;
        expectImages();
        EXPECT_TRUE(form->StartTriggerNote->text().isEmpty());
    }
}

// --- overview ------------------------------------------------------------------------------

TEST_F(SetupSchedules, OverviewShowsTheFourUserSchedules)
{
    auto images = fourSchedules();
    // Daily is disabled, so its status shows "Paused". With a single reading, the readings show
    // "NA" and the interval shows "0", even though 300 is stored.
    images.conf.Schedules[4].Enabled = 0;
    images.conf.Schedules[4].AverageCount = 1;
    images.conf.Schedules[4].AverageInterval = 300; // one reading: no averaging to show
    setImages(images);
    openOn({"Schedules"});
    const QStringList titles = {"Schedule Name", "Status",       "Scan Time",    "Record Time",
                                "Averaging",     "Avg interval", "Start method", "Stop method"};
    // Flood's putSchedule set no averaging, so it shows the same "NA" and "0" as Daily.
    const QStringList columns[] = {
        {"Hourly", "Enabled", "1 hour", "1 hour", "5", "2", "Time", "Time"},
        {"Storm", "Enabled", "1 minute", "1 minute", "10", "0.5", "Trigger", "Time"},
        {"Flood", "Enabled", "30 seconds", "30 seconds", "NA", "0", "Trigger", "Trigger"},
        {"Daily", "Paused", "24 hours", "24 hours", "NA", "0", "Time", "Time"},
    };
    TStringGrid* grid = form->ScheduleOverviewGrid;
    // 8 rows and 5 columns, with column 0 as the single fixed column of titles and no fixed rows.
    EXPECT_EQ(grid->RowCount(), 8);
    EXPECT_EQ(grid->ColCount(), 5);
    EXPECT_EQ(grid->FixedCols(), 1);
    EXPECT_EQ(grid->FixedRows(), 0);
    // Every cell is compared, titles and all four schedule columns, and the images must show
    // nothing stored by viewing the overview.
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(cell(0, row), titles[row]);
        for (int col = 1; col <= 4; ++col)
            EXPECT_EQ(cell(col, row), columns[col - 1][row]) << col << "," << row;
    }
    expectImages();
}

} // namespace
