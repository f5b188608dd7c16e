/*
 * Keeps the reader's choices for how text looks, offers them in a menu, and puts them on a page. A
 * menu click goes through Choose and a saved state through Restore; both end in SetOptions, which
 * limits the steps, ticks the menu entries and emits Changed only for a real difference. ApplyTo
 * then hands the document a function that runs Apply, together with a background tint, and
 * remembers which page got which options so that the same work is not done twice. Save writes the
 * current choices under the names that Restore looks up.
 */
#include "TextComfort.h"

#include "HtmlDocument.h"
#include "SettingsStore.h"

#include <QAction>
#include <QActionGroup>
#include <QFontDatabase>
#include <QMenu>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QWidget>

#include <algorithm>

namespace {

using TFont = TComfortOptions::TFont;
using TTint = TComfortOptions::TTint;

const QString Section = QStringLiteral("Reader");

// Names kept in the settings file: words a teacher can read and write.
struct TName {
    const char *Key;
    int Value;
};
// The first entry is the fallback of ValueOf, so the page's own font has to stay first. The keys
// are what Save writes: after renaming one, files that hold the old word read as the page's font.
constexpr TName FontNames[] = {
    {"", int(TFont::Page)}, {"OpenDyslexic", int(TFont::OpenDyslexic)}, {"Sans", int(TFont::Sans)}};
constexpr TName TintNames[] = {{"", int(TTint::Page)},
                               {"Cream", int(TTint::Cream)},
                               {"LightBlue", int(TTint::LightBlue)},
                               {"Grey", int(TTint::Grey)}};

// Letter case is ignored, so "cream" finds Cream; a word not in the table, such as "Blue", gives
// the first entry's value.
template <size_t N> int ValueOf(const TName (&Names)[N], const QString &Key)
{
    for (const TName &name : Names)
        if (Key.compare(QLatin1String(name.Key), Qt::CaseInsensitive) == 0)
            return name.Value;
    return Names[0].Value;
}

template <size_t N> QString KeyOf(const TName (&Names)[N], int Value)
{
    for (const TName &name : Names)
        if (name.Value == Value)
            return QLatin1String(name.Key);
    return {};
}

// The results index tables of three entries, here and in the menu lists, so MaxStep cannot go
// above 2 unless all of them grow too.
int Step(int Value)
{
    return std::clamp(Value, 0, TComfortOptions::MaxStep);
}

const char *const StepTexts[] = {"Normale", "Ampio", "Molto ampio"};

} // namespace

TTextComfort::TTextComfort(QWidget *Parent) : QObject(Parent)
{
    // The menu comes first, because ShowOptions indexes the action lists that BuildMenu fills.
    BuildMenu(Parent);
    ShowOptions();
}

TTextComfort::~TTextComfort() = default;

