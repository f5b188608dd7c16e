// DisplayControls.h - text larger, text smaller and colour inversion of the
// page shown.
//
// The window forwards: ButtonUpper -> OnLarger(), ButtonLower ->
// OnSmaller(), ButtonInvert -> OnInvert(). They work on the HTML page given
// by SetDocument() (nothing before the first one); a reading under way is
// held at its word first (HoldVoice) and goes on from it once the page has
// its new look (GoOn), so the place is never lost. They know no reading
// engine. They may throw THtmlError; changes made up to then stay (and a
// held reading stays paused at its word).
//
// A page just taken gets the student's kept look in one step (ApplyLook),
// not as the clicks that made it: each click writes the page anew.
//
// Skins (OnSkinButton) are the window's: a skin is a Qt style sheet and
// does not touch the page; the selection colours stay fixed by TWebBrowser.
#pragma once

#include "HtmlDocument.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TDisplayControls : public QObject {
    Q_OBJECT
public:
    // HoldVoice: when a reading runs, stops the voice at the spoken word
    // (its highlight goes, the place stays) and returns true; else returns
    // false. GoOn: after the change, reads on from that word; null: the
    // reading stays stopped.
    explicit TDisplayControls(std::function<bool()> HoldVoice, std::function<void()> GoOn = {},
                              QObject *Parent = nullptr);

    // The page the controls work on (after each page load); null: none.
    void SetDocument(std::shared_ptr<THtmlDocument> Document) { FDocument = std::move(Document); }
    std::shared_ptr<THtmlDocument> Document() const { return FDocument; }

    void OnLarger() { ChangeSize(+SizeStep); }
    void OnSmaller() { ChangeSize(-SizeStep); }
    void OnInvert();

    // The look kept for every page, on the page just taken: the whole page
    // SizeSteps clicks larger (smaller when negative), its colours swapped
    // when Inverted. Emits nothing: it is no change of the student's.
    void ApplyLook(int SizeSteps, bool Inverted);

    // One click of larger or smaller, on the sizes of the page and of the
    // HTML scale.
    static constexpr int SizeStep = 2;

    // Leading integer of a style value: blanks skipped, optional sign, "$",
    // "x", "0x" for hexadecimal, digits up to the first non-digit; the sign
    // counts only when nothing follows the digits. "" or a name gives 0.
    static int LeadingInteger(const QString &Value);
    // New size, of an element's own size and of a word's on the HTML scale:
    // N + 2 going up; N - 2 going down, but at least 2 (and never more than N).
    static int NewInlineSize(int Size, int Step);

Q_SIGNALS:
    // Larger or smaller changed the whole page (no selection of the
    // student's own): Step is +1 or -1 click.
    void WholePageSized(int Step);
    // The page's colours were swapped, or swapped back.
    void ColoursSwapped();

private:
    void ChangeSize(int Step);
    // The whole page: elements' own sizes and every word on the HTML scale.
    void SizeRange(THtmlDocument &Doc, TTxtRange &Range, bool WholePage, int Step);
    void SwapColours(THtmlDocument &Doc);
    std::function<bool()> FHoldVoice;
    std::function<void()> FGoOn;
    std::shared_ptr<THtmlDocument> FDocument;
};
