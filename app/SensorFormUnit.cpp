/*
 * Builds and runs the window for one connected sensor. The constructor lays out a top panel with
 * the logo, clocks and monitor progress, a left bar of buttons, a stack of pages with no tabs, and
 * a status line. It then wires the handlers and starts a short timer that runs InitialiseSensor.
 * That sequence opens the port, fetches the configuration and calibration images (sending an
 * upgraded image when verification fails), reads the status and the bounds of logged memory, and
 * then sets the button states. exec runs the window's own modal loop: done records the result and
 * leaves that loop, and FormClose and releaseSensor stop the timers and drop the link once.
 */
#include "SensorFormUnit.h"

#include "DlProgress.h"
#include "ExtCtrls.h"
#include "Shape.h"
#include "FileCtrl.h"
#include "Folders.h"
#include "Grids.h"
#include "HvSensor_Quarn.h"
#include "ImageTransaction.h"
#include "KeyFilter.h"
#include "LogText.h"
#include "OperationScope.h"
#include "StdCtrls.h"
#include "SysUtils.h"
#include "Version.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QEventLoop>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimeEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

namespace {

// Client size the constructor asks for before fixing the window size. ButtonBarWidth is the fixed
// width of the left button column.
constexpr int ClientWidth = 683;
constexpr int ClientHeight = 435;
constexpr int ButtonBarWidth = 140;

// The logo of the top panel and the tray: a wave under the product line.
QPixmap logoPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::white);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath wave;
    // The wave sits at 72% of the height and swings by 10% of it either way. For the top panel's
    // 150x45 pixmap that is y = 32.4 ± 4.5, drawn in 2-pixel steps from x=2 to x=148.
    wave.moveTo(2, height * 0.72);
    for (int x = 2; x <= width - 2; x += 2)
        wave.lineTo(x, height * 0.72 + std::sin(x / 7.0) * height * 0.1);
    p.setPen(QPen(QColor(0, 110, 170), 3));
    p.drawPath(wave);
    QFont font = p.font();
    font.setBold(true);
    font.setItalic(true);
    // Text is a third of the height (15 px at 45). It is drawn into the upper half plus two pixels
    // (24 px at 45), so it stays above the wave.
    font.setPixelSize(height / 3);
    p.setFont(font);
    p.setPen(QColor(0, 60, 110));
    p.drawText(QRect(0, 0, width, height / 2 + 2), Qt::AlignCenter, QStringLiteral("Halvorine"));
    return pixmap;
}

QIcon trayIconImage()
{
    // A 32x32 filled disc with a white T-shaped mark. The background is transparent, so the tray
    // shows through at the corners.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0, 110, 170));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(9, 12, 23, 12);
    p.drawLine(16, 12, 16, 25);
    return QIcon(pixmap);
}

QLabel* sunkenText(QWidget* parent, const char* name)
{
    // Shared look of the read-only text boxes (clocks, status, logging state): a sunken panel
    // frame at least 18 px tall.
    auto* label = Named(new QLabel(parent), name);
    label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    label->setMinimumHeight(18);
    return label;
}

QToolButton* barButton(QWidget* parent, const QString& caption, const char* name)
{
    // Bar buttons fill the bar's width but keep a fixed height. Being checkable, starting disabled
    // and joining the group are set later in buildButtonBar.
    auto* button = Named(new QToolButton(parent), name);
    button->setText(caption);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(26);
    button->setAutoRaise(false);
    return button;
}

} // namespace

TSensorForm::TSensorForm(QWidget* owner, const std::string& portName, QWidget* startUpWindow)
    : TForm(owner, NoBorderIcons), PortName(portName)
{
    // Child widgets inherit this bold font unless they set their own.
    QFont bold = font();
    bold.setBold(true);
    setFont(bold);

    // The build functions create every member that the layout below and connectHandlers use, so
    // they must run first.
    buildTopPanel();
    buildStatusPanel();
    buildButtonBar();
    buildPages();

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(4, 4, 4, 4);
    middle->addWidget(GroupBoxPanel);
    middle->addWidget(PageControl, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(TopPanel);
    layout->addLayout(middle, 1);
    layout->addWidget(StatusPanel);

    // Intervals are in milliseconds: the clock timer fires each second, the live values and the
    // lamp timer every 100 ms, and the monitor progress every 500 ms.
    ClockTimer = Named(new QTimer(this), "ClockTimer");
    ClockTimer->setInterval(1000);
    CurrentValuesTimer = Named(new QTimer(this), "CurrentValuesTimer");
    CurrentValuesTimer->setInterval(100);
    LedTimer = Named(new QTimer(this), "LedTimer");
    LedTimer->setInterval(100);
    MonitorProgressTimer = Named(new QTimer(this), "MonitorProgressTimer");
    MonitorProgressTimer->setInterval(500);

    // Without a system tray no icon is created. connectHandlers and FormClose test TrayIcon1
    // before using it.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon1 = Named(new QSystemTrayIcon(trayIconImage(), this), "TrayIcon1");
        TrayIcon1->setToolTip(QStringLiteral("Brindlecot"));
        TrayIcon1->show();
    }

    // Enter in an edit field presses no button of this window.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);

    connectHandlers();
    // Only the lamp timer starts here. ClockTimer waits for a successful InitialiseSensor.
    LedTimer->start();

    // Tabs are hidden: only the program switches pages.
    SetActivePage(Status);

    // The two failures are treated differently. A missing application folder only warns, but a
    // missing data subfolder throws out of the constructor, so no window is made.
    DataFolder = GetAppDataFolder() + "/Brindlecot";
    if (!DirectoryExists(DataFolder) && !CreateDir(DataFolder))
        ShowMessage(std::string("unable to create directory"));
    if (!DirectoryExists(DataFolder + "/data") && !CreateDir(DataFolder + "/data"))
        throw Exception("Cannot create data directory.");
    // From here on both folders end with a slash. CheckDownloadFolder later rebuilds
    // DownloadsFolder from DataFolder with the sensor's own subfolder.
    DataFolder += "/";
    DownloadsFolder = DataFolder + "data/";

    ProcessMessages();

    // The sequence starts from a timer instead of being called here, so the constructor can return
    // and exec can show the window before the port is opened. InitialiseSensor stops and deletes
    // this timer on its first tick.
    StartTimer = Named(new QTimer(this), "StartTimer");
    StartTimer->setInterval(100);
    ConnectHandler(StartTimer, &QTimer::timeout, this, &TSensorForm::InitialiseSensor);
    StartTimer->start();

    // Hidden until monitoring uses them. Their size policy keeps their space in the top panel
    // meanwhile.
    ViewMonitorDataBtn->setVisible(false);
    MonitorProgressBar->setVisible(false);
    MonProgLabel->setVisible(false);

    StartUpWindow = startUpWindow;
    // No sensor exists yet, so the title carries only the product caption and version.
    setWindowTitle(SensorCaption());

    resize(ClientWidth, ClientHeight);
    // Fixed at the larger of the requested size and what the layouts need, so the content is never
    // squeezed.
    setFixedSize(size().expandedTo(minimumSizeHint()));
}