// Builds the menu and the action lists. An entry's place in its list is also its value: the index
// is cast to TFont or TTint, or used as the step, so the texts must stand in the order of the
// enumerators' values.
void TTextComfort::BuildMenu(QWidget *Parent)
{
    FMenu = new QMenu(QString::fromUtf8("Aspetto del &testo"), Parent);
    FMenu->setObjectName(QStringLiteral("MenuTextComfort"));
    FMenu->setToolTipsVisible(true);

    // One exclusive group of checkable entries per choice.
    const auto group = [this](QMenu *Menu, QList<QAction *> &Actions, const QStringList &Texts,
                              const std::function<void(TComfortOptions &, int)> &Set) {
        auto *actions = new QActionGroup(Menu);
        actions->setExclusive(true);
        for (int i = 0; i < Texts.size(); ++i) {
            QAction *action = Menu->addAction(Texts[i]);
            action->setCheckable(true);
            actions->addAction(action);
            Actions << action;
            // Connected to triggered, which setChecked does not emit, so ShowOptions can tick
            // entries without starting another choice. Set is captured by value because the
            // reference ends with BuildMenu; the inner lambda may use references, as Choose runs
            // it before returning.
            connect(action, &QAction::triggered, this,
                    [this, Set, i] { Choose([&](TComfortOptions &O) { Set(O, i); }); });
        }
    };

    QMenu *fonts = FMenu->addMenu(QString::fromUtf8("&Carattere"));
    fonts->setObjectName(QStringLiteral("MenuFont"));
    group(fonts, FFonts,
          {QString::fromUtf8("Quello della pagina"), QStringLiteral("OpenDyslexic"), QString::fromUtf8("Senza grazie")},
          [](TComfortOptions &O, int I) { O.Font = TFont(I); });
    if (!OpenDyslexicInstalled()) {
        // A disabled entry can still be ticked, which happens when the settings name this font on
        // a computer that lacks it.
        FFonts[int(TFont::OpenDyslexic)]->setEnabled(false);
        FFonts[int(TFont::OpenDyslexic)]->setToolTip(
            QString::fromUtf8("Il carattere OpenDyslexic non è installato su questo computer"));
    }

    FCapitals = FMenu->addAction(QString::fromUtf8("Tutto &MAIUSCOLO"));
    FCapitals->setCheckable(true);
    FCapitals->setToolTip(QString::fromUtf8("Mostra il testo in lettere maiuscole"));
    connect(FCapitals, &QAction::triggered, this,
            [this](bool Checked) { Choose([Checked](TComfortOptions &O) { O.Capitals = Checked; }); });

    QStringList steps;
    for (const char *text : StepTexts)
        steps << QString::fromUtf8(text);
    QMenu *letters = FMenu->addMenu(QString::fromUtf8("Spazio tra le &lettere"));
    letters->setObjectName(QStringLiteral("MenuLetterSpacing"));
    group(letters, FLetters, steps, [](TComfortOptions &O, int I) { O.LetterSpacing = I; });
    QMenu *words = FMenu->addMenu(QString::fromUtf8("Spazio tra le &parole"));
    words->setObjectName(QStringLiteral("MenuWordSpacing"));
    group(words, FWords, steps, [](TComfortOptions &O, int I) { O.WordSpacing = I; });
    QMenu *lines = FMenu->addMenu(QString::fromUtf8("Spazio tra le &righe"));
    lines->setObjectName(QStringLiteral("MenuLineSpacing"));
    group(lines, FLines, steps, [](TComfortOptions &O, int I) { O.LineSpacing = I; });

    QMenu *tints = FMenu->addMenu(QString::fromUtf8("Colore dello &sfondo"));
    tints->setObjectName(QStringLiteral("MenuTint"));
    group(tints, FTints,
          {QString::fromUtf8("Quello della pagina"), QString::fromUtf8("Crema"), QString::fromUtf8("Azzurro"),
           QString::fromUtf8("Grigio")},
          [](TComfortOptions &O, int I) { O.Tint = TTint(I); });
}

// The steps must already be within range, since they index the lists directly. In the exclusive
// groups, ticking one entry unticks the former one.
void TTextComfort::ShowOptions()
{
    FFonts[int(FOptions.Font)]->setChecked(true);
    FCapitals->setChecked(FOptions.Capitals);
    FLetters[FOptions.LetterSpacing]->setChecked(true);
    FWords[FOptions.WordSpacing]->setChecked(true);
    FLines[FOptions.LineSpacing]->setChecked(true);
    FTints[int(FOptions.Tint)]->setChecked(true);
}

void TTextComfort::Choose(const std::function<void(TComfortOptions &)> &Change)
{
    // The change is made on a copy, so that SetOptions can still compare it with the current
    // options.
    TComfortOptions options = FOptions;
    Change(options);
    SetOptions(options);
}

