/*
 * Lists the style sheets of a folder under readable names and offers them as a menu of exclusive
 * choices. ReadableName takes a name from the head of each file or falls back to the file name;
 * ListSkins sorts the results, puts the built-in skin first and separates equal names. FindSkin
 * goes the other way, from a file name to its entry in that same list. TSkinMenu rebuilds its
 * actions from ListSkins, keeping them in step with FSkins by index, and reports a choice by
 * signal; the owner confirms it with SetCurrent.
 */
#include "SkinList.h"

#include "CourseFiles.h"

#include <QActionGroup>
#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QStringDecoder>

#include <algorithm>

namespace SkinList {

namespace {

// Enough for any first line that names a skin.
constexpr qint64 HeadBytes = 1024;
// Counted in UTF-16 units, with the ellipsis of a shortened name included.
constexpr int MaxNameLength = 60;

// An empty result means that the line gives no usable name, and ReadableName then falls back to
// the file name.
QString NameInFirstLine(const QByteArray &Head)
{
    QByteArray line = Head.left(Head.indexOf('\n') < 0 ? Head.size() : Head.indexOf('\n'));
    if (line.startsWith("\xEF\xBB\xBF"))
        line.remove(0, 3);
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder(line);
    // A line that is not valid UTF-8 is dropped whole rather than shown with replacement
    // characters.
    if (decoder.hasError())
        return QString();
    static const QRegularExpression comment(QStringLiteral(R"(^\s*/\*\s*(?:name|nome)\s*:(.*?)\*/)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = comment.match(text);
    if (!match.hasMatch())
        return QString();
    QString name = match.captured(1);
    for (QChar &c : name)
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            c = u' ';
    // Runs after the control and format characters became blanks, so these collapse with the
    // others; a name made only of them ends up empty.
    name = name.simplified();
    // A name of 75 characters keeps its first 59 and gets the ellipsis, 60 in all. Trimming avoids
    // a blank before the ellipsis.
    if (name.size() > MaxNameLength)
        name = name.left(MaxNameLength - 1).trimmed() + QChar(0x2026);
    return name;
}

bool IsSkinFile(const QFileInfo &Info)
{
    return Info.isFile() && Info.fileName().endsWith(QLatin1String(".qss"), Qt::CaseInsensitive);
}

} // namespace

QString BuiltInName()
{
    return QStringLiteral("Colore");
}

QString ReadableName(const QString &FileName)
{
    const QFileInfo info(FileName);
    QString name;
    // Only regular files are opened: a pipe named like a skin would block.
    QFile file(FileName);
    if (info.isFile() && file.open(QIODevice::ReadOnly))
        name = NameInFirstLine(file.read(HeadBytes));
    // Reached for a file that could not be read as well as for one without a name comment, so an
    // unreadable skin is still listed.
    if (name.isEmpty()) {
        // "notte.qss" gives "notte"; a name of dots alone keeps its file name.
        name = info.completeBaseName();
        if (name.isEmpty())
            name = info.fileName();
    }
    return name;
}

QList<TSkin> ListSkins(const QString &Folder)
{
    QList<TSkin> skins;
    const QDir dir(Folder);
    for (const QFileInfo &info : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name))
        if (IsSkinFile(info))
            skins.append(TSkin{ReadableName(info.absoluteFilePath()), info.absoluteFilePath()});

    QCollator collator(QLocale(QLocale::Italian, QLocale::Italy));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Numbers inside names compare by value: "Notte 2" comes before "Notte 10".
    collator.setNumericMode(true);
    std::stable_sort(skins.begin(), skins.end(), [&](const TSkin &A, const TSkin &B) {
        const int byName = collator.compare(A.Name, B.Name);
        // Names that collate as equal are ordered by path, so the menu keeps one order from one
        // reading to the next.
        return byName != 0 ? byName < 0 : A.File < B.File;
    });

    // One name, two skins (or a skin called like the built-in one): the
    // file name tells them apart.
    skins.prepend(TSkin{BuiltInName(), QString()});
    // Names are compared in skins and changed in result. Two skins called "Notte" in a.qss and
    // b.qss thus both get a suffix, "Notte (a.qss)" and "Notte (b.qss)"; changing skins in place
    // would leave the second without one. The loop starts at 1, so the built-in skin keeps its
    // name.
    QList<TSkin> result = skins;
    for (qsizetype i = 1; i < skins.size(); ++i)
        for (qsizetype j = 0; j < skins.size(); ++j)
            if (j != i && skins.at(j).Name.compare(skins.at(i).Name, Qt::CaseInsensitive) == 0) {
                result[i].Name =
                    QStringLiteral("%1 (%2)").arg(skins.at(i).Name, QFileInfo(skins.at(i).File).fileName());
                break;
            }
    return result;
}

std::optional<TSkin> FindSkin(const QString &Folder, const QString &FileName)
{
    // Only a plain name is accepted; a separator or a parent step could lead the search out of the
    // folder.
    if (FileName.isEmpty() || FileName == QLatin1String(".") || FileName == QLatin1String("..") ||
        FileName.contains(u'/') || FileName.contains(u'\\') || FileName.contains(QChar(0)))
        return std::nullopt;
    const QString found = CourseFiles::FindFile(Folder, FileName);
    if (found.isEmpty() || !IsSkinFile(QFileInfo(found)))
        return std::nullopt;
    const QString file = QFileInfo(found).absoluteFilePath();
    // Taking the entry from the list, rather than building one, gives the skin the same name as in
    // the menu, suffix included.
    for (const TSkin &skin : ListSkins(Folder))
        if (skin.File == file)
            return skin;
    return std::nullopt;
}

// ---------------------------------------------------------------- TSkinMenu

TSkinMenu::TSkinMenu(const QString &Title, const QString &Folder, QWidget *Parent)
    : QObject(Parent), FFolder(Folder), FMenu(new QMenu(Title, Parent)), FGroup(new QActionGroup(this))
{
    FMenu->setObjectName(QStringLiteral("SkinMenu"));
    FGroup->setExclusive(true);
    connect(FMenu, &QMenu::aboutToShow, this, &TSkinMenu::Refresh);
    // Fills the menu at once, so that Skins() and the actions are there before it first opens.
    Refresh();
}

void TSkinMenu::SetFolder(const QString &Folder)
{
    FFolder = Folder;
    Refresh();
}

void TSkinMenu::SetCurrent(const QString &File)
{
    // Paths are made absolute to match TSkin::File; an empty one stays empty and so matches the
    // built-in skin.
    FCurrent = File.isEmpty() ? QString() : QFileInfo(File).absoluteFilePath();
    const QList<QAction *> actions = FMenu->actions();
    // Action i belongs to FSkins[i], since Refresh adds them in that order. When the current file
    // is not listed, no entry is checked.
    for (qsizetype i = 0; i < actions.size() && i < FSkins.size(); ++i)
        actions[i]->setChecked(FSkins[i].File == FCurrent);
}

void TSkinMenu::Refresh()
{
    // actions() returns a copy of the list, so entries can be removed during the loop.
    for (QAction *action : FMenu->actions()) {
        FGroup->removeAction(action);
        FMenu->removeAction(action);
        delete action;
    }
    FSkins = ListSkins(FFolder);
    for (const TSkin &skin : FSkins) {
        // "&" would become a mnemonic: a skin called "Sole & mare" keeps it.
        QAction *action = FMenu->addAction(QString(skin.Name).replace(u'&', QLatin1String("&&")));
        action->setCheckable(true);
        action->setChecked(skin.File == FCurrent);
        FGroup->addAction(action);
        // The skin is captured by value because FSkins is replaced at the next Refresh. A choice
        // does not change FCurrent: until SetCurrent is called, the next Refresh checks the former
        // skin again.
        connect(action, &QAction::triggered, this, [this, skin] { Q_EMIT SkinChosen(skin); });
    }
}

} // namespace SkinList
