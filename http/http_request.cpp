/*
 * Turns the bytes received so far into a parsed request head or into the status to refuse it with.
 * ParseRequestHead keeps nothing between calls and scans from the first byte each time, so its
 * caller passes the whole buffer again when more has arrived. It goes line by line: the request
 * line first, whose target SplitTarget divides into path and query, then the fields up to an empty
 * line. Incomplete input comes back with the state untouched, a fault ends the scan through
 * Refused, and only a head that passes every check is marked Complete.
 */
#include "http/http_request.h"

#include <algorithm>
#include <limits>

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsTokenChar(char c)
{
    if (IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    return c != '\0' && QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool IsToken(QByteArrayView text)
{
    // all_of holds for an empty range, so emptiness is tested apart; otherwise a field line
    // starting with its colon would pass with an empty name.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), IsTokenChar);
}

bool IsControl(char c)
{
    // Where char is signed, a byte such as 0xC3 is negative and would count as below 0x20 without
    // the cast.
    const auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7F;
}

QByteArrayView Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

bool EqualsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Whether a comma-separated field value ("close", "keep-alive, Upgrade")
// holds the token.
bool ListHas(QByteArrayView list, QByteArrayView token)
{
    while (!list.isEmpty()) {
        const qsizetype comma = list.indexOf(',');
        // Whole elements are compared, so "closed" does not match "close". In "keep-alive,
        // Upgrade" the second element is " Upgrade", which needs the trimming.
        if (EqualsIgnoringCase(Trimmed(comma < 0 ? list : list.first(comma)), token))
            return true;
        list = comma < 0 ? QByteArrayView() : list.sliced(comma + 1);
    }
    return false;
}

// The path and query of an origin-form target ("/metrics?x=1") or of an
// absolute-form one ("http://host:9464/metrics"), which a server must take
// too.
void SplitTarget(QByteArrayView target, HttpRequestHead& head)
{
    for (const QByteArrayView scheme : {QByteArrayView("http://"), QByteArrayView("https://")}) {
        // first() needs at least that many bytes, so the size is tested before it.
        if (target.size() >= scheme.size() && EqualsIgnoringCase(target.first(scheme.size()), scheme)) {
            target = target.sliced(scheme.size());
            const qsizetype slash = target.indexOf('/');
            const qsizetype mark = target.indexOf('?');
            if (slash < 0 || (mark >= 0 && mark < slash)) {
                head.path = "/";
                head.query = mark < 0 ? QByteArray() : target.sliced(mark + 1).toByteArray();
                return;
            }
            target = target.sliced(slash);
            break;
        }
    }
    const qsizetype query = target.indexOf('?');
    // Only the first question mark divides: "/a?b?c" gives path "/a" and query "b?c". Percent
    // escapes stay as sent.
    head.path = (query < 0 ? target : target.first(query)).toByteArray();
    head.query = query < 0 ? QByteArray() : target.sliced(query + 1).toByteArray();
}

HttpRequestHead Refused(int status)
{
    // Starts from a fresh head, so a refusal carries nothing of the fields parsed before the
    // fault.
    HttpRequestHead head;
    head.state = HttpRequestHead::State::Refused;
    head.refusal = status;
    return head;
}

}  // namespace

HttpRequestHead ParseRequestHead(QByteArrayView bytes, qsizetype maxSize)
{
    const QByteArrayView window = bytes.first(std::min(bytes.size(), maxSize));
    HttpRequestHead head;
    bool requestLineSeen = false;
    bool minorVersionOne = false;
    int hosts = 0;
    bool close = false;
    bool keepAlive = false;
    bool lengthSeen = false;

    qsizetype at = 0;
    for (;;) {
        const qsizetype end = window.indexOf('\n', at);
        if (end < 0) {
            // Below maxSize the missing line end may still arrive. From maxSize bytes on it would
            // come too late, and the status tells whether the request line or the fields were too
            // long.
            if (bytes.size() < maxSize)
                return head;   // incomplete
            return Refused(requestLineSeen ? 431 : 414);
        }
        // A bare line feed ends a line too: lenient readers are allowed to
        // take it, and hand-typed requests often have one.
        QByteArrayView line = window.sliced(at, end - at);
        if (line.endsWith('\r'))
            line.chop(1);
        at = end + 1;

        if (!requestLineSeen) {
            // Empty lines before a request are to be skipped: some clients
            // send one after a previous request's body.
            if (line.isEmpty())
                continue;
            const qsizetype space1 = line.indexOf(' ');
            const qsizetype space2 = space1 < 0 ? -1 : line.indexOf(' ', space1 + 1);
            if (space2 < 0)
                return Refused(400);
            const QByteArrayView method = line.first(space1);
            const QByteArrayView target = line.sliced(space1 + 1, space2 - space1 - 1);
            // Takes all that follows the second space, so a target with a raw space in it leaves a
            // version like "b HTTP/1.1", which fails the length check below.
            const QByteArrayView version = line.sliced(space2 + 1);
            if (!IsToken(method) || target.isEmpty()
                || std::any_of(target.begin(), target.end(), [](char c) { return c == ' ' || IsControl(c); }))
                return Refused(400);
            if (version.size() != 8 || !version.startsWith("HTTP/") || !IsDigit(version[5]) || version[6] != '.'
                || !IsDigit(version[7]))
                return Refused(400);
            // The form was checked first: "HTTP/2.0" gets 505, while "HTTP/2" has already been
            // refused with 400.
            if (version[5] != '1')
                return Refused(505);
            minorVersionOne = version[7] != '0';
            head.method = method.toByteArray();
            SplitTarget(target, head);
            requestLineSeen = true;
            continue;
        }

        if (line.isEmpty())
            break;
        // No whitespace before the colon and no line folded onto the
        // previous one: both are ways to smuggle a field past a proxy.
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || !IsToken(line.first(colon)))
            return Refused(400);
        const QByteArrayView name = line.first(colon);
        const QByteArrayView value = Trimmed(line.sliced(colon + 1));
        // Only the carriage return right before the line feed was removed, so one elsewhere in the
        // value is still here and refuses the request.
        if (std::any_of(value.begin(), value.end(), [](char c) { return c != '\t' && IsControl(c); }))
            return Refused(400);

        if (EqualsIgnoringCase(name, "Host")) {
            ++hosts;
            head.host = value.toByteArray();
        } else if (EqualsIgnoringCase(name, "Content-Type")) {
            head.contentType = value.toByteArray();
        } else if (EqualsIgnoringCase(name, "Origin")) {
            head.origin = value.toByteArray();
        } else if (EqualsIgnoringCase(name, "Authorization")) {
            // Two sets of credentials leave it unclear which counts.
            if (!head.authorization.isNull())
                return Refused(400);
            // isNull() above serves as the test for a first occurrence, so an empty value is
            // stored as empty but not null, and a second field after it is still refused.
            head.authorization = value.isEmpty() ? QByteArray("") : value.toByteArray();
        } else if (EqualsIgnoringCase(name, "Connection")) {
            close = close || ListHas(value, "close");
            keepAlive = keepAlive || ListHas(value, "keep-alive");
        } else if (EqualsIgnoringCase(name, "Content-Length")) {
            if (value.isEmpty() || !std::all_of(value.begin(), value.end(), IsDigit))
                return Refused(400);
            // Two lengths that differ leave it unclear where the next
            // request begins: the way requests are smuggled.
            const QByteArrayView digits = Trimmed(value);
            // Leading zeros are dropped so they don't count towards the digit limit: "0010"
            // becomes "10", and "000" keeps its last "0".
            qsizetype first = 0;
            while (first + 1 < digits.size() && digits[first] == '0')
                ++first;
            const QByteArrayView significant = digits.sliced(first);
            // Twelve digits fit a qint64 easily; a longer number becomes the largest value instead
            // of overflowing.
            const qint64 length = significant.size() > 12 ? std::numeric_limits<qint64>::max()
                                                          : significant.toByteArray().toLongLong();
            if (lengthSeen && length != head.contentLength)
                return Refused(400);
            lengthSeen = true;
            head.contentLength = length;
            head.hasBody = head.hasBody || length > 0;
        } else if (EqualsIgnoringCase(name, "Transfer-Encoding")) {
            head.hasBody = true;
            head.chunked = true;
        }
    }

    // HTTP/1.1 requires exactly one Host field; a server must refuse others.
    if (hosts > 1 || (minorVersionOne && hosts == 0))
        return Refused(400);
    head.state = HttpRequestHead::State::Complete;
    // Just past the line feed of the empty line, counting any empty lines skipped at the start:
    // the offset in bytes where a body or the next request begins.
    head.size = at;
    // "close" wins over "keep-alive" when both were sent. With neither, HTTP/1.1 keeps the
    // connection and HTTP/1.0 does not.
    head.keepAlive = !close && (minorVersionOne || keepAlive);
    return head;
}
