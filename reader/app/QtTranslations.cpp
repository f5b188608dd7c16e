/*
 * Turns a course's language name into a locale and puts Qt's own translation for it in force.
 * InterfaceLocale looks the name up in the table, then falls back to the system's locale and at
 * last to Italian; the result goes to Install. Install and Remove share GTranslator and both set
 * the default locale of the whole process. The application object has to exist before Install,
 * because the translator is attached to it.
 */
#include "QtTranslations.h"

#include "profile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

namespace QtTranslations {

namespace {

// Handed out as a name, not a locale, so it has to match a spelling in the table below; otherwise
// the fallback would end in the system's locale.
const char *const DefaultLanguage = "italian";

// Language names as course authors write them in LANGUAGE.INI: the English
// name (the usual name of the ".str" file), the Italian one and the native
// one. Only languages that Qt has a translation of are worth a row.
struct TLanguageRow {
    // UTF-8 spellings; a nullptr fills an unused slot and the lookup skips it.
    const char *Names[3];
    QLocale::Language Language;
    QLocale::Territory Territory;
};

// Searched from the top and the first match wins, so a spelling repeated in a later row would have
// no effect.
const TLanguageRow LanguageTable[] = {
    {{"italian", "italiano", nullptr}, QLocale::Italian, QLocale::Italy},
    {{"english", "inglese", nullptr}, QLocale::English, QLocale::UnitedKingdom},
    {{"french", "francese", "français"}, QLocale::French, QLocale::France},
    {{"german", "tedesco", "deutsch"}, QLocale::German, QLocale::Germany},
    {{"spanish", "spagnolo", "español"}, QLocale::Spanish, QLocale::Spain},
    {{"catalan", "catalano", "català"}, QLocale::Catalan, QLocale::Spain},
    {{"dutch", "olandese", "nederlands"}, QLocale::Dutch, QLocale::Netherlands},
    {{"danish", "danese", "dansk"}, QLocale::Danish, QLocale::Denmark},
    {{"finnish", "finlandese", "suomi"}, QLocale::Finnish, QLocale::Finland},
    {{"polish", "polacco", "polski"}, QLocale::Polish, QLocale::Poland},
    {{"czech", "ceco", "čeština"}, QLocale::Czech, QLocale::CzechRepublic},
    {{"slovak", "slovacco", "slovenčina"}, QLocale::Slovak, QLocale::Slovakia},
    {{"croatian", "croato", "hrvatski"}, QLocale::Croatian, QLocale::Croatia},
    {{"hungarian", "ungherese", "magyar"}, QLocale::Hungarian, QLocale::Hungary},
    {{"russian", "russo", "русский"}, QLocale::Russian, QLocale::Russia},
    {{"ukrainian", "ucraino", "українська"}, QLocale::Ukrainian, QLocale::Ukraine},
    {{"turkish", "turco", "türkçe"}, QLocale::Turkish, QLocale::Turkey},
    {{"arabic", "arabo", nullptr}, QLocale::Arabic, QLocale::AnyTerritory},
    {{"chinese", "cinese", nullptr}, QLocale::Chinese, QLocale::China},
    {{"japanese", "giapponese", nullptr}, QLocale::Japanese, QLocale::Japan},
    {{"korean", "coreano", nullptr}, QLocale::Korean, QLocale::SouthKorea},
};

// Owns the installed translator, null when there is none. Qt does not take ownership, so the
// object has to live as long as it is installed.
std::unique_ptr<QTranslator> GTranslator;

// A file of Folder by its name, without regard to letter case when the
// exact name is missing (courses are written on Windows).
QString FindInFolder(const QString &Folder, const QString &Name)
{
    const QDir dir(Folder);
    if (QFileInfo(dir.filePath(Name)).isFile())
        return dir.filePath(Name);
    // Name order keeps the choice the same on each run when, say, "Language.ini" and
    // "language.ini" both exist.
    QStringList entries = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &entry : entries)
        if (entry.compare(Name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return QString();
}

} // namespace

std::optional<QLocale> LocaleOfLanguage(const QString &LanguageName)
{
    // " Tedesco " is trimmed, matches the second spelling of the German row and gives German for
    // Germany. An empty name matches no row.
    const QString name = LanguageName.trimmed();
    for (const TLanguageRow &row : LanguageTable)
        for (const char *candidate : row.Names)
            if (candidate && name.compare(QString::fromUtf8(candidate), Qt::CaseInsensitive) == 0)
                return QLocale(row.Language, row.Territory);
    return std::nullopt;
}

QLocale InterfaceLocale(const QString &LanguageName)
{
    if (const auto known = LocaleOfLanguage(LanguageName))
        return *known;
    // "greek" has no row: a system set to French then gives French, and one running in the C
    // locale gives Italian.
    const QLocale system = QLocale::system();
    if (system.language() == QLocale::C)
        return QLocale(QLocale::Italian, QLocale::Italy);
    return system;
}

QString LanguageOfFolder(const QString &Folder)
{
    const QString file = FindInFolder(Folder, QStringLiteral("LANGUAGE.INI"));
    if (file.isEmpty())
        return QLatin1String(DefaultLanguage);
    const auto settings = platform::profile::TProfile::LoadFromFile(QFile::encodeName(file).toStdString());
    const QString language =
        QString::fromStdString(settings.ReadString("LANGUAGE", "LANGUAGE", DefaultLanguage)).trimmed();
    // ReadString's default covers a missing key; this covers a key that is present but blank.
    return language.isEmpty() ? QLatin1String(DefaultLanguage) : language;
}

TInstallResult Install(const QLocale &Locale, const QString &Folder)
{
    // Has to come before setDefault: Remove puts the system's locale back and would undo the new
    // one.
    Remove();
    QLocale::setDefault(Locale);
    TInstallResult result;
    const QString folder = Folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : Folder;
    // Held locally until Qt has accepted it, so on the other paths it is freed on return and
    // GTranslator stays null.
    auto translator = std::make_unique<QTranslator>();
    // Tries "qtbase_it_IT", then "qtbase_it", for each of the locale's
    // interface languages.
    if (translator->load(Locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        result.FileName = translator->filePath();
        // English's file is empty: Qt's texts are English already.
        if (translator->isEmpty()) {
            result.Installed = true;
            return result;
        }
        // The move below hands over ownership but leaves the object at its address, so the pointer
        // given to Qt stays valid.
        result.Installed = QCoreApplication::installTranslator(translator.get());
        if (result.Installed)
            GTranslator = std::move(translator);
        else
            result.Problem =
                QStringLiteral("Qt's texts stay in English: %1 could not be installed").arg(result.FileName);
        return result;
    }
    // Qt's own texts are English: English with no file loses nothing.
    if (Locale.language() != QLocale::English && Locale.language() != QLocale::C)
        result.Problem = QStringLiteral("Qt's texts stay in English: no translation qtbase_%1.qm in %2 "
                                        "(Debian package qt6-translations-l10n)")
                             .arg(QLocale::languageToCode(Locale.language()), folder);
    // Installed is false here even for English, where Problem stays empty; a caller that wants to
    // report a failure has to look at Problem.
    return result;
}

void Remove()
{
    if (GTranslator) {
        QCoreApplication::removeTranslator(GTranslator.get());
        GTranslator.reset();
    }
    // Done even with no translator to remove, since Install changes the default locale whether or
    // not it finds a file.
    QLocale::setDefault(QLocale::system());
}

} // namespace QtTranslations
