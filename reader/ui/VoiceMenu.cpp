/*
 * Builds a menu of speech languages and voices from the library's current state and turns a click
 * into a library call. The library holds the choice; the object keeps only the entries it last
 * made, so a change of language or voice ends in Rebuild(), which reads names and check marks
 * back. Rebuild() runs before Chosen(), so a receiver already finds the new entries. Restore() and
 * Save() carry the choice as names, not indexes.
 */
#include "VoiceMenu.h"

#include "SettingsStore.h"
#include "quelvox.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QWidget>

namespace {
const QString Section = QStringLiteral("Reader");
} // namespace

TVoiceMenu::TVoiceMenu(QWidget *Parent) : QObject(Parent), FMenu(new QMenu(QString::fromUtf8("&Voce"), Parent))
{
    FMenu->setObjectName(QStringLiteral("MenuVoice"));
    FMenu->setToolTipsVisible(true);
    connect(FMenu, &QMenu::aboutToShow, this, &TVoiceMenu::Rebuild);
    // Filled at once, so the entry accessors work before the menu first opens.
    Rebuild();
}

void TVoiceMenu::Rebuild()
{
    // The entries may be rebuilt from inside one of their own handlers: the
    // old ones go once that handler has returned.
    FMenu->clear();
    // The entries belong to FEntries, so clear() only takes them out of the menu; it deletes just
    // what the menu itself owns, such as the separators.
    if (FEntries)
        FEntries->deleteLater();
    FEntries = new QObject(this);
    // Reset before the early return below: with no languages the lists stay empty and FTry null
    // instead of pointing at dying entries.
    FLanguages.clear();
    FVoices.clear();
    FTry = nullptr;
    const auto add = [this](const QString &Text) {
        auto *action = new QAction(Text, FEntries);
        FMenu->addAction(action);
        return action;
    };
    const auto title = [&add](const QString &Text) { add(Text)->setEnabled(false); };
    const int languages = QV_GetNumLanguages();
    if (languages <= 0) {
        title(QString::fromUtf8("Nessuna voce disponibile"));
        return;
    }

    title(QString::fromUtf8("Lingua"));
    auto *languageGroup = new QActionGroup(FEntries);
    const int currentLanguage = QV_GetCurrentLanguageIndex();
    for (int i = 0; i < languages; ++i) {
        QAction *action = add(QString::fromUtf8(QV_GetLanguageName(i)));
        action->setCheckable(true);
        action->setChecked(i == currentLanguage);
        languageGroup->addAction(action);
        // triggered comes from the user, not from setChecked(), so filling the menu selects
        // nothing.
        connect(action, &QAction::triggered, this, [this, i] { SelectLanguage(i); });
        FLanguages << action;
    }

    FMenu->addSeparator();
    title(QString::fromUtf8("Voci in %1").arg(QString::fromUtf8(QV_GetCurrentLanguageName())));
    auto *voiceGroup = new QActionGroup(FEntries);
    const int voices = QV_GetNumVoices();
    const int currentVoice = QV_GetCurrentVoiceIndex();
    for (int i = 0; i < voices; ++i) {
        QAction *action = add(QString::fromUtf8(QV_GetVoiceName(i)));
        action->setCheckable(true);
        action->setChecked(i == currentVoice);
        voiceGroup->addAction(action);
        connect(action, &QAction::triggered, this, [this, i] { SelectVoice(i); });
        FVoices << action;
    }

    FMenu->addSeparator();
    FTry = add(QString::fromUtf8("&Prova la voce"));
    FTry->setObjectName(QStringLiteral("ActionTryVoice"));
    FTry->setToolTip(QString::fromUtf8("Ascolta una frase detta con la voce scelta"));
    connect(FTry, &QAction::triggered, this, &TVoiceMenu::TryVoice);
}

void TVoiceMenu::SelectLanguage(int Index)
{
    Q_EMIT Choosing();
    QV_SelectLanguageByIndex(Index);
    // The language's first voice, opened now so that its range is known.
    QV_SelectVoiceByIndex(0);
    Rebuild();
    Q_EMIT Chosen();
}

void TVoiceMenu::SelectVoice(int Index)
{
    Q_EMIT Choosing();
    QV_SelectVoiceByIndex(Index);
    Rebuild();
    Q_EMIT Chosen();
}

QString TVoiceMenu::TestSentence()
{
    const QString sentence = QString::fromUtf8(QV_GetTestMessage()).trimmed();
    // A blank message falls through: language "Italiano" and voice "Anna" give "Italiano, Anna."
    if (!sentence.isEmpty())
        return sentence;
    return QString::fromUtf8(QV_GetCurrentLanguageName()) + QStringLiteral(", ") +
           QString::fromUtf8(QV_GetCurrentVoiceName()) + u'.';
}

void TVoiceMenu::TryVoice()
{
    if (QV_GetNumLanguages() <= 0)
        return;
    Q_EMIT AboutToTry();
    // The UTF-8 bytes live until this statement ends, so the pointer holds only for the call.
    QV_SayText(TestSentence().toUtf8().constData(), 0);
}

void TVoiceMenu::Restore(const TSettingsStore &Store)
{
    const QString language = Store.ReadString(Section, QStringLiteral("Language")).trimmed();
    const QString voice = Store.ReadString(Section, QStringLiteral("Voice")).trimmed();
    // Language first, as voices are listed per language; a blank value skips its call.
    if (!language.isEmpty())
        QV_SelectLanguageByName(language.toUtf8().constData());
    if (!voice.isEmpty())
        QV_SelectVoiceByName(voice.toUtf8().constData());
    // Neither Choosing() nor Chosen() is raised here, so the caller must do itself what it does on
    // Chosen().
    Rebuild();
}

void TVoiceMenu::Save(TSettingsStore &Store) const
{
    Store.WriteString(Section, QStringLiteral("Language"), QString::fromUtf8(QV_GetCurrentLanguageName()));
    Store.WriteString(Section, QStringLiteral("Voice"), QString::fromUtf8(QV_GetCurrentVoiceName()));
}
