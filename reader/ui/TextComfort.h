// TextComfort.h - how the student wants the page's text to look.
//
// A reading font (OpenDyslexic when the system has it, or the system's sans),
// ALL CAPITALS, wider letter, word and line spacing in three steps, and a
// background tint. Everything here changes formats only, never the page's
// text, so positions, the selection and the highlight stay exact; the page's
// own sizes (larger/smaller) and the swapped colours work on top, since the
// document applies the look again after each rendering.
//
// The window puts Menu() ("Aspetto del testo") in its window menu and calls
// ApplyTo() with each page it shows. Changed() tells when the student chose
// something; Restore()/Save() keep the choice in the settings file.
#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QTextDocument;
class QWidget;
class THtmlDocument;
class TSettingsStore;

struct TComfortOptions {
    enum class TFont { Page, OpenDyslexic, Sans };
    enum class TTint { Page, Cream, LightBlue, Grey };
    // Spacing steps: 0 the page's own, 1 wider, 2 widest.
    static constexpr int MaxStep = 2;

    TFont Font = TFont::Page;
    bool Capitals = false;
    int LetterSpacing = 0;
    int WordSpacing = 0;
    int LineSpacing = 0;
    TTint Tint = TTint::Page;

    bool operator==(const TComfortOptions &) const = default;
    // True when nothing differs from the page's own look.
    bool IsPlain() const { return *this == TComfortOptions(); }
};

class TTextComfort : public QObject {
    Q_OBJECT
public:
    explicit TTextComfort(QWidget *Parent);
    ~TTextComfort() override;

    // The "Aspetto del testo" menu, owned by the parent widget.
    QMenu *Menu() const { return FMenu; }

    TComfortOptions Options() const { return FOptions; }
    // Takes the options (steps held to their range), checks the menu entries
    // and emits Changed() when they differ.
    void SetOptions(const TComfortOptions &Options);

    // Gives Doc the look of the current options (nothing when it has it).
    void ApplyTo(const std::shared_ptr<THtmlDocument> &Doc);

    // The settings file: keys Font, Capitals, LetterSpacing, WordSpacing,
    // LineSpacing, Tint of section Reader. Unknown values read as the page's own.
    void Restore(const TSettingsStore &Store);
    void Save(TSettingsStore &Store) const;

    // ---- the look itself, for the document and the tests ----
    // Merges the options' formats into every character and block of Doc.
    static void Apply(const TComfortOptions &Options, QTextDocument &Doc);
    // The tint's colour; invalid for the page's own background.
    static QColor TintColor(TComfortOptions::TTint Tint);
    // The family used for a font choice; empty for the page's own.
    static QString FontFamily(TComfortOptions::TFont Font);
    static bool OpenDyslexicInstalled();
    // Spacing for a step: letters in percent of the font's own, words in
    // pixels added, lines in percent of the single line height.
    static int LetterSpacingPercent(int Step);
    static int WordSpacingPixels(int Step);
    static int LineHeightPercent(int Step);

    // Menu entries, for the window's tests.
    QAction *ActionFont(TComfortOptions::TFont Font) const;
    QAction *ActionCapitals() const { return FCapitals; }
    QAction *ActionLetterSpacing(int Step) const;
    QAction *ActionWordSpacing(int Step) const;
    QAction *ActionLineSpacing(int Step) const;
    QAction *ActionTint(TComfortOptions::TTint Tint) const;

Q_SIGNALS:
    void Changed();

private:
    void BuildMenu(QWidget *Parent);
    void ShowOptions();
    void Choose(const std::function<void(TComfortOptions &)> &Change);

    TComfortOptions FOptions;
    QMenu *FMenu = nullptr;
    QAction *FCapitals = nullptr;
    QList<QAction *> FFonts, FLetters, FWords, FLines, FTints;
    // The last document given the look, and the look it got.
    std::weak_ptr<THtmlDocument> FApplied;
    TComfortOptions FAppliedOptions;
};
