// SkinList.h - the skins a student can choose, by name.
//
// A skin is a Qt style sheet; the course's "skins" folder holds its skins as
// ".qss" files. A student never sees a file: the window menu lists the
// built-in skin "Colore" and every skin of the folder by a readable name,
// taken from a first line "/* name: Notte */" of the sheet, else the file
// name without its extension.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

class QActionGroup;
class QMenu;
class QWidget;

namespace SkinList {

// The name of the built-in skin.
QString BuiltInName();

struct TSkin {
    QString Name; // readable name, as the menu shows it
    QString File; // absolute path; empty for the built-in skin
    bool operator==(const TSkin &) const = default;
};

// The readable name of a skin file: the "name:" comment of its first line
// (blanks simplified, at most 60 characters), else the file name without
// its extension. Reads only the start of the file.
QString ReadableName(const QString &FileName);

// "Colore" first, then every regular file of Folder whose name ends in
// ".qss" (any letter case), in the order of their names (Italian
// collation). Two skins with one name are told apart by their file names.
// A missing or unreadable folder gives the built-in skin alone.
QList<TSkin> ListSkins(const QString &Folder);

// The skin of Folder kept under FileName (a plain file name, found without
// regard to letter case); nothing when it is no longer there.
std::optional<TSkin> FindSkin(const QString &Folder, const QString &FileName);

// The submenu of the window menu that lists the skins. It reads the folder
// each time it opens, so a skin added to the course shows at once, and
// checks the current skin.
class TSkinMenu : public QObject {
    Q_OBJECT
public:
    TSkinMenu(const QString &Title, const QString &Folder, QWidget *Parent);

    QMenu *Menu() const { return FMenu; }
    QString Folder() const { return FFolder; }
    void SetFolder(const QString &Folder);
    // The file of the current skin (empty: the built-in one).
    void SetCurrent(const QString &File);
    // Reads the folder again and lists what it holds (done when it opens).
    void Refresh();
    // What the menu lists now.
    QList<TSkin> Skins() const { return FSkins; }

Q_SIGNALS:
    // The student chose a skin (also the current one again).
    void SkinChosen(const SkinList::TSkin &Skin);

private:
    QString FFolder;
    QString FCurrent;
    QMenu *FMenu;
    QActionGroup *FGroup;
    QList<TSkin> FSkins;
};

} // namespace SkinList