TSensorForm::~TSensorForm()
{
    // A window deleted without closing (never shown modally) still lets go
    // of its connection first.
    releaseSensor();
}

void TSensorForm::buildTopPanel()
{
    TopPanel = Named(new QFrame(this), "TopPanel");
    TopPanel->setFixedHeight(55);
    // A plain frame paints its palette's Window colour only with autofill on, which is what makes
    // the panel white.
    TopPanel->setAutoFillBackground(true);
    QPalette white = TopPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    TopPanel->setPalette(white);

    Image2 = Named(new QLabel(TopPanel), "Image2");
    Image2->setPixmap(logoPixmap(150, 45));
    SensorClockLabel = Named(new QLabel(QStringLiteral("Sensor Clock"), TopPanel), "SensorClockLabel");
    PcClockLabel = Named(new QLabel(QStringLiteral("PC Clock"), TopPanel), "PcClockLabel");
    TopPanelSensorClockTxt = sunkenText(TopPanel, "TopPanelSensorClockTxt");
    TopPanelPcClockTxt = sunkenText(TopPanel, "TopPanelPcClockTxt");
    for (QLabel* clock : {TopPanelSensorClockTxt, TopPanelPcClockTxt}) {
        clock->setMinimumWidth(160);
        clock->setAlignment(Qt::AlignCenter);
        clock->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    }
    MonProgLabel = Named(new QLabel(QStringLiteral("Monitor Progress"), TopPanel), "MonProgLabel");
    MonitorProgressBar = Named(new QProgressBar(TopPanel), "MonitorProgressBar");
    // The bar counts from 0 to 20 and shows no percentage text.
    MonitorProgressBar->setRange(0, 20);
    MonitorProgressBar->setValue(0);
    MonitorProgressBar->setTextVisible(false);
    MonitorProgressBar->setFixedSize(120, 10);
    MonitorProgressBar->setStyleSheet(
        QStringLiteral("QProgressBar { border: 1px solid gray; background: white; }"
                       "QProgressBar::chunk { background: rgb(0, 160, 0); }"));
    // The bar and its label keep their places while hidden.
    for (QWidget* w : {static_cast<QWidget*>(MonProgLabel), static_cast<QWidget*>(MonitorProgressBar)}) {
        QSizePolicy policy = w->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        w->setSizePolicy(policy);
    }

    // Column 0 holds the logo across both rows, and column 1 stretches to push the rest to the
    // right. Column 2 has the progress label above its bar, column 3 is a 12 px gap, and columns 4
    // and 5 hold the sensor clock in row 0 and the PC clock in row 1.
    auto* grid = new QGridLayout(TopPanel);
    grid->setContentsMargins(6, 4, 10, 4);
    grid->setVerticalSpacing(2);
    grid->addWidget(Image2, 0, 0, 2, 1, Qt::AlignVCenter);
    grid->setColumnStretch(1, 1);
    grid->addWidget(MonProgLabel, 0, 2, Qt::AlignBottom | Qt::AlignHCenter);
    grid->addWidget(MonitorProgressBar, 1, 2, Qt::AlignTop | Qt::AlignHCenter);
    grid->setColumnMinimumWidth(3, 12);
    grid->addWidget(SensorClockLabel, 0, 4, Qt::AlignRight);
    grid->addWidget(TopPanelSensorClockTxt, 0, 5);
    grid->addWidget(PcClockLabel, 1, 4, Qt::AlignRight);
    grid->addWidget(TopPanelPcClockTxt, 1, 5);
}

