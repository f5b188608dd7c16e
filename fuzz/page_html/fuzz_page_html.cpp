// Feeds arbitrary bytes through the page decoder, the pre-parse and the
// hidden-content pass the reader runs on every page it loads. Element
// offsets must stay inside the text and nest; the pass must end.
#include <QString>

#include <cstdint>
#include <cstdlib>

#include "HiddenContent.h"
#include "HtmlParse.h"
#include "PageDecoder.h"

// Makes two texts from the same bytes: the Windows-1252 one serves only a length check, while the
// decoded page goes through the parser, whose element list then feeds the hidden-content pass. A
// broken rule aborts; results cast to void are dropped, so those calls are run only to see that
// they return.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)HtmlParse::DeclaredCharset(bytes);
    const QString latin = HtmlParse::FromWindows1252(bytes);
    // One UTF-16 unit per byte: 5 bytes must give a length of 5.
    if (latin.size() != bytes.size())
        std::abort();
    const QString html = PageDecoder::DecodePage(bytes);
    std::vector<std::pair<int, int>> comments;
    const std::vector<HtmlParse::TElement> elements = HtmlParse::Parse(html, &comments);
    for (size_t k = 0; k < elements.size(); ++k) {
        const HtmlParse::TElement &element = elements[k];
        // Equal neighbours pass, so an element without content may have TagEnd, ContentEnd and End
        // all at 12.
        if (element.TagBegin < 0 || element.TagBegin > element.TagEnd || element.TagEnd > html.size() ||
            element.ContentEnd < element.TagEnd || element.ContentEnd > html.size() ||
            element.End < element.ContentEnd || element.End > html.size())
            std::abort();
        // A parent stands earlier in the list, which also keeps the index below in range; a
        // negative Parent skips the End comparison.
        if (element.Parent >= static_cast<int>(k) ||
            (element.Parent >= 0 && elements[static_cast<size_t>(element.Parent)].End < element.End))
            std::abort();
        for (const auto &attribute : element.Attributes) {
            if (attribute.first == QLatin1String("style"))
                (void)HtmlParse::FormatStyle(HtmlParse::ParseStyle(attribute.second));
        }
    }
    for (const auto &[begin, end] : comments)
        if (begin < 0 || end < begin || end > html.size())
            std::abort();
    // One entry per element, so none for a page without elements.
    if (HiddenContent::Hidden(html, elements).size() != elements.size())
        std::abort();
    (void)HtmlParse::DecodeEntities(html);
    return 0;
}
