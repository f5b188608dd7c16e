// VoiceMenu.h - the "Voce" menu: the catalogue's languages, the voices of the
// current language, and "Prova la voce".
//
// Everything goes through the library's exports (QV_GetNumLanguages,
// QV_GetLanguageName, QV_GetCurrentLanguageIndex, QV_SelectLanguageByIndex,
// QV_GetNumVoices, QV_GetVoiceName, QV_GetCurrentVoiceIndex,
// QV_SelectVoiceByIndex, QV_GetTestMessage, QV_GetCurrentLanguageName,
// QV_GetCurrentVoiceName, QV_SelectLanguageByName, QV_SelectVoiceByName,
// QV_SayText). The menu is filled afresh each time it opens, so the checks
// show what the library has now.
//
// Choosing: Choosing() first (the window stops a reading), then the export,
// then Chosen() (the window gives the speed box's value to the new voice,
// whose range it now maps onto).
#pragma once

#include <QList>
#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QWidget;
class TSettingsStore;

class TVoiceMenu : public QObject {
    Q_OBJECT
public:
    explicit TVoiceMenu(QWidget *Parent);

    QMenu *Menu() const { return FMenu; }
    // Fills the menu from the library (also done when it opens).
    void Rebuild();

    void SelectLanguage(int Index);
    void SelectVoice(int Index);
    // Speaks the current language's test sentence with the current voice
    // (its name and the voice's when the language has none).
    void TryVoice();
    // The sentence TryVoice speaks.
    static QString TestSentence();

    // Settings keys Language and Voice of section Reader, by name; a name the
    // catalogue no longer has leaves the library's choice.
    void Restore(const TSettingsStore &Store);
    void Save(TSettingsStore &Store) const;

    // Entries, for the window's tests (valid until the next Rebuild()).
    QList<QAction *> LanguageActions() const { return FLanguages; }
    QList<QAction *> VoiceActions() const { return FVoices; }
    QAction *ActionTryVoice() const { return FTry; }

Q_SIGNALS:
    void Choosing();
    void Chosen();
    // Before the test sentence is handed over.
    void AboutToTry();

private:
    QMenu *FMenu;
    QObject *FEntries = nullptr; // owns the entries of the last Rebuild()
    QList<QAction *> FLanguages;
    QList<QAction *> FVoices;
    QAction *FTry = nullptr;
};