void TTextComfort::SetOptions(const TComfortOptions &Options)
{
    TComfortOptions options = Options;
    // Steps are limited before the comparison: a request for -1 while the step is 0 counts as no
    // change and emits nothing.
    options.LetterSpacing = Step(options.LetterSpacing);
    options.WordSpacing = Step(options.WordSpacing);
    options.LineSpacing = Step(options.LineSpacing);
    const bool changed = options != FOptions;
    // Stored before Changed is emitted, so a receiver that calls ApplyTo gets the new options.
    FOptions = options;
    ShowOptions();
    if (changed)
        Q_EMIT Changed();
}

void TTextComfort::ApplyTo(const std::shared_ptr<THtmlDocument> &Doc)
{
    if (!Doc)
        return;
    // A weak reference, so remembering the page does not keep it alive; once it is gone this is
    // null and the next page counts as new.
    const std::shared_ptr<THtmlDocument> last = FApplied.lock();
    // A page that has the look already keeps it (a move within the page).
    if (last == Doc && FAppliedOptions == FOptions)
        return;
    if (last != Doc && FOptions.IsPlain()) {
        // A new page needs nothing for the page's own look.
        FApplied = Doc;
        FAppliedOptions = FOptions;
        return;
    }
    // The function given to SetLook holds this copy and not the object, so a later run still uses
    // the options chosen for this call.
    const TComfortOptions options = FOptions;
    // Plain options get this far only for the page handled last, whose earlier look has to be
    // taken off.
    if (options.IsPlain())
        Doc->SetLook({}, QColor());
    else
        Doc->SetLook([options](QTextDocument &Text) { Apply(options, Text); }, TintColor(options.Tint));
    FApplied = Doc;
    FAppliedOptions = options;
}

// Sets only the properties the reader has changed and merges them over the whole document, so bold
// text, links and other formats keep the rest of their look. Step 0 sets nothing, which leaves the
// page's own spacing in force instead of forcing 100 percent.
void TTextComfort::Apply(const TComfortOptions &Options, QTextDocument &Doc)
{
    QTextCharFormat chars;
    const QString family = FontFamily(Options.Font);
    if (!family.isEmpty())
        chars.setFontFamilies(QStringList{family});
    // This changes how letters are drawn and not the stored characters, so text positions stay the
    // same.
    if (Options.Capitals)
        chars.setFontCapitalization(QFont::AllUppercase);
    if (Options.LetterSpacing > 0) {
        chars.setFontLetterSpacingType(QFont::PercentageSpacing);
        chars.setFontLetterSpacing(LetterSpacingPercent(Options.LetterSpacing));
    }
    if (Options.WordSpacing > 0)
        chars.setFontWordSpacing(WordSpacingPixels(Options.WordSpacing));
    QTextCursor cursor(&Doc);
    cursor.select(QTextCursor::Document);
    // The edit block joins both merges into one change of the document.
    cursor.beginEditBlock();
    if (!chars.properties().isEmpty())
        cursor.mergeCharFormat(chars);
    if (Options.LineSpacing > 0) {
        QTextBlockFormat blocks;
        blocks.setLineHeight(LineHeightPercent(Options.LineSpacing), QTextBlockFormat::ProportionalHeight);
        cursor.mergeBlockFormat(blocks);
    }
    cursor.endEditBlock();
}

QColor TTextComfort::TintColor(TTint Tint)
{
    // Soft, light backgrounds: black text keeps well over 15:1 on each.
    switch (Tint) {
    case TTint::Page:
        // An invalid colour, the same value ApplyTo passes when it takes a look off.
        return {};
    case TTint::Cream:
        return QColor(0xFA, 0xF3, 0xDD);
    case TTint::LightBlue:
        return QColor(0xDD, 0xEE, 0xFA);
    case TTint::Grey:
        return QColor(0xE6, 0xE6, 0xE6);
    }
    return {};
}

bool TTextComfort::OpenDyslexicInstalled()
{
    // Asked anew at each call, while the menu entry is enabled or disabled just once, in
    // BuildMenu.
    return QFontDatabase::families().contains(QStringLiteral("OpenDyslexic"), Qt::CaseInsensitive);
}

