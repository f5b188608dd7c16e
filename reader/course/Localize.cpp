#include "Localize.h"

#include "CourseFiles.h"
#include "profile.h"

#include <QFile>

namespace Localize {

namespace {

QString GLanguageFile;
QString GLanguageName = QStringLiteral("italian");
QString GTextSection;

const char *const DefaultLanguage = "italian";

bool IsPlainFileName(const QString &Name)
{
    return !Name.isEmpty() && Name != QLatin1String(".") && Name != QLatin1String("..") && !Name.contains(u'/') &&
           !Name.contains(u'\\') && !Name.contains(QChar(0));
}

// A file of the course folder, found without regard to letter case when the
// exact name is missing (courses are written on Windows); the exact name
// when there is none.
QString CourseFile(const QString &Folder, const QString &Name)
{
    const QString found = CourseFiles::FindFile(Folder, Name);
    return found.isEmpty() ? Folder + u'/' + Name : found;
}

QString WithoutTrailingSeparator(QString Folder)
{
    while (Folder.size() > 1 && (Folder.endsWith(u'/') || Folder.endsWith(u'\\')))
        Folder.chop(1);
    return Folder;
}

} // namespace

void InitLocalize(const QString &ProgramFolder)
{
    const QString folder = WithoutTrailingSeparator(ProgramFolder);
    const auto settings = platform::profile::TProfile::LoadFromFile(
        QFile::encodeName(CourseFile(folder, QStringLiteral("LANGUAGE.INI"))).toStdString());
    QString language = QString::fromStdString(settings.ReadString("LANGUAGE", "LANGUAGE", DefaultLanguage));
    if (!IsPlainFileName(language))
        language = QLatin1String(DefaultLanguage);
    GLanguageName = language;
    GLanguageFile = CourseFile(folder, language + QLatin1String(".str"));
    GTextSection.clear();
}

QString LanguageName()
{
    return GLanguageName;
}

QString LanguageFile()
{
    return GLanguageFile;
}

QString TextSection()
{
    return GTextSection;
}

void SetTextSection(const QString &Section)
{
    GTextSection = Section;
}

void ReadLocalText(int Number, QString &Text)
{
    // Opened afresh for each text: an author editing the file sees the change
    // the next time the texts are loaded.
    const auto texts = platform::profile::TProfile::LoadFromFile(QFile::encodeName(GLanguageFile).toStdString());
    Text = QString::fromStdString(texts.ReadString(GTextSection.toStdString(), std::to_string(Number), ""));
}

} // namespace Localize
