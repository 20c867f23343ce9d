#include "core/text_encoding.h"

#include <QStringDecoder>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace {

QByteArray Convert(const char* to, const char* from, const QByteArray& input, char replacement)
{
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return input;
    QByteArray out;
    std::vector<char> buffer(4 * static_cast<size_t>(input.size()) + 16);
    char* in = const_cast<char*>(input.constData());
    size_t inLeft = static_cast<size_t>(input.size());
    while (inLeft > 0) {
        char* outPtr = buffer.data();
        size_t outLeft = buffer.size();
        size_t rc = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        out.append(buffer.data(), static_cast<qsizetype>(buffer.size() - outLeft));
        if (rc == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // An unmappable or broken sequence: skip one byte (or one
            // UTF-8 character) and mark the gap.
            size_t skip = 1;
            if (from[0] == 'U')
                while (skip < inLeft && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80)
                    ++skip;
            in += skip;
            inLeft -= skip;
            out.append(replacement);
        }
    }
    iconv_close(cd);
    return out;
}

} // namespace

QString DisplayText(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromUtf8(Convert("UTF-8", "WINDOWS-1250", bytes, '?'));
}

QByteArray ToWindows1250(const QString& text)
{
    // Windows-1250 agrees with ASCII, and most texts converted here (the
    // sensor values of every poll, dates and times) are plain ASCII: they
    // need no converter, whose opening costs more than all the rest.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; }))
        return text.toLatin1();
    return Convert("WINDOWS-1250", "UTF-8", text.toUtf8(), '?');
}
