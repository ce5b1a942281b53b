#pragma once

// Reads a simulator's content file (UTF-8) and hands its text to the content's parse(text, error).

#include <QFile>
#include <QString>

namespace quorvel::tools {

template <typename Content>
bool loadContentFile(Content &content, const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1").arg(path);
        return false;
    }
    return content.parse(QString::fromUtf8(f.readAll()), error);
}

} // namespace quorvel::tools
