/*
 * Program entry point. It refuses to start a second copy, detected by the executable's file name,
 * then shows the start-up window, exposes it through StartUpForm while the event loop runs, and
 * reports any exception that escapes.
 */
#include "BrindlecotProject.h"

#include "Brindlecot.h"
#include "Dialogs.h"
#include "Forms.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QFileInfo>

#include <exception>
#include <memory>

int WinMain()
{
    const TSingleInstance instance(QFileInfo(ExeName()).fileName());
    if (instance.AlreadyRunning()) {
        ShowMessage(QStringLiteral("Application is already running"));
        return 0;
    }
    try {
        QApplication::setApplicationName(QStringLiteral("Brindlecot"));
        std::unique_ptr<TStartUpForm> form(new TStartUpForm());
        StartUpForm = form.get();
        form->show();
        QApplication::exec();
        // Cleared before the form goes out of scope, so the global never refers to a deleted
        // window after a normal exit.
        StartUpForm = nullptr;
    } catch (...) {
        // The last place an error can be shown before the program ends.
        StartUpForm = nullptr;
        ShowException(ExceptionText(std::current_exception()));
    }
    return 0;
}
