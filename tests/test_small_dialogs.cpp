// The five small dialogs: their buttons and modal results, the about box's
// texts and link, the note limits, the channel check list, the message
// form's bar and the query's key filter.
#include "ABOUT.h"
#include "AddNoteFormUnit.h"
#include "ChannelSelectionUnit.h"
#include "MessageFormUnit.h"
#include "Shell.h"
#include "QtPrinters.h"
#include "StdCtrls.h"
#include "StringQueryForm.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace testsupport;

namespace {

// Sends one key press and release that types `text` (or nothing).
void typeKey(QWidget* widget, int key, const QString& text)
{
    // Both events go straight to the widget through sendEvent, so they are handled before this
    // returns and reach `widget` whichever widget has focus.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

// Each character goes out as its own event with key code 0, so the widget can judge it only by its
// text. For example, "é" arrives as one event carrying just that letter.
void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text)
        typeKey(widget, 0, QString(c));
}

// Each case builds a fresh form and queues its action on a zero timer, then blocks in ShowModal.
// The action runs inside the modal loop, and the form's answer is what ShowModal returns.
TEST(SmallDialogs, CloseWithTheModalResultOfWhatTheUserDid)
{
    // One row per dialog and gesture: how to build the form, what the simulated user does, and the
    // modal result that gesture must produce.
    struct Case {
        const char* name;
        std::function<TForm*()> make;
        // Acts on the shown form; runs inside its modal loop.
        std::function<void(TForm*)> act;
        // The value ShowModal must return, such as mrOk or mrCancel.
        int result;
    };
    // Finds the button by its object name, so the names used in the table must match the forms'
    // child names.
    auto click = [](const char* button) {
        return [button](TForm* f) { QTest::mouseClick(f->findChild<QPushButton*>(button), Qt::LeftButton); };
    };
    // Presses Return with a carriage-return text in the chosen widget. If the form stays open, the
    // close box then ends the loop, so the expected result tells which path closed it: mrCancel
    // for the note form, mrOk for the query.
    auto enterIn = [](std::function<QWidget*(TForm*)> widget) {
        return [widget](TForm* f) {
            typeKey(widget(f), Qt::Key_Return, "\r");
            // Still open when Enter did not close it: leave by the close box.
            if (f->isVisible())
                f->close();
        };
    };
    // Closing by the close box counts as Cancel in the note form. That is why the note form's
    // Enter case expects mrCancel: its Enter falls through to the close box.
    const Case cases[] = {
        {"about OK", [] { return new TAboutBox(nullptr); }, click("OKButton"), mrOk},
        {"about Enter (OK is the default button)", [] { return new TAboutBox(nullptr); },
         enterIn([](TForm* f) { return static_cast<QWidget*>(static_cast<TAboutBox*>(f)->OKButton); }), mrOk},
        {"note Ok", [] { return new TAddNoteForm(nullptr); }, click("OkBtn"), mrOk},
        {"note Cancel", [] { return new TAddNoteForm(nullptr); }, click("CancelBtn"), mrCancel},
        {"note close box", [] { return new TAddNoteForm(nullptr); }, [](TForm* f) { f->close(); }, mrCancel},
        {"note Enter in the initials (no default button)", [] { return new TAddNoteForm(nullptr); },
         enterIn([](TForm* f) { return static_cast<QWidget*>(static_cast<TAddNoteForm*>(f)->InitialsEditBox); }),
         mrCancel},
        {"note Escape does nothing", [] { return new TAddNoteForm(nullptr); },
         [](TForm* f) {
             // Escape, with its control character as text, goes to the form itself. The form must
             // still be visible, and only the OK click then ends the loop, which is why this case
             // expects mrOk.
             typeKey(f, Qt::Key_Escape, QString(QChar(27)));
             EXPECT_TRUE(f->isVisible());
             QTest::mouseClick(static_cast<TAddNoteForm*>(f)->OkBtn, Qt::LeftButton);
         },
         mrOk},
        {"channels OK", [] { return new TChannelSelectionForm(nullptr); }, click("OkBtn"), mrOk},
        {"query Ok", [] { return new TStringQuery(nullptr); }, click("OkBtn"), mrOk},
        {"query Cancel", [] { return new TStringQuery(nullptr); }, click("CancelBtn"), mrCancel},
        {"query Enter with an empty edit", [] { return new TStringQuery(nullptr); },
         enterIn([](TForm* f) { return static_cast<QWidget*>(static_cast<TStringQuery*>(f)->Edit); }), mrOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The form is owned per iteration and deleted when the iteration ends, after ShowModal has
        // returned.
        std::unique_ptr<TForm> form(c.make());
        // Using the form as the timer's context means the action is dropped if the form is gone
        // first. The by-reference capture stays valid because ShowModal blocks until the action
        // has closed the form within this iteration.
        QTimer::singleShot(0, form.get(), [&] { c.act(form.get()); });
        EXPECT_EQ(form->ShowModal(), c.result);
    }
}

TEST(AboutBox, ShowsTheProductAndOpensTheLinkWithTheDesktop)
{
    QStringList opened;
    // Link activations are recorded instead of handed to the desktop.
    Shell::setHook([&](const QString& target) { opened << target; });
    TAboutBox box(nullptr);
    EXPECT_EQ(box.windowTitle(), "About");
    EXPECT_EQ(box.ProductName->text(), "Brindlecot");
    EXPECT_TRUE(box.ProductName->font().bold());
    EXPECT_EQ(box.Version->text(), "Version 2.2");
    EXPECT_TRUE(box.OKButton->isDefault());
    // Without a close-box hint, OK and Enter are the only ways out shown in this test.
    EXPECT_FALSE(box.windowFlags() & Qt::WindowCloseButtonHint);
    // An assert, since the emissions below only mean something when the label carries this link.
    ASSERT_TRUE(box.LinkLabel1->text().contains("href=\"https://www.halvorine.example/\""));

    // The signal is emitted directly, once with the URL and once with an empty string. Both reach
    // the hook unchanged, so the box passes on even an empty target.
    emit box.LinkLabel1->linkActivated("https://www.halvorine.example/");
    emit box.LinkLabel1->linkActivated(QString());
    // Removed before the comparison, so the hook, which refers to the local list, is not left
    // installed past this test.
    Shell::setHook(nullptr);
    EXPECT_EQ(opened, QStringList({"https://www.halvorine.example/", ""}));
}

TEST(AddNote, FieldsKeepTheirLimits)
{
    TAddNoteForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "Add Note");
    // Ten letters typed, seven kept: the initials stop at seven characters.
    QTest::keyClicks(form.InitialsEditBox, "ABCDEFGHIJ");
    EXPECT_EQ(form.InitialsEditBox->text(), "ABCDEFG");

    // Typing stops at 200 characters.
    QTest::keyClicks(form.CommentsMemo, QString(205, QChar('a')));
    // 205 characters typed leave exactly 200.
    EXPECT_EQ(form.CommentsMemo->toPlainText(), QString(200, QChar('a')));
    // A paste into the middle keeps only what fits, and the text around it.
    form.CommentsMemo->setPlainText(QString(190, QChar('a')) + "END");
    QTextCursor cursor = form.CommentsMemo->textCursor();
    cursor.setPosition(10);
    form.CommentsMemo->setTextCursor(cursor);
    // Of the 50 inserted characters only 7 fit. That gives 10 a's, then 7 b's, then the rest of
    // the a's and "END": the excess is trimmed from the insertion, not from the existing tail.
    form.CommentsMemo->insertPlainText(QString(50, QChar('b')));
    const QString text = form.CommentsMemo->toPlainText();
    EXPECT_EQ(text.size(), 200);
    EXPECT_EQ(text.left(17), QString(10, QChar('a')) + QString(7, QChar('b')));
    EXPECT_TRUE(text.endsWith("END"));
}

