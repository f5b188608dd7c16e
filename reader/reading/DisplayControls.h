// DisplayControls.h - text larger, text smaller, colour inversion, and the two
// hidden highlight controls, over the engine's document and working range.
//
// The window forwards: ButtonUpper -> ButtonUpperClick(), ButtonLower ->
// ButtonLowerClick(), ButtonInvert -> ButtonInvertClick(), spSkinSpinEdit1
// changed -> spSkinSpinEdit1Change(), Button1 -> Button1Click(). Without a page
// document (before the first page-loaded step) each of them does nothing.
// They may throw THtmlError; changes made up to then stay.
//
// Skins (ButtonSkinClick) are the window's: a skin is a Qt style sheet and
// does not touch the page; the selection colours stay fixed by TWebBrowser.
#pragma once

#include "ReadingEngine.h"

#include <QString>

class TDisplayControls {
public:
    TDisplayControls(TReadingEngine &Engine, IReaderForm &Form);

    void ButtonUpperClick() { ChangeSize(+2); }
    void ButtonLowerClick() { ChangeSize(-2); }
    void ButtonInvertClick();
    void spSkinSpinEdit1Change();
    void Button1Click();

    // Leading integer of a style value: blanks skipped, optional sign, "$",
    // "x", "0x" for hexadecimal, digits up to the first non-digit; the sign
    // counts only when nothing follows the digits. "" or a name gives 0.
    static int LeadingInteger(const QString &Value);
    // New inline size and command size: N + 2 going up; N - 2 going down,
    // but at least 2 (and never more than N).
    static int NewInlineSize(int Size, int Step);
    static int NewCommandSize(int Size, int Step);

private:
    void ChangeSize(int Step);
    TReadingEngine &FEngine;
    IReaderForm &FForm;
};