void TSensorForm::buildStatusPanel()
{
    StatusPanel = Named(new QFrame(this), "StatusPanel");
    StatusPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    StatusTxt = sunkenText(StatusPanel, "StatusTxt");
    StatusTxt->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // An Ignored horizontal policy lets the text shrink to whatever the row leaves, instead of
    // widening the fixed-size window for a long message.
    StatusTxt->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
    // A long text (why the sensor was lost, what a cut download left) takes
    // a second line rather than being cut off.
    StatusTxt->setWordWrap(true);

    LoggingStatus = sunkenText(StatusPanel, "LoggingStatus");
    LoggingStatus->setText(QStringLiteral(" Not Logging"));
    LoggingStatus->setFixedWidth(130);
    LoggingStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The 24 px indent keeps the text clear of LoggingLed, which sits inside the same label at x=6
    // and is 14 px wide, so it ends at x=20.
    LoggingStatus->setIndent(24);
    LoggingLed = Named(new TShape(LoggingStatus), "LoggingLed");
    LoggingLed->setGeometry(6, 5, 14, 9);
    // Starts red, together with the " Not Logging" text.
    LoggingLed->SetBrushColor(LampRed());

    LedPanel = Named(new QFrame(StatusPanel), "LedPanel");
    LedPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    TxLabel = Named(new QLabel(QStringLiteral("Tx"), LedPanel), "TxLabel");
    RxLabel = Named(new QLabel(QStringLiteral("Rx"), LedPanel), "RxLabel");
    TxLed = Named(new TShape(LedPanel), "TxLed");
    RxLed = Named(new TShape(LedPanel), "RxLed");
    for (TShape* lamp : {TxLed, RxLed}) {
        lamp->setFixedSize(17, 9);
        lamp->SetBrushColor(LampGreen());
    }
    auto* lamps = new QHBoxLayout(LedPanel);
    lamps->setContentsMargins(6, 1, 6, 1);
    lamps->addWidget(TxLabel);
    lamps->addWidget(TxLed);
    lamps->addSpacing(8);
    lamps->addWidget(RxLabel);
    lamps->addWidget(RxLed);

    auto* row = new QHBoxLayout(StatusPanel);
    row->setContentsMargins(2, 2, 2, 2);
    row->setSpacing(2);
    row->addWidget(StatusTxt, 1);
    // One line high, also beside a status text of two lines.
    row->addWidget(LoggingStatus, 0, Qt::AlignVCenter);
    row->addWidget(LedPanel, 0, Qt::AlignVCenter);
}

void TSensorForm::buildButtonBar()
{
    GroupBoxPanel = Named(new QFrame(this), "GroupBoxPanel");
    GroupBoxPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    GroupBoxPanel->setFixedWidth(ButtonBarWidth);
    // An exclusive group: checking one bar button unchecks the one before, so the bar marks the
    // current choice.
    ButtonGroup = new QButtonGroup(this);
    ButtonGroup->setExclusive(true);

    StatusBtn = barButton(GroupBoxPanel, QStringLiteral("Status"), "StatusBtn");
    MonitorBtn = barButton(GroupBoxPanel, QStringLiteral("Monitor"), "MonitorBtn");
    StartStopBtn = barButton(GroupBoxPanel, QStringLiteral("Start Logging"), "StartStopBtn");
    DataBtn = barButton(GroupBoxPanel, QStringLiteral("Collect Data"), "DataBtn");
    SetClockBtn = barButton(GroupBoxPanel, QStringLiteral("Set Clock"), "SetClockBtn");
    ClearMemoryBtn = barButton(GroupBoxPanel, QStringLiteral("Clear Memory"), "ClearMemoryBtn");
    SetupSensorBtn = barButton(GroupBoxPanel, QStringLiteral("Setup Sensor"), "SetupSensorBtn");
    UserCalibrationBtn = barButton(GroupBoxPanel, QStringLiteral("User Calibration"), "UserCalibrationBtn");
    AddNoteBtn = barButton(GroupBoxPanel, QStringLiteral("Add Note"), "AddNoteBtn");
    ViewMonitorDataBtn = barButton(GroupBoxPanel, QStringLiteral("View Monitor Data"), "ViewMonitorDataBtn");
    DisconnectBtn = barButton(GroupBoxPanel, QStringLiteral("Disconnect"), "DisconnectBtn");

    auto* column = new QVBoxLayout(GroupBoxPanel);
    column->setContentsMargins(4, 6, 4, 6);
    column->setSpacing(3);
    // These ten buttons join the group and start disabled. ViewMonitorDataBtn stays outside the
    // group, is not checkable and sits below a 10 px gap.
    for (QToolButton* b : {StatusBtn, MonitorBtn, StartStopBtn, DataBtn, SetClockBtn, ClearMemoryBtn, SetupSensorBtn,
                           UserCalibrationBtn, AddNoteBtn, DisconnectBtn}) {
        b->setCheckable(true);
        b->setEnabled(false);
        ButtonGroup->addButton(b);
        column->addWidget(b);
    }
    column->addSpacing(10);
    column->addWidget(ViewMonitorDataBtn);
    column->addStretch(1);
}

