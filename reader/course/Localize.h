// The reader's language file: LANGUAGE.INI names the language, the language
// names the text file ("<language>.str") whose sections hold the interface
// texts. Both files lie in the program's (the course's) folder.
#pragma once

#include <QString>

namespace Localize {

// Runs once before the main form is created: reads the language name from
// ProgramFolder/LANGUAGE.INI (section and key "LANGUAGE", default "italian")
// and sets LanguageFile; TextSection becomes empty. Both files are found
// without regard to letter case when the exact name is missing. A language name that is
// not a plain file name (it holds a folder separator or is "." or "..") is
// taken as missing, so the setting can never point outside the folder.
void InitLocalize(const QString &ProgramFolder);

// The language name read from LANGUAGE.INI ("italian" by default).
QString LanguageName();

// Full path of the language text file.
QString LanguageFile();

// The section that ReadLocalText reads.
QString TextSection();
void SetTextSection(const QString &Section);

// The text of key Number (in decimal) of TextSection, read afresh from
// LanguageFile; empty when the file or the key is missing. Values are cut to
// 2,047 characters; files that are not UTF-8 are read as Windows-1252.
void ReadLocalText(int Number, QString &Text);

} // namespace Localize
