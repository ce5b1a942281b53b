#include "common/gui/RussianWindows.h"

#include "common/Localization.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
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

// Makes each message box wide enough that a window manager's title bar shows its caption whole: Qt sizes a box
// by its text and allows only a little beside the caption, where the frame's icon and buttons stand.
class CaptionWideMessageBoxes : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Before the box's own show handler, which fixes its size from the layout's minimum.
        if (event->type() != QEvent::Show)
            return false;
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (!box || !box->isWindow())
            return false;
        if (auto *buttons = box->findChild<QDialogButtonBox *>())
            buttons->setMinimumWidth(MessageBoxWidthForCaption(box->windowTitle()));
        return false;
    }
};

template <class Filter>
void installOnce(QApplication &app, const QString &name)
{
    if (app.findChild<QObject *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *filter = new Filter(&app);
    filter->setObjectName(name);
    app.installEventFilter(filter);
}

}  // namespace

int MessageBoxWidthForCaption(const QString &caption)
{
    // The title font of a frame is bold and often larger than the text's; icon, three buttons and margins beside.
    QFont title = QApplication::font();
    title.setBold(true);
    title.setPointSizeF(title.pointSizeF() * 1.15);
    constexpr int kFrameControls = 130;
    return QFontMetrics(title).horizontalAdvance(caption) + kFrameControls;
}

QTranslator *InstallRussianWindows(QApplication &app)
{
    QTranslator *translator = InstallRussianInterface(app);
    installOnce<RussianFileDialogs>(app, QStringLiteral("RussianFileDialogs"));
    installOnce<CaptionWideMessageBoxes>(app, QStringLiteral("CaptionWideMessageBoxes"));
    return translator;
}

}  // namespace quorvel::common