void TSensorForm::buildPages()
{
    PageControl = Named(new QStackedWidget(this), "PageControl");
    PageControl->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    Status = Named(new QWidget(PageControl), "Status");
    Collect = Named(new QWidget(PageControl), "Collect");
    Clock = Named(new QWidget(PageControl), "Clock");
    Calibration = Named(new QWidget(PageControl), "Calibration");
    Monitor = Named(new QWidget(PageControl), "Monitor");
    Logging = Named(new QWidget(PageControl), "Logging");
    Blank = Named(new QWidget(PageControl), "Blank");
    // There is no tab bar, so the page shown is chosen only through SetActivePage.
    for (QWidget* page : {Status, Collect, Clock, Calibration, Monitor, Logging, Blank})
        PageControl->addWidget(page);

    // Status: the schedules.
    ControlsTabGrid = Named(new TStringGrid(Status), "ControlsTabGrid");
    ControlsTabGrid->SetFixedCols(0);
    ControlsTabGrid->SetColCount(4);
    ControlsTabGrid->SetRowCount(5);
    ControlsTabGrid->SetDefaultColWidth(132);
    ControlsTabGrid->SetDefaultRowHeight(20);
    ControlsTabGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ControlsTabGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Sized to four 132 px columns by five 20 px rows plus 4 px of frame (532x104), so the whole
    // table shows with both scroll bars off.
    ControlsTabGrid->setFixedSize(4 * 132 + 4, 5 * 20 + 4);
    auto* statusLayout = new QVBoxLayout(Status);
    statusLayout->setContentsMargins(0, 12, 0, 8);
    statusLayout->addWidget(ControlsTabGrid, 0, Qt::AlignHCenter);
    statusLayout->addStretch(1);

    // Collect: the download's name and range, the files of the sensor's folder.
    DlFileNameLabel = Named(new QLabel(QStringLiteral("Download file name"), Collect), "DlFileNameLabel");
    DlFileNameEditBox = Named(new QLineEdit(Collect), "DlFileNameEditBox");
    DlCollectionOptions = Named(new TRadioGroup(QStringLiteral("Collection options"),
                                                {QStringLiteral("All data"), QStringLiteral("New data"),
                                                 QStringLiteral("Between dates")},
                                                Collect),
                                "DlCollectionOptions");
    // Index 0 is "All data".
    DlCollectionOptions->SetItemIndex(0);
    DlDatePickerPanel = Named(new QFrame(Collect), "DlDatePickerPanel");
    DlFromLabel = Named(new QLabel(QStringLiteral("From"), DlDatePickerPanel), "DlFromLabel");
    DlFromDatePicker = Named(new QDateTimeEdit(DlDatePickerPanel), "DlFromDatePicker");
    DlTillLabel = Named(new QLabel(QStringLiteral("To"), DlDatePickerPanel), "DlTillLabel");
    DlTillDatePicker = Named(new QDateTimeEdit(DlDatePickerPanel), "DlTillDatePicker");
    for (QDateTimeEdit* picker : {DlFromDatePicker, DlTillDatePicker}) {
        picker->setCalendarPopup(false);
        picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        // Both pickers start at the current date. After a successful connection InitialiseSensor
        // moves them to the first and last logged times and limits their range to those dates.
        picker->setDateTime(QDateTime::currentDateTime());
    }
    auto* dates = new QGridLayout(DlDatePickerPanel);
    dates->setContentsMargins(0, 0, 0, 0);
    dates->addWidget(DlFromLabel, 0, 0);
    dates->addWidget(DlFromDatePicker, 0, 1);
    dates->addWidget(DlTillLabel, 1, 0);
    dates->addWidget(DlTillDatePicker, 1, 1);
    CollectDataBtn = Named(new QPushButton(QStringLiteral("Start Data Download"), Collect), "CollectDataBtn");
    DlFileListLabel = Named(new QLabel(QStringLiteral(" Brindlecot data files"), Collect), "DlFileListLabel");
    DlFileListBox = Named(new TFileListBox(Collect), "DlFileListBox");
    FileListBox1 = Named(new TFileListBox(Collect), "FileListBox1");
    for (TFileListBox* list : {DlFileListBox, FileListBox1})
        list->SetMask(QStringLiteral("*.dat;*.csv"));
    // FileListBox1 has no visible size. CheckDownloadFolder points it at the same folder as
    // DlFileListBox, and it shares the double-click handler.
    FileListBox1->setFixedSize(0, 0);
    DlOpenFileBtn = Named(new QPushButton(QStringLiteral("View File"), Collect), "DlOpenFileBtn");
    DlOpenExplorerBtn = Named(new QPushButton(QStringLiteral("Open Explorer"), Collect), "DlOpenExplorerBtn");

    auto* left = new QVBoxLayout;
    left->addWidget(DlFileNameLabel);
    left->addWidget(DlFileNameEditBox);
    left->addSpacing(6);
    left->addWidget(DlCollectionOptions);
    left->addWidget(DlDatePickerPanel);
    left->addSpacing(6);
    left->addWidget(CollectDataBtn);
    left->addStretch(1);
    left->addWidget(FileListBox1);
    auto* right = new QVBoxLayout;
    right->addWidget(DlFileListLabel);
    right->addWidget(DlFileListBox, 1);
    auto* fileButtons = new QHBoxLayout;
    fileButtons->addWidget(DlOpenFileBtn);
    fileButtons->addWidget(DlOpenExplorerBtn);
    right->addLayout(fileButtons);
    auto* collectLayout = new QHBoxLayout(Collect);
    collectLayout->setContentsMargins(10, 10, 10, 10);
    collectLayout->setSpacing(14);
    collectLayout->addLayout(left, 1);
    collectLayout->addLayout(right, 1);

    // Clock: synchronise with the PC or set by hand.
    SetClockRadioGroup = Named(new TRadioGroup(QString(),
                                               {QStringLiteral("Synchronise with PC clock"),
                                                QStringLiteral("Set time manually")},
                                               Clock),
                               "SetClockRadioGroup");
    // Synchronising is the default, so the panel for setting the time by hand starts disabled.
    SetClockRadioGroup->SetItemIndex(0);
    SetClockPanel = Named(new QFrame(Clock), "SetClockPanel");
    SetClockPanel->setEnabled(false);
    SetClockDateLabel = Named(new QLabel(QStringLiteral("Date"), SetClockPanel), "SetClockDateLabel");
    SetClockDatePicker = Named(new QDateEdit(SetClockPanel), "SetClockDatePicker");
    SetClockDatePicker->setCalendarPopup(true);
    SetClockDatePicker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    SetClockTimeLabel = Named(new QLabel(QStringLiteral("Time"), SetClockPanel), "SetClockTimeLabel");
    SetClockTimePicker = Named(new QTimeEdit(SetClockPanel), "SetClockTimePicker");
    SetClockTimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* clockFields = new QGridLayout(SetClockPanel);
    clockFields->setContentsMargins(0, 0, 0, 0);
    clockFields->addWidget(SetClockDateLabel, 0, 0);
    clockFields->addWidget(SetClockDatePicker, 0, 1);
    clockFields->addWidget(SetClockTimeLabel, 1, 0);
    clockFields->addWidget(SetClockTimePicker, 1, 1);
    UpdateTimeBtn = Named(new QPushButton(QStringLiteral("Update Logger Clock"), Clock), "UpdateTimeBtn");
    auto* clockColumn = new QVBoxLayout;
    clockColumn->addWidget(SetClockRadioGroup);
    clockColumn->addSpacing(6);
    clockColumn->addWidget(SetClockPanel);
    clockColumn->addSpacing(12);
    clockColumn->addWidget(UpdateTimeBtn);
    clockColumn->addStretch(1);
    auto* clockLayout = new QHBoxLayout(Clock);
    clockLayout->setContentsMargins(24, 20, 24, 20);
    clockLayout->addLayout(clockColumn);
    clockLayout->addStretch(1);

    // Calibration: channel, kind of calibration, backups.
    ChannelNameLabel = Named(new QLabel(QStringLiteral("Channel"), Calibration), "ChannelNameLabel");
    ChannelNameBox = Named(new QComboBox(Calibration), "ChannelNameBox");
    ChannelNameBox->setEditable(true);
    // Typing a channel name is allowed, but typed text is never added as a new item. Both a pick
    // from the list and an edit reach ChannelNameBoxChange.
    ChannelNameBox->setInsertPolicy(QComboBox::NoInsert);
    ChannelNameBox->setMinimumWidth(180);
    // All five kinds, in the order of their values, until a channel is
    // chosen.
    CalibrationTypeRadioGroup = Named(new TRadioGroup(QStringLiteral("Calibration type"),
                                                      {QStringLiteral("1 Point Offset"), QStringLiteral("1 Point Span"),
                                                       QStringLiteral("2 Points: Span and Offset"),
                                                       QStringLiteral("Restore factory default"),
                                                       QStringLiteral("Set Datum References")},
                                                      Calibration),
                                      "CalibrationTypeRadioGroup");
    UcStartCalibrationBtn =
        Named(new QPushButton(QStringLiteral("Start Calibration"), Calibration), "UcStartCalibrationBtn");
    BackupBtn = Named(new QPushButton(QStringLiteral("Backup"), Calibration), "BackupBtn");
    RestoreBtn = Named(new QPushButton(QStringLiteral("Restore"), Calibration), "RestoreBtn");
    auto* calColumn = new QVBoxLayout;
    calColumn->addWidget(ChannelNameLabel);
    calColumn->addWidget(ChannelNameBox);
    calColumn->addSpacing(6);
    calColumn->addWidget(CalibrationTypeRadioGroup);
    calColumn->addSpacing(6);
    calColumn->addWidget(UcStartCalibrationBtn);
    calColumn->addStretch(1);
    auto* backupColumn = new QVBoxLayout;
    backupColumn->addStretch(1);
    backupColumn->addWidget(BackupBtn);
    backupColumn->addWidget(RestoreBtn);
    auto* calLayout = new QHBoxLayout(Calibration);
    calLayout->setContentsMargins(24, 16, 16, 16);
    calLayout->addLayout(calColumn);
    calLayout->addStretch(1);
    calLayout->addLayout(backupColumn);

    // Monitor: the live values.
    MonitorGrid = Named(new TStringGrid(Monitor), "MonitorGrid");
    MonitorGrid->SetFixedCols(0);
    MonitorGrid->SetColCount(4);
    MonitorGrid->SetRowCount(2);
    MonitorGrid->SetDefaultColWidth(120);
    MonitorGrid->SetDefaultRowHeight(20);
    MonitorGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MonitorGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* monitorLayout = new QVBoxLayout(Monitor);
    monitorLayout->setContentsMargins(8, 8, 8, 8);
    monitorLayout->addWidget(MonitorGrid);

    // Logging: initials and comment for the log, clearing, start and stop.
    InitialsLabel = Named(new QLabel(QStringLiteral("Initials"), Logging), "InitialsLabel");
    InitialsEditBox = Named(new QLineEdit(Logging), "InitialsEditBox");
    // Both fields are capped at the log's lengths. connectHandlers adds a filter that checks each
    // character.
    InitialsEditBox->setMaxLength(LogText::InitialsLength);
    InitialsEditBox->setMaximumWidth(120);
    CommentsLabel = Named(new QLabel(QStringLiteral("Comment"), Logging), "CommentsLabel");
    CommentsMemo = Named(new TMemo(Logging), "CommentsMemo");
    CommentsMemo->SetMaxLength(LogText::CommentLength);
    ClearMemoryCheckBox = Named(new QCheckBox(QStringLiteral("Clear Logger Memory"), Logging), "ClearMemoryCheckBox");
    StartStopBtn2 = Named(new QPushButton(QStringLiteral("Start Logging"), Logging), "StartStopBtn2");
    auto* logLayout = new QGridLayout(Logging);
    logLayout->setContentsMargins(24, 16, 24, 16);
    logLayout->addWidget(InitialsLabel, 0, 0);
    logLayout->addWidget(InitialsEditBox, 1, 0, Qt::AlignLeft);
    logLayout->addWidget(CommentsLabel, 2, 0);
    logLayout->addWidget(CommentsMemo, 3, 0, 1, 2);
    logLayout->addWidget(ClearMemoryCheckBox, 4, 0);
    logLayout->addWidget(StartStopBtn2, 4, 1, Qt::AlignRight);
    // Row 3, the comment memo, takes the spare height.
    logLayout->setRowStretch(3, 1);
}

