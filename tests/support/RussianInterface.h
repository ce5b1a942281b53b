#pragma once

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

#include "common/Localization.h"

namespace quorvel::testsupport {

// The Russian interface every program runs with, for the lifetime of the object; the C locale afterwards.
struct RussianInterface
{
    QTranslator *translator = common::InstallRussianInterface(*qApp);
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
