/* The public header as a C99 host sees it; compiled with -pedantic -Werror. */
#include "quelvox.h"

int main(void)
{
    QV_WCHAR text[2] = {'o', 'k'};
    QV_BSTR copy = QV_AllocBSTR(text, 2);
    QV_BOOL (*create)(void) = QV_CreateSpeechEngine;
    const char *(*error)(void) = QV_GetLastConversionError;
    uint32_t length = QV_BSTRLength(copy);
    QV_FreeBSTR(copy);
    return (create != NULL && error != NULL && length == 2) ? 0 : 1;
}