void TSensorForm::connectHandlers()
{
    // Buttons that share a handler pass themselves, so it can tell them apart.
    for (QToolButton* b : {StatusBtn, MonitorBtn, StartStopBtn, DataBtn, SetClockBtn, ClearMemoryBtn, SetupSensorBtn,
                           UserCalibrationBtn, AddNoteBtn})
        connect(b, &QToolButton::clicked, this, [this, b] { RunHandler([&] { StatusBtnClick(b); }); });
    ConnectHandler(DisconnectBtn, &QToolButton::clicked, this, &TSensorForm::DisconnectBtnClick);
    ConnectHandler(ViewMonitorDataBtn, &QToolButton::clicked, this, &TSensorForm::ViewMonitorDataBtnClick);

    // Both grids are painted entirely by the form's own cell-drawing functions. The selection flag
    // the grid passes is not used.
    ControlsTabGrid->DefaultDrawing = false;
    ControlsTabGrid->OnDrawCell = [this](TStringGrid*, int c, int r, const QRect& rect, bool, QPainter* p) {
        ControlsTabGridDrawCell(*p, c, r, rect);
    };
    MonitorGrid->DefaultDrawing = false;
    MonitorGrid->OnDrawCell = [this](TStringGrid*, int c, int r, const QRect& rect, bool, QPainter* p) {
        MonitorGridDrawCell(*p, c, r, rect);
    };

    ConnectHandler(ClockTimer, &QTimer::timeout, this, &TSensorForm::ClockTimerTimer);
    ConnectHandler(CurrentValuesTimer, &QTimer::timeout, this, &TSensorForm::CurrentValuesTimerTimer);
    ConnectHandler(LedTimer, &QTimer::timeout, this, &TSensorForm::LedTimerTimer);
    ConnectHandler(MonitorProgressTimer, &QTimer::timeout, this, &TSensorForm::MonitorProgressTimerTimer);
    if (TrayIcon1) {
        connect(TrayIcon1, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Single and double clicks on the tray icon both reach TrayIcon1Click. Other
            // activations, such as the context menu, are ignored.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                RunHandler([this] { TrayIcon1Click(); });
        });
    }

    ConnectHandler(SetClockRadioGroup, &TRadioGroup::Click, this, &TSensorForm::SetClockRadioGroupClick);
    ConnectHandler(UpdateTimeBtn, &QPushButton::clicked, this, &TSensorForm::UpdateTimeBtnClick);
    // The handler judges every character alone, typed or pasted.
    const auto initialsRule = [this](const QString&, QChar key) {
        // The key handler refuses a character by setting it to null. The rule reads that back
        // through its own copy of the key, so one test decides for the filter and for keystrokes.
        InitialsEditBoxKeyPress(nullptr, key);
        return !key.isNull();
    };
    for (QWidget* edit : {static_cast<QWidget*>(InitialsEditBox), static_cast<QWidget*>(CommentsMemo)})
        TKeyFilter::Install(edit, initialsRule, KeyPressHandler(this, &TSensorForm::InitialsEditBoxKeyPress, edit));

    ConnectHandler(CollectDataBtn, &QPushButton::clicked, this, &TSensorForm::CollectDataBtnClick);
    ConnectHandler(DlCollectionOptions, &TRadioGroup::Click, this, &TSensorForm::DlCollectionOptionsClick);
    // One mouse click can raise both this signal and the selection change below, so
    // DlFileListBoxClick may run twice in a row for one click.
    ConnectHandler(DlFileListBox, &QListWidget::itemClicked, this, &TSensorForm::DlFileListBoxClick);
    // A file chosen with the arrow keys counts as clicked too.
    ConnectHandler(DlFileListBox, &QListWidget::itemSelectionChanged, this, &TSensorForm::DlFileListBoxClick);
    for (TFileListBox* list : {DlFileListBox, FileListBox1})
        connect(list, &QListWidget::itemDoubleClicked, this,
                [this, list] { RunHandler([&] { DlFileListBoxDblClick(list); }); });
    ConnectHandler(DlOpenFileBtn, &QPushButton::clicked, this, &TSensorForm::DlOpenFileBtnClick);
    ConnectHandler(DlOpenExplorerBtn, &QPushButton::clicked, this, &TSensorForm::DlOpenExplorerBtnClick);

    ConnectHandler(StartStopBtn2, &QPushButton::clicked, this, &TSensorForm::StartStopBtn2Click);
    // qOverload picks the int form of activated, the one raised when an item is chosen from the
    // list.
    ConnectHandler(ChannelNameBox, qOverload<int>(&QComboBox::activated), this, &TSensorForm::ChannelNameBoxChange);
    ConnectHandler(ChannelNameBox->lineEdit(), &QLineEdit::textEdited, this, &TSensorForm::ChannelNameBoxChange);
    ConnectHandler(UcStartCalibrationBtn, &QPushButton::clicked, this, &TSensorForm::UcStartCalibrationBtnClick);
    ConnectHandler(BackupBtn, &QPushButton::clicked, this, &TSensorForm::BackupBtnClick);
    ConnectHandler(RestoreBtn, &QPushButton::clicked, this, &TSensorForm::RestoreBtnClick);
}

