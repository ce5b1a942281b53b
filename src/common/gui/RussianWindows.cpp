#include "common/gui/RussianWindows.h"

#include "common/Localization.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QTreeView>

namespace quorvel::common {

namespace {

// The columns of Qt's file model: name, size, type, date modified.
enum FileColumn { kName, kSize, kType, kModified };

// The file model as the interface writes it. Qt's file model writes sizes and dates in the process's system
// locale and types folders with a text its translations leave out.
class RussianFileColumns : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid())
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        const QLocale locale;
        switch (index.column()) {
        case kSize:
            if (files->isDir(source))
                return QString();
            return files->size(source) < 1024
                       ? locale.toString(files->size(source)) + QStringLiteral(" байт")
                       : locale.formattedDataSize(files->size(source), 2, QLocale::DataSizeTraditionalFormat);
        case kType:
            if (files->isDir(source))
                return QStringLiteral("Папка");
            break;
        case kModified:
            return locale.toString(files->lastModified(source), QLocale::ShortFormat);
        default:
            break;
        }
        return QIdentityProxyModel::data(index, role);
    }
};

// Gives each file dialog of Qt's own the Russian columns before it is first shown.
class RussianFileDialogs : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Polish)
            return false;
        auto *dialog = qobject_cast<QFileDialog *>(watched);
        if (!dialog || dialog->proxyModel())
            return false;
        dialog->setProxyModel(new RussianFileColumns(dialog));
        // The detail view shows sizes, types and dates whole; the names take the rest.
        if (auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"))) {
            QHeaderView *header = view->header();
            header->setStretchLastSection(false);
            header->setSectionResizeMode(kName, QHeaderView::Stretch);
            for (const int column : {kSize, kType, kModified})
                header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
        }
        return false;
    }
};

}  // namespace

QTranslator *InstallRussianWindows(QApplication &app)
{
    QTranslator *translator = InstallRussianInterface(app);
    static const QString kName = QStringLiteral("RussianFileDialogs");
    if (!app.findChild<QObject *>(kName, Qt::FindDirectChildrenOnly)) {
        auto *filter = new RussianFileDialogs(&app);
        filter->setObjectName(kName);
        app.installEventFilter(filter);
    }
    return translator;
}

}  // namespace quorvel::common
