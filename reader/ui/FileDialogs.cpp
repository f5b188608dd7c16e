#include "FileDialogs.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLocale>
#include <QScreen>
#include <QTreeView>

#include <algorithm>

namespace FileDialogs {

namespace {

// The file list's columns, as QFileSystemModel numbers them.
enum TColumn { ColumnName, ColumnSize, ColumnKind, ColumnDate };

// Qt's translations leave the kind of a folder English in some languages.
QString FolderKind(const QString &Given)
{
    if (QLocale().language() == QLocale::Italian)
        return QStringLiteral("Cartella");
    return Given;
}

// A wide value of each column, so that a column is never cut on the first
// rows Qt reads while it sizes the columns.
QString WideValue(int Column)
{
    const QLocale locale;
    switch (Column) {
    case ColumnSize:
        return locale.formattedDataSize(999 * 1024 + 999);
    case ColumnKind:
        return QStringLiteral("Documento HTML");
    case ColumnDate:
        return locale.toString(QDateTime(QDate(2028, 12, 28), QTime(23, 58)), QLocale::ShortFormat);
    default:
        return QString();
    }
}

} // namespace

QVariant TLocalTexts::data(const QModelIndex &Index, int Role) const
{
    const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
    if (files == nullptr || Role != Qt::DisplayRole || !Index.isValid())
        return QIdentityProxyModel::data(Index, Role);
    const QModelIndex source = mapToSource(Index);
    const QLocale locale;
    switch (Index.column()) {
    case ColumnSize:
        if (files->isDir(source))
            return QString();
        return locale.formattedDataSize(files->size(source));
    case ColumnKind:
        if (files->isDir(source))
            return FolderKind(QIdentityProxyModel::data(Index, Role).toString());
        break;
    case ColumnDate: {
        const QDateTime when = files->lastModified(source);
        if (when.isValid())
            return locale.toString(when, QLocale::ShortFormat);
        break;
    }
    default:
        break;
    }
    return QIdentityProxyModel::data(Index, Role);
}

void Prepare(QFileDialog &Dialog)
{
    Dialog.setOption(QFileDialog::DontUseNativeDialog);
    Dialog.setProxyModel(new TLocalTexts(&Dialog));
    auto *details = Dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (details == nullptr)
        return;
    QHeaderView *header = details->header();
    const QFontMetrics values = details->fontMetrics();
    // Room for the sort arrow and the cell's margins beside the text.
    const int margin = 2 * details->style()->pixelMetric(QStyle::PM_HeaderMargin) + 24;
    for (const int column : {ColumnSize, ColumnKind, ColumnDate}) {
        const int wanted =
            std::max(header->sectionSizeHint(column), values.horizontalAdvance(WideValue(column)) + margin);
        if (header->sectionSize(column) < wanted)
            header->resizeSection(column, wanted);
    }
    // Wide enough for every column beside the places list, on screens that
    // have the room; tall enough for a dozen files.
    const QScreen *screen = Dialog.screen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 600);
    const int wide = header->length() + 260;
    Dialog.resize(std::min(room.width() - 40, std::max(Dialog.width(), wide)),
                  std::min(room.height() - 40, std::max(Dialog.height(), 440)));
}

QString ChooseFileToOpen(QWidget *Parent, const QString &Title, const QString &Folder, const QString &Filter)
{
    QFileDialog dialog(Parent, Title, Folder, Filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    Prepare(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace FileDialogs