QWidget* TSensorForm::ActivePage() const
{
    return PageControl->currentWidget();
}

void TSensorForm::SetActivePage(QWidget* page)
{
    PageControl->setCurrentWidget(page);
}

QString TSensorForm::SensorCaption() const
{
    QString caption = QString::fromLatin1(ProductCaption) + QString::fromLatin1(VersionText);
    if (Sensor)
        caption += QStringLiteral("  Sensor: ") + Latin1Text(ImageText(Sensor->CalData.SensorName));
    return caption;
}

int TSensorForm::exec()
{
    // The window's own modal loop: a close requested from inside a handler
    // (which may itself be waiting for the sensor) takes effect only once
    // control is back here.
    modalResult_ = mrNone;
    setWindowModality(Qt::ApplicationModal);
    // show() is used instead of QDialog::exec, so the local loop below can be left by done, and
    // FormClose runs before the result is returned.
    show();
    QEventLoop loop;
    modalLoop_ = &loop;
    // If done already recorded a result before modalLoop_ was set, it had no loop to exit, so the
    // loop is skipped and exec returns at once.
    if (modalResult_ == mrNone)
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    // The link is released before the dialog reports its result.
    FormClose();
    const int result = modalResult_;
    // Calls the base class directly to hide the window and set the dialog result, bypassing this
    // class's done so modalResult_ is not written again.
    QDialog::done(result);
    setWindowModality(Qt::NonModal);
    return result;
}