// An empty result tells Apply to leave the page's fonts alone. OpenDyslexic gives the general
// system font where it is not installed, but the stored choice stays, so Save writes it back
// unchanged.
QString TTextComfort::FontFamily(TFont Font)
{
    switch (Font) {
    case TFont::Page:
        return {};
    case TFont::OpenDyslexic:
        if (OpenDyslexicInstalled())
            return QStringLiteral("OpenDyslexic");
        [[fallthrough]]; // kept in the settings of another computer: the sans is next best
    case TFont::Sans: {
        const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
        return general.isEmpty() ? QStringLiteral("Sans Serif") : general;
    }
    }
    return {};
}

int TTextComfort::LetterSpacingPercent(int Step)
{
    static const int Percent[] = {100, 112, 125};
    // The leading :: is needed because the parameter hides the function of the same name. Step 1
    // gives 112, so a letter 10 pixels wide takes about 11.2.
    return Percent[::Step(Step)];
}

int TTextComfort::WordSpacingPixels(int Step)
{
    static const int Pixels[] = {0, 4, 8};
    // Pixels added to each gap between words, not a percentage, so step 0 is 0 here and not 100.
    return Pixels[::Step(Step)];
}

int TTextComfort::LineHeightPercent(int Step)
{
    static const int Percent[] = {100, 150, 200};
    return Percent[::Step(Step)];
}

void TTextComfort::Restore(const TSettingsStore &Store)
{
    TComfortOptions options;
    options.Font = TFont(ValueOf(FontNames, Store.ReadString(Section, QStringLiteral("Font")).trimmed()));
    options.Capitals = Store.ReadBool(Section, QStringLiteral("Capitals"), false);
    options.LetterSpacing = Store.ReadInteger(Section, QStringLiteral("LetterSpacing"), 0, 0, TComfortOptions::MaxStep);
    options.WordSpacing = Store.ReadInteger(Section, QStringLiteral("WordSpacing"), 0, 0, TComfortOptions::MaxStep);
    options.LineSpacing = Store.ReadInteger(Section, QStringLiteral("LineSpacing"), 0, 0, TComfortOptions::MaxStep);
    options.Tint = TTint(ValueOf(TintNames, Store.ReadString(Section, QStringLiteral("Tint")).trimmed()));
    // Through SetOptions, so the menu follows, and Changed is emitted if the stored choices differ
    // from the current ones.
    SetOptions(options);
}

void TTextComfort::Save(TSettingsStore &Store) const
{
    // The page's own font is written as an empty word, which Restore maps back to the first table
    // entry.
    Store.WriteString(Section, QStringLiteral("Font"), KeyOf(FontNames, int(FOptions.Font)));
    Store.WriteBool(Section, QStringLiteral("Capitals"), FOptions.Capitals);
    Store.WriteInteger(Section, QStringLiteral("LetterSpacing"), FOptions.LetterSpacing);
    Store.WriteInteger(Section, QStringLiteral("WordSpacing"), FOptions.WordSpacing);
    Store.WriteInteger(Section, QStringLiteral("LineSpacing"), FOptions.LineSpacing);
    Store.WriteString(Section, QStringLiteral("Tint"), KeyOf(TintNames, int(FOptions.Tint)));
}

// These lookups use QList::value, which gives null for an index outside the list.
QAction *TTextComfort::ActionFont(TFont Font) const
{
    return FFonts.value(int(Font));
}

QAction *TTextComfort::ActionLetterSpacing(int Step) const
{
    // The step is not limited here: the list has three entries, so 3 or -1 gives null and not the
    // nearest step.
    return FLetters.value(Step);
}

QAction *TTextComfort::ActionWordSpacing(int Step) const
{
    return FWords.value(Step);
}

QAction *TTextComfort::ActionLineSpacing(int Step) const
{
    return FLines.value(Step);
}

QAction *TTextComfort::ActionTint(TTint Tint) const
{
    return FTints.value(int(Tint));
}