TEST(AddNote, EditsTakeWhatTheLoggingCommentTakes)
{
    // Both end in the log: no comma, no tab, nothing beyond ASCII, whatever
    // modifier is held.
    struct Case {
        // Qt key code sent with the event.
        Qt::Key code;
        // Text the event carries, which is what the edits filter on.
        QString typed;
        // Modifiers held during the key press.
        Qt::KeyboardModifiers held;
        // True when the character must appear in the edit.
        bool passes;
    };
    // Shift alone does not refuse a character ("{" passes), but Meta does not make a comma pass.
    // "é" is refused as non-ASCII.
    const Case cases[] = {
        {Qt::Key_A, "a", Qt::NoModifier, true},
        {Qt::Key_Comma, ",", Qt::NoModifier, false},
        {Qt::Key_QuoteLeft, "`", Qt::NoModifier, false},
        {Qt::Key_AsciiTilde, "~", Qt::ShiftModifier, false},
        {Qt::Key_Eacute, QStringLiteral("\u00E9"), Qt::NoModifier, false},
        {Qt::Key_Comma, ",", Qt::MetaModifier, false},
        {Qt::Key_BraceLeft, "{", Qt::ShiftModifier, true},
        {Qt::Key_7, "7", Qt::NoModifier, true},
    };
    TAddNoteForm form(nullptr);
    // The window must be exposed because the keys below go to its window handle and reach
    // whichever edit has focus.
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Both edits run through the same table, each starting from an empty expected text.
    for (QWidget* edit : {static_cast<QWidget*>(form.InitialsEditBox), static_cast<QWidget*>(form.CommentsMemo)}) {
        edit->setFocus();
        const auto text = [&] {
            return edit == form.CommentsMemo ? form.CommentsMemo->toPlainText() : form.InitialsEditBox->text();
        };
        QString expected;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(edit->objectName().toStdString()) + " " + c.typed.toStdString());
            // Sent to the window, not the edit, so the event goes through normal focus routing as
            // real typing does.
            QTest::sendKeyEvent(QTest::Click, form.windowHandle(), c.code, c.typed, c.held);
            if (c.passes)
                expected += c.typed;
            // After the table, expected is "a{7", three characters, well inside the initials'
            // limit of seven.
            EXPECT_EQ(text(), expected);
        }
        // Pasted text goes in only when every character would.
        for (const char* pasted : {"x,y", "x\ty", "xy"}) {
            QApplication::clipboard()->setText(QString::fromLatin1(pasted));
            QTest::keyClick(form.windowHandle(), Qt::Key_V, Qt::ControlModifier);
        }
        EXPECT_EQ(text(), expected + "xy");
    }
}