void TSensorForm::done(int result)
{
    // No result is turned into mrCancel, so both exec's loop test and InitialiseSensor's closing
    // check see a close. For example, done(mrNone) leaves modalResult_ = mrCancel.
    modalResult_ = result != mrNone ? result : mrCancel;
    // A close asked for during the connection sequence ends its wait.
    if (InitProgress && Sensor)
        Sensor->Comms->AbortReply();
    // Outside exec modalLoop_ is null, so only the result is recorded, and exec then skips its
    // loop.
    if (modalLoop_)
        modalLoop_->exit();
}

void TSensorForm::closeEvent(QCloseEvent* event)
{
    // No close box: the window closes only through Disconnect or the program.
    event->ignore();
}

// Escape calls reject in a QDialog. Leaving it empty keeps Escape from closing the window.
void TSensorForm::reject() {}

void TSensorForm::moveEvent(QMoveEvent* event)
{
    TForm::moveEvent(event);
    // Keeps the start-up window centred over this one as it moves.
    CentreStartUpForm();
}

void TSensorForm::CentreStartUpForm()
{
    if (!StartUpWindow || !isVisible())
        return;
    const QRect mine = frameGeometry();
    const QRect other = StartUpWindow->frameGeometry();
    // Centres by midpoints. For example, this window at top 100 and 400 tall with a 200-tall
    // start-up window gives top = 100 + 200 - 100 = 200.
    const int top = mine.top() + mine.height() / 2 - other.height() / 2;
    const int left = mine.left() + mine.width() / 2 - other.width() / 2;
    // Moves and repaints only when the position actually changes.
    if (top != other.top() || left != other.left()) {
        StartUpWindow->move(left, top);
        StartUpWindow->update();
    }
}

void TSensorForm::DebugTextEvent(QObject* /*Sender*/, const std::string& text)
{
    // The link's texts name files by their paths.
    StatusTxt->setText(PathText(text));
}

void TSensorForm::InitialiseSensor()
{
    // The sequence runs once.
    if (!StartTimer)
        return;
    // The timer is deleted later, not at once, because this runs inside its own timeout. Setting
    // the pointer to null is what the guard above tests.
    StartTimer->stop();
    StartTimer->deleteLater();
    StartTimer = nullptr;
    // A close requested before the first tick skips the whole sequence.
    if (modalResult_ != mrNone)
        return;

    DlDatePickerPanel->setVisible(false);
    FileListBox1->setVisible(false);

    // The progress window goes on every way out, also by an exception.
    OperationScope scope;
    // One caption is used for every progress step of the sequence.
    const std::string caption = "Sensor Initialisation";
    TDlProgForm::Open(scope, this, InitProgress, caption, "Initialising Sensor Communications");
    StatusTxt->setText(QStringLiteral("Initialising Communications"));

    // ok becomes true only once every step has passed without a close request. It decides the
    // final message, whether the clock starts, and whether the window closes itself.
    bool ok = false;
    // The form owns the sensor object. releaseSensor shuts it down and resets it.
    Sensor = std::make_unique<TSensor_Quarn>(nullptr);
    // The activity callbacks are set before StartComs, so traffic while the port opens already
    // reaches the form.
    Sensor->OnRxEvent = [this](QObject* s) { RxActivityEvent(s); };
    Sensor->OnTxEvent = [this](QObject* s) { TxActivityEvent(s); };
    ProcessMessages();
    Sensor->OnPortDebugEvent = [this](QObject* s, const std::string& t) { DebugTextEvent(s, t); };

    bool portOpen = false;
    try {
        portOpen = Sensor->StartComs(PortName, 19200);
    } catch (const EConvertError&) {
        // A port name without a number (no port was listed): no port to open.
        portOpen = false;
    }

    // A window already asked to close ends the sequence quietly.
    const auto closing = [this] { return modalResult_ != mrNone; };
    const auto say = [&](const char* text) {
        if (!closing())
            ShowMessage(std::string(text));
    };
    // A working file that failed is the PC's problem, named for what it is.
    const auto sayProblem = [&](const std::string& problem) {
        if (!closing() && !problem.empty())
            ShowMessage(PathText(problem));
    };
    // The upgraded image went through, or the failure is said with what the
    // sensor holds.
    const auto upgradeSent = [&](const TImageOutcome& outcome) {
        // An empty Message means the upgrade went through. Otherwise the error kind and text are
        // shown, and the step fails.
        if (outcome.Message.empty())
            return true;
        if (!closing())
            ShowOutcome(outcome.Error, PathText(outcome.Message));
        return false;
    };

    if (!portOpen) {
        say("Failed to establish communication with the sensor");
    } else {
        // stepsOk gates each later stage, so the first failure skips the rest. closing() is
        // checked before each fetch, so a close requested between steps stops the sequence too.
        bool stepsOk = true;
        try {
            InitProgress->SetProgressText(caption, "Retrieving Configuration data", 25);
            std::string fileProblem;
            // When filled, fileProblem names the local working file that failed, and it is shown
            // before the general message.
            if (closing() || !Sensor->getConfigurationData(&fileProblem)) {
                sayProblem(fileProblem);
                say("Failed to retrieve configuration file");
                stepsOk = false;
            }
            // A copy of the configuration as fetched, taken before verification. If the check
            // fails it becomes the earlier image in the transaction, while Sensor->ConfData is
            // what gets sent.
            const ConfigurationData fetchedConf = Sensor->ConfData;
            if (stepsOk && !Sensor->verifyConfigFile()) {
                ProcessMessages();
                StatusTxt->setText(QStringLiteral("Sending Updated Configuration Data to logger"));
                stepsOk = upgradeSent(sendUpgrade(false, Sensor->CalData, fetchedConf));
            }
            if (stepsOk) {
                StatusTxt->setText(QStringLiteral("Got Configuration Data"));

                InitProgress->SetProgressText(caption, "Retrieving Calibration data", 60);
                std::string calProblem;
                if (closing() || !Sensor->getCalibrationData(&calProblem)) {
                    sayProblem(calProblem);
                    say("Failed to retrieve calibration file");
                    stepsOk = false;
                }
            }
            // Taken whether or not the earlier steps passed. It is used only when the calibration
            // check below runs.
            const CalibrationData fetchedCal = Sensor->CalData;
            if (stepsOk && !Sensor->verifyCalFile()) {
                ProcessMessages();
                StatusTxt->setText(QStringLiteral("Sending Updated Calibration Data to logger"));
                stepsOk = upgradeSent(sendUpgrade(true, fetchedCal, Sensor->ConfData));
            }
            if (stepsOk) {
                StatusTxt->setText(QStringLiteral("Got Calibration Data"));

                InitProgress->SetProgressText(caption, "Retrieving Sensor Status", 90);
                StatusTxt->setText(QStringLiteral("Retieving Sensor Status"));
                if (closing() || !UpdateLoggerStatus()) {
                    say("Failed to retrieve logger status");
                    stepsOk = false;
                }
            }
        } catch (const std::exception& e) {
            // An image whose format version is no number: the connection
            // cannot go on with it.
            if (!closing())
                ShowMessage(std::string(e.what()));
            stepsOk = false;
        }
        if (stepsOk && !closing()) {
            // The memory bounds are optional. Failing to read them only warns, and the connection
            // still counts as made.
            if (Sensor->GetDateTimeBounds()) {
                const TDateTime first = Sensor->Status.FirstLoggedTime;
                const TDateTime last = Sensor->Status.LastLoggedTime;
                const QDateTime firstQt = DateTimeToQDateTime(first);
                const QDateTime lastQt = DateTimeToQDateTime(last);
                for (QDateTimeEdit* picker : {DlFromDatePicker, DlTillDatePicker}) {
                    // The range is limited only when first <= last, so an inverted pair leaves the
                    // pickers' existing range while they still show the two times.
                    if (first <= last)
                        picker->setDateRange(firstQt.date(), lastQt.date());
                    picker->setDateTime(picker == DlFromDatePicker ? firstQt : lastQt);
                }
            } else {
                say("Failed to retrieve logger data memory boundaries, it may me neccesary to clear the logger "
                    "memory if this problem persists");
            }
            ok = true;
        }

        if (ok) {
            InitProgress->SetProgressText(caption, "Done", 100);
            ClockTimer->start();
            ShowSchedulesStatus();
            BuildMonitorChannelTable();
            setWindowTitle(SensorCaption());
            // setChecked does not emit clicked, so StatusBtnClick does not run here. The Status
            // page is already active from the constructor.
            StatusBtn->setChecked(true);
        } else {
            say("Failed to establish reliable communication with the sensor. please check power supply and cable "
                "connections");
        }
    }

    // Runs on every path out of the sequence, successful or not.
    SetButtonStates(bmNormal);
    // After a failure the images may name no sensor. In that case the lists point at the bare data
    // folder.
    CheckDownloadFolder();
    if (!ok && !closing())
        done(mrCancel);
}

