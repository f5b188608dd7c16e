// FileDialogs.h - Qt's own file dialog, wholly in the interface language.
//
// Qt's translation gives the dialog's labels and buttons, but its file list
// writes sizes and dates in the system's locale (English on a desktop set to
// C) and calls a folder "Folder" in every language, and its columns start
// narrower than their own headers. Here the list shows sizes, kinds and
// dates in the interface locale (QLocale(), which QtTranslations sets) and
// every column is at least as wide as its header and a usual value.
#pragma once

#include <QIdentityProxyModel>
#include <QString>

class QFileDialog;
class QWidget;

namespace FileDialogs {

// The file list's size, kind and date texts in the default locale.
class TLocalTexts : public QIdentityProxyModel {
    Q_OBJECT
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &Index, int Role = Qt::DisplayRole) const override;
};

// Readies a non-native dialog: the list's texts, and columns that fit.
void Prepare(QFileDialog &Dialog);

// Asks for a file to open, in Qt's own dialog made ready; empty when the
// student cancels.
QString ChooseFileToOpen(QWidget *Parent, const QString &Title, const QString &Folder, const QString &Filter);

} // namespace FileDialogs