TEST(AddNote, CommentCountsALineBreakAsTheCrLfItIsSentAs)
{
    TAddNoteForm form(nullptr);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.CommentsMemo->setFocus();
    const auto key = [&](int k, Qt::KeyboardModifiers held = Qt::NoModifier) {
        QTest::keyClick(form.windowHandle(), static_cast<Qt::Key>(k), held);
    };
    // 60 typed lines of two letters: 50 fill the 200 characters.
    for (int line = 0; line < 60; ++line) {
        key(Qt::Key_A);
        key(Qt::Key_B);
        key(Qt::Key_Return);
    }
    // The memo holds a single '\n' per break even though each one counts as two.
    EXPECT_EQ(form.CommentsMemo->toPlainText(), QString("ab\n").repeated(50));
    // At the limit a key typed over a selection takes its place.
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_Left, Qt::ShiftModifier);
    key(Qt::Key_C);
    // The 'c' replaces the selection: 49 × 4 + 2 = 198, under the limit.
    EXPECT_EQ(form.CommentsMemo->toPlainText(), QString("ab\n").repeated(49) + "ac");

    // A paste over everything keeps what fits, the line breaks counted.
    struct Case {
        QString pasted;
        QString kept;
    };
    const Case cases[] = {
        {QString("x\n").repeated(100), QString("x\n").repeated(66) + "x"},
        {QString(199, QChar('y')) + "\n", QString(199, QChar('y'))},
        {QString(198, QChar('y')) + "\n", QString(198, QChar('y')) + "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pasted.size());
        // Select-all first, so the paste replaces the whole text and the count starts from the
        // paste alone.
        key(Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->setText(c.pasted);
        key(Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(form.CommentsMemo->toPlainText(), c.kept);
    }
}

TEST(ChannelSelection, NamesCanBeCheckedByTheUser)
{
    TChannelSelectionForm form(nullptr);
    EXPECT_EQ(form.windowTitle(), "ChannelSelectionForm");
    // The form is expected to stay on top of other windows.
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    for (const char* name : {"Temperature", "Depth", "pH"})
        form.ChannelListBox->AddItem(name);
    form.show();
    form.ChannelListBox->setCurrentRow(1);
    // Space toggles the check of the current row, here "Depth".
    QTest::keyClick(form.ChannelListBox, Qt::Key_Space);
    // The check can also be set in code without any user action.
    form.ChannelListBox->SetChecked(2, true);
    EXPECT_FALSE(form.ChannelListBox->Checked(0));
    EXPECT_TRUE(form.ChannelListBox->Checked(1));
    EXPECT_TRUE(form.ChannelListBox->Checked(2));
    EXPECT_FALSE(form.ChannelListBox->Checked(3)); // no such item
}

TEST(MessageForm, BarFillsInTwentyStepsAndStaysFull)
{
    TMessageForm form(nullptr);
    EXPECT_EQ(form.ProgressLabel->text(), "Progress");
    // The timer is already running when the form is constructed.
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 500);
    form.show();
    // The timer steps the bar by itself.
    EXPECT_TRUE(pumpUntil([&] { return form.ProgressBar->value() >= 1; }, 10000));
    // With the timer stopped and the bar reset, each direct call below is exactly one step.
    form.Timer1->stop();
    form.ProgressBar->setValue(0);
    for (int i = 0; i < 19; ++i)
        form.Timer1Timer();
    EXPECT_EQ(form.ProgressBar->value(), 19);
    form.Timer1Timer();
    EXPECT_EQ(form.ProgressBar->value(), 20);
    // Left open longer, it stays full rather than starting over.
    for (int i = 0; i < 10; ++i)
        form.Timer1Timer();
    EXPECT_EQ(form.ProgressBar->value(), 20);
}

TEST(StringQuery, KeyFilterPassesNameCharactersOnly)
{
    struct Case {
        QString typed;
        bool passes;
    };
    // Letters, digits, space, '-' and '_' pass. Other punctuation and the euro sign are refused.
    const Case cases[] = {
        {"a", true},  {" ", true},  {"b", true},  {"-", true},         {"1", true},
        {"_", true},  {".", false}, {",", false}, {"/", false},        {"\u00E9", true}, // a letter beyond ASCII
        {"\u20AC", false}, {"Z", true}, {"#", false},
        {"\u0142", false}, // a letter with no Latin-1 byte for the 8-bit name
    };
    TStringQuery query(nullptr);
    query.Label->setText("Name");
    query.show();
    // The edit has focus as soon as the query is shown.
    EXPECT_EQ(query.focusWidget(), query.Edit);
    QString expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // typeText sends key code 0, so the filter has only the character's text to go by.
        typeText(query.Edit, c.typed);
        if (c.passes)
            expected += c.typed;
        EXPECT_EQ(query.Edit->text(), expected);
    }
    // Backspace and the cursor keys still edit.
    QTest::keyClick(query.Edit, Qt::Key_Backspace);
    expected.chop(1);
    EXPECT_EQ(query.Edit->text(), expected);
    // Pasted text goes in only when every character would.
    for (const char* pasted : {"x.y", "x\ty", "xy"}) {
        QApplication::clipboard()->setText(QString::fromLatin1(pasted));
        // Sent to the window handle so the focused edit gets Ctrl+V through normal routing.
        QTest::keyClick(query.windowHandle(), Qt::Key_V, Qt::ControlModifier);
    }
    expected += "xy";
    EXPECT_EQ(query.Edit->text(), expected);
    QTest::keyClick(query.Edit, Qt::Key_Home);
    EXPECT_EQ(query.Edit->cursorPosition(), 0);
    // None of the keys above closed the dialog.
    EXPECT_TRUE(query.isVisible());
}

} // namespace