TImageOutcome TSensorForm::sendUpgrade(bool cal, const CalibrationData& fetchedCal,
                                       const ConfigurationData& fetchedConf)
{
    // Memory then holds what the sensor holds. The program works only with
    // images of the current format, so a sensor that kept the earlier one
    // cannot be worked with.
    return TImageTransaction::Run(*Sensor, cal ? ioCalibrationUpgrade : ioConfigurationUpgrade,
                                  [&](TImageTransaction& t) {
                                      // The transaction gets the images as fetched first. Then
                                      // only the in-memory image of the chosen kind is sent, from
                                      // copies taken at this point.
                                      t.Earlier(fetchedCal, fetchedConf);
                                      const CalibrationData upgradedCal = Sensor->CalData;
                                      const ConfigurationData upgradedConf = Sensor->ConfData;
                                      return cal ? t.SendCal(upgradedCal) : t.SendConf(upgradedConf);
                                  });
}

std::string TSensorForm::SensorFolder() const
{
    // Empty before a sensor exists. CheckDownloadFolder then uses the bare data folder.
    if (!Sensor)
        return std::string();
    return SensorFolderName(ImageText(Sensor->CalData.SensorName), ImageText(Sensor->CalData.SensorID));
}

void TSensorForm::CheckDownloadFolder()
{
    // The folder bears the name the windows show (Latin-1), as the file
    // lists and the backups read it. Images that name no sensor at all (a
    // connection that failed before they came) make no folder.
    DownloadsFolder = DataFolder + "data/" + SensorFolder();
    if (!DirectoryExists(DownloadsFolder) && !CreateDir(DownloadsFolder))
        throw Exception("Cannot create data directory.");
    // An empty sensor folder leaves the path ending in "data/", so a slash is added only when one
    // is missing. The string is never empty here, so back() always has a character.
    if (DownloadsFolder.back() != '/')
        DownloadsFolder += '/';
    // Both file lists are pointed at the same folder.
    DlFileListBox->SetDirectory(DownloadsFolder);
    FileListBox1->SetDirectory(DownloadsFolder);
}

void TSensorForm::FormClose()
{
    // exec calls this after its loop, and closed_ keeps a second call from repeating the shutdown.
    if (closed_)
        return;
    closed_ = true;
    SetActivePage(Status);
    ClockTimer->stop();
    CurrentValuesTimer->stop();
    MonitorProgressTimer->stop();
    if (TrayIcon1)
        TrayIcon1->hide();
    releaseSensor();
}

void TSensorForm::releaseSensor()
{
    // Does nothing once Sensor is gone, so FormClose followed by the destructor shuts the link
    // down only once.
    if (!Sensor)
        return;
    // Any reply still awaited is abandoned before the port closes. Then the sensor object is
    // destroyed.
    Sensor->AbortReply();
    Sensor->CloseComs();
    Sensor.reset();
}
