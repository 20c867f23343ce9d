/*
 * Prepares text for the web page in two independent steps: ShownText decodes bytes and masks
 * characters that would disturb the layout, while HtmlEscaped replaces the characters that mean
 * something in HTML; neither does the other's work.
 */
#include "web/web_text.h"

#include "core/text_encoding.h"

namespace {

bool IsHidden(char16_t c)
{
    // Tab and newline are hidden too, as are DEL and the controls up to 0x9F.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return true;
    // Marks, embeddings, overrides and isolates of the bidirectional
    // algorithm; the line and paragraph separators.
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
        || (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029;
}

}  // namespace

QString ShownText(const Text& bytes)
{
    QString text = DisplayText(bytes);
    for (QChar& c : text) {
        if (IsHidden(c.unicode()))
            c = QChar::ReplacementCharacter;
    }
    return text;
}

QString HtmlEscaped(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + text.size() / 8);
    // Each source character is looked at once, so an added ampersand is not escaped again: a<b
    // becomes a&lt;b, not a&amp;lt;b.
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '"':
            escaped += QLatin1String("&quot;");
            break;
        case '\'':
            escaped += QLatin1String("&#39;");
            break;
        default:
            escaped += c;
        }
    }
    return escaped;
}
