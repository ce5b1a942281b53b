#pragma once

#include <QApplication>
#include <QLocale>
#include <QTranslator>

#include "common/gui/RussianWindows.h"

namespace quorvel::testsupport {

// The Russian interface every window program runs with, for the lifetime of the object (Qt's own file dialogs
// stay Russian); the C locale afterwards.
struct RussianInterface
{
    QTranslator *translator = common::InstallRussianWindows(*qApp);
    RussianInterface() = default;
    RussianInterface(const RussianInterface &) = delete;
    ~RussianInterface()
    {
        if (translator)
            QCoreApplication::removeTranslator(translator);
        delete translator;
        QLocale::setDefault(QLocale::c());
    }
};

}  // namespace quorvel::testsupport
