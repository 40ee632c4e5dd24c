/*
 * Provides the guards that turn an escaping exception into an error box, the error-text helpers,
 * the program-path override, file-extension replacement, window centring and the TForm dialog
 * base. RunHandler catches at each connected handler, and TApplication::notify catches anything
 * left at event delivery. Both pass through ExceptionText to ShowException and then let the
 * program continue.
 */
#include "Forms.h"

#include "Folders.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

#include <exception>

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event)
{
    // Nothing may unwind through Qt's event delivery: whatever got this far
    // is shown here, and the program carries on.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowException(ExceptionText(std::current_exception()));
    }
    // Reached only after an exception, so the event is reported as not handled.
    return false;
}

void RunHandler(const std::function<void()>& handler)
{
    // Every error of a handler ends here, whatever its type, in the error box.
    try {
        handler();
    } catch (...) {
        ShowException(ExceptionText(std::current_exception()));
    }
}

QString ExceptionText(const std::exception_ptr& error)
{
    try {
        // A null pointer skips the rethrow and gives empty text.
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        // Exception texts name files by their paths.
        return PathText(e.what());
    } catch (...) {
        // Anything else thrown carries no text.
    }
    return QString();
}

void ShowOutcome(const std::exception_ptr& error, const QString& text)
{
    if (!error)
        ShowMessage(text);
    else if (text.isEmpty())
        ShowException(ExceptionText(error));
    else
        ShowException(ExceptionText(error) + QLatin1Char('\n') + text);
}

namespace {
// The function-local static is built on first use; an empty path means no override is in force.
QString& exeNameOverride()
{
    static QString path;
    return path;
}
} // namespace

QString ExeName()
{
    const QString& path = exeNameOverride();
    return path.isEmpty() ? QCoreApplication::applicationFilePath() : path;
}

void setExeName(const QString& path)
{
    exeNameOverride() = path;
}

QString ChangeFileExt(const QString& fileName, const QString& extension)
{
    const qsizetype slash = fileName.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // A dot counts as an extension only if it comes after the last slash: "/a/c.exe" gives
    // "/a/c.ini", while "/a.b/c" gives "/a.b/c.ini".
    const qsizetype end = dot > slash ? dot : fileName.size();
    return fileName.left(end) + extension;
}

void CenterOnScreen(QWidget* window)
{
    // A window not yet on a screen falls back to the primary screen; with no screen at all the
    // window is left where it is.
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

TForm::TForm(QWidget* owner, Qt::WindowFlags flags) : QDialog(owner, flags) {}

QPushButton* TForm::MakeButton(const QString& caption, int modalResult, bool isDefault)
{
    auto* button = new QPushButton(caption, this);
    // Auto-default is off, so a button that merely has focus does not take Enter; only the button
    // set as default does.
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    if (modalResult != mrNone)
        connect(button, &QPushButton::clicked, this, [this, modalResult] { done(modalResult); });
    return button;
}

void TForm::keyPressEvent(QKeyEvent* event)
{
    // Only an unmodified Escape is swallowed, which keeps QDialog from rejecting; any other key,
    // including Escape with a modifier, goes on to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TForm::reject()
{
    // Closing the dialog by the close box, or any other reject, ends it with mrCancel.
    done(mrCancel);
}
