/*
 * Program entry: refuses to start while another copy is running, then shows the main window and
 * runs the event loop until it ends; any error escaping startup or the loop is shown before the
 * program exits.
 */
#include "PortModeTool.h"

#include "Dialogs.h"
#include "Forms.h"
#include "MainFormUnit.h"
#include "PortModeVersion.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QFileInfo>

#include <exception>
#include <memory>

int WinMain()
{
    // The running copy is recognised by the executable's file name alone, without its folder.
    const TSingleInstance instance(QFileInfo(ExeName()).fileName());
    if (instance.AlreadyRunning()) {
        ShowMessage(QStringLiteral("Application is already running"));
        return 0;
    }
    try {
        QApplication::setApplicationName(QString::fromLatin1(ProductName));
        std::unique_ptr<TMainForm> form(new TMainForm());
        form->show();
        QApplication::exec();
    } catch (...) {
        // The last place an error can be shown before the program ends.
        ShowException(ExceptionText(std::current_exception()));
    }
    return 0;
}
