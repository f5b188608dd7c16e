// QtTranslations.h - Qt's own texts in the interface language.
//
// The designed texts of the reader and of htmswap are Italian, but the texts
// that Qt itself draws (a text field's right-click menu, the buttons of a
// message box, the file dialog) are English unless a translation of Qt is
// installed. This unit picks the interface language and installs Qt's
// translation of it (qtbase_<language>.qm, Debian's qt6-translations-l10n).
//
// The language is the one LANGUAGE.INI names ("italian", "english", ...,
// mapped by a small table); a name the table does not know gives the
// system's locale, and a system without one (the C locale) gives Italian,
// the language of the designed texts. Qt Core only: htmswap links it too.
#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace QtTranslations {

// The locale of a language named as in LANGUAGE.INI; letter case and
// surrounding blanks do not count. Nothing for a name outside the table.
std::optional<QLocale> LocaleOfLanguage(const QString &LanguageName);

// The interface locale for a language name (see above).
QLocale InterfaceLocale(const QString &LanguageName);

// The language that Folder's LANGUAGE.INI names (section and key "LANGUAGE",
// the file found without regard to letter case), "italian" when the file or
// the key is missing: the reader's rule, for tools that have no language
// file unit of their own.
QString LanguageOfFolder(const QString &Folder);

// What Install did.
struct TInstallResult {
    // Qt's texts are in the locale's language: its translation is in force,
    // or its file is empty (English, Qt's own language).
    bool Installed = false;
    QString FileName; // the translation file loaded, when one was
    // Why Qt's texts stay English although the language is not; empty when
    // there is nothing to say (English needs no file).
    QString Problem;
};

// Installs Qt's translation for Locale in the running application, replacing
// one installed before, and makes Locale the default locale (dates and sizes
// in Qt's dialogs). Translations come from Folder, by default Qt's own
// translations folder. Without a file for the language Qt keeps its English
// texts and Problem says why; nothing else changes.
TInstallResult Install(const QLocale &Locale, const QString &Folder = QString());

// Removes what Install installed; the default locale becomes the system's.
void Remove();

} // namespace QtTranslations
